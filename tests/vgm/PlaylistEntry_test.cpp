// SPDX-License-Identifier: GPL-3.0-or-later
// The entries the playlist shows: titles in either language with fallbacks, file names for untagged
// files, the chips read from the header clocks, and files that are plainly not VGM.
#include "FileFolderTest.h"
#include "GD3.h"
#include "PlaylistItem.h"
#include "VgmBuilder.h"
#include "VgmCheck.h"
#include "VgmHeaderInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using vgmtest::Bytes;
using vgmtest::Gd3Tag;
using vgmtest::VgmBuilder;

namespace {

// Adds nothing to its base; it only gives these tests a suite name of their own.
class PlaylistEntries : public FileFolderTest { };

// The QByteArray takes a copy, so passing a temporary is fine. An empty vector gives an empty
// array, even where its data() is null.
QByteArray bytesOf(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

} // namespace

TEST_F(PlaylistEntries, EachTextInTheChosenLanguageFallsBackToTheOther)
{
    // Two texts are left out on purpose, one for each direction: the game has no English name and
    // the author no original-language one. Title and system have both, so they show which language
    // was chosen.
    Gd3Tag tag;
    tag.titleEn = u"Green Hill";
    tag.titleJp = u"グリーンヒル";
    tag.gameJp = u"ソニック"; // no English game name
    tag.systemEn = u"Mega Drive";
    tag.systemJp = u"メガドライブ";
    tag.authorEn = u"Masato Nakamura"; // no original-language author
    const QString path = write("a.vgm", VgmBuilder().sn76489(3579545).wait(44100).end().gd3(tag).build());

    // The second argument picks the language: false for English, true for the original.
    const PlaylistItem english = PlaylistItem::fromVgmFile(path, false);
    EXPECT_EQ(QStringLiteral("Green Hill"), english.title());
    // The fallback: with no English game name, the Japanese one is shown.
    EXPECT_EQ(QStringLiteral("ソニック"), english.album());
    EXPECT_EQ(QStringLiteral("Masato Nakamura"), english.artist());
    EXPECT_EQ(QStringLiteral("Mega Drive"), english.system());

    const PlaylistItem original = PlaylistItem::fromVgmFile(path, true);
    EXPECT_EQ(QStringLiteral("グリーンヒル"), original.title());
    EXPECT_EQ(QStringLiteral("ソニック"), original.album());
    EXPECT_EQ(QStringLiteral("Masato Nakamura"), original.artist());
    EXPECT_EQ(QStringLiteral("メガドライブ"), original.system());
    // The wait of 44100 samples is one second at the VGM rate of 44100 a second.
    EXPECT_EQ(1, original.length());

    // Each entry carries the other language too: switching gives what reading in it gives.
    for (const PlaylistItem* item : { &english, &original }) {
        // Four combinations, including a switch to the language an entry already has. The expected
        // side is a fresh read of the file, so a text that inLanguage lost or failed to fall back
        // on would show here.
        for (bool toOriginal : { false, true }) {
            const PlaylistItem switched = item->inLanguage(toOriginal);
            const PlaylistItem& read = toOriginal ? original : english;
            EXPECT_EQ(read.title(), switched.title());
            EXPECT_EQ(read.artist(), switched.artist());
            EXPECT_EQ(read.album(), switched.album());
            EXPECT_EQ(read.system(), switched.system());
            EXPECT_EQ(read.language(), switched.language());
        }
    }
    EXPECT_EQ(PlaylistItem::Language::English, english.language());
    EXPECT_EQ(PlaylistItem::Language::Original, original.language());
    // The same VGM file read as PCM: the language is Unknown although the file carries a tag.
    EXPECT_EQ(PlaylistItem::Language::Unknown, PlaylistItem::fromPcmFile(path).language());

    // The plain reader still gives the English texts only.
    EXPECT_EQ(QString(), PlaylistItem::fromVgmFile(path).album());
    EXPECT_EQ(QStringLiteral("グリーンヒル"), GD3::parseGd3(path).originalTitle());
}

TEST_F(PlaylistEntries, UntaggedReadableFilesAreTitledByTheirNameWithoutExtension)
{
    struct Case {
        const char* name;
        const char* title;
    };
    // Only the last extension goes, whatever its case: "01 - intro.part.VGM" keeps ".part". A name
    // that is nothing but the extension leaves an empty title.
    const Case cases[] = { { "Green Hill.vgm", "Green Hill" }, { "01 - intro.part.VGM", "01 - intro.part" },
        { ".vgm", "" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromUtf8(c.name), VgmBuilder().wait(100).end().build());
        EXPECT_EQ(QString::fromUtf8(c.title), PlaylistItem::fromVgmFile(path, false).title());
    }
    // A tag whose titles are both empty counts as none.
    Gd3Tag authorOnly;
    // Only the title falls back to the file name; the artist must still come from the tag.
    authorOnly.authorEn = u"someone";
    const QString tagged = write("named.vgm", VgmBuilder().wait(100).end().gd3(authorOnly).build());
    EXPECT_EQ(QStringLiteral("named"), PlaylistItem::fromVgmFile(tagged, true).title());
    EXPECT_EQ(QStringLiteral("someone"), PlaylistItem::fromVgmFile(tagged, true).artist());
    // Compressed bytes are not read as a header: no noise for a tag, no random length.
    Bytes packed = VgmBuilder().wait(44100 * 5).end().gd3(authorOnly).build();
    // The first two bytes become the gzip signature while the header fields and the tag behind
    // them stay readable. A reader that went by the .vgm extension would still find 5 seconds and
    // "someone"; the checks below expect neither.
    packed[0] = 0x1F;
    packed[1] = 0x8B;
    const PlaylistItem compressed = PlaylistItem::fromVgmFile(write("packed.vgm", packed), false);
    EXPECT_EQ(QStringLiteral("packed"), compressed.title());
    EXPECT_EQ(QString(), compressed.artist());
    EXPECT_EQ(0, compressed.length());
    // Nothing to read, nothing to name: a missing file and a folder keep empty texts.
    EXPECT_EQ(QString(), PlaylistItem::fromVgmFile(dir.filePath("missing.vgm"), false).title());
    QDir(dir.path()).mkdir("folder.vgm");
    EXPECT_EQ(QString(), PlaylistItem::fromVgmFile(dir.filePath("folder.vgm"), false).title());
}

TEST_F(PlaylistEntries, FilesThatArePlainlyNotVgmAreToldApart)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool mayBeVgm;
    };
    // The literals with NUL bytes give their length, because the constructor would otherwise stop
    // at the first NUL. The lower-case signature shows that the comparison is exact, and text.vgz
    // that unpacking without an error is not enough: the contents must begin like a VGM file.
    const Case cases[] = {
        { "real.vgm", bytesOf(VgmBuilder().wait(1).end().build()), true },
        { "packed.vgm", QByteArray("\x1f\x8b\x08\x00rest", 8), false }, // does not inflate
        { "real.vgz", bytesOf(vgmtest::gzip(VgmBuilder().wait(44100 * 3).end().build())), true },
        { "text.vgz", bytesOf(vgmtest::gzip(Bytes { 't', 'e', 'x', 't' })), false },
        { "text.vgm", QByteArray("just some text"), false },
        { "empty.vgm", QByteArray(), false },
        { "short.vgm", QByteArray("Vgm"), false },
        { "lower.vgm", QByteArray("vgm \0\0\0\0", 8), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing writes out the buffered bytes before the checks open the file by its path.
        file.close();
        EXPECT_EQ(c.mayBeVgm, PlaylistItem::mayBeVgm(path));
        // Adding asks both at once: an entry exactly where mayBeVgm holds, the one fromVgmFile gives.
        const std::optional<PlaylistItem> entry = PlaylistItem::fromMaybeVgmFile(path, false);
        // An assertion that ends the test, since the entry is dereferenced below.
        ASSERT_EQ(c.mayBeVgm, entry.has_value());
        if (entry) {
            const PlaylistItem expected = PlaylistItem::fromVgmFile(path, false);
            EXPECT_EQ(expected.title(), entry->title());
            EXPECT_EQ(expected.length(), entry->length());
            EXPECT_EQ(expected.chips(), entry->chips());
        }
    }
    // A file that cannot be found is not plainly something else, so it still gets an entry.
    EXPECT_TRUE(PlaylistItem::mayBeVgm(dir.filePath("missing.vgm")));
    EXPECT_TRUE(PlaylistItem::fromMaybeVgmFile(dir.filePath("missing.vgm"), false).has_value());
    // A .vgz's entry is read from what it inflates to.
    EXPECT_EQ(3, PlaylistItem::fromMaybeVgmFile(dir.filePath("real.vgz"), false)->length());
}

