// The emulated device driven as the audio output drives it: the test thread stands in for the
// audio thread and calls next() directly.
#include "Songs.h"
#include "TestSettings.h"

#include "Korvel_Emu.h"
#include "Marlinet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

// Plays songs through the emulated device and compares what next() hands out with what reference()
// gives for the same song, along with position(), the playing and paused flags and the number of
// stopped signals. Sizes given to next() and pull() count samples, while positions and start
// offsets count frames of two samples, so a factor of two runs through the expected values.
// Settings are cleared before each test, then makeDevice() stores the buffer sizes, builds the
// device and hooks up the counter. The later tests add GUI and audio threads, and some hold
// deviceMutex() to stop a thread at a known point.
class KorvelEmuTest : public ::testing::Test {
protected:
    void SetUp() override { qttest::clearSettings(); }

    std::unique_ptr<Korvel_Emu> makeDevice(int audioFrames = 1024, int readBuffers = 1)
    {
        // Both sizes are stored before the constructor runs, so framesPerBuffer() already reflects
        // them on the returned device. Storing them afterwards would leave this device's layout to
        // whatever was set before.
        qttest::setSetting(Marlinet::AudioBufferSizeKey, audioFrames);
        qttest::setSetting(Marlinet::ReadBufferSizeKey, readBuffers);
        auto device = std::make_unique<Korvel_Emu>();
        // Without a context object the lambda runs directly inside the call that emits the signal,
        // so a test can check the count right after that call with no event loop. It captures the
        // fixture, which outlives the devices because each test keeps its device in a local
        // variable.
        QObject::connect(device.get(), &Korvel::stopped, [this] { ++stoppedCount; });
        return device;
    }

    // Pulls `samples` samples in calls of `count`, as one callback after another.
    static std::vector<short> pull(Korvel_Emu& device, size_t samples, int count)
    {
        // Only whole calls are made, so the device may advance further than the samples returned;
        // the surplus is cut off at the end. If next() gives null, the result is shorter than
        // asked, and a comparison with a full-length reference then fails. Asking for 0 samples
        // makes no call at all.
        std::vector<short> out;
        while (out.size() < samples) {
            const short* p = device.next(count);
            if (!p)
                return out;
            out.insert(out.end(), p, p + count);
        }
        out.resize(samples);
        return out;
    }

    // An empty vector also counts as all zero, so this alone doesn't show that samples arrived;
    // the random test checks the size as well.
    static bool allZero(const std::vector<short>& v)
    {
        for (short s : v)
            if (s != 0)
                return false;
        return true;
    }

    int stoppedCount = 0;
};

} // namespace

TEST(KorvelEmuEqualizer, SettingsMapToBassCutOffAndTrebleDecibels)
{
    struct Case {
        int bass, treble;
        double hz, db;
    };
    // Bass runs opposite to its result: a higher setting lowers the cut-off, from 8194 at -100 to
    // 3 at 100. Treble is not symmetric: -100 gives -50 dB but 100 gives only 5 dB. The last row
    // pairs the limits crosswise, so -1000 must act as -100 and 500 as 100.
    const Case cases[] = {
        { -100, -100, 8194, -50 }, { 0, 0, 92, 0 }, { 100, 100, 3, 5 }, { 50, -50, 11, -25 },
        { -1000, 500, 8194, 5 }, { 1000, -999, 3, -50 }, // outside the page's range: clamped
    };
    // The marked reserved field shows that equalizer() starts from the given base and keeps the
    // fields the two settings do not govern.
    krell_equalizer_t base {};
    base.reserved[3] = 7;
    for (const Case& c : cases) {
        const krell_equalizer_t eq = Korvel_Emu::equalizer(c.bass, c.treble, base);
        EXPECT_EQ(eq.bass, c.hz) << "bass " << c.bass;
        EXPECT_DOUBLE_EQ(eq.treble, c.db) << "treble " << c.treble;
        EXPECT_EQ(eq.reserved[3], 7);
    }
}

