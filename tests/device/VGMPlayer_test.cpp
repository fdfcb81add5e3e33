// The stream player's conversation with the simulated Korvel: codes and their order, uploads,
// the offer procedure, loops, pause and resume, slicing of lying images, pacing.
#include "QtBytes.h"
#include "VGMPlayer.h"

#include "KorvelSim.h"
#include "SimTestSupport.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <memory>

using korvelsim::Config;
using korvelsim::Record;
using korvelsim::sim;
using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {


// Both ends are clamped to the image, so an offset past the end gives an empty result instead of
// iterators outside the vector. Leaving out `to` means up to the last byte, because the largest
// size_t is cut to b.size().
Bytes slice(const Bytes& b, size_t from, size_t to = size_t(-1))
{
    to = std::min(to, b.size());
    return from >= to ? Bytes() : Bytes(b.begin() + long(from), b.begin() + long(to));
}

// Joins the parts in the order given, so an expected stream can be written as its pieces, such as
// a first pass followed by repeats of its loop.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A short track without a loop, led by a data block of `pcm` when that is not empty; its data
// starts at 0x80.
VgmBuilder shortTrack(const Bytes& pcm = Bytes())
{
    VgmBuilder b;
    b.sn76489(3579545);
    // The block has to come before the first PSG command, since tests tell the uploaded bank from
    // the stream by where the block ends.
    if (!pcm.empty())
        b.dataBlock(pcm);
    b.psg(0x8F).psg(0x01).psg(0x90).wait(735).psg(0x9F).wait(300).end();
    return b;
}

// Byte i is (seed + 7 * i) mod 256: seed 1 gives 1, 8, 15 and seed 9 gives 9, 16, 23. As 7 is odd,
// the pattern repeats after 256 bytes, so a shorter shift or a lost byte shows in a comparison,
// and two seeds make two different blocks of equal length.
Bytes pcmData(size_t n, uint8_t seed = 1)
{
    Bytes d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = uint8_t(seed + i * 7);
    return d;
}

// The minimum time between two consecutive transfers, in nanoseconds.
int64_t minimumGap(const Record& r)
{
    // With fewer than two transfers the loop doesn't run and INT64_MAX comes back, so the check in
    // TearDown also passes for a run that sent nothing. Starting at index 1 keeps i - 1 from
    // wrapping.
    int64_t gap = INT64_MAX;
    for (size_t i = 1; i < r.transferNs.size(); ++i)
        gap = std::min(gap, r.transferNs[i] - r.transferNs[i - 1]);
    return gap;
}

// Gives each test a freshly reset simulator and a new player, and checks after each one that the
// simulator found no error, that transfers kept their distance and that the bus was closed. A test
// that needs another configuration calls open() again before its first start().
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override { open(Config()); }

    void open(const Config& config)
    {
        // The simulator is reset before the player is made, so whatever the new player does
        // already meets the new configuration. Assigning the pointer then destroys the player of
        // an earlier open().
        sim().reset(config);
        player = std::make_unique<VGMPlayer>();
        // Connected without a context object, the lambdas run directly in the thread that emits
        // the signal, which is why the counters are atomic. They add up over all runs of a test
        // and are not cleared by open().
        QObject::connect(player.get(), &VGMPlayer::pcmUploadStarted, [this] { ++started; });
        QObject::connect(player.get(), &VGMPlayer::pcmUploadFinished, [this] { ++finished; });
    }

    void TearDown() override
    {
        // The order matters: the thread has to be finished before the player is destroyed, and the
        // record is taken after that, so openSpi also covers what the destructor closes. A test
        // that has already called end() can go through it again without harm.
        end();
        player.reset();
        const Record r = sim().record();
        EXPECT_EQ(r.errors, std::vector<std::string>());
        EXPECT_GE(minimumGap(r), VGMPlayer::SPI_DELAY);
        EXPECT_EQ(r.openSpi, 0);
    }

    void end()
    {
        player->stop();
        // The wait is bounded, so a run that ignores its stop fails the test instead of hanging
        // it. A failing ASSERT leaves just this helper; the calling test goes on with its next
        // line.
        ASSERT_TRUE(player->wait(QDeadlineTimer(5000)));
    }

    // Waits for `passes` more time queries: by then every pass in between has made its offer.
    void passes(int n)
    {
        // The target is relative to the count at the time of the call: after 7 queries, passes(3)
        // returns at the tenth.
        const uint64_t target = sim().record().timeQueries + uint64_t(n);
        ASSERT_TRUE(sim().waitFor([&](const Record& r) { return r.timeQueries >= target; }));
    }

    // Counts the bytes the simulator holds in all, not those since the call, so after a pause the
    // argument is again the full length. It returns at n or more; a test that must rule out extra
    // bytes lets some passes go by before it compares.
    void streamed(size_t n)
    {
        ASSERT_TRUE(sim().waitFor([&](const Record& r) { return r.stream.size() >= n; }))
            << sim().stream().size();
    }

    std::unique_ptr<VGMPlayer> player;
    std::atomic<int> started { 0 };
    std::atomic<int> finished { 0 };
};

