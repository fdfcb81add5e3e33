// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileFolderTest.h"
#include "GD3.h"
#include "PlaylistItem.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

using vgmtest::Bytes;
using vgmtest::Gd3Tag;
using vgmtest::VgmBuilder;

namespace {

class Gd3Files : public FileFolderTest { };

// A tag whose Japanese strings differ from the English ones, so a reader that takes the wrong
// string of a pair fails the comparison. Tests change single fields of a copy; systemJp is not set
// here.
Gd3Tag fullTag()
{
    Gd3Tag t;
    t.titleEn = u"Green Hill";
    t.titleJp = u"グリーンヒル";
    t.gameEn = u"Sonic";
    t.gameJp = u"ソニック";
    t.systemEn = u"Mega Drive";
    t.authorEn = u"Masato Nakamura";
    t.authorJp = u"中村";
    t.date = u"1991";
    t.ripper = u"someone";
    t.notes = u"notes";
    return t;
}

} // namespace

TEST_F(Gd3Files, EntryTakesTitleAuthorAndGameFromTheTagAndLengthFromTheHeader)
{
    const QString path = write("a.vgm", VgmBuilder().psg(0x9F).wait(44100 * 3).end().gd3(fullTag()).build());
    const PlaylistItem e = PlaylistItem::fromVgmFile(path);
    EXPECT_EQ(path, e.path());
    EXPECT_EQ(QStringLiteral("Green Hill"), e.title());
    EXPECT_EQ(QStringLiteral("Masato Nakamura"), e.artist());
    EXPECT_EQ(QStringLiteral("Sonic"), e.album());
    EXPECT_EQ(3, e.length());
}

TEST_F(Gd3Files, EmptyEnglishTitleStaysEmptyAndNonLatinTextSurvives)
{
    // The Japanese title stays filled while the English one is cleared, so an empty result shows
    // that title() does not fall back on it. The emoji takes two UTF-16 units, which must come
    // through as a pair.
    Gd3Tag t = fullTag();
    t.titleEn.clear();
    t.gameEn = u"ゲーム 😀";
    const GD3 tag = GD3::parseGd3(write("b.vgm", VgmBuilder().end().gd3(t).build()));
    EXPECT_TRUE(tag.title().isEmpty());
    EXPECT_EQ(QString::fromUtf8("ゲーム 😀"), tag.game());
    EXPECT_EQ(QStringLiteral("Masato Nakamura"), tag.author());
}

TEST_F(Gd3Files, LengthIsTruncatedWholeSeconds)
{
    // The count is divided by 44100 and the rest dropped: 44099 gives 0, and 0xFFFFFFFF gives
    // 97391 with 24195 samples left over. The last case also fails if the count is read as a
    // signed 32-bit number.
    for (auto [samples, seconds] : {std::pair<uint32_t, int>{44099, 0}, {44100, 1}, {2646000, 60},
                                    {0xFFFFFFFFu, 97391}}) {
        // The count is set outright, with no waits in the stream, so the seconds can only come
        // from the header.
        const PlaylistItem e = PlaylistItem::fromVgmFile(write("c.vgm", VgmBuilder().totalSamples(samples).end().build()));
        EXPECT_EQ(seconds, e.length()) << samples;
        EXPECT_TRUE(e.title().isEmpty()); // no tag
    }
}

