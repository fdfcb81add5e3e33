// The Voices panel on the real devices: a voice silenced through its check box or its row's name is
// no longer heard on the sound card (a paced capture device), the other voice goes on; the panel
// follows a rebuilt device, and on the hardware kind its switches are disabled and it says why. Its
// rows show the voices reader's state at the position the window shows, after seeks, while paused
// and stopped, on each chip's example and a real file; the switches are labelled by what they
// silence; and opening the dock takes no room from the transport or the playlist.
#include "PlayerTestSupport.h"

#include "Analysis.h"
#include "AudioOutput.h"
#include "PlaylistTableModel.h"
#include "SettingsDialog.h"
#include "SharedVgm.h"
#include "UiAudioEnv.h"
#include "VoiceState.h"
#include "VoicesDisplay.h"
#include "VoicesPanel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr uint32_t PsgClock = 3579545;
// Tone periods near 440 and 660 Hz (neither a harmonic of the other), and the pitches they give.
constexpr int LowPeriod = 254, HighPeriod = 170;
const double Low = PsgClock / (32.0 * LowPeriod), High = PsgClock / (32.0 * HighPeriod);

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Square 1 at Low and Square 2 at High, both at full volume, for 30 s.
QString writeTwoVoices(const QString& path)
{
    vgmtest::VgmBuilder b;
    b.sn76489(PsgClock);
    const int low = LowPeriod, high = HighPeriod;
    b.psg(uint8_t(0x80 | (low & 0x0F))).psg(uint8_t((low >> 4) & 0x3F)).psg(0x90);
    b.psg(uint8_t(0xA0 | (high & 0x0F))).psg(uint8_t((high >> 4) & 0x3F)).psg(0xB0);
    b.psg(0xDF).psg(0xFF);
    b.wait(30 * 44100).end();
    b.save(QFile::encodeName(path).toStdString());
    return path;
}

// Amplitude of the component at hz (a single-bin Fourier sum).
double level(const std::vector<int16_t>& mono, double hz)
{
    double c = 0, s = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        const double phase = 2 * M_PI * hz * double(i) / 44100.0;
        c += mono[i] * std::cos(phase);
        s += mono[i] * std::sin(phase);
    }
    return mono.empty() ? 0 : 2 * std::sqrt(c * c + s * s) / double(mono.size());
}

struct Heard {
    double low, high;
};

// What the card plays over half a second, once what was rendered before has gone out.
Heard listen()
{
    audiotest::AlsaCapture& capture = uitest::captureDevices();
    runEventLoopFor(250);
    capture.clear(1);
    runEventLoopFor(700);
    const std::vector<int16_t> left = analysis::channel(capture.samples(1), 2, 0);
    const std::vector<int16_t> part
        = analysis::slice(left, left.size() > 22050 ? left.size() - 22050 : 0, 22050);
    return { level(part, Low), level(part, High) };
}

} // namespace

class VoicesPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qttest::clearSettings();
        Application::setKorvelFactory({});
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
        qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_two"));
        testApplication()->setupKorvel();
        window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
        window->show();
        panel = window->findChild<VoicesPanel*>();
    }
    void TearDown() override
    {
        window.reset();
        Application::setKorvelFactory(makeFakeKorvel);
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
        testApplication()->setupKorvel();
    }
    QList<QCheckBox*> boxes() const { return panel->findChildren<QCheckBox*>(); }
    QString reason() const { return panel->findChild<QLabel*>(QStringLiteral("voicesReasonLabel"))->text(); }
    void saveSettings()
    {
        window->settingsTriggered();
        auto* dialog = window->findChildren<SettingsDialog*>().last();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }

    QTemporaryDir dir;
    std::unique_ptr<Player> window;
    VoicesPanel* panel = nullptr;
};