TEST(Fletcher32, MatchesPublishedValuesAndSurvivesLongBlocks)
{
    VGMPlayer p;
    // Words are little-endian and an odd last byte stands alone as the low half. "abcde" is
    // 0x6261, 0x6463, 0x0065: the first sum ends at 0xC729, the second at 0x6261 + 0xC6C4 + 0xC729
    // = 0x1F04E, which is 0xF04F modulo 65535. The second sum goes into the upper half.
    EXPECT_EQ(p.fletcher32("abcde"), 0xF04FC729u);
    EXPECT_EQ(p.fletcher32("abcdef"), 0x56502D2Au);
    EXPECT_EQ(p.fletcher32("abcdefgh"), 0xEBE19591u);
    EXPECT_EQ(p.fletcher32(QByteArray()), 0u);

    // All-ones words are the worst case for the 32-bit sums between reductions.
    const QByteArray ones(100001, char(0xFF));
    // The reference reduces after each word in 64 bits, so it cannot overflow. 0xFFFF is 0 modulo
    // 65535, so the 50000 full words leave both sums at 0 and the odd last byte makes each 255, or
    // 0x00FF00FF in all.
    uint64_t sum1 = 0, sum2 = 0;
    for (int i = 0; i < ones.size(); i += 2) {
        const uint64_t word = i + 1 < ones.size() ? 0xFFFF : 0x00FF;
        sum1 = (sum1 + word) % 65535;
        sum2 = (sum2 + sum1) % 65535;
    }
    EXPECT_EQ(p.fletcher32(ones), unsigned(sum2 << 16 | sum1));
}

TEST_F(PlayerTest, TrackWithoutDataBlockGetsBeginPlayThenItsStream)
{
    const Bytes image = shortTrack().build();
    player->setVGM(toQByteArray(image), 0);
    player->start();
    streamed(image.size() - 0x80);
    // The stream is complete by now; two more passes give the player the chance to send something
    // after it, which the comparison below would show.
    passes(2);
    // Having sent the last byte does not end the run. It keeps reading the time until it is
    // stopped.
    EXPECT_TRUE(player->isPlaying());
    end();
    // One digit per code: 6 is Begin, 9 is Play and 5 is Stop.
    EXPECT_EQ(sim().transcript(), "695");
    // Sent exactly as the image holds it, the final 0x66 included, and nothing after it.
    EXPECT_EQ(sim().stream(), slice(image, 0x80));
    for (const auto& w : sim().record().writes)
        EXPECT_FALSE(w.toBank);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->time(), 0u);
}

