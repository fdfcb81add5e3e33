// The playback core without a window (under a QCoreApplication): its play modes and playlist rules
// over a stand-in device that records what it is asked, and a whole playlist played, seeked, moved
// on and shuffled on the real emulated device with the sound captured from a card.
#include "PlaybackCore.h"

#include "AlsaCapture.h"
#include "Analysis.h"
#include "Korvel.h"
#include "KorvelHost.h"
#include "Marlinet.h"
#include "PlaylistTableModel.h"
#include "TestSettings.h"
#include "Timing.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Records the plays it is asked for; stops as the emulated device does, with its signal.
class StandIn : public Korvel {
public:
    // Time does not pass on this device: the position changes only when play() sets it to the
    // start sample or a test writes positionValue.
    uint32_t position() override { return positionValue; }
    // Seeks are ignored here, so after seekTo() positionValue still holds the old place, and a new
    // position from the core must be the core's own.
    void setPosition(float) override { }
    // Keeps the whole file image, so that lastStarted() can later tell which entry it came from,
    // and the start sample, which shows where a resume began.
    void play(const QByteArray& vgm, int startSample, int, bool offsetOnly) override
    {
        plays << vgm;
        starts << startSample;
        positionValue = uint32_t(startSample);
        (void)offsetOnly;
    }
    void play() override { ++resumes; }
    void pause() override { ++pauses; }
    // Emits the signal within the call, and it is the same one end() emits. A listener cannot tell
    // a requested stop from a finished track by the signal alone.
    void stop() override
    {
        ++stops;
        emit stopped();
    }
    // Stays false even after play(), so where a test expects the core to be playing, the core must
    // keep that state itself.
    bool isPlaying() const override { return false; }
    bool isPaused() const override { return false; }
    // Ends the track by itself.
    void end() { emit stopped(); }

    QList<QByteArray> plays;
    QList<int> starts;
    uint32_t positionValue = 0;
    int resumes = 0, pauses = 0, stops = 0;
};

class StandInProvider : public KorvelProvider {
public:
    Korvel* korvel() const override { return device.get(); }
    void rebuildKorvel() override
    {
        // The old device goes first, with its recorded plays and counters. The signal comes after
        // the replacement, so a listener that asks korvel() again gets the new one.
        device = std::make_unique<StandIn>();
        emit korvelRebuilt();
    }
    std::unique_ptr<StandIn> device = std::make_unique<StandIn>();
};

// Runs several rounds, so that work queued by a handler during one round is delivered before the
// test looks at the result.
void processEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Lets real time pass while the event loop keeps running. A plain sleep would hold back the timers
// and queued signals that playback may depend on.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A tone of `hz` on the PSG's first square for `seconds`, titled.
QString writeTone(const QString& path, double hz, double seconds)
{
    // The chip divides its clock by 32 times the period. For 440 Hz this is 3579545 / 14080 =
    // 254.2, rounded to 254, which sounds at about 440.4 Hz. The register has 10 bits, so hz must
    // stay above about 109.
    const int period = int(std::lround(3579545.0 / (32.0 * hz)));
    vgmtest::VgmBuilder b;
    b.sn76489(3579545);
    // The first byte selects channel 0's tone and carries the low 4 bits, the second carries the
    // upper 6: period 254 (0xFE) gives 0x8E and 0x0F. 0x90 then sets the channel to full volume,
    // without which the tone could be silent.
    b.psg(uint8_t(0x80 | (period & 0x0F))).psg(uint8_t((period >> 4) & 0x3F)).psg(0x90);
    b.wait(uint32_t(seconds * 44100)).end();
    b.save(QFile::encodeName(path).toStdString());
    return path;
}

