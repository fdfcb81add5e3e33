// What the window and the media controls show is where the music is. On the real emulated device,
// with the sound captured from the card and found in the renderer's output of the same file: after
// the arrow keys, a click on the slider, MPRIS SetPosition and Seek, a seek while paused and the
// resume, and accepting the settings while playing, the time label, the slider and MPRIS Position
// must stand within 100 ms of what the card plays; and a track must end within 100 ms of its played
// length and then go on as the end-of-track choice says. One table of steps, run for each chip's
// example and two real files of the shared collection.
#include "Analysis.h"
#include "Application.h"
#include "FakeKorvel.h"
#include "Marlinet.h"
#include "Mpris.h"
#include "Player.h"
#include "Renderer.h"
#include "SettingsDialog.h"
#include "SharedVgm.h"
#include "TestSettings.h"
#include "Timing.h"
#include "UiAudioEnv.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double Rate = 44100;
// How close what is shown must be to what is heard, and a track's end to its played length.
constexpr double ShownToleranceMs = 100 * testtiming::Slack;
// How close a seek lands to where it was aimed, as this test's own clock can tell.
constexpr double AimTolerance = 0.15 * testtiming::Slack;
// Sound handed to the card before a seek has left it within this (its buffers hold about 50 ms);
// then the card is listened to, long enough for a piece that repeated beats cannot mistake.
constexpr int SettleMs = 250;
constexpr int ListenMs = 550;
// About what lies between the samples handed to the card and the ones it plays (its buffer and
// the capture's pipe), for where a seek should land; what is shown is checked without it.
constexpr double CardLatency = 0.06;

std::string fileOf(const std::string& name)
{
    if (name.rfind("shared:", 0) == 0) {
        const std::string dir = vgmtest::sharedVgmDir();
        return dir.empty() ? std::string() : dir + "/" + name.substr(7);
    }
    return std::string(MARLINET_SOURCE_DIR) + "/" + name;
}

