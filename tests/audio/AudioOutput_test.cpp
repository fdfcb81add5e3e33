#include "AudioEnv.h"
#include "AudioOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using audiotest::CaptureDevice;
using audiotest::captureDevices;
using Output = AudioOutput<short>;

namespace {

// Gives the same sample value on every call and counts the calls.
class ConstantProducer : public Producer<short> {
public:
    explicit ConstantProducer(short value, int capacity = 8192)
        : samples_(size_t(capacity), value)
    {
    }
    short* next(int count) override
    {
        ++calls;
        lastCount = count;
        return count <= int(samples_.size()) ? samples_.data() : nullptr;
    }
    std::atomic<int> calls { 0 };
    std::atomic<int> lastCount { 0 };

private:
    std::vector<short> samples_;
};

// Hands out a running counter, so the capture shows whether every sample arrived in order.
class RampProducer : public Producer<short> {
public:
    short* next(int count) override
    {
        buffer_.resize(size_t(count));
        for (short& s : buffer_)
            s = short(value_++);
        counts.push_back(count);
        return buffer_.data();
    }
    std::vector<int> counts; // read only after the stream has stopped

private:
    std::vector<short> buffer_;
    uint16_t value_ = 0;
};

class NullProducer : public Producer<short> {
public:
    short* next(int) override { return nullptr; }
};

// A fresh output for each test; destroyed at the end whatever the test left.
class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override { captureDevices(); }
    void TearDown() override
    {
        Output* out = Output::instance();
        if (out->isStarted())
            out->stop();
        release();
    }

    // Destroys the output without its report when it was never initialised: it then stays, but
    // without producers, which is all the tests that never initialise it need of a fresh one.
    static void release()
    {
        const bool quiet = !Output::instance()->isInited();
        if (quiet)
            testing::internal::CaptureStderr();
        Output::instance()->destroy();
        if (quiet)
            testing::internal::GetCapturedStderr();
    }

    // Runs one callback of `frames` frames on an output buffer full of garbage.
    static std::vector<short> callback(unsigned long frames)
    {
        std::vector<short> out(frames * 2, short(0x5A5A));
        Output::paCallback(nullptr, out.data(), frames, nullptr, 0, nullptr);
        return out;
    }
};

} // namespace

TEST(AudioOutputNames, NamesThatAreAPrefixOfALaterNameAreNumbered)
{
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        { { "HDA Intel", "HDA" }, { "HDA Intel #1", "HDA #2" } },
        { { "HDA", "HDA Intel" }, { "HDA", "HDA Intel" } },
        { { "hw", "hw", "hw" }, { "hw #1", "hw #2", "hw #3" } },
        { { "pulse", "default", "pulse" }, { "pulse #1", "default", "pulse #2" } },
        { { "a", "b" }, { "a", "b" } },
        { {}, {} },
    };
    for (const Case& c : cases) {
        std::vector<std::string> names = c.in;
        Output::uniqueNames(names);
        EXPECT_EQ(names, c.out);
    }
}

TEST_F(AudioOutputTest, DevicesListsTheConfiguredPcmsByUniqueNameWithTheDefault)
{
    Output* out = Output::instance();
    out->init();
    ASSERT_TRUE(out->isInited());
    const std::vector<std::string> names = out->devices();
    const std::vector<std::string> expected = { CaptureDevice, "HDA Intel #1", "HDA #2", "default" };
    EXPECT_EQ(names, expected);
    const int index = Output::defaultDeviceIndex();
    ASSERT_GE(index, 0);
    ASSERT_LT(size_t(index), names.size());
    EXPECT_EQ(names[size_t(index)], "default");
}

TEST_F(AudioOutputTest, ProducerFillsAFirstThenReplacesB)
{
    ConstantProducer p1(1), p2(2), p3(3);
    Output* out = Output::instance();
    out->producer(&p1);
    out->producer(&p2);
    out->producer(&p3);
    EXPECT_EQ(out->producerA(), &p1);
    EXPECT_EQ(out->producerB(), &p3);
    EXPECT_EQ(out->consumeA(4)[0], 1);
    EXPECT_EQ(out->consumeB(4)[0], 3);
}