// Members are destroyed in reverse order, so the core goes before the provider it points to, and
// the temporary directory with the tone files goes last.
class PlaybackCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are cleared before the core is built, so that no mode stored by an earlier test
        // reaches it.
        qttest::clearSettings();
        core = std::make_unique<PlaybackCore>(&provider);
        // A fixed seed makes the shuffled orders the same on each run. With random ones, a check
        // that two orders differ would fail now and then by chance.
        core->seedShuffle(7);
    }
    StandIn& device() { return *provider.device; }
    // n one-second entries; returns their paths.
    QStringList addEntries(int n)
    {
        QStringList paths;
        // Each entry gets its own pitch (220, 440, 660 Hz and so on), so no two files have the
        // same bytes. lastStarted() depends on that.
        for (int i = 0; i < n; ++i)
            paths << writeTone(dir.filePath(QStringLiteral("t%1.vgm").arg(i)), 220.0 * (i + 1), 1);
        core->addFiles(paths, false);
        return paths;
    }
    // Which entry the device got last, by the entry's file.
    int lastStarted(const QStringList& paths) const
    {
        // Compares file contents, since the device is never told a path. The result is an index
        // into the given paths, not a playlist row, so it still holds after rows move or go. With
        // no play yet the empty array matches no tone file and the result is -1.
        const QByteArray last = provider.device->plays.isEmpty() ? QByteArray() : provider.device->plays.last();
        for (int i = 0; i < paths.size(); ++i) {
            QFile file(paths[i]);
            if (file.open(QIODevice::ReadOnly) && file.readAll() == last)
                return i;
        }
        return -1;
    }
    // Ends the track as if it had run out, then lets the core react, so the next start can be
    // checked on return.
    void endTrack()
    {
        device().end();
        processEvents();
    }

    QTemporaryDir dir;
    StandInProvider provider;
    std::unique_ptr<PlaybackCore> core;
};

} // namespace

TEST_F(PlaybackCoreTest, EachShufflePassPlaysEveryEntryOnceAndPreviousWalksBack)
{
    const QStringList paths = addEntries(6);
    // Repeat is needed here: the twelve starts below cover two passes of six, and without it
    // playback would stop after the first.
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndRepeat);
    core->setShuffle(true);
    EXPECT_TRUE(qttest::setting(Marlinet::ShuffleKey).toBool()) << "remembered like the other modes";
    core->next(); // nothing started yet: the first of a pass
    QList<int> order { lastStarted(paths) };
    for (int i = 1; i < 12; ++i) {
        endTrack();
        order << lastStarted(paths);
    }
    // Starts 0 to 5 are the first pass and 6 to 11 the second. A set of size 6 means no entry came
    // twice within its pass.
    const QSet<int> first(order.begin(), order.begin() + 6), second(order.begin() + 6, order.end());
    EXPECT_EQ(6, first.size()) << "every entry once in a pass";
    EXPECT_EQ(6, second.size());
    EXPECT_NE(order.mid(0, 6), order.mid(6, 6)) << "each pass a fresh order";
    EXPECT_NE(order.mid(0, 6), (QList<int> { 0, 1, 2, 3, 4, 5 }));

    // Previous walks back the order played, Next forward along it again.
    core->previous();
    // The last start was order[11], so two steps back reach order[10] and order[9], and two steps
    // forward return to order[11].
    EXPECT_EQ(order[10], lastStarted(paths));
    core->previous();
    EXPECT_EQ(order[9], lastStarted(paths));
    core->next();
    EXPECT_EQ(order[10], lastStarted(paths));
    core->next();
    EXPECT_EQ(order[11], lastStarted(paths));

    // Off: the current entry stays, and Next is the one below it.
    core->setShuffle(false);
    EXPECT_EQ(order[11], core->currentEntry());
    core->next();
    // If the current entry is already the last, 5, Next must not wrap round to 0 although repeat
    // is set: the last start stays 5. From entry 3 it would be 4.
    EXPECT_EQ(std::min(order[11] + 1, 5), lastStarted(paths));
}