// A file that cannot play is refused with the reason, a file that plays less than its header says
// is taken with a warning, and a sound file is taken quietly.
TEST_F(PlaylistEntries, AddingRefusesWhatCannotPlayAndWarnsOfFilesCutShort)
{
    // 65 seconds, each second 20 PSG writes and a one-command wait: 43 bytes.
    VgmBuilder minute;
    // Each PSG write takes 2 bytes and the wait 3, so a second is 20 * 2 + 3 = 43 bytes. The
    // offsets and cut points below rest on this.
    minute.sn76489(3579545);
    for (int second = 0; second < 65; ++second) {
        for (int w = 0; w < 20; ++w)
            minute.psg(uint8_t(0x90 | (w & 15)));
        minute.wait61(44100);
    }
    Gd3Tag tag;
    tag.titleEn = u"A minute";
    const Bytes whole = minute.end().gd3(tag).build();
    // The commands begin at 0x80, so this is 128 + 65 * 43 = 2923. The assertion below makes sure
    // that the builder laid the file out this way before cuts are made relative to it.
    const size_t endCommand = 0x80 + 65 * 43;
    ASSERT_EQ(0x66, whole[endCommand]);
    auto prefix = [&](size_t n) { return Bytes(whole.begin(), whole.begin() + long(n)); };
    // 300 bytes hold the header and 4 whole seconds.
    const Bytes cut300 = prefix(300);
    Bytes untimed = cut300;
    // Clears the total number of samples, the four bytes at 0x18. With no length to compare
    // against, the warning can only say where the music stops.
    std::fill(untimed.begin() + 0x18, untimed.begin() + 0x1C, 0);
    Bytes eofLies = VgmBuilder().sn76489(3579545).psg(0x9F).wait(44100).end().build();
    eofLies[0x04] = 0xFF; // the header says the file goes on; the music is all there
    Bytes headerOnly = VgmBuilder().sn76489(3579545).dataStart(0x40).build();
    // Makes the file exactly the 64 bytes of the header, which is refused. With the one end
    // command added below it has 65 bytes and is taken without a warning, so the two cases hold
    // both sides of the limit.
    headerOnly.resize(0x40);
    Bytes oneCommand = headerOnly;
    oneCommand.push_back(0x66);
    const Bytes gz = vgmtest::gzip(whole);

    // A refusal is compared by its beginning, a warning in full. An empty warning means that there
    // must be none.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* refusal; // nullptr: an entry
        const char* warning;
    };
    // The sizes in the messages are of the unpacked contents: magic.vgz is reported with 4 bytes.
    // A cut at 0x70 is past the 64-byte minimum but before the first command, hence 0:00. Losing
    // the tag, or even the end command after the last wait, costs no music and gives no warning.
    const Case cases[] = {
        { "empty.vgm", {}, "The file is empty", "" },
        { "magic.vgm", { 'V', 'g', 'm', ' ' }, "The file is too short to be a VGM file (4 bytes)", "" },
        { "header.vgm", headerOnly, "The file is too short to be a VGM file (64 bytes)", "" },
        { "riff.vgm", { 'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E' },
            "The file is not a VGM file: it does not begin with a VGM header", "" },
        { "damaged.vgz", { 0x1F, 0x8B, 0x08, 0x00, 'r', 'e', 's', 't' },
            "The compressed file cannot be unpacked: ", "" },
        { "cut.vgz", Bytes(gz.begin(), gz.begin() + long(gz.size() / 2)),
            "The compressed file cannot be unpacked: gzip data cut short", "" },
        { "magic.vgz", vgmtest::gzip({ 'V', 'g', 'm', ' ' }),
            "The file is too short to be a VGM file (4 bytes)", "" },
        { "cut300.vgm", cut300, nullptr,
            "The file is cut short: it holds 0:04 of the 1:05 its header gives" },
        { "cut300.vgz", vgmtest::gzip(cut300), nullptr,
            "The file is cut short: it holds 0:04 of the 1:05 its header gives" },
        { "in the header.vgm", prefix(0x70), nullptr,
            "The file is cut short: it holds 0:00 of the 1:05 its header gives" },
        { "untimed.vgm", untimed, nullptr, "The file is cut short: its music stops after 0:04" },
        { "one command.vgm", oneCommand, nullptr, "" },
        { "tag lost.vgm", prefix(endCommand + 1), nullptr, "" },
        { "no end command.vgm", prefix(endCommand), nullptr, "" },
        { "eof lies.vgm", eofLies, nullptr, "" },
        { "whole.vgm", whole, nullptr, "" },
        { "whole.vgz", gz, nullptr, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromUtf8(c.name), c.bytes);
        // A marker that shows whether the call wrote to the string: an accepted file must leave it
        // alone.
        QString refusal = QStringLiteral("untouched");
        const std::optional<PlaylistItem> entry = PlaylistItem::fromMaybeVgmFile(path, false, &refusal);
        EXPECT_EQ(c.refusal == nullptr, PlaylistItem::mayBeVgm(path));
        if (c.refusal) {
            ASSERT_FALSE(entry.has_value());
            // Only the beginning is compared, so the text that follows "cannot be unpacked: " for
            // damaged.vgz stays open.
            EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(c.refusal))) << refusal.toStdString();
            continue;
        }
        ASSERT_TRUE(entry.has_value()) << refusal.toStdString();
        EXPECT_EQ(QStringLiteral("untouched"), refusal);
        EXPECT_EQ(QString::fromUtf8(c.warning), entry->warning());
        // The entry that refreshing gives warns alike.
        EXPECT_EQ(QString::fromUtf8(c.warning), PlaylistItem::fromVgmFile(path, false).warning());
    }
    // A missing file is given the benefit: playing it says it is missing.
    QString refusal;
    // An entry comes back and the string stays empty, so no reason is given at this point.
    EXPECT_TRUE(PlaylistItem::fromMaybeVgmFile(dir.filePath("missing.vgm"), false, &refusal).has_value());
    EXPECT_EQ(QString(), refusal);
}