TEST_F(VoicesPanelTest, ASilencedVoiceIsNoLongerHeardAndTheOtherGoesOn)
{
    ASSERT_NE(nullptr, panel);
    ASSERT_NE(nullptr, testApplication()->audioOutput());
    // Offered in the View menu, hidden at first.
    EXPECT_FALSE(panel->isVisible());
    window->findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->widget()->isEnabled());
    EXPECT_TRUE(boxes().isEmpty());

    window->openFiles_({ writeTwoVoices(dir.filePath(QStringLiteral("two.vgm"))) }, false);
    window->play(0);
    QStringList names;
    for (QCheckBox* box : boxes()) {
        names << box->text();
        EXPECT_TRUE(box->isChecked());
    }
    EXPECT_EQ((QStringList { "Square 1", "Square 2", "Square 3", "Noise" }), names);

    const Heard both = listen();
    qInfo("both voices: %.0f at %.1f Hz, %.0f at %.1f Hz", both.low, Low, both.high, High);
    ASSERT_GT(both.low, 1000.0) << "the first voice is not heard";
    ASSERT_GT(both.high, 1000.0) << "the second voice is not heard";

    boxes()[0]->click();
    EXPECT_EQ(1, testApplication()->korvel()->mutedVoices());
    const Heard second = listen();
    qInfo("first voice silenced: %.0f and %.0f", second.low, second.high);
    EXPECT_LT(second.low, both.low * 0.05) << "the silenced voice is still heard";
    EXPECT_GT(second.high, both.high * 0.7);
    EXPECT_LT(second.high, both.high * 1.4);

    boxes()[0]->click();
    EXPECT_EQ(0, testApplication()->korvel()->mutedVoices());
    const Heard again = listen();
    EXPECT_GT(again.low, both.low * 0.7);
    window->stop();
}

TEST_F(VoicesPanelTest, MutesLastWhileTheVoicesStayAndARebuiltDeviceStartsWithAll)
{
    const QString song = writeTwoVoices(dir.filePath(QStringLiteral("two.vgm")));
    window->openFiles_({ song, song }, false);
    window->play(0);
    boxes()[1]->click();
    window->play(1); // the same voices: the mute stays
    ASSERT_EQ(4, boxes().size());
    EXPECT_FALSE(boxes()[1]->isChecked());
    EXPECT_EQ(2, testApplication()->korvel()->mutedVoices());

    saveSettings(); // the emulated device is built anew, and the track goes on there
    EXPECT_TRUE(panel->widget()->isEnabled());
    ASSERT_EQ(4, boxes().size());
    for (QCheckBox* box : boxes())
        EXPECT_TRUE(box->isChecked()) << "a rebuilt device plays every voice";
    EXPECT_EQ(0, testApplication()->korvel()->mutedVoices());
    window->stop();
    saveSettings(); // nothing playing: nothing to list
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(QStringLiteral("No track has been started."), reason());
    window->play(0);
    ASSERT_EQ(4, boxes().size());
    for (QCheckBox* box : boxes())
        EXPECT_TRUE(box->isChecked());
    window->stop();

    // The hardware kind: the panel stays, disabled, with its reason.
    Application::setKorvelFactory(makeFakeKorvel);
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
    saveSettings();
    EXPECT_FALSE(panel->widget()->isEnabled());
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(reason().contains(QStringLiteral("hardware"))) << reason().toStdString();
    window->play(0);
    EXPECT_TRUE(boxes().isEmpty());
}

namespace {

QString exampleFile(const char* name)
{
    return QStringLiteral(MARLINET_SOURCE_DIR "/examples/") + QLatin1String(name);
}

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        runEventLoopFor(5);
    return done();
}

int voiceNamed(const std::vector<VGM::Voice>& voices, const char* chip, const char* name)
{
    for (size_t v = 0; v < voices.size(); ++v)
        if (std::strcmp(voices[v].chip, chip) == 0 && std::strcmp(voices[v].name, name) == 0)
            return int(v);
    return -1;
}

std::vector<VGM::VoiceState> readerAt(const QByteArray& image, quint32 position)
{
    const VGM::VoiceTimeline timeline(
        reinterpret_cast<const uint8_t*>(image.constData()), size_t(image.size()));
    std::vector<VGM::VoiceState> states;
    timeline.stateAt(position, states);
    return states;
}