TEST_F(PlaybackCoreTest, ShuffleWithoutRepeatStopsAfterOnePassAndTakesNewEntriesIntoIt)
{
    const QStringList paths = addEntries(3);
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);
    core->setShuffle(true);
    core->play(1);
    QList<int> played { 1 };
    // Added while the pass is under way. It becomes index 3 in the joined path list used below.
    const QStringList more = { writeTone(dir.filePath(QStringLiteral("x.vgm")), 990, 1) };
    core->addFiles(more, false);
    // Three ends start the remaining entries and the fourth finishes the pass. The limit of 5 only
    // keeps a pass that never ends from looping forever.
    for (int i = 0; i < 5 && core->isPlaying(); ++i) {
        endTrack();
        // After the final end nothing new starts and lastStarted() would return the previous entry
        // again, so it is recorded only while playing.
        if (core->isPlaying())
            played << lastStarted(paths + more);
    }
    EXPECT_FALSE(core->isPlaying()) << "the pass is over";
    EXPECT_EQ(4, QSet<int>(played.begin(), played.end()).size()) << "each entry once, the added one too";
    EXPECT_EQ(4, played.size());
    EXPECT_FALSE(core->canGoNext());
}

TEST_F(PlaybackCoreTest, ShufflingARangeKeepsWhatPlaysFirstAndTheRestOfTheListInPlace)
{
    const QStringList paths = addEntries(8);
    // Ids stay with their entries, so comparing the id lists before and after shows exactly which
    // rows moved.
    const auto ids = [this] {
        QList<quint32> list;
        for (int row = 0; row < core->count(); ++row)
            list << core->model()->idAt(row);
        return list;
    };
    const QList<quint32> before = ids();
    core->play(4);
    // Taken after play(), so that only the shuffle can account for a higher version.
    const quint32 version = core->model()->version();
    // The end of the range is exclusive: rows 2 to 6 are shuffled, while rows 0, 1 and 7 stay. The
    // playing entry moves from row 4 to row 2.
    core->shuffleEntries(2, 7);
    const QList<quint32> after = ids();
    EXPECT_EQ(before.mid(0, 2), after.mid(0, 2)) << "outside the range nothing moves";
    EXPECT_EQ(before.mid(7), after.mid(7));
    EXPECT_EQ(before[4], after[2]) << "the playing entry leads the range";
    EXPECT_EQ(2, core->currentEntry()) << "the current entry follows its row";
    EXPECT_EQ(QSet<quint32>(before.begin() + 2, before.begin() + 7), QSet<quint32>(after.begin() + 2, after.begin() + 7));
    EXPECT_GT(core->model()->version(), version);
    EXPECT_EQ(lastStarted(paths), 4) << "nothing restarted";
    core->shuffleEntries(6, 100); // clipped to the list
    core->shuffleEntries(-3, 1);
    EXPECT_EQ(8, core->count());
}

TEST_F(PlaybackCoreTest, TheUpcomingEntryIsWhatTheEndOfTrackChoiceStartsNext)
{
    addEntries(3);
    EXPECT_EQ(0, core->upcomingEntry()) << "nothing started yet: the first";
    // Row 2 is the last of three, where the choices differ most: next and stop have nothing to
    // follow, repeat wraps to 0, and repeating the track stays at 2.
    core->play(2);
    struct Case {
        const QString& end;
        int upcoming;
    };
    for (const Case& c : { Case { Marlinet::EndNext, -1 }, Case { Marlinet::EndStop, -1 }, Case { Marlinet::EndRepeat, 0 },
             Case { Marlinet::EndRepeatTrack, 2 } }) {
        // The choice takes effect without applySettings(), so it has to be looked up when the
        // upcoming entry is asked for.
        qttest::setSetting(Marlinet::EndOfTrackKey, c.end);
        EXPECT_EQ(c.upcoming, core->upcomingEntry()) << c.end.toStdString();
    }
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);
    core->play(0);
    EXPECT_EQ(1, core->upcomingEntry());
    core->setShuffle(true);
    const int upcoming = core->upcomingEntry();
    // Entry 0 is playing and counts as played in this pass, so the upcoming one must be 1 or 2. A
    // -1 would make the comparison below meaningless, hence the assertion.
    ASSERT_GE(upcoming, 1);
    core->next();
    EXPECT_EQ(upcoming, core->currentEntry()) << "shuffled: the order's next";
}

