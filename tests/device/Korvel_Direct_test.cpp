// The direct device against the simulated Korvel: reset pulses, the run around each operation,
// position folding, the relayed signals, and a stress run of the main thread's operations.
#include "QtBytes.h"
#include "Korvel_Direct.h"

#include "KorvelSim.h"
#include "Marlinet.h"
#include "SeekImage.h"
#include "SimTestSupport.h"
#include "TestSettings.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <random>

using korvelsim::Config;
using korvelsim::Record;
using korvelsim::sim;
using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {


// Joins the kinds of the recorded events in order, so that a whole conversation with the hardware
// compares as one string. It works on the Record it is given, so the wait predicates below judge
// one snapshot.
std::string codes(const Record& r)
{
    std::string text;
    for (const auto& e : r.events)
        text += e.kind;
    return text;
}

// The length check comes first because the subtraction is unsigned and would wrap around while the
// log is still shorter than the tail.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A track of `writes` PSG writes; with loop > 0 the loop covers the second half.
Bytes track(int writes, uint32_t total = 0, uint32_t loop = 0, const Bytes& pcm = Bytes())
{
    VgmBuilder b;
    b.sn76489(3579545);
    if (!pcm.empty())
        b.dataBlock(pcm);
    for (int i = 0; i < writes; ++i) {
        if (loop && i == writes / 2)
            b.loopHere();
        b.psg(uint8_t(0x80 | (i & 0x0F))).wait(20);
    }
    b.end();
    // Both counts are given apart from the waits and need not agree with them: track(8, 100000)
    // waits 8 * 20 = 160 samples but declares 100000. With 0 the builder's own figure stays.
    if (total)
        b.totalSamples(total);
    if (loop)
        b.loopSamples(loop);
    return b.build();
}

// Each test begins with a device whose idle run is already going, and ends with the simulator's
// error list and open handles checked. Tests that need another configuration call open() again,
// which replaces the device but leaves the signal counters as they are.
class DirectTest : public ::testing::Test {
protected:
    void SetUp() override { open(Config()); }

    // Builds the device and waits for its idle run to be under way.
    void open(const Config& config, const std::string& idleRun = "R69")
    {
        // The old device goes before the simulator is reset, because its destructor still ends the
        // idle run and that event would otherwise land in the new record.
        device.reset();
        sim().reset(config);
        device = std::make_unique<Korvel_Direct>();
        QObject::connect(device.get(), &Korvel::stopped, [this] { ++stoppedCount; });
        QObject::connect(device.get(), &Korvel::pcmUploadStarted, [this] {
            ++startedCount;
            // The lambda has no context object, so it runs in whichever thread emits the signal,
            // and the comparison shows where that was. The && keeps one wrong delivery from being
            // hidden by a later right one.
            inMainThread = inMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        QObject::connect(device.get(), &Korvel::pcmUploadFinished, [this] { ++finishedCount; });
        waitCodes(idleRun);
        passes(1);
    }

    void TearDown() override
    {
        // Destroying the device first lets it end its run and close what it opened before the
        // counts are read.
        device.reset();
        const Record r = sim().record();
        EXPECT_EQ(r.errors, std::vector<std::string>());
        EXPECT_EQ(r.openSpi, 0);
        EXPECT_EQ(r.openChips, 0);
        EXPECT_EQ(r.openHandles, 0);
    }

    // Waits for the entire log to equal `expected`, so it suits a state the device rests in. A
    // failed ASSERT in this and the other helpers leaves only the helper; the test itself goes on.
    void waitCodes(const std::string& expected)
    {
        ASSERT_TRUE(sim().waitFor([&](const Record& r) { return codes(r) == expected; }))
            << sim().transcript();
    }

    // Compares only the end of the log. A log that already ends this way satisfies it at once, so
    // the tail must be one that the preceding operation brings about.
    void waitTail(const std::string& tail)
    {
        ASSERT_TRUE(sim().waitFor([&](const Record& r) { return endsWith(codes(r), tail); }))
            << sim().transcript();
    }

    // Waits for `n` further time queries, counted from this call. A counted query does not yet
    // show that the device has taken in the answer, but a second one does, which is why tests wait
    // for two after setTime().
    void passes(int n)
    {
        const uint64_t target = sim().record().timeQueries + uint64_t(n);
        ASSERT_TRUE(sim().waitFor([&](const Record& r) { return r.timeQueries >= target; }));
    }

    void streamed(size_t n)
    {
        ASSERT_TRUE(sim().waitFor([&](const Record& r) { return r.stream.size() >= n; }))
            << sim().stream().size();
    }

    std::unique_ptr<Korvel_Direct> device;
    int stoppedCount = 0;
    int startedCount = 0;
    int finishedCount = 0;
    // Stays true when no signal comes at all, so it means something only together with
    // startedCount.
    bool inMainThread = true;
};

TEST_F(DirectTest, ConstructionResetsThenStartsTheIdleRunAndTeardownDoesNotReset)
{
    const Record r = sim().record();
    EXPECT_EQ(r.lineRequests, (std::vector<uint32_t> { 2, 2 }));
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_GE(r.events[0].lowNs, 10'000'000);
    // The idle run's Begin follows the pulse's second 10 ms.
    EXPECT_GE(r.events[1].ns - r.events[0].ns, 10'000'000);
    EXPECT_TRUE(device->isPlaying());
    EXPECT_FALSE(device->isPaused());
    device.reset();
    // The destructor adds the 5 that ends the idle run, and no second R after it.
    EXPECT_EQ(sim().transcript(), "R695");
    EXPECT_EQ(stoppedCount, 0);
}

TEST_F(DirectTest, PlayEndsTheRunResetsAndStreamsThenStopStopsAndResets)
{
    const Bytes image = track(10);
    device->play(toQByteArray(image), 0, 0, false);
    streamed(image.size() - 0x80);
    // R69 is the idle run, 5 its end, and the second R69 the reset and start of the track. The
    // stream holds the image from 0x80 on, without the header.
    EXPECT_EQ(sim().transcript(), "R695R69");
    EXPECT_EQ(sim().stream(), Bytes(image.begin() + 0x80, image.end()));
    EXPECT_TRUE(device->isPlaying());
    EXPECT_EQ(stoppedCount, 0);

    device->stop();
    // Read without waiting: stop() has to end the run and finish the reset before it returns.
    EXPECT_EQ(sim().transcript(), "R695R695R");
    EXPECT_FALSE(device->isPlaying());
    EXPECT_FALSE(device->isPaused());
    EXPECT_EQ(device->position(), 0u);
    EXPECT_EQ(stoppedCount, 1);
}

TEST_F(DirectTest, UploadSignalsAreRelayedToTheMainThread)
{
    const Bytes image = track(10, 0, 0, Bytes(100, 0x42));
    device->play(toQByteArray(image), 0, 0, false);
    // The signals reach the main thread through its event loop, so the test has to pump events
    // while it waits.
    ASSERT_TRUE(korvelsim::pumpUntil([&] { return finishedCount == 1; }));
    EXPECT_EQ(startedCount, 1);
    EXPECT_TRUE(inMainThread);
    // The same block again: no upload, no signals.
    device->play(toQByteArray(image), 0, 0, false);
    passes(2);
    // Delivers anything still queued, so that an unwanted second signal would show in the counts.
    QCoreApplication::processEvents();
    EXPECT_EQ(startedCount, 1);
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(DirectTest, PositionFoldsTheHardwareTimeWithOffsetAndLoop)
{
    Config c;
    // With the clock frozen the time changes only through setTime(), which lets positions be
    // compared exactly.
    c.clockFrozen = true;
    open(c);
    // The intro is total - loop. With 150 and 50 it is 100, so time 160 gives 100 + 60 % 50 = 110;
    // an offset of 30 makes it 190, and 100 + 90 % 50 = 140.
    const struct {
        const char* name;
        uint32_t total, loop;
        int startSample;
        bool offsetOnly;
        uint32_t time;
        uint32_t position;
    } cases[] = {
        { "offset of one second", 10'000'000, 0, 44100, true, 1000, 45100 },
        { "offset ignored without offsetOnly", 10'000'000, 0, 44100, false, 1000, 1000 },
        { "within the intro", 150, 50, 0, true, 120, 120 },
        { "folded into the loop", 150, 50, 0, true, 160, 110 },
        { "intro and loop with an offset", 150, 50, 30, true, 160, 140 },
        { "loop is the whole track", 200, 200, 0, true, 205, 5 },
        { "whole-track loop adds the offset after folding", 200, 200, 7, true, 405, 12 },
        { "past the end, not playing: no stop", 100, 0, 0, true, 500, 500 },
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        // Leaves the log ending in R, so the wait for R69 below can match only the run of this
        // case.
        device->stop();
        device->play(toQByteArray(track(8, cs.total, cs.loop)), cs.startSample, 0, cs.offsetOnly);
        waitTail("R69");
        sim().setTime(cs.time);
        passes(2);
        // Paused, the time is the hardware's last answer exactly, without interpolation.
        device->pause();
        EXPECT_EQ(device->position(), cs.position);
        EXPECT_TRUE(device->isPaused());
    }
}

TEST_F(DirectTest, NonLoopingTrackStopsItselfAtItsEnd)
{
    Config c;
    c.clockFrozen = true;
    open(c);
    device->play(toQByteArray(track(8, 100000)), 0, 0, false);
    waitTail("R69");
    sim().setTime(500);
    passes(2);
    const uint32_t p = device->position();
    // While playing, the position runs on from the last answer, so 500 is only a lower bound.
    EXPECT_GE(p, 500u);
    EXPECT_LT(p, 100000u); // room for a loaded machine between the read and now
    EXPECT_EQ(stoppedCount, 0);

    sim().setTime(100000);
    passes(2);
    // The time has reached the total, so the query answers 0 and the track is left stopped and
    // reset.
    EXPECT_EQ(device->position(), 0u);
    EXPECT_EQ(sim().transcript(), "R695R695R");
    EXPECT_FALSE(device->isPlaying());
    EXPECT_EQ(stoppedCount, 1);
    // Stopped, the end is not found again.
    EXPECT_EQ(device->position(), 0u);
    EXPECT_EQ(stoppedCount, 1);
}

TEST_F(DirectTest, PauseThenPlayAtOnceResumesWhereItWas)
{
    Config c;
    // 100 PSG writes are at least 200 bytes, or 50 ms at 4000 bytes a second, so a pause after 20
    // bytes falls in the middle of the stream.
    c.bufferSize = 8;
    c.drainBytesPerSecond = 4000;
    open(c);
    const Bytes image = track(100);
    device->play(toQByteArray(image), 0, 0, false);
    streamed(20);
    device->pause();
    EXPECT_TRUE(device->isPaused());
    EXPECT_FALSE(device->isPlaying());
    device->play(); // the paused run may still be in its pass
    EXPECT_FALSE(device->isPaused());
    streamed(image.size() - 0x80);
    // After the track's R69 come only 4, 4 and 9. Another R or 6 would mean that the run had begun
    // anew.
    EXPECT_EQ(sim().transcript(), "R695R69449");
    // Equality also shows that no byte was lost or sent twice across the pause.
    EXPECT_EQ(sim().stream(), Bytes(image.begin() + 0x80, image.end()));
    EXPECT_TRUE(device->isPlaying());
    // Playing: play() does not start a second run.
    device->play();
    passes(2);
    EXPECT_EQ(sim().transcript(), "R695R69449");
}

TEST_F(DirectTest, PauseThenStopResetsAndReportsZero)
{
    device->play(toQByteArray(track(10)), 0, 0, false);
    passes(3);
    device->pause();
    // The pause must be in the log before stop(), or the expected order would depend on timing.
    waitTail("4");
    device->stop();
    // No 5 here: a paused run is ended by the reset alone.
    EXPECT_EQ(sim().transcript(), "R695R694R");
    EXPECT_EQ(device->position(), 0u);
    EXPECT_FALSE(device->isPaused());
    EXPECT_EQ(stoppedCount, 1);
}

TEST_F(DirectTest, PlayWhilePausedStartsTheNewTrackFromItsBeginning)
{
    Config c;
    c.bufferSize = 8;
    c.drainBytesPerSecond = 4000;
    open(c);
    device->play(toQByteArray(track(100)), 0, 0, false);
    streamed(20);
    device->pause();
    waitTail("4");
    // Enlarged only once the pause has taken hold, so the old track stays slow and the new one
    // goes out quickly.
    sim().setBufferSize(4096);
    const Bytes next = track(12);
    const Bytes nextStream(next.begin() + 0x80, next.end());
    device->play(toQByteArray(next), 0, 0, false);
    // Until the new track's own bytes are in: the old run's count may already pass its size.
    ASSERT_TRUE(sim().waitFor([&](const Record& r) { return r.stream == nextStream; })) << sim().transcript();
    // The paused run is dropped, not resumed: no Stop, and a new Begin.
    EXPECT_EQ(sim().transcript(), "R695R694R69");
    EXPECT_EQ(sim().stream(), nextStream);
}

TEST_F(DirectTest, WithoutAGpioChipPlaybackProceeds)
{
    // Capturing starts before open(), because the constructor's reset already prints.
    korvelsim::StdoutCapture out;
    Config c;
    c.gpioChip4 = false;
    c.gpioChip0 = false;
    open(c, "69");
    const Bytes image = track(10);
    device->play(toQByteArray(image), 0, 0, false);
    streamed(image.size() - 0x80);
    EXPECT_EQ(sim().transcript(), "69569");
    const std::string handleFailure = "Unable to get line handle from ioctl: Bad file descriptor";
    // One reset makes two line requests, as the construction test shows. Construction and play()
    // each reset once, so 2 * 2 = 4 handle failures follow a single failure to open the chip.
    EXPECT_EQ(out.text(),
        "Unable to open /dev/gpiochip0: No such file or directory" + handleFailure + handleFailure
            + handleFailure + handleFailure);
}

// The order of events is not predicted here. What counts is that the simulator has recorded no
// errors by TearDown.
TEST_F(DirectTest, MainThreadOperationsInAnyOrderKeepTheConversationValid)
{
    Config c;
    c.bufferSize = 64;
    c.drainBytesPerSecond = 50000;
    open(c);
    // The last track declares 50 samples, about 1 ms, so position queries also meet tracks that
    // have just ended.
    const Bytes tracks[] = { track(30), track(30, 0, 300), track(20, 400, 0, Bytes(150, 7)), track(5, 50) };
    // The fixed seed repeats the choice of operations from run to run, while the timing between
    // the threads still varies.
    std::mt19937 random(1234);
    for (int i = 0; i < 120; ++i) {
        switch (random() % 6) {
        case 0:
            device->play(toQByteArray(tracks[random() % 4]), int(random() % 100), 0, random() % 2);
            break;
        case 1:
            device->pause();
            break;
        case 2:
            device->play();
            break;
        case 3:
            // Stops in about one step of 24, so that most runs live long enough to be paused,
            // resumed or replaced.
            if (random() % 4 == 0)
                device->stop();
            break;
        default:
            device->position();
            device->isPlaying();
            device->isPaused();
            break;
        }
        QCoreApplication::processEvents();
        QThread::usleep(random() % 1500);
    }
    device->stop();
    EXPECT_FALSE(device->isPlaying());
    EXPECT_TRUE(endsWith(sim().transcript(), "R"));
}

} // namespace

// With a loop count the hardware, which has no volume, stops where the fade would have ended;
// positions run unfolded up to that played length.
TEST_F(DirectTest, LoopCountStopsTheTrackWhereItsFadeWouldEnd)
{
    qttest::setSetting(Marlinet::LoopCountKey, 2);
    qttest::setSetting(Marlinet::FadeSecondsKey, 1);
    Config c;
    c.clockFrozen = true;
    open(c);
    const uint32_t end = 80 + 2 * 80 + 44100; // intro 80, loop 80, fade 1 s
    device->play(toQByteArray(track(8, 160, 80)), 0, 0, false);
    waitTail("R69");
    // One sample before the end, 80 + 160 + 44100 = 44340, the run must still be going.
    sim().setTime(end - 1);
    passes(3);
    EXPECT_EQ(codes(sim().record()), "R695R69");
    device->pause();
    // Folded, 44339 would read 80 + 44259 % 80 = 99.
    EXPECT_EQ(device->position(), end - 1) << "not folded into the loop";
    device->play();
    waitTail("49");
    sim().setTime(end);
    // No position is asked for here: the stop has to arrive while the main thread merely processes
    // events.
    ASSERT_TRUE(korvelsim::pumpUntil([&] { return stoppedCount == 1; }));
    EXPECT_TRUE(endsWith(codes(sim().record()), "495R")) << sim().transcript();
    EXPECT_EQ(device->position(), 0u);
    EXPECT_FALSE(device->isPlaying());

    // A track without loop is not touched by the loop count.
    device->play(toQByteArray(track(8, 100000)), 0, 0, false);
    waitTail("R69");
    // 44350 lies past the looped track's played length but well short of this track's 100000.
    sim().setTime(end + 10);
    passes(3);
    device->pause();
    EXPECT_EQ(device->position(), end + 10);
    // Settings outlast the fixture, so they are cleared for the tests that follow.
    qttest::clearSettings();
}

// A seek hands the hardware an image with the target as offset: positions go on from the target.
TEST_F(DirectTest, SeekImageWithTheTargetAsOffsetReportsPositionsFromTheTarget)
{
    Config c;
    c.clockFrozen = true;
    open(c);
    const uint32_t target = 70;
    const Bytes original = track(8, 150, 50);
    const VGM::SeekResult seek = VGM::seekImage(toQByteArray(original), target);
    ASSERT_TRUE(seek.error.isEmpty());
    device->play(seek.image, int(target), 0, true);
    waitTail("R69");
    sim().setTime(20);
    passes(2);
    device->pause();
    // 70 + 20 = 90 is still inside the intro of 100, so nothing is folded.
    EXPECT_EQ(device->position(), target + 20);
    device->play();
    waitTail("49");
    sim().setTime(20 + 70); // past the intro of 100: folded into the loop
    passes(2);
    device->pause();
    // The hardware's 90 plus the target 70 is 160, which folds to 100 + 60 % 50 = 110.
    EXPECT_EQ(device->position(), 100u + (target + 90 - 100) % 50);

    // A start without offsetOnly forgets the offset of the seek.
    device->play(toQByteArray(original), 0, 0, false);
    waitTail("R69");
    sim().setTime(10);
    passes(2);
    device->pause();
    // With the old offset of 70 still applied this would read 80.
    EXPECT_EQ(device->position(), 10u);
}