QString minutesAndSeconds(double seconds)
{
    const int whole = int(std::floor(seconds + 1e-9));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

enum class Step { Start, KeyRight, KeyLeft, Slider, MprisSetPosition, MprisSeek, PausedSeekResume, Settings };

struct StepCase {
    Step step;
    const char* name;
};

const StepCase Steps[] = {
    { Step::Start, "start" },
    { Step::KeyRight, "Right key" },
    { Step::KeyLeft, "Left key" },
    { Step::Slider, "click on the slider" },
    { Step::MprisSetPosition, "MPRIS SetPosition" },
    { Step::MprisSeek, "MPRIS Seek +3 s" },
    { Step::PausedSeekResume, "Right key while paused, then resume" },
    { Step::Settings, "settings accepted while playing" },
};

class SeekPositionTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        path = fileOf(GetParam());
        if (path.empty() || !std::filesystem::exists(path))
            GTEST_SKIP() << GetParam() << " is not here";
        qttest::clearSettings();
        Application::setKorvelFactory({});
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
        qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_one"));
        testApplication()->setupKorvel();
        window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
        mpris = std::make_unique<Mpris>(window.get());
        adaptor = mpris->findChild<MprisPlayerAdaptor*>();
        window->resize(800, 360);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        renderReference();
    }
    void TearDown() override
    {
        if (window)
            window->stop();
        mpris.reset();
        window.reset();
        Application::setKorvelFactory(makeFakeKorvel);
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
        testApplication()->setupKorvel();
    }

    // The renderer's output of the whole track and some seconds past it (its loop, played on).
    void renderReference()
    {
        std::ostringstream info, err;
        ASSERT_EQ(0, render::run({ "--info", path }, info, err)) << err.str();
        const std::string json = info.str();
        auto number = [&json](const std::string& key) {
            const size_t at = json.find("\"" + key + "\":");
            return at == std::string::npos ? -1.0 : std::stod(json.substr(at + key.size() + 3));
        };
        const double introMs = number("intro_ms"), loopMs = number("loop_ms"), lengthMs = number("length_ms");
        intro = introMs / 1000;
        loop = loopMs > 0 ? loopMs / 1000 : 0;
        length = loop > 0 ? intro + loop : lengthMs / 1000;
        const std::string wav = dir.filePath(QStringLiteral("reference.wav")).toStdString();
        ASSERT_EQ(0, render::run({ path, wav, "--seconds", std::to_string(length + 1) }, info, err)) << err.str();
        analysis::Wav read;
        ASSERT_TRUE(analysis::readWav(wav, read));
        referenceLeft = analysis::channel(read.samples, 2, 0);
        index = std::make_unique<analysis::SpectralIndex>(referenceLeft);
    }

    // A looping track's time folded into the track, as the device folds its position.
    double folded(double seconds) const
    {
        if (loop <= 0 || seconds < intro + loop)
            return seconds;
        return intro + std::fmod(seconds - intro, loop);
    }

    struct Reading {
        double shown = 0; // MPRIS Position, seconds
        double slider = 0;
        QString label;
        double heard = 0; // where the card is in the track, folded
        double score = 0;
        Clock::time_point at; // when the listening ended
    };

    // Listens to the card, then reads what the window and MPRIS show at that moment. `aim`: where
    // the music should be at the end of the listening (helps among repeated bars).
    Reading read(double aim)
    {
        uitest::runEventLoopFor(SettleMs);
        uitest::captureDevices().clear(0);
        uitest::runEventLoopFor(ListenMs);
        const std::vector<int16_t> heard = analysis::channel(uitest::captureDevices().samples(0), 2, 0);
        window->frame();
        Reading r;
        r.at = Clock::now();
        r.shown = double(mpris->positionUs()) / 1e6;
        r.slider = window->findChild<QSlider*>(QStringLiteral("seekSlider"))->value() / 1000.0;
        r.label = window->findChild<QLabel*>(QStringLiteral("positionLabel"))->text();
        const size_t pieceLength = size_t(0.5 * Rate);
        if (heard.size() < pieceLength)
            return r;
        const std::vector<int16_t> piece(heard.end() - long(pieceLength), heard.end());
        const size_t nearAt = size_t(std::max(0.0, aim * Rate - double(pieceLength)));
        const analysis::SpectralIndex::Location at = index->locate(piece, nearAt);
        // What a card that reported its whole buffer would have played by now.
        const double unreported = audiotest::AlsaCapture::UnreportedFrames / Rate;
        r.heard = folded((double(at.offset) + double(pieceLength)) / Rate + unreported);
        r.score = at.score;
        return r;
    }

    void expectShownIsHeard(const char* what, const Reading& r, double aim)
    {
        SCOPED_TRACE(std::string(GetParam()) + ", " + what);
        qInfo("%s / %s: shown %.3f s, heard %.3f s (match %.2f), aimed at %.3f s: shown - heard %+.0f ms",
            GetParam(), what, r.shown, r.heard, r.score, aim, (r.shown - r.heard) * 1000);
        ASSERT_GT(r.score, 0.6) << "the card does not play this track";
        EXPECT_NEAR(r.shown, r.heard, ShownToleranceMs / 1000) << "MPRIS Position";
        EXPECT_NEAR(r.slider, r.heard, ShownToleranceMs / 1000) << "the slider";
        const QString label = r.label.section(QLatin1Char('/'), 0, 0);
        EXPECT_TRUE(label == minutesAndSeconds(r.heard - ShownToleranceMs / 1000)
            || label == minutesAndSeconds(r.heard + ShownToleranceMs / 1000))
            << "the label shows " << r.label.toStdString();
        EXPECT_NEAR(r.heard, aim, AimTolerance) << "the music is not where the seek aimed";
    }

    double since(Clock::time_point t) const { return std::chrono::duration<double>(Clock::now() - t).count(); }

    std::string path;
    QTemporaryDir dir;
    std::vector<int16_t> referenceLeft;
    std::unique_ptr<analysis::SpectralIndex> index;
    double intro = 0, loop = 0, length = 0;
    std::unique_ptr<Player> window;
    std::unique_ptr<Mpris> mpris;
    MprisPlayerAdaptor* adaptor = nullptr;
};

} // namespace