TEST_F(PlaybackCoreTest, EndOfTrackChoices)
{
    const QStringList paths = addEntries(3);
    const struct {
        const QString& choice;
        int from;
        int expected; // -1: nothing starts
    } cases[] = {
        { Marlinet::EndStop, 0, -1 },
        { Marlinet::EndNext, 0, 1 },
        { Marlinet::EndNext, 2, -1 },
        { Marlinet::EndRepeat, 2, 0 },
        { Marlinet::EndRepeatTrack, 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice.toStdString() + " from " + std::to_string(c.from));
        qttest::setSetting(Marlinet::EndOfTrackKey, c.choice);
        core->play(c.from);
        // Counted after play(), so only a start caused by the end of the track adds to it. This is
        // what tells a repeated track from one that merely stopped, as lastStarted() gives 1
        // either way.
        const qsizetype plays = device().plays.size();
        endTrack();
        if (c.expected < 0) {
            EXPECT_EQ(plays, device().plays.size());
            EXPECT_FALSE(core->isPlaying());
        } else {
            EXPECT_EQ(plays + 1, device().plays.size());
            EXPECT_EQ(c.expected, lastStarted(paths));
            EXPECT_TRUE(core->isPlaying());
        }
    }
}

// An entry goes when playback leaves it, whether by its end or by Next. Rows shift up each time,
// so the following entry is looked up by path instead of by its old row.
TEST_F(PlaybackCoreTest, ConsumeRemovesEachEntryOncePlayed)
{
    const QStringList paths = addEntries(3);
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);
    core->setConsume(true);
    core->play(0);
    endTrack();
    EXPECT_EQ(2, core->count());
    EXPECT_EQ(paths[1], core->entries().at(core->currentEntry()).path());
    core->next();
    EXPECT_EQ(1, core->count());
    EXPECT_EQ(paths[2], core->entries().at(0).path());
    endTrack();
    EXPECT_EQ(0, core->count()) << "the last one goes as it ends";
}

TEST_F(PlaybackCoreTest, WhatIsShownFollowsClearDeleteAndSeeksWhilePaused)
{
    addEntries(3);
    QList<std::pair<quint32, quint32>> shown;
    QObject::connect(core.get(), &PlaybackCore::positionChanged,
        [&shown](quint32 position, quint32 length) { shown.append({ position, length }); });
    core->play(2);
    // Half a second at 44100 samples per second, in a one-second entry of 44100 samples.
    device().positionValue = 22050;
    core->refreshPosition();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ((std::pair<quint32, quint32>(22050, 44100)), shown.last());

    core->pause();
    // The argument is in milliseconds: 800 x 44100 / 1000 = 35280 samples. The device still
    // reports 22050, so the shown value comes from the core.
    core->seekTo(800);
    EXPECT_EQ(35280u, core->position()) << "paused: the seek shows at once";
    EXPECT_EQ((std::pair<quint32, quint32>(35280, 44100)), shown.last());
    EXPECT_TRUE(device().starts.size() == 1) << "and the device is left alone";
    // After a paused seek the device needs a fresh play from the new sample. Simply resuming would
    // go on from the old place.
    core->play();
    EXPECT_EQ(35280, device().starts.last()) << "resumed where the seek went";

    core->removeEntries({ 2 });
    EXPECT_FALSE(core->isPlaying()) << "the playing entry went";
    EXPECT_EQ(0u, shown.last().first);
    core->clear();
    EXPECT_EQ((std::pair<quint32, quint32>(0, 0)), shown.last()) << "nothing of the old track stays";
    EXPECT_EQ(-1, core->currentEntry());
}