// The double buffer hands out the song exactly as the engine renders it, whatever the buffer
// layout and callback size, and asks for one fill per device buffer started.
TEST_F(KorvelEmuTest, HandsOutTheSongInOrderForEveryBufferLayout)
{
    struct Case {
        const char* what;
        int audio, read;
        std::vector<int> counts; // callback sizes in samples, used in turn
        int framesPerBuffer;
    };
    // A device buffer holds audio size times read size frames, as in 256 * 4 = 1024. With audio
    // size 0 a base of 1024 frames takes its place, so read size 2 gives 2048, and the callback
    // size may change from call to call and straddle buffer borders.
    const Case cases[] = {
        { "default: one callback per device buffer", 1024, 1, { 2048 }, 1024 },
        { "read buffer size 4", 256, 4, { 512 }, 1024 },
        { "tiny buffers race the worker", 16, 1, { 32 }, 16 },
        { "audio size 0: free callback sizes", 0, 1, { 882, 2000, 14, 6000, 2048 }, 1024 },
        { "audio size 0 with read buffers", 0, 2, { 4100, 96 }, 2048 },
    };
    const QByteArray song = melody(2 * 44100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = makeDevice(c.audio, c.read);
        ASSERT_EQ(device->framesPerBuffer(), c.framesPerBuffer);
        device->play(song, 0, 0, false);
        ASSERT_TRUE(device->isPlaying());

        // Samples per device buffer, two for each frame. The reference gets the same figure.
        const long spb = 2L * c.framesPerBuffer;
        const long total = 150000;
        const std::vector<short> expected = reference(song, total, spb);
        std::vector<short> got;
        for (size_t k = 0; long(got.size()) < total; ++k) {
            const int count = c.counts[k % c.counts.size()];
            const short* p = device->next(count);
            ASSERT_NE(p, nullptr);
            got.insert(got.end(), p, p + count);
            // One request per device buffer that has begun to play.
            ASSERT_EQ(device->fillRequests(), unsigned((long(got.size()) + spb - 1) / spb))
                << "callback " << k;
        }
        got.resize(size_t(total));
        ASSERT_EQ(got.size(), expected.size());
        // Finding the first difference by hand makes a failure report one index instead of
        // printing two vectors of 150000 samples. The size check above keeps the indexing within
        // both.
        size_t firstDiff = 0;
        while (firstDiff < got.size() && got[firstDiff] == expected[firstDiff])
            ++firstDiff;
        EXPECT_EQ(firstDiff, got.size()) << "first differing sample";
    }
}

TEST_F(KorvelEmuTest, ReadBufferSizeFourRequestsAFillOnlyInTheFirstOfFourCallbacks)
{
    auto device = makeDevice(256, 4);
    device->play(melody(44100), 0, 0, false);
    // One device buffer is 256 * 4 = 1024 frames, or 2048 samples, so four callbacks of 512
    // samples use it up and the fifth begins the next one.
    const unsigned expected[] = { 1, 1, 1, 1, 2, 2, 2, 2, 3 };
    for (unsigned want : expected) {
        ASSERT_NE(device->next(512), nullptr);
        EXPECT_EQ(device->fillRequests(), want);
    }
}

TEST_F(KorvelEmuTest, SongWithoutLoopStopsWhenThePositionReachesItsLength)
{
    auto device = makeDevice();
    device->play(toneSong(440, 441000), 0, 0, false);
    // 430 callbacks of 1024 frames make 440320, still 680 short of the song's length.
    for (int k = 0; k < 430; ++k)
        ASSERT_NE(device->next(2048), nullptr);
    EXPECT_EQ(device->position(), 430u * 1024);
    EXPECT_TRUE(device->isPlaying());
    EXPECT_EQ(stoppedCount, 0);

    device->next(2048); // 441344 frames: past the 441000 of the song
    // No event loop runs here, so this query has to carry out the stop itself: it emits stopped
    // and returns 0 instead of 441344. The count is therefore checked after it, not before.
    EXPECT_EQ(device->position(), 0u);
    EXPECT_EQ(stoppedCount, 1);
    EXPECT_FALSE(device->isPlaying());
    EXPECT_FALSE(device->isPaused());
    EXPECT_EQ(device->position(), 0u);
    EXPECT_EQ(stoppedCount, 1) << "a stopped device is not stopped again by later queries";
}

TEST_F(KorvelEmuTest, UnknownLengthStopsAtTheFirstQuery)
{
    auto device = makeDevice();
    vgmtest::VgmBuilder b;
    // With a stated length of 0 samples, any position is already at or past the end, although a
    // tone follows in the data.
    b.sn76489(PsgClock).totalSamples(0);
    tone(b, 440, 44100);
    device->play(toQByteArray(b.end().build()), 0, 0, false);
    device->next(2048);
    EXPECT_EQ(device->position(), 0u);
    EXPECT_EQ(stoppedCount, 1);
}