bool anySounding(const std::vector<VGM::VoiceState>& states)
{
    return std::any_of(states.begin(), states.end(),
        [](const VGM::VoiceState& s) { return s.key && !(s.marks & VGM::Silent); });
}

} // namespace

TEST_F(VoicesPanelTest, RowsShowTheReadersStateAtTheShownPositionAfterSeeksWhilePausedAndStopped)
{
    QStringList files = { exampleFile("sn76489-theme.vgm"), exampleFile("ay8910-theme.vgm"),
        exampleFile("ym2413-theme.vgm"), exampleFile("ym2612-theme.vgm") };
    // A real rip with FM, PSG and DAC drums, where the collection is at hand.
    const std::string shared = vgmtest::sharedVgmDir();
    if (!shared.empty())
        files << QString::fromStdString(shared + "/AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/2.vgm");
    window->findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
    VoicesDisplay* display = panel->display();
    PlaybackCore* core = window->core();

    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        window->openFiles_({ file }, true);
        window->play(0);
        ASSERT_TRUE(waitFor([&] { return panel->displayReady(); }));
        const QByteArray image = core->loadedImage();
        bool sounded = false;
        for (qint64 target : { 2500, 6100, 1200 }) {
            window->seekTo(target);
            runEventLoopFor(200); // frames go on from the seek's target
            ASSERT_TRUE(core->isPlaying());
            ASSERT_GT(core->position(), quint32(target * 441 / 10)) << "the shown position did not move";
            const std::vector<VGM::VoiceState> expected = readerAt(image, core->position());
            EXPECT_EQ(expected, display->shownStates()) << "at " << core->position();
            sounded = sounded || anySounding(expected);
            // The keyboard lights the note of each voice that sounds where a listener hears it.
            for (size_t v = 0; v < expected.size(); ++v) {
                const VGM::VoiceState& e = expected[v];
                VGM::Note note;
                const bool heard = e.key && !(e.marks & (VGM::Silent | VGM::Muted | VGM::Inaudible));
                EXPECT_EQ(heard && VGM::noteOf(e.hz, note) ? note.key : -1, display->litKey(int(v)))
                    << "voice " << v;
            }
        }
        EXPECT_TRUE(sounded) << "nothing plays where the rows were checked";

        // Paused: the rows stand still at the shown position, and a seek moves them there.
        window->playPause();
        const std::vector<VGM::VoiceState> paused = display->shownStates();
        runEventLoopFor(150);
        EXPECT_EQ(paused, display->shownStates());
        EXPECT_EQ(readerAt(image, core->position()), paused);
        window->seekTo(4000);
        EXPECT_EQ(quint32(4000 * 441 / 10), core->position());
        EXPECT_EQ(readerAt(image, core->position()), display->shownStates());

        window->stop();
        for (const VGM::VoiceState& state : display->shownStates())
            EXPECT_EQ(VGM::VoiceState(), state) << "a row still plays after Stop";
    }
}

TEST_F(VoicesPanelTest, ClickingARowsNameSilencesWhatItsSwitchSilences)
{
    window->findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
    window->openFiles_({ writeTwoVoices(dir.filePath(QStringLiteral("two.vgm"))) }, false);
    window->play(0);
    VoicesDisplay* display = panel->display();
    const std::vector<VGM::Voice> voices
        = VGM::voicesOf(reinterpret_cast<const uint8_t*>(window->core()->loadedImage().constData()),
            size_t(window->core()->loadedImage().size()));
    const int square1 = voiceNamed(voices, "SN76489", "Square 1");
    ASSERT_GE(square1, 0);
    const Heard both = listen();
    ASSERT_GT(both.low, 1000.0);

    QTest::mouseClick(display, Qt::LeftButton, {}, display->nameRect(square1).center());
    EXPECT_EQ(1, testApplication()->korvel()->mutedVoices());
    EXPECT_FALSE(boxes()[0]->isChecked());
    const Heard silenced = listen();
    EXPECT_LT(silenced.low, both.low * 0.05) << "the voice clicked is still heard";
    EXPECT_GT(silenced.high, both.high * 0.7);

    QTest::mouseClick(display, Qt::LeftButton, {}, display->nameRect(square1).center());
    EXPECT_EQ(0, testApplication()->korvel()->mutedVoices());
    EXPECT_TRUE(boxes()[0]->isChecked());
    window->stop();
}