TEST_F(AudioOutputTest, CallbackWritesZerosForMissingInactiveOrNullProducers)
{
    ConstantProducer active(1000), inactive(777);
    inactive.deactivate();
    NullProducer empty;
    struct Case {
        const char* what;
        Producer<short>* a;
        Producer<short>* b;
        short expected;
    };
    const Case cases[] = {
        { "no producer", nullptr, nullptr, 0 },
        { "A inactive", &inactive, nullptr, 0 },
        { "A inactive, B active", &inactive, &active, 1000 },
        { "A gives null", &empty, nullptr, 0 },
        { "A null, B active", &empty, &active, 1000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        release();
        Output* out = Output::instance();
        if (c.a)
            out->producer(c.a);
        if (c.b)
            out->producer(c.b);
        const std::vector<short> samples = callback(256);
        for (short s : samples)
            ASSERT_EQ(s, c.expected);
    }
    EXPECT_EQ(inactive.calls, 0) << "an inactive producer is never asked for samples";
    EXPECT_EQ(active.lastCount, 512) << "count is twice the frame count";
}

TEST_F(AudioOutputTest, TwoProducersMixWithWrapAroundNotClipping)
{
    struct Case {
        short a, b, sum;
    };
    const Case cases[] = {
        { 30000, 10000, short(40000 - 65536) },
        { -30000, -10000, short(-40000 + 65536) },
        { 32767, 1, -32768 },
        { 1200, -200, 1000 },
    };
    for (const Case& c : cases) {
        release();
        ConstantProducer a(c.a), b(c.b);
        Output* out = Output::instance();
        out->producer(&a);
        out->producer(&b);
        const std::vector<short> samples = callback(64);
        EXPECT_EQ(samples.front(), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(samples.back(), c.sum) << c.a << " + " << c.b;
    }
}

TEST_F(AudioOutputTest, UnknownDeviceIsReportedAndStartFailsWithoutSound)
{
    Output* out = Output::instance();
    out->init();
    testing::internal::CaptureStderr();
    out->open("no such card", 1024);
    const std::string openErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(openErr, std::string("PortAudio error: ") + Pa_GetErrorText(paInvalidDevice) + "\n");
    EXPECT_EQ(out->lastError(), paInvalidDevice);
    EXPECT_FALSE(out->isOpen());

    testing::internal::CaptureStderr();
    out->start();
    const std::string startErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(startErr.rfind("PortAudio error: ", 0), 0u) << startErr;
    EXPECT_FALSE(out->isStarted());
    EXPECT_NE(out->lastError(), paNoError);
}

// The application holds an output whose init failed (and a device registered on it). The settings
// page, finding it not initialised, tries init itself and then destroys it: the application must
// still find its output alive to stop and destroy, and no later stream may call the device that
// the application deletes next.
TEST_F(AudioOutputTest, WithoutInitEveryCallFailsAndDestroyKeepsTheObjectForItsHolder)
{
    ConstantProducer device(1);
    Output* out = Output::instance();
    out->producer(&device);
    testing::internal::CaptureStderr();
    out->start();
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("PortAudio error: ", 0), 0u);

    testing::internal::CaptureStderr();
    Output::instance()->destroy(); // the settings page
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        std::string("PortAudio error: ") + Pa_GetErrorText(paNotInitialized) + "\n");
    EXPECT_EQ(Output::instance()->lastError(), paNotInitialized) << "the same object, not a fresh one";
    EXPECT_FALSE(Output::instance()->isInited());
    EXPECT_EQ(Output::instance()->producerA(), nullptr);
    EXPECT_EQ(Output::instance()->producerB(), nullptr);
}

TEST_F(AudioOutputTest, DestroyThenInstanceGivesAFreshUninitialisedObject)
{
    ConstantProducer p(1);
    Output* out = Output::instance();
    out->init();
    out->open(CaptureDevice, 256);
    ASSERT_TRUE(out->isOpen());
    out->producer(&p);
    out->destroy();

    Output* fresh = Output::instance();
    EXPECT_FALSE(fresh->isInited());
    EXPECT_FALSE(fresh->isOpen());
    EXPECT_EQ(fresh->producerA(), nullptr);
    EXPECT_EQ(fresh->producerB(), nullptr);
}

TEST_F(AudioOutputTest, StreamPlaysEverySampleInOrderAtTheCardsPace)
{
    captureDevices().clear();
    RampProducer ramp;
    Output* out = Output::instance();
    out->init();
    out->open(CaptureDevice, 1024);
    ASSERT_TRUE(out->isOpen());
    out->producer(&ramp);
    const auto begin = std::chrono::steady_clock::now();
    out->start();
    ASSERT_TRUE(out->isStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    out->stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_FALSE(out->isStarted());

    ASSERT_FALSE(ramp.counts.empty());
    for (int count : ramp.counts)
        ASSERT_EQ(count, 2048) << "every callback asks for the frames per buffer that open was given";

    // Real-time pace: what the callback produced is close to the elapsed time (the card buffers a
    // little ahead), far from the instant consumption of a sink without pacing.
    const double produced = double(ramp.counts.size()) * 1024 / 44100.0;
    EXPECT_GT(produced, seconds * 0.7);
    EXPECT_LT(produced, seconds + 0.5);

    // Give the paced reader time to take what is still in the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<int16_t> captured = captureDevices().samples();
    ASSERT_GT(captured.size(), 44100u) << "at least half a second of sound reached the card";
    // The card may begin with silence of its own before the first callback's data.
    size_t start = 0;
    while (start < captured.size() && captured[start] != 0)
        ++start;
    while (start + 1 < captured.size() && captured[start + 1] != 1)
        ++start;
    ASSERT_LT(start + 1, captured.size());
    size_t inOrder = 0;
    for (size_t i = start; i < captured.size() && uint16_t(captured[i]) == uint16_t(i - start); ++i)
        ++inOrder;
    EXPECT_GT(inOrder, 44100u) << "the samples arrive whole and in order";
}