TEST_F(Gd3Files, LyingOrTruncatedTagsGiveWhatTheFileHolds)
{
    const Bytes good = VgmBuilder().end().gd3(fullTag()).build();
    // The tag offset in the header is relative to its own position, 0x14.
    const uint32_t gd3At = 0x14 + vgmtest::le32(good, 0x14);

    // Offset far past the end, and pointing exactly at the end.
    Bytes past = good;
    // Little-endian 0x7FFFFFF0: adding 0x14 gives 0x80000004, which no longer fits a signed 32-bit
    // integer, so this also tries the reader's arithmetic.
    past[0x14] = 0xF0; past[0x15] = 0xFF; past[0x16] = 0xFF; past[0x17] = 0x7F;
    EXPECT_TRUE(GD3::parseGd3(write("past.vgm", past)).title().isEmpty());
    Bytes atEnd = good;
    // With this offset the tag would start at good.size(), where no byte is left to read.
    const uint32_t toEnd = static_cast<uint32_t>(good.size() - 0x14);
    for (int i = 0; i < 4; ++i)
        atEnd[0x14 + i] = static_cast<uint8_t>(toEnd >> (8 * i));
    EXPECT_TRUE(GD3::parseGd3(write("end.vgm", atEnd)).game().isEmpty());

    // Cut in the middle of the English game name: the title is whole, the game keeps what was
    // read, the author is empty.
    const size_t titleBytes = 2 * (std::u16string(u"Green Hill").size() + 1);
    const size_t jpBytes = 2 * (std::u16string(u"グリーンヒル").size() + 1);
    // Keeps 12 bytes of tag header, 22 of English title, 14 of Japanese title and 6 more, which
    // are the three UTF-16 units of "Son". The tag's own length field still states the full size,
    // so the reader has to stop at the end of the file instead.
    Bytes cut(good.begin(), good.begin() + gd3At + 12 + titleBytes + jpBytes + 6);
    const GD3 tag = GD3::parseGd3(write("cut.vgm", cut));
    EXPECT_EQ(QStringLiteral("Green Hill"), tag.title());
    EXPECT_EQ(QStringLiteral("Son"), tag.game());
    EXPECT_TRUE(tag.author().isEmpty());

    // A file shorter than the header.
    const PlaylistItem tiny = PlaylistItem::fromVgmFile(write("tiny.vgm", Bytes{'V', 'g', 'm'}));
    EXPECT_EQ(0, tiny.length());
    EXPECT_TRUE(tiny.title().isEmpty());
}

// Collects the Qt messages of its lifetime.
class QtMessages {
public:
    // Qt hands back the handler that was installed before; the destructor puts it back, so objects
    // of this class must end in the reverse order of their creation.
    QtMessages() { previous = qInstallMessageHandler(&QtMessages::collect); }
    ~QtMessages() { qInstallMessageHandler(previous); }
    // Static because Qt takes a plain function pointer, which has no object to write to. The list
    // outlives each object and is not emptied by the constructor, so a test clears it first.
    static inline QStringList texts;

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text) { texts << text; }
    QtMessageHandler previous;
};