TEST_F(PlaybackCoreTest, EntryIdsStayWithTheirEntriesAndEveryChangeRaisesTheVersion)
{
    addEntries(3);
    PlaylistTableModel* model = core->model();
    const quint32 a = model->idAt(0), c = model->idAt(2);
    const quint32 before = model->version();
    // The order a, b, c becomes c, a, b. Removing row 0 afterwards takes c away, so its id is no
    // longer found and a is back at row 0.
    core->moveEntries({ 2 }, 0);
    EXPECT_EQ(0, model->rowOfId(c));
    EXPECT_EQ(1, model->rowOfId(a));
    EXPECT_GT(model->version(), before);
    EXPECT_EQ(model->version(), model->changedAt(0)) << "moved rows count as changed";
    core->removeEntries({ 0 });
    EXPECT_EQ(-1, model->rowOfId(c));
    EXPECT_EQ(0, model->rowOfId(a));
}

// The whole player under a QCoreApplication on the real emulated device: three tones of known
// pitch, played, seeked, moved on by hand and at their end, and shuffled; what the card plays
// is the entry the core says is playing.
class RealPlaylistTest : public ::testing::Test {
protected:
    // One capture serves all tests of this fixture. It is created on the first call and lives
    // until the program ends.
    static audiotest::AlsaCapture& capture()
    {
        static audiotest::AlsaCapture card({ "marlinet_core" });
        return card;
    }
    void SetUp() override
    {
        // Called for its effect: the capture is set up before the settings name its card and
        // before the host starts its device.
        capture();
        qttest::clearSettings();
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
        qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_core"));
        // The output settings above must be in place by now, so that the host sets up the emulated
        // device on the captured card.
        host.setupKorvel();
        core = std::make_unique<PlaybackCore>(&host);
        core->seedShuffle(3);
        for (int i = 0; i < 3; ++i)
            paths << writeTone(dir.filePath(QStringLiteral("tone%1.vgm").arg(i)), Tones[i], 1.2);
        core->addFiles(paths, false);
    }
    // Stops and destroys the core while the host it points to still exists. The pointer can be
    // null if SetUp() did not get that far.
    void TearDown() override
    {
        if (core)
            core->stop();
        core.reset();
    }
    // The pitch the card plays now.
    double heard()
    {
        // The first 250 ms let sound from before a seek or track change drain, and clear() drops
        // it, so only the next 200 ms are measured. A call uses up 450 ms of playback, so the tone
        // must have more than that left.
        runFor(250);
        capture().clear();
        runFor(200);
        return analysis::pitch(analysis::channel(capture().samples(), 2, 0), 44100, 100, 2000);
    }
    // Which of the tones that is, or -1.
    int heardEntry()
    {
        const double hz = heard();
        // Neighbouring tones are about 700 cents apart, so a tolerance of 50 cannot match two. It
        // easily covers the rounded period, which turns 587 Hz into about 585.7, some 4 cents
        // lower. The check for hz > 0 keeps a missing pitch from counting.
        for (int i = 0; i < 3; ++i)
            if (hz > 0 && std::abs(analysis::cents(hz, Tones[i])) < 50)
                return i;
        return -1;
    }

    static constexpr double Tones[3] = { 262, 392, 587 };
    QTemporaryDir dir;
    QStringList paths;
    KorvelHost host;
    std::unique_ptr<PlaybackCore> core;
};