TEST_F(VoicesPanelTest, SwitchesAreLabelledByWhatTheySilenceOnEachChip)
{
    enum Fm { NoFm, Opn2, Opll };
    struct Click {
        const char* chip;
        const char* voice;
        int bit;
    };
    const struct {
        const char* name;
        bool sn, ay;
        Fm fm;
        QStringList labels;
        std::vector<Click> clicks;
    } cases[] = {
        { "SN76489", true, false, NoFm, { "Square 1", "Square 2", "Square 3", "Noise" },
            { { "SN76489", "Square 3", 2 }, { "SN76489", "Noise", 3 } } },
        { "SN76489 and AY-3-8910", true, true, NoFm,
            { "Square 1 + AY A", "Square 2 + AY B", "Square 3 + AY C", "Noise" },
            { { "AY-3-8910", "B", 1 }, { "SN76489", "Square 1", 0 } } },
        { "AY-3-8910 alone", false, true, NoFm, { "AY A", "AY B", "AY C", "Noise" },
            { { "AY-3-8910", "C", 2 } } },
        { "YM2612 with the PSGs", true, true, Opn2,
            { "FM 1", "FM 2", "FM 3", "FM 4", "FM 5", "FM 6", "PCM", "PSG" },
            { { "YM2612", "FM 3 op 2", 2 }, { "YM2612", "FM 6", 5 }, { "DAC", "PCM", 6 },
                { "AY-3-8910", "A", 7 }, { "SN76489", "Noise", 7 } } },
        { "YM2413 with the SN76489", true, false, Opll,
            { "FM 1", "FM 2", "FM 3", "FM 4", "FM 5", "FM 6\u20139", "Rhythm + PCM", "PSG" },
            { { "YM2413", "FM 5", 4 }, { "YM2413", "FM 8", 5 }, { "YM2413", "Top cymbal", 6 },
                { "DAC", "PCM", 6 }, { "SN76489", "Square 2", 7 } } },
    };
    window->findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
    VoicesDisplay* display = panel->display();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vgmtest::VgmBuilder b;
        if (c.sn)
            b.sn76489(PsgClock);
        if (c.ay)
            b.ay8910(PsgClock / 2);
        if (c.fm == Opn2)
            b.ym2612(7670453);
        if (c.fm == Opll)
            b.ym2413(PsgClock);
        b.wait(5 * 44100).end();
        const QString path = dir.filePath(QStringLiteral("%1.vgm").arg(QLatin1String(c.name)));
        b.save(QFile::encodeName(path).toStdString());
        window->openFiles_({ path }, true);
        window->play(0);
        ASSERT_TRUE(window->core()->isPlaying());
        QStringList labels;
        for (QCheckBox* box : boxes())
            labels << box->text();
        EXPECT_EQ(c.labels, labels);

        const QByteArray image = window->core()->loadedImage();
        const std::vector<VGM::Voice> voices
            = VGM::voicesOf(reinterpret_cast<const uint8_t*>(image.constData()), size_t(image.size()));
        for (const Click& click : c.clicks) {
            const int v = voiceNamed(voices, click.chip, click.voice);
            ASSERT_GE(v, 0) << click.chip << " " << click.voice;
            QTest::mouseClick(display, Qt::LeftButton, {}, display->nameRect(v).center());
            EXPECT_EQ(1 << click.bit, testApplication()->korvel()->mutedVoices())
                << click.chip << " " << click.voice;
            QTest::mouseClick(display, Qt::LeftButton, {}, display->nameRect(v).center());
            EXPECT_EQ(0, testApplication()->korvel()->mutedVoices());
        }
        window->stop();
    }
}