TEST_F(PlayerTest, LeadingDataBlockIsUploadedBetweenBeginAndPlay)
{
    const Bytes data = pcmData(300);
    const Bytes image = shortTrack(data).build();
    // The block goes over with its 7-byte head: 0x67 0x66, the type, then the size in four bytes,
    // low byte first. 0x2C 0x01 is 0x012C, or 300, so 307 bytes go to the bank and the stream
    // starts right behind them.
    const Bytes block = concat({ { 0x67, 0x66, 0x00, 0x2C, 0x01, 0x00, 0x00 }, data });
    player->setVGM(toQByteArray(image), 0);
    player->start();
    streamed(image.size() - 0x80 - block.size());
    end();
    EXPECT_EQ(sim().transcript(), "695");
    EXPECT_EQ(sim().bank(), block);
    EXPECT_EQ(sim().stream(), slice(image, 0x80 + block.size()));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
}

TEST_F(PlayerTest, SameBlockIsUploadedOnceAndAnotherOneAgain)
{
    const Bytes image = shortTrack(pcmData(200)).build();
    const Bytes other = shortTrack(pcmData(200, 9)).build();
    // The same player runs all three, as it has to remember the last uploaded block. The second
    // run finds its block already in place; the third has one of equal length but other content,
    // so comparing sizes would not be enough.
    for (const Bytes* track : { &image, &image, &other }) {
        player->setVGM(toQByteArray(*track), 0);
        player->start();
        passes(3);
        end();
    }
    size_t bankWrites = 0;
    for (const auto& w : sim().record().writes)
        bankWrites += w.toBank;
    // Each 207-byte block (7 + 200) goes over in a single write here, so the number of bank writes
    // equals the number of uploads.
    EXPECT_EQ(bankWrites, 2u);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(sim().bank(), slice(other, 0x80, 0x80 + 207));
}

TEST_F(PlayerTest, UploadIsSplitByTheFreeSpaceAnswers)
{
    Config c;
    c.bufferSize = 100;
    open(c);
    const Bytes image = shortTrack(pcmData(243)).build(); // 250 bytes with its head
    player->setVGM(toQByteArray(image), 0);
    player->start();
    // One time query is enough of a wait only because the upload is over before the passes begin;
    // the counts below rely on that.
    passes(1);
    end();
    std::vector<uint32_t> bankCounts;
    for (const auto& w : sim().record().writes)
        if (w.toBank)
            bankCounts.push_back(w.count);
    // The simulator also rejects any WriteData larger than the QuerySpace answer just before it.
    EXPECT_EQ(bankCounts, (std::vector<uint32_t> { 100, 100, 50 }));
    EXPECT_EQ(sim().bank(), slice(image, 0x80, 0x80 + 250));
}

TEST_F(PlayerTest, NothingIsWrittenWhileThereIsNoFreeSpace)
{
    // Without a data block there is no upload to get stuck in, so Begin and Play still go out and
    // just the stream is held back.
    Config c;
    c.bufferSize = 0;
    open(c);
    player->setVGM(toQByteArray(shortTrack().build()), 0);
    player->start();
    passes(5); // the time is still read in every pass
    end();
    EXPECT_TRUE(sim().record().writes.empty());
    EXPECT_EQ(sim().transcript(), "695");
}

TEST_F(PlayerTest, UploadInterruptedByStopIsSentAgainNextTime)
{
    Config c;
    c.bufferSize = 0; // the upload cannot make progress
    open(c);
    const Bytes image = shortTrack(pcmData(64)).build();
    player->setVGM(toQByteArray(image), 0);
    player->start();
    // Waits on space queries, not on passes(): an upload that gets no space does not reach the
    // time queries. After three answers of zero the player is surely in the middle of the upload.
    ASSERT_TRUE(sim().waitFor([](const Record& r) { return r.spaceQueries >= 3; }));
    end();
    // The run ends at once: no further code, no finish.
    EXPECT_EQ(sim().transcript(), "6");
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 0);

    // Changes the space without a reset, so the transcript keeps the 6 of the first run and reads
    // 6695 after the second. The block of 71 bytes (7 + 64) must go again in full, since an upload
    // without its finish does not count as done.
    sim().setBufferSize(4096);
    player->setVGM(toQByteArray(image), 0);
    player->start();
    passes(2);
    end();
    EXPECT_EQ(sim().transcript(), "6695");
    EXPECT_EQ(sim().bank(), slice(image, 0x80, 0x80 + 71));
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 1);
}