TEST_F(RealPlaylistTest, APlaylistPlaysSeeksMovesOnAndShufflesWithoutAWindow)
{
    ASSERT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication")) << "no window system here";
    core->play(0);
    EXPECT_EQ(0, heardEntry());
    core->seekTo(700);
    runFor(50);
    core->refreshPosition();
    // 700 ms plus the 50 ms run gives 750. The tolerance grows with the slack factor, because real
    // time passes differently on a loaded machine.
    EXPECT_NEAR(core->positionMs(), 750, 60 * testtiming::Slack) << "the seek shows where it went";
    core->next();
    EXPECT_EQ(1, heardEntry());
    EXPECT_EQ(1, core->currentEntry());

    // At its end the next entry follows, as the choice says.
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);
    // 200 ms of the 1.2 s tone remain, so after the 600 ms run entry 2 has played for about 400
    // ms. Listening takes it to about 850 ms, and the following 1200 ms run goes well past its
    // end.
    core->seekTo(1000);
    runFor(600);
    EXPECT_EQ(2, core->currentEntry());
    EXPECT_EQ(2, heardEntry());
    runFor(1200);
    EXPECT_FALSE(core->isPlaying()) << "after the last entry, the playlist is over";

    // Shuffled and repeated: a pass plays each tone once.
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndRepeat);
    core->setShuffle(true);
    core->next();
    QList<int> pass;
    for (int i = 0; i < 3; ++i) {
        const int entry = core->currentEntry();
        EXPECT_EQ(entry, heardEntry());
        pass << entry;
        // Leaves about 100 ms of the tone, so the pass moves on by the tracks ending and not by
        // Next.
        core->seekTo(1100);
        QEventLoop wait;
        QObject::connect(core.get(), &PlaybackCore::currentEntryChanged, &wait, &QEventLoop::quit);
        // Gives up after 3 seconds, so that a change that never comes fails the checks instead of
        // hanging the test. The third wait runs into the next pass.
        QTimer::singleShot(3000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    EXPECT_EQ(3, QSet<int>(pass.begin(), pass.end()).size()) << pass.size();
    EXPECT_TRUE(core->isPlaying()) << "repeating: the next pass began";
}

// With a loop count the Length column shows what an entry plays (intro, loops, fade), as the time
// display and the media controls do, and its tooltip the entry's own length.
TEST_F(PlaybackCoreTest, LengthColumnShowsWhatAnEntryPlays)
{
    vgmtest::VgmBuilder b;
    // 2 s before the loop point and 12 s after it make the file 14 s long, which is what the
    // column shows while no loop count is set.
    b.sn76489(3579545).psg(0x90).wait(2 * 44100).loopHere().psg(0x9F).wait(12 * 44100).end();
    const QString looping = dir.filePath(QStringLiteral("loop.vgm"));
    b.save(QFile::encodeName(looping).toStdString());
    core->addFiles({ looping, writeTone(dir.filePath(QStringLiteral("t.vgm")), 440, 3) }, false);
    // These indexes are used again after applySettings(), which works because no row is added,
    // removed or moved in between.
    const QModelIndex loopLength = core->model()->index(0, PlaylistTableModel::LengthColumn);
    const QModelIndex plainLength = core->model()->index(1, PlaylistTableModel::LengthColumn);
    EXPECT_EQ(QStringLiteral("0:14"), loopLength.data().toString());

    qttest::setSetting(Marlinet::LoopCountKey, 2);
    qttest::setSetting(Marlinet::FadeSecondsKey, 3);
    core->applySettings(); // as when the settings dialog was accepted
    EXPECT_EQ(QStringLiteral("0:29"), loopLength.data().toString()) << "2 s + 2 x 12 s + 3 s";
    EXPECT_TRUE(loopLength.data(Qt::ToolTipRole).toString().contains(QStringLiteral("0:14")));
    EXPECT_EQ(QStringLiteral("0:03"), plainLength.data().toString()) << "a track without loop plays its length";
    // The tooltip exists only where the shown length differs from the entry's own, and here both
    // are 3 s.
    EXPECT_FALSE(plainLength.data(Qt::ToolTipRole).isValid());
    // Selecting the entry is enough; the length must be right before anything plays.
    core->setCurrentEntry(0);
    EXPECT_EQ(29000, core->lengthMs()) << "the length shown for the current entry agrees";
}