namespace {
const char* const TrackFiles[] = { "examples/sn76489-theme.vgm", "examples/ay8910-theme.vgm",
    "examples/ym2612-theme.vgm", "examples/ym2413-theme.vgm",
    "shared:AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/2.vgm", // Sonic the Hedgehog 2, Aquatic Ruin
    "shared:AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/1.vgm" }; // Thunder Force IV, course select
const char* const TrackNames[] = { "SN76489", "AY38910", "YM2612", "YM2413", "Sonic2", "ThunderForce4" };
std::string trackName(const ::testing::TestParamInfo<const char*>& info)
{
    return TrackNames[info.index];
}
} // namespace


TEST_P(SeekPositionTest, ShownPositionIsWhereTheMusicIsAndTheTrackEndsOnTime)
{
    const QString file = QString::fromStdString(path);
    window->openFiles_({ file, file }, false);
    ASSERT_EQ(2, window->entries().size());

    // Every step from where the music is: `from` is the heard position of the reading before it.
    double from = 0;
    Clock::time_point mark;
    // In a slow build each track takes every other step, the tracks between them every step.
    const int track = int(std::find(std::begin(TrackFiles), std::end(TrackFiles), std::string(GetParam()))
        - std::begin(TrackFiles));
    int stepIndex = -1;
    for (const StepCase& c : Steps) {
        ++stepIndex;
        if (testtiming::SlowBuild && c.step != Step::Start && stepIndex % 2 != track % 2)
            continue;
        double target = 0; // where the step sends the music
        switch (c.step) {
        case Step::Start:
            window->play(0);
            break;
        case Step::KeyRight:
            QTest::keyClick(window.get(), Qt::Key_Right);
            target = from + 5;
            break;
        case Step::KeyLeft:
            QTest::keyClick(window.get(), Qt::Key_Left);
            target = std::max(0.0, from - 5);
            break;
        case Step::Slider: {
            QSlider* slider = window->findChild<QSlider*>(QStringLiteral("seekSlider"));
            const QPoint at(slider->width() * 7 / 10, slider->height() / 2);
            QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
            target = slider->value() / 1000.0;
            break;
        }
        case Step::MprisSetPosition:
            target = length * 0.3;
            adaptor->SetPosition(mpris->trackId(), qlonglong(target * 1e6));
            break;
        case Step::MprisSeek:
            adaptor->Seek(3000000);
            target = from + 3;
            break;
        case Step::PausedSeekResume: {
            window->findChild<QToolButton*>(QStringLiteral("playButton"))->click(); // pause
            const double paused = double(mpris->positionUs()) / 1e6;
            QTest::keyClick(window.get(), Qt::Key_Right);
            target = folded(paused + 5);
            EXPECT_NEAR(double(mpris->positionUs()) / 1e6, target, 0.002) << "paused, the seek is shown at once";
            uitest::runEventLoopFor(300);
            window->findChild<QToolButton*>(QStringLiteral("playButton"))->click(); // resume
            break;
        }
        case Step::Settings:
            target = from;
            window->settingsTriggered();
            window->findChildren<SettingsDialog*>()
                .last()
                ->findChild<QDialogButtonBox*>()
                ->button(QDialogButtonBox::Ok)
                ->click();
            break;
        }
        target = folded(target);
        mark = Clock::now();
        // Where the music should be once the card has played what was listened to (the card's
        // buffer lies between what was handed to it and what it plays).
        const auto aimAt = [&](Clock::time_point t) {
            return folded(target + std::chrono::duration<double>(t - mark).count() - CardLatency);
        };
        const Reading r = read(aimAt(Clock::now()) + (SettleMs + ListenMs) / 1000.0);
        expectShownIsHeard(c.name, r, aimAt(r.at));
        from = r.heard;
    }

    // With a loop count (and no fade, so the end is heard as the sound stopping) the track ends
    // there, and the next entry starts.
    qttest::setSetting(Marlinet::LoopCountKey, 1);
    qttest::setSetting(Marlinet::FadeSecondsKey, 0);
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);
    window->play(0);
    const double played = (loop > 0 ? intro + loop : length);
    EXPECT_NEAR(window->lengthMs() / 1000.0, played, 0.001);
    const double lead = 1.5;
    window->seekTo(qint64((played - lead) * 1000));
    const Clock::time_point seeked = Clock::now();
    uitest::captureDevices().clear(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->currentEntry() == 1 && window->isPlaying(); }, 8000))
        << "the next entry did not start";
    const double took = since(seeked);
    // What the card played from the seek on: the rest of the track, silence while the next entry
    // is loaded, then that entry from its start.
    uitest::runEventLoopFor(700);
    const std::vector<int16_t> after = analysis::channel(uitest::captureDevices().samples(0), 2, 0);
    // Where in that the music stood at the seek's target (sound handed to the card before the
    // seek still came first), where it stopped, and where the next entry begins.
    const analysis::SpectralIndex heard(after);
    const auto find = [&](double from, size_t near) {
        const size_t at = size_t(from * Rate);
        const std::vector<int16_t> piece(referenceLeft.begin() + long(at), referenceLeft.begin() + long(at + 0.3 * Rate));
        return heard.locate(piece, near);
    };
    const double skip = 0.05;
    const analysis::SpectralIndex::Location target = find(played - lead + skip, size_t(0.1 * Rate));
    // Looked for from the earliest it can start, right after the track's played length: among
    // offsets that score alike the locator takes the one nearest that, so it errs into the silence
    // between the two and not into the next entry's sound.
    const analysis::SpectralIndex::Location next = find(skip, target.offset + size_t(lead * Rate));
    // Between the end and the next entry's start the card gets nothing but zeros (past a track's end
    // the device hands out silence, and while the next entry loads no samples): that run is the
    // time the next entry took to start, not part of the track.
    const size_t nextStart = next.offset > size_t(skip * Rate) ? next.offset - size_t(skip * Rate) : 0;
    size_t stopped = std::min(nextStart, after.size());
    // The locator works in steps of 128 samples, so the start it gives can still fall up to a step
    // inside the next entry's first sound (Sonic 2 sounds from its 6th sample): look back a few
    // steps for the silence between the two (a run of zeros, not a zero crossing), then go back
    // over it.
    const size_t reach = 4 * analysis::SpectralIndex::Hop, silence = 64;
    const size_t lowest = std::max(target.offset, stopped > reach ? stopped - reach : size_t(0));
    for (size_t p = stopped, zeros = 0; p > lowest; --p) {
        zeros = after[p - 1] == 0 ? zeros + 1 : 0;
        if (zeros == silence) {
            stopped = p - 1 + silence;
            break;
        }
    }
    while (stopped > target.offset && after[stopped - 1] == 0)
        --stopped;
    const double rest = (double(stopped) - double(target.offset)) / Rate + skip;
    qInfo("%s / end: the card played %.3f s of the track after a seek %.1f s before its end (match %.2f); "
          "the next entry started %.3f s after the seek and was heard %.3f s after the end",
        GetParam(), rest, lead, target.score, took, (double(next.offset) - double(stopped)) / Rate - skip);
    EXPECT_GT(target.score, 0.6) << "the track is not heard from the target";
    EXPECT_GT(next.score, 0.6) << "the next entry is not heard";
    EXPECT_GT(next.offset, stopped) << "the next entry is heard before the end";
    EXPECT_NEAR(rest, lead, ShownToleranceMs / 1000) << "the track did not end at its played length";
}

INSTANTIATE_TEST_SUITE_P(Tracks, SeekPositionTest, ::testing::ValuesIn(TrackFiles), trackName);