TEST_F(Gd3Files, MissingFilesGiveEmptyEntriesQuietly)
{
    // A folder with a .vgm name exists but cannot be read as a file, which is a different failure
    // from a missing path.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.vgm"));
    for (const char* name : {"missing.vgm", "folder.vgm"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        QtMessages::texts.clear();
        QtMessages messages;
        const PlaylistItem v = PlaylistItem::fromVgmFile(path);
        EXPECT_EQ(path, v.path());
        EXPECT_TRUE(v.title().isEmpty() && v.artist().isEmpty() && v.album().isEmpty());
        EXPECT_EQ(0, v.length());
        // Checked while the collector is still installed; on failure the collected messages are
        // printed.
        EXPECT_TRUE(QtMessages::texts.isEmpty()) << QtMessages::texts.join('\n').toStdString();
    }
    // Unlike a VGM entry, a PCM entry has its file name as title even when the file is missing,
    // with the extension and its case kept.
    const PlaylistItem p = PlaylistItem::fromPcmFile(dir.filePath("Intro.PCM"));
    EXPECT_EQ(QStringLiteral("Intro.PCM"), p.title());
    EXPECT_EQ(0, p.length());
}

TEST_F(Gd3Files, PcmEntryLengthIsSizeOver44100)
{
    // One byte counts as one sample, and part of a second is dropped: 88200 bytes give 2 seconds,
    // 44099 give 0.
    for (auto [size, seconds] : {std::pair<size_t, int>{88200, 2}, {44099, 0}}) {
        const QString path = write("Intro.pcm", Bytes(size, 0x80));
        const PlaylistItem e = PlaylistItem::fromPcmFile(path);
        EXPECT_EQ(QStringLiteral("Intro.pcm"), e.title());
        EXPECT_TRUE(e.artist().isEmpty() && e.album().isEmpty());
        EXPECT_EQ(seconds, e.length());
    }
}

// A tag written in some other encoding or byte order is garbage as text: the entry is named after
// its file, as an untagged one is. Text outside the Basic Multilingual Plane and a byte-order mark
// are text.
TEST_F(Gd3Files, TagsThatAreNotTextCountAsNone)
{
    struct Case {
        const char* what;
        std::u16string text;
        bool isText;
    };
    // Noncharacters and control characters are refused like broken surrogates, line breaks
    // included. The byte-order mark passes as U+FEFF, while its swapped form U+FFFE marks text of
    // the wrong byte order.
    const Case cases[] = {
        { "lone high surrogate at the end", u"Green Hill \xD83D", false },
        { "lone low surrogate", u"Green \xDE00 Hill", false },
        { "surrogates the wrong way round", u"\xDE00\xD83D", false },
        { "byte-swapped mark", u"\xFFFEGreen Hill", false },
        { "noncharacter", u"Green\xFDD0", false },
        { "control character", u"Green\x0007Hill", false },
        { "line break", u"Green\nHill", false },
        { "delete", u"Green\x007F", false },
        { "C1 control", u"Green\x0085Hill", false },
        { "paired surrogates", u"Green Hill 😀", true },
        { "Japanese", u"グリーンヒル", true },
        { "byte-order mark", u"\xFEFFGreen Hill", true },
    };
    // The units as they stand (QString::fromStdU16String would read a leading mark as a byte order).
    auto units = [](const std::u16string& s) {
        // Copies the 16-bit units one for one, so lone surrogates and a leading mark reach
        // isText() unchanged.
        return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.isText, GD3::isText(units(c.text))) << c.what;
        // The text goes into one field at a time, with the others left good, to show that a single
        // bad string is enough to discard the tag, even in a field the entry does not show.
        for (int field = 0; field < 4; ++field) {
            SCOPED_TRACE(std::string(c.what) + ", field " + std::to_string(field));
            Gd3Tag t = fullTag();
            // English title, original author, original system, English game.
            std::u16string* at[] = { &t.titleEn, &t.authorJp, &t.systemJp, &t.gameEn };
            *at[field] = c.text;
            // The file name differs from the tag's title "Green Hill", so the entry's title tells
            // which of the two it came from.
            const QString path = write("Green Hill Zone.vgm", VgmBuilder().wait(100).end().gd3(t).build());
            const GD3 tag = GD3::parseGd3(path);
            // With false as second argument an entry without a usable tag is titled after its
            // file; the call without it, in the length test above, leaves the title empty.
            const PlaylistItem entry = PlaylistItem::fromVgmFile(path, false);
            if (c.isText) {
                const QString read[]
                    = { tag.title(), tag.originalAuthor(), tag.originalSystem(), tag.game() };
                // Compared unit for unit: a leading byte-order mark must still be there after
                // reading.
                EXPECT_EQ(units(c.text), read[field]);
                // None of the four fields is the English author, so the artist stays the same
                // whichever one was replaced.
                EXPECT_EQ(QStringLiteral("Masato Nakamura"), entry.artist());
                continue;
            }
            // The good strings are dropped along with the bad one.
            EXPECT_TRUE(tag.title().isEmpty() && tag.originalTitle().isEmpty() && tag.game().isEmpty()
                && tag.author().isEmpty() && tag.originalAuthor().isEmpty() && tag.system().isEmpty());
            EXPECT_EQ(QStringLiteral("Green Hill Zone"), entry.title());
            EXPECT_EQ(QString(), entry.artist());
            EXPECT_EQ(QString(), entry.album());
            EXPECT_EQ(QString(), entry.system());
        }
    }
}

TEST_F(Gd3Files, ReleaseDateIsReadAndOneThatIsNoTextIsDroppedAlone)
{
    Gd3Tag t = fullTag();
    // The blanks around the date are trimmed; its inner form is kept as written.
    t.date = u" 1991/06/23 ";
    EXPECT_EQ(QStringLiteral("1991/06/23"), GD3::parseGd3(write("a.vgm", VgmBuilder().wait(1).end().gd3(t).build())).date());
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit,
    // "\x000791" would be the single character U+0791. The control character makes the date no
    // text, yet here only the date is lost, unlike the fields tried in the test above.
    t.date = u"19\x0007" "91";
    const GD3 tag = GD3::parseGd3(write("b.vgm", VgmBuilder().wait(1).end().gd3(t).build()));
    EXPECT_EQ(QString(), tag.date());
    EXPECT_EQ(QStringLiteral("Green Hill"), tag.title()) << "the other strings stay";
}