// The window over a stand-in of the hardware kind.
class VoicesDockTest : public PlayerTest { };

// The hardware has no switches, but the rows still show what its stream plays: they come from the
// command stream, not from the device.
TEST_F(VoicesDockTest, RowsFollowTheHardwaresPositionWithoutSwitches)
{
    window->show();
    window->findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
    auto* panel = window->findChild<VoicesPanel*>();
    window->openFiles_({ exampleFile("ym2612-theme.vgm") }, false);
    window->play(0);
    ASSERT_TRUE(waitFor([&] { return panel->displayReady(); }));
    const QByteArray image = window->core()->loadedImage();
    for (quint32 position : { 3 * 44100u, 7 * 44100u + 123u }) {
        device()->positionValue = position;
        window->frame();
        EXPECT_EQ(position, window->shownPosition());
        EXPECT_EQ(readerAt(image, position), panel->display()->shownStates());
    }
    EXPECT_TRUE(anySounding(panel->display()->shownStates()));
    QTest::mouseClick(panel->display(), Qt::LeftButton, {}, panel->display()->nameRect(0).center());
    EXPECT_EQ(0, window->core()->mutedVoices());
    EXPECT_TRUE(panel->findChildren<QCheckBox*>().isEmpty());
}

// Fresh settings, the four examples, View > Voices: the window grows by what the dock takes, so the
// seek slider, the time label and the playlist keep their size, and the titles stay whole; closing
// the dock gives the room back. Under the playlist (where it opens first) and beside it (where a
// user may drag it).
TEST_F(VoicesDockTest, OpeningItTakesNoRoomFromTheTransportOrThePlaylist)
{
    const QStringList examples = { exampleFile("ay8910-theme.vgm"), exampleFile("sn76489-theme.vgm"),
        exampleFile("ym2413-theme.vgm"), exampleFile("ym2612-theme.vgm") };
    for (const Qt::DockWidgetArea area : { Qt::BottomDockWidgetArea, Qt::RightDockWidgetArea }) {
        SCOPED_TRACE(area == Qt::BottomDockWidgetArea ? "under the playlist" : "beside it");
        qttest::clearSettings();
        window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
        auto* panel = window->findChild<VoicesPanel*>();
        if (area != Qt::BottomDockWidgetArea) {
            window->addDockWidget(area, panel);
            panel->hide();
            window->resize(window->minimumSize());
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->openFiles_(examples, false);
        runEventLoopFor(50);
        ASSERT_EQ(4, rows());
        // Whole: the text and the margins a view item keeps on both sides fit in the column, also
        // in the bold of the playing row.
        const auto titlesWhole = [this] {
            const int margins
                = 2 * (table()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table()) + 1);
            QFont bold = table()->font();
            bold.setBold(true);
            for (int row = 0; row < rows(); ++row)
                if (QFontMetrics(bold).horizontalAdvance(titleOfRow(row)) + margins
                    > table()->columnWidth(PlaylistTableModel::TitleColumn))
                    return false;
            return true;
        };
        if (area == Qt::BottomDockWidgetArea) {
            EXPECT_TRUE(titlesWhole()) << "the first start cuts the examples' titles";
        }
        const bool whole = titlesWhole();
        const QSize window0 = window->size(), slider0 = slider()->size(), label0 = label()->size(),
                    playlist0 = table()->viewport()->size();

        window->findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
        runEventLoopFor(100);
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(slider0, slider()->size());
        EXPECT_EQ(label0, label()->size());
        EXPECT_EQ(playlist0, table()->viewport()->size());
        EXPECT_EQ(whole, titlesWhole());
        if (area == Qt::BottomDockWidgetArea)
            EXPECT_GT(window->height(), window0.height());
        else
            EXPECT_GT(window->width(), window0.width());
        EXPECT_GT(panel->widget()->height(), 50) << "the dock got no room";

        window->findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
        runEventLoopFor(50);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(window0, window->size());
        EXPECT_EQ(slider0, slider()->size());
    }
}