// Every prefix of a file is safe to check; the 64-byte header alone cannot play, and every cut
// before the last wait ends loses music.
TEST(VgmCheck, EveryPrefixOfAFileIsRefusedOrWarnedAsItDeserves)
{
    VgmBuilder b;
    b.sn76489(3579545);
    for (int i = 0; i < 40; ++i)
        b.psg(uint8_t(0x90 | (i & 15))).wait61(4410);
    const Bytes image = b.end().build();
    // The image ends with the one-byte end command, so this is the offset just behind the last
    // wait.
    const size_t lastWaitEnd = image.size() - 1;
    // The range takes in both the empty prefix and the whole file.
    for (size_t n = 0; n <= image.size(); ++n) {
        SCOPED_TRACE(n);
        const VGM::FileCheck check = VGM::checkVgm(image.data(), n);
        EXPECT_EQ(n > 0x40, check.ok()) << check.error;
        // Three ranges: up to 64 bytes there is an error and no warning, from 65 to lastWaitEnd -
        // 1 a warning, and from lastWaitEnd on neither, since only the end command can be lacking
        // there.
        EXPECT_EQ(n > 0x40 && n < lastWaitEnd, !check.warning.empty()) << check.warning;
    }
}

TEST(VgmHeaderInfo, ChipsComeFromTheClocksWithTheFlagBitsMasked)
{
    struct Case {
        const char* what;
        Bytes image;
        QStringList chips;
    };
    // The top two bits of a clock are flags: 0x80000000 marks the variant, 0x40000000 a second
    // chip, and 0xC0000000 alone leaves a clock of 0, so no chip. A field counts only if the
    // header reaches it and the version has it: 0xB4 is read with data at 0x100 but not with the
    // default header, and 0x74 is ignored in a version 0x110 file. The image cut short ends two
    // bytes into the clock at 0x0C.
    const Case cases[] = {
        { "PSG only", VgmBuilder().sn76489(3579545).end().build(), { "SN76489" } },
        { "FM and PSG", VgmBuilder().sn76489(3579545).ym2612(7670453).end().build(),
            { "SN76489", "YM2612" } },
        { "YM3438 variant bit", VgmBuilder().ym2612(0x80000000u | 7670453).end().build(), { "YM2612" } },
        { "two chips", VgmBuilder().sn76489(0x40000000u | 3579545).end().build(), { "SN76489 x2" } },
        { "flag bits without a clock", VgmBuilder().ym2413(0xC0000000u).end().build(), {} },
        { "AY and YM2413", VgmBuilder().version(0x151).ym2413(3579545).ay8910(1789772).end().build(),
            { "YM2413", "AY-3-8910" } },
        { "other chips", VgmBuilder().set32(0x30, 3579545).set32(0x44, 4000000).end().build(),
            { "YM2151", "YM2203" } },
        { "long header", VgmBuilder().dataStart(0x100).set32(0xB4, 4000000).end().build(), { "QSound" } },
        { "field past the header", VgmBuilder().set32(0xB4, 4000000).end().build(), {} },
        // Data at 0x40: what follows is commands, not clocks.
        { "short header", VgmBuilder().dataStart(0x40).set32(0x74, 1789772).end().build(), {} },
        { "old version", VgmBuilder().version(0x110).set32(0x2C, 7670453).set32(0x74, 1789772).end().build(),
            { "YM2612" } },
        { "not a VGM", Bytes { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF }, {} },
        { "cut short", Bytes { 'V', 'g', 'm', ' ', 0, 0, 0, 0, 0x50, 0x01, 0, 0, 0x99, 0x99 }, {} },
        { "nothing", Bytes {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.chips, VgmHeaderInfo::chips(bytesOf(c.image)));
    }
}

TEST(VgmHeaderInfo, HugeDataOffsetsAndEveryTruncationAreSafe)
{
    // The data offset counts from 0x34, and 0x34 + 0xFFFFFFF0 wraps to 0x24 in 32 bits. A header
    // taken to end there would lose the YM2612 clock at 0x2C, so finding both chips shows that the
    // sum does not wrap.
    Bytes image = VgmBuilder().sn76489(3579545).ym2612(7670453).set32(0x34, 0xFFFFFFF0u).end().build();
    EXPECT_EQ((QStringList { "SN76489", "YM2612" }), VgmHeaderInfo::chips(bytesOf(image)));
    for (size_t n = 0; n <= image.size(); ++n) {
        // Each prefix is copied into an array of its own, so the rest of the image does not lie
        // behind its end.
        const QStringList chips
            = VgmHeaderInfo::chips(bytesOf(Bytes(image.begin(), image.begin() + long(n))));
        EXPECT_LE(chips.size(), 2);
    }
}

TEST(PlaylistEntriesOfRealFiles, EveryRealFileGetsATitleAndItsChips)
{
    // The macro must be a string literal that the build defines. Where the folder does not exist
    // the test is skipped, not failed.
    const QDir shared(QStringLiteral(MARLINET_SHARED_VGM_DIR));
    if (!shared.exists())
        GTEST_SKIP() << "no real files";
    int files = 0;
    // A std::function, because the lambda calls itself through the reference it captures.
    std::function<void(const QDir&)> walk = [&](const QDir& dir) {
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (info.isDir()) {
                walk(QDir(info.filePath()));
                continue;
            }
            // Only .vgm files in either case are looked at; .vgz files are passed over.
            if (info.suffix().toLower() != QLatin1String("vgm"))
                continue;
            SCOPED_TRACE(info.filePath().toStdString());
            ++files;
            EXPECT_TRUE(PlaylistItem::mayBeVgm(info.filePath()));
            const PlaylistItem item = PlaylistItem::fromVgmFile(info.filePath(), true);
            EXPECT_FALSE(item.title().isEmpty());
            EXPECT_FALSE(item.chips().isEmpty());
            EXPECT_EQ(QString(), item.warning());
        }
    };
    walk(shared);
    // A folder that exists but holds no .vgm file would otherwise pass without checking anything.
    EXPECT_GT(files, 0);
}