TEST_F(PlayerTest, LoopingTrackContinuesAtTheLoopPoint)
{
    VgmBuilder b;
    b.sn76489(3579545).psg(0x8F).psg(0x01).wait(100).loopHere().psg(0x90).wait(50).psg(0x9F).wait(50).end();
    const Bytes image = b.build();
    const Bytes commands = slice(image, 0x80);
    // Two PSG writes of 2 bytes and a wait of 3 make 7; 0x64 0x00 is the wait of 100. The two
    // asserts below stop the test if the builder encodes the commands in another way, since the
    // expected loop would then be cut at the wrong byte.
    const size_t loopAt = 7; // 0x50 0x8F 0x50 0x01 0x61 0x64 0x00, then the loop
    ASSERT_EQ(commands[loopAt - 1], 0x00);
    const Bytes loop = slice(commands, loopAt);
    ASSERT_EQ(loop.front(), 0x50);
    player->setVGM(toQByteArray(image), 0);
    player->start();
    streamed(commands.size() + 3 * loop.size());
    end();
    // The first pass already contains the loop once, so three repeats follow it. Each pass ends
    // with the 0x66 of the image, which is sent along and does not end the looping.
    const Bytes expected = concat({ commands, loop, loop, loop });
    // The player may have begun a further repeat before the stop reached it, so just the expected
    // length is compared.
    EXPECT_EQ(slice(sim().stream(), 0, expected.size()), expected);
}