TEST_F(KorvelEmuTest, LoopingSongPositionFoldsIntoTheLoop)
{
    const uint32_t intro = 88200, loop = 132300; // 2 s and 3 s
    struct Case {
        const char* what;
        uint32_t intro;
        bool offsetOnly;
        int start;
        uint32_t played; // frames handed out after play(...)
        uint32_t expected;
    };
    // Past the intro, whole loops are taken off the position. In the second row 88200 + 132300 +
    // 1000 = 221500 folds to 89200, which is intro + 1000; in the third, the start offset of 88200
    // and the 132800 frames played fold together to 88700.
    const Case cases[] = {
        { "in the intro", intro, false, 0, 1000, 1000 },
        { "intro + loop + 1000", intro, true, int(intro + loop + 1000), 0, intro + 1000 },
        { "offset and frames together", intro, true, int(intro), loop + 500, intro + 500 },
        { "loop from the start", 0, false, 0, loop + 10, 10 },
        { "loop from the start, offset added after folding", 0, true, 500, loop + 10, 510 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = makeDevice();
        device->play(loopingSong(c.intro, loop), c.start, 0, c.offsetOnly);
        for (uint32_t done = 0; done < c.played;) {
            // Up to 8192 frames are taken per call, so one call can span eight device buffers of
            // 1024 frames; the last call takes just the remainder, so the position is exact to the
            // frame.
            const uint32_t n = std::min<uint32_t>(c.played - done, 8192);
            ASSERT_NE(device->next(int(2 * n)), nullptr);
            done += n;
        }
        EXPECT_EQ(device->position(), c.expected);
        EXPECT_TRUE(device->isPlaying()) << "a looping song plays on";
    }
}

// The equalizer settings are read afresh at play(vgm), so a changed setting is heard from the next
// song on.
TEST_F(KorvelEmuTest, EqualizerSettingsTakeEffectAtTheNextPlay)
{
    const QByteArray song = melody(44100);
    auto device = makeDevice();
    // The settings change after the device was built, so the match below can only come from
    // play(vgm) reading them again.
    qttest::setSetting(Marlinet::EqualizerBassKey, -100);
    qttest::setSetting(Marlinet::EqualizerTrebleKey, -100);
    device->play(song, 0, 0, false);
    const std::vector<short> got = pull(*device, 8192, 2048);
    EXPECT_EQ(got, reference(song, 8192, 2048, 0, -100, -100));
    // Guards the check above, which would also pass if the equalizer made no difference to either
    // side.
    EXPECT_NE(got, reference(song, 8192, 2048)) << "the setting changes the sound";
}

// The skipped samples are music the listener is past: the position counts them (a seek shows where
// it landed), and so does the end of the track.
TEST_F(KorvelEmuTest, StartSampleSkipsIntoTheSongAndCountsIntoThePosition)
{
    const QByteArray song = melody(44100);
    auto device = makeDevice();
    device->play(song, 20000, 0, false);
    EXPECT_EQ(device->position(), 20000u);
    // 20000 skipped frames are 40000 samples into the reference. The 4096 samples pulled add 2048
    // frames, hence 22048 below.
    EXPECT_EQ(pull(*device, 4096, 2048), reference(song, 4096, 2048, 40000));
    EXPECT_EQ(device->position(), 22048u);

    device->play(song, 20000, 0, true); // an offset only: the data play from their start
    EXPECT_EQ(device->position(), 20000u);
    EXPECT_EQ(pull(*device, 4096, 2048), reference(song, 4096, 2048));
}

TEST_F(KorvelEmuTest, PauseFreezesSoundAndPositionAndPlayResumesFromThere)
{
    const QByteArray song = melody(44100);
    // The reference is one unbroken run of twelve buffers, so a sample lost or repeated around the
    // pause, after the tenth, shows up in the comparison.
    const std::vector<short> expected = reference(song, 12 * 2048, 2048);
    auto device = makeDevice();
    device->play(song, 0, 0, false);
    std::vector<short> got = pull(*device, 10 * 2048, 2048);

    device->pause();
    EXPECT_TRUE(device->isPaused());
    EXPECT_FALSE(device->isPlaying());
    EXPECT_FALSE(device->active()) << "the output writes silence without asking";
    EXPECT_EQ(device->next(2048), nullptr);
    EXPECT_EQ(device->position(), 10u * 1024);

    device->play();
    EXPECT_TRUE(device->isPlaying());
    EXPECT_FALSE(device->isPaused());
    EXPECT_EQ(device->position(), 10u * 1024);
    const std::vector<short> more = pull(*device, 2 * 2048, 2048);
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_EQ(got, expected) << "the song carries on where it was paused";
    EXPECT_EQ(device->position(), 12u * 1024);
}

TEST_F(KorvelEmuTest, StopSilencesAtOnceAndResetsThePosition)
{
    auto device = makeDevice(256, 4);
    device->play(toneSong(440, 441000), 1000, 0, true);
    // Three of the four callbacks in this buffer are used, so 512 samples of it are still unread
    // when stop() comes. The 4096 samples pulled afterwards cover two whole buffers, enough to
    // expose both that remainder and the buffer rendered ahead.
    pull(*device, 3 * 512, 512); // mid-buffer, with the next buffer rendered ahead
    device->stop();
    EXPECT_EQ(stoppedCount, 1);
    EXPECT_FALSE(device->isPlaying());
    EXPECT_FALSE(device->isPaused());
    EXPECT_EQ(device->position(), 0u);
    EXPECT_TRUE(device->active()) << "the callback keeps pulling (silent) samples";
    EXPECT_TRUE(allZero(pull(*device, 8 * 512, 512))) << "nothing of the old song plays after stop";
    EXPECT_EQ(device->position(), 0u);

    device->play(); // resumes whatever the engine holds: silence
    EXPECT_TRUE(device->isPlaying());
    EXPECT_TRUE(allZero(pull(*device, 8 * 512, 512)));
}

TEST_F(KorvelEmuTest, DataThatIsNotVgmIsReportedAndLeavesTheDeviceSilent)
{
    for (bool wasPlaying : { false, true }) {
        SCOPED_TRACE(wasPlaying ? "while playing" : "fresh device");
        auto device = makeDevice();
        if (wasPlaying)
            device->play(melody(44100), 0, 0, false);
        testing::internal::CaptureStderr();
        device->play(QByteArray("RIFF this is no VGM data at all"), 0, 0, false);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        // A failed load leaves the playing flag as it was but makes the producer inactive, so
        // isPlaying() can be true while next() gives null.
        EXPECT_EQ(device->isPlaying(), wasPlaying);
        EXPECT_FALSE(device->active());
        EXPECT_EQ(device->next(2048), nullptr);
        device->play(); // resumes what the engine holds after the failed load: nothing
        EXPECT_TRUE(allZero(pull(*device, 3 * 2048, 2048))) << "nothing of the earlier song plays";

        const QByteArray song = melody(44100);
        device->play(song, 0, 0, false); // the next good song plays normally
        EXPECT_EQ(pull(*device, 4096, 2048), reference(song, 4096, 2048));
    }
}

TEST_F(KorvelEmuTest, NextRefusesCountsItCannotServeWithoutLosingItsPlace)
{
    const QByteArray song = melody(44100);
    auto device = makeDevice(0, 1);
    device->play(song, 0, 0, false);
    std::vector<short> got = pull(*device, 2048, 2048);
    // Zero, negative, odd (it would split a frame) and one frame above the limit. Each must be
    // refused without using up samples, so the next pull continues at sample 2048.
    for (int bad : { 0, -2, 7, 2 * Korvel_Emu::MaxFreeCallbackFrames + 2 })
        EXPECT_EQ(device->next(bad), nullptr) << bad;
    EXPECT_EQ(device->position(), 1024u);
    const std::vector<short> more = pull(*device, 2048, 2048);
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_EQ(got, reference(song, 4096, 2048));
}

// What the device does with the engine, it does under the device mutex, so it can never overlap
// a fill of the worker.
TEST_F(KorvelEmuTest, EngineCallsWaitForTheDeviceMutex)
{
    struct Case {
        const char* what;
        void (*op)(Korvel_Emu&);
    };
    const Case cases[] = {
        { "play(vgm)", [](Korvel_Emu& d) { d.play(toneSong(440, 44100), 0, 0, false); } },
        { "play()", [](Korvel_Emu& d) { d.play(); } },
        { "stop()", [](Korvel_Emu& d) { d.stop(); } },
        { "setEqualizer()", [](Korvel_Emu& d) { d.setEqualizer(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = makeDevice();
        device->play(melody(44100), 0, 0, false);
        std::atomic<bool> done { false };
        // Taken only after the first play(vgm), which needs the mutex itself.
        std::unique_lock<std::mutex> lock(device->deviceMutex());
        std::thread gui([&] {
            c.op(*device);
            done = true;
        });
        std::this_thread::sleep_for(100ms);
        // EXPECT rather than ASSERT: returning early here would destroy a joinable std::thread,
        // which terminates the program. The unlock must likewise come before the join, or both
        // threads would wait forever.
        EXPECT_FALSE(done) << "went ahead while the mutex was held";
        lock.unlock();
        gui.join();
        EXPECT_TRUE(done);
    }
}

// A callback already inside next() when play(vgm) deactivates the producer finishes with the old
// song before play(vgm) resets the read state; the next callback starts the new song exactly.
TEST_F(KorvelEmuTest, PlayWaitsForACallbackStillInsideNext)
{
    const QByteArray songA = toneSong(440, 44100), songB = melody(44100);
    auto device = makeDevice();
    device->play(songA, 0, 0, false);

    // Holding the mutex parks the callback inside next() at the start of a buffer. The flag and
    // the pause after it let the audio thread get there before the GUI thread calls play(vgm); in
    // the other order the first samples could belong to song B.
    std::unique_lock<std::mutex> lock(device->deviceMutex());
    std::vector<short> first;
    std::atomic<bool> calling { false };
    std::thread audio([&] {
        calling = true;
        first = pull(*device, 2048, 2048); // blocks at the buffer start
    });
    while (!calling)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    std::atomic<bool> played { false };
    std::thread gui([&] {
        device->play(songB, 0, 0, false);
        played = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(played) << "play(vgm) must wait for the callback inside next()";
    lock.unlock();
    audio.join();
    gui.join();
    EXPECT_EQ(first, reference(songA, 2048, 2048));
    EXPECT_EQ(pull(*device, 4096, 2048), reference(songB, 4096, 2048));
    // Only song B's 4096 samples count, as 2048 frames; the 1024 frames of song A pulled earlier
    // are gone from the position.
    EXPECT_EQ(device->position(), 2048u);
}

// The GUI thread works the device in quick random order while a callback pulls samples as fast
// as it can: no deadlock, no crash, and (under ThreadSanitizer) no data race.
TEST_F(KorvelEmuTest, RandomOperationsWhileTheCallbackPullsStayConsistent)
{
    auto device = makeDevice(64, 2);
    const QByteArray songs[]
        = { melody(20000), loopingSong(3000, 5000), toneSong(880, 3000), QByteArray("not a song") };
    std::atomic<bool> quit { false };
    std::atomic<long> pulled { 0 };
    std::thread audio([&] {
        while (!quit) {
            // active() is asked first, as pausing or a bad song makes the device inactive; next()
            // may still give null if that happens between the two calls, so only real buffers are
            // counted.
            if (device->active() && device->next(128))
                ++pulled;
            else
                std::this_thread::sleep_for(50us);
        }
    });
    std::mt19937 random(12345);
    testing::internal::CaptureStderr(); // the bad song's error lines
    const auto start = std::chrono::steady_clock::now();
    long operations = 0;
    // At least 3 s, and on a slow machine (an emulator, a sanitizer) until both sides did enough.
    auto goOn = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The 60 s cap ends the loop even if one side is stuck behind the other; the two counts
        // checked at the end then fail.
        return elapsed < 3s || ((operations <= 1000 || pulled <= 1000) && elapsed < 60s);
    };
    while (goOn()) {
        switch (random() % 6) {
        case 0:
            device->play(songs[random() % 4], int(random() % 2000), 0, random() % 2);
            break;
        case 1:
            device->pause();
            break;
        case 2:
            device->play();
            break;
        case 3:
            device->stop();
            break;
        default:
            device->position();
            break;
        }
        ++operations;
        if (random() % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
    }
    testing::internal::GetCapturedStderr();
    // Stops while the audio thread is still pulling, so the final silence is also checked against
    // a callback in progress. Only after the join does the test thread call next() itself.
    device->stop();
    EXPECT_EQ(device->position(), 0u);
    quit = true;
    audio.join();
    // Needed because the last random operation may have been a bad song, which leaves the device
    // inactive until play() is called.
    device->play();
    const std::vector<short> after = pull(*device, 4096, 128);
    EXPECT_EQ(after.size(), 4096u);
    EXPECT_TRUE(allZero(after)) << "after the last stop only silence plays";
    EXPECT_GT(pulled, 1000);
    EXPECT_GT(operations, 1000);
}

TEST_F(KorvelEmuTest, DestroyingAPlayingDeviceEndsItsWorker)
{
    for (int k = 0; k < 20; ++k) {
        auto device = makeDevice(32, 1);
        device->play(melody(4410), 0, 0, false);
        // Pulls k buffers of 64 samples, none in the first round, so the destructor meets the
        // worker at varying stages, with no stop() before it.
        pull(*device, size_t(64 * k), 64);
    }
}