TEST_F(PlayerTest, TrackWithoutUsableLoopIsSentOnce)
{
    // The loop field counts from its own position, so 0x80 + 7 - 0x1C points at 0x87, inside the
    // commands. There the length is what rules the loop out: 10000 samples against the track's 735
    // + 300 = 1035.
    const struct {
        const char* name;
        uint32_t loopField; // 0x1C
        uint32_t loopSamples; // 0x20
    } cases[] = {
        { "loop offset 0", 0, 50 },
        { "loop longer than the track", 0x80 + 7 - 0x1C, 10000 },
        { "loop point past the command stream", 0x10000, 50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim().reset();
        const Bytes image = shortTrack().set32(0x1C, c.loopField).set32(0x20, c.loopSamples).build();
        player->setVGM(toQByteArray(image), 0);
        player->start();
        streamed(image.size() - 0x80);
        // A loop taken by mistake would need further passes to send its bytes, so the run goes on
        // a little after the last expected one.
        passes(4);
        end();
        EXPECT_EQ(sim().stream(), slice(image, 0x80));
    }
}

TEST_F(PlayerTest, PauseThenRestartResumesWithTheNextByte)
{
    Config c;
    // Six bytes of space and a slow drain keep most of the track unsent when the pause comes. The
    // ASSERT_LT below makes sure of it, as a pause after the last byte would prove nothing.
    c.bufferSize = 6;
    c.drainBytesPerSecond = 3000;
    open(c);
    VgmBuilder b;
    b.sn76489(3579545).dataBlock(pcmData(20));
    for (int i = 0; i < 200; ++i)
        b.psg(uint8_t(i)).wait(10);
    const Bytes image = b.end().build();
    // The leading block takes 7 + 20 = 27 bytes and goes to the bank, so the stream begins behind
    // it.
    const Bytes commands = slice(image, 0x80 + 27);
    player->setVGM(toQByteArray(image), 0);
    player->start();
    streamed(8);
    player->pause();
    EXPECT_TRUE(player->isPaused());
    EXPECT_FALSE(player->isPlaying());
    // Pausing ends the thread's run, so the wait returns without a stop. The place in the track is
    // kept in the player for the next start().
    ASSERT_TRUE(player->wait(QDeadlineTimer(5000)));
    EXPECT_EQ(sim().transcript(), "694");
    const size_t sentBeforePause = sim().stream().size();
    ASSERT_LT(sentBeforePause, commands.size());
    const unsigned timeAtPause = player->time();
    EXPECT_GT(timeAtPause, 0u);

    player->start();
    EXPECT_FALSE(player->isPaused());
    streamed(commands.size());
    passes(2);
    end();
    // Resuming sends 4 and 9 but no new 6, because a Begin would start the track over.
    EXPECT_EQ(sim().transcript(), "694495");
    // Neither a byte repeated nor one skipped across the pause, and no second upload.
    EXPECT_EQ(sim().stream(), commands);
    EXPECT_EQ(started, 1);
}

TEST_F(PlayerTest, PauseThenStopReportsTimeZero)
{
    player->setVGM(toQByteArray(shortTrack().build()), 0);
    player->start();
    passes(3);
    player->pause();
    ASSERT_TRUE(player->wait(QDeadlineTimer(5000)));
    EXPECT_GT(player->time(), 0u);
    // The run is already over, so this stop adds no code to the transcript; it drops the pause and
    // the kept time. The start after it therefore sends a Begin, where a resume would have sent 4.
    player->stop();
    EXPECT_EQ(player->time(), 0u);
    EXPECT_FALSE(player->isPaused());
    // The next start begins the track anew.
    player->start();
    passes(2);
    end();
    EXPECT_EQ(sim().transcript(), "694695");
}

TEST_F(PlayerTest, PauseDuringUploadStartsTheTrackAfresh)
{
    Config c;
    c.bufferSize = 0;
    open(c);
    const Bytes image = shortTrack(pcmData(64)).build();
    player->setVGM(toQByteArray(image), 0);
    player->start();
    ASSERT_TRUE(sim().waitFor([](const Record& r) { return r.spaceQueries >= 2; }));
    // No 4 is sent for this pause, as Play has not happened yet. The player still reports itself
    // paused, but the next start() must not resume: the bank holds no complete block.
    player->pause();
    ASSERT_TRUE(player->wait(QDeadlineTimer(5000)));
    EXPECT_TRUE(player->isPaused());
    sim().setBufferSize(4096);
    player->start();
    streamed(image.size() - 0x80 - 71);
    end();
    // Play never followed a half-made upload: the hardware gets a whole new Begin.
    EXPECT_EQ(sim().transcript(), "6695");
    EXPECT_EQ(sim().bank(), slice(image, 0x80, 0x80 + 71));
    EXPECT_EQ(finished, 1);
}

TEST_F(PlayerTest, StopRightAfterStartIsNotLost)
{
    player->setVGM(toQByteArray(shortTrack().build()), 0);
    // stop() can arrive before the new thread has executed anything. If the run cleared the stop
    // request on its way in, it would go on and the wait would time out. Fifty rounds give that
    // timing many chances to occur.
    for (int i = 0; i < 50; ++i) {
        player->start();
        player->stop();
        ASSERT_TRUE(player->wait(QDeadlineTimer(5000))) << "run " << i << " missed its stop";
    }
}

TEST_F(PlayerTest, SlicingNeverReadsOutsideTheImage)
{
    vgmtest::Gd3Tag tag;
    tag.titleEn = u"Title";
    const Bytes plain = shortTrack().build();
    const Bytes tagged = shortTrack().gd3(tag).build();
    // The tag is appended behind the same commands, so the tagged image's stream has to end where
    // the plain image ends.
    const size_t plainEnd = plain.size();
    const Bytes oldStyle = shortTrack().dataStart(0x40).build();

    // startByte is an offset into the whole image, not into the stream, and `stream` is what the
    // device must have received by the end of the run.
    struct Case {
        const char* name;
        Bytes image;
        int startByte;
        Bytes stream;
    };
    // The large offsets aim at 32-bit arithmetic: 0x7FFFFFF0 + 0x14 is 0x80000004, negative as a
    // signed int, and 0xFFFFFFF0 + 0x34 wraps to 0x24, which would look like a place inside the
    // image. A start byte before the data is raised to its beginning, and one past the end leaves
    // nothing to send.
    const Case cases[] = {
        { "stream ends before the GD3 tag", tagged, 0, slice(tagged, 0x80, plainEnd) },
        { "GD3 offset 0 streams to the end", VgmBuilder(shortTrack()).gd3(tag).set32(0x14, 0).build(), 0,
            slice(VgmBuilder(shortTrack()).gd3(tag).set32(0x14, 0).build(), 0x80) },
        { "GD3 offset past the end", VgmBuilder(shortTrack()).set32(0x14, 0x7FFFFFF0).build(), 0,
            slice(plain, 0x80) },
        { "data offset 0 starts at 0x34", oldStyle, 0, slice(oldStyle, 0x34) },
        { "start byte inside the stream", plain, 0x80 + 2, slice(plain, 0x82) },
        { "start byte before the stream", plain, 0x10, slice(plain, 0x80) },
        { "start byte past the end", plain, 0x7FFFFFFF, Bytes() },
        { "header shorter than its fields", slice(plain, 0, 0x30), 0, Bytes() },
        { "data offset past the end", VgmBuilder(shortTrack()).set32(0x34, 0xFFFFFFF0).build(), 0, Bytes() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().reset();
        player->setVGM(toQByteArray(c.image), c.startByte);
        player->start();
        // Passes are counted instead of bytes because several cases have an empty stream; the run
        // still reads the time when there is nothing to send.
        passes(3);
        end();
        EXPECT_EQ(sim().stream(), c.stream) << sim().transcript();
        EXPECT_TRUE(sim().bank().empty());
    }
}

TEST_F(PlayerTest, DataBlockRunningPastTheImageIsCutToWhatExists)
{
    VgmBuilder b;
    // 0xE8 0x03 is 0x03E8, or 1000. The block swallows the rest of the image, so all ten bytes
    // belong to the bank and no stream is left.
    b.raw({ 0x67, 0x66, 0x00, 0xE8, 0x03, 0x00, 0x00, 1, 2, 3 }); // claims 1000 bytes, holds 3
    const Bytes image = b.build();
    VgmBuilder head;
    head.raw({ 0x67, 0x66, 0x00, 0x10 }); // its size field itself is cut off
    const Bytes cutHead = head.build();
    for (const Bytes* track : { &image, &cutHead }) {
        // The reset empties the simulator's bank but not the player's memory of its last upload.
        // The second block still goes over because its bytes differ from the first.
        sim().reset();
        player->setVGM(toQByteArray(*track), 0);
        player->start();
        passes(2);
        end();
        EXPECT_EQ(sim().bank(), slice(*track, 0x80));
        EXPECT_TRUE(sim().stream().empty());
    }
}

TEST_F(PlayerTest, ImageWithoutCommandDataKeepsThePreviousBlock)
{
    const Bytes image = shortTrack(pcmData(40)).build();
    player->setVGM(toQByteArray(image), 0);
    player->start();
    passes(2);
    end();
    // The field holds 0x4C, which leads to 0x80, exactly the end of the image: a valid offset with
    // nothing behind it.
    const Bytes headerOnly = VgmBuilder().set32(0x34, 0x80 - 0x34).build();
    ASSERT_EQ(headerOnly.size(), 0x80u);
    player->setVGM(toQByteArray(headerOnly), 0);
    player->start();
    passes(2);
    end();
    EXPECT_EQ(sim().transcript(), "695695");
    // An empty track must neither clear the bank nor count as a new block: the 47 bytes (7 + 40)
    // of the first one stay.
    EXPECT_EQ(sim().bank(), slice(image, 0x80, 0x80 + 47));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(sim().stream(), Bytes());
}

TEST_F(PlayerTest, TransfersAreAtLeastTheMinimumGapApart)
{
    player->setVGM(toQByteArray(shortTrack().build()), 0);
    player->start();
    passes(20);
    end();
    const Record r = sim().record();
    // Makes sure there are gaps to measure, since minimumGap() returns INT64_MAX for a run with
    // hardly any transfers.
    ASSERT_GT(r.transferNs.size(), 100u);
    EXPECT_GE(minimumGap(r), VGMPlayer::SPI_DELAY);
}

TEST_F(PlayerTest, TimeIsInterpolatedBetweenReads)
{
    Config c;
    // The device's time moves just when the test sets it, so whatever goes beyond the set value
    // comes from the player's own interpolation.
    c.clockFrozen = true;
    open(c);
    player->setVGM(toQByteArray(shortTrack().build()), 0);
    player->start();
    ASSERT_TRUE(
        sim().waitFor([](const Record& r) { return !r.events.empty() && r.events.back().kind == '9'; }));
    sim().setTime(5000);
    // The first new query is made after setTime(); by the second one its answer has been taken in.
    passes(2);
    // Between reads the time runs on at 44100 per second from the last answer.
    const unsigned t = player->time();
    EXPECT_GE(t, 5000u);
    // The upper bound allows a full second between the last answer and this call, so a slow
    // machine doesn't fail the test.
    EXPECT_LT(t, 5000u + 44100u);
    player->pause();
    // A paused player gives the last answer itself, without the time run on since, so the value is
    // exact.
    EXPECT_EQ(player->time(), 5000u);
}

TEST_F(PlayerTest, WithoutABusTheRunWaitsQuietlyUntilStopped)
{
    // Set up before open(), so the message of the failed open is caught whenever the player tries
    // the bus.
    korvelsim::StdoutCapture out;
    Config c;
    c.spiPresent = false;
    open(c);
    player->setVGM(toQByteArray(shortTrack().build()), 0);
    player->start();
    // No transfer is attempted, so nothing but the failed open is printed, however long it runs.
    korvelsim::pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(player->isRunning());
    end();
    EXPECT_FALSE(player->isRunning());
    EXPECT_EQ("Unable to open /dev/spidev0.0: No such file or directory", out.text());
    EXPECT_EQ(player->time(), 0u);
}

} // namespace

// A loop that is the whole track loops, also when the loop point is the leading data block (the
// hardware keeps the block: the loop goes on with the first command after it).
TEST_F(PlayerTest, WholeTrackLoopLoopsWithAndWithoutALeadingBlock)
{
    // The loop is as long as the track here, 100 samples of 100, and must still count as usable;
    // just a longer one is refused.
    for (bool withBlock : { false, true }) {
        SCOPED_TRACE(withBlock ? "leading block" : "no block");
        sim().reset();
        VgmBuilder b;
        b.sn76489(3579545).loopHere();
        if (withBlock)
            b.dataBlock(pcmData(6));
        b.psg(0x90).wait(50).psg(0x9F).wait(50).end();
        const Bytes image = b.build();
        // The block is 7 + 6 = 13 bytes. The loop point lies on its 0x67, yet a repeat must leave
        // it out, or its bytes would turn up in the stream as commands.
        const Bytes commands = slice(image, 0x80 + (withBlock ? 13 : 0));
        player->setVGM(toQByteArray(image), 0);
        player->start();
        streamed(3 * commands.size());
        end();
        EXPECT_EQ(slice(sim().stream(), 0, 3 * commands.size()), concat({ commands, commands, commands }));
    }
}

TEST_F(PlayerTest, EndTimeSendsStopAtThatTimeAndRewinds)
{
    Config c;
    // With the clock held still the end time is reached exactly when the test says so.
    c.clockFrozen = true;
    open(c);
    player->setVGM(toQByteArray(shortTrack().build()), 0);
    player->setEndTime(5000);
    player->start();
    passes(2);
    // One sample before the end the run must go on: after three more passes there is still no 5.
    sim().setTime(4999);
    passes(3);
    EXPECT_EQ(sim().transcript(), "69");
    sim().setTime(5000);
    // Nobody calls stop() here; the run has to finish on its own, and the bounded wait fails if it
    // does not.
    ASSERT_TRUE(player->wait(QDeadlineTimer(5000)));
    EXPECT_EQ(sim().transcript(), "695");
    EXPECT_TRUE(player->endReached());
    EXPECT_EQ(player->time(), 0u);
    player->setEndTime(0);
}
