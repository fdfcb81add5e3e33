// SPDX-License-Identifier: GPL-3.0-or-later
// What the track information reads from a file: the header's version, chips and lengths, the tag's
// last three strings, what the conversion leaves out, and hostile files that must only be refused.
#include "FileFolderTest.h"
#include "TrackDetails.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QDir>

using vgmtest::Bytes;
using vgmtest::Gd3Tag;
using vgmtest::VgmBuilder;

namespace {

class TrackDetailsFiles : public FileFolderTest { };

QByteArray qbytes(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

TEST_F(TrackDetailsFiles, HeaderTagLengthsAndWhatTheKorvelLeavesOut)
{
    Gd3Tag tag;
    tag.titleEn = u"Green Hill";
    tag.titleJp = u"グリーンヒル";
    tag.date = u"1991";
    tag.ripper = u"someone";
    tag.notes = u"line one\r\nline two\tand a tab";
    VgmBuilder builder;
    builder.version(0x171).sn76489(3579545).set32(0x2C, 0x40000000u | 7670453u).set32(0x30, 3579545);
    builder.raw({ 0x54, 0x08, 0x00 }).wait(44100).loopHere().wait(88200).end().gd3(tag);
    const TrackDetails d = TrackDetails::read(write("a.vgm", builder.build()));
    EXPECT_EQ(QString(), d.problem);
    EXPECT_EQ(QStringLiteral("1.71"), d.version);
    ASSERT_EQ(3, d.chips.size());
    EXPECT_EQ(QStringLiteral("SN76489"), d.chips[0].name);
    EXPECT_EQ(3579545u, d.chips[0].clock);
    EXPECT_EQ(QStringLiteral("YM2612"), d.chips[1].name);
    EXPECT_EQ(7670453u, d.chips[1].clock) << "the flag bits are not part of the clock";
    EXPECT_TRUE(d.chips[1].dual);
    EXPECT_EQ(QStringLiteral("YM2151"), d.chips[2].name);
    EXPECT_EQ(132300u, d.totalSamples);
    EXPECT_EQ(88200u, d.loopSamples);
    EXPECT_EQ(QStringLiteral("グリーンヒル"), d.tag.originalTitle());
    EXPECT_EQ(QStringLiteral("1991"), d.tag.date());
    EXPECT_EQ(QStringLiteral("someone"), d.tag.creator());
    EXPECT_EQ(QStringLiteral("line one\nline two\tand a tab"), d.tag.notes());
    EXPECT_EQ(QStringList { QStringLiteral("YM2151: not on the Korvel, 1 command left out") }, d.dropped);
    EXPECT_FALSE(d.compressed);

    // The same packed, and a raw PCM file (its size is its length).
    const TrackDetails packed = TrackDetails::read(write("a.vgz", vgmtest::gzip(builder.build())));
    EXPECT_TRUE(packed.compressed);
    EXPECT_EQ(d.dropped, packed.dropped);
    EXPECT_EQ(QStringLiteral("1991"), packed.tag.date());
    const TrackDetails pcm = TrackDetails::read(write("b.PCM", Bytes(88200, 0x80)));
    EXPECT_TRUE(pcm.pcm);
    EXPECT_EQ(88200u, pcm.totalSamples);
    EXPECT_EQ(QString(), pcm.problem);
}

// Whatever a file holds, the reader says what is wrong and shows nothing it could not read; the
// last three strings of a tag that are not text go alone, the rest of the tag stays.
TEST_F(TrackDetailsFiles, HostileFilesAreRefusedOrShownInPart)
{
    const Bytes good = VgmBuilder().sn76489(3579545).wait(100).end().build();
    Bytes pastEnd = good;
    pastEnd[0x14] = 0xF0; // the tag far past the end
    pastEnd[0x17] = 0x7F;
    Bytes lyingEof = good;
    lyingEof[0x04] = 0xFF; // the header says the file is longer
    lyingEof[0x07] = 0x7F;
    Bytes hugeVersion = good;
    hugeVersion[0x08] = 0xFF;
    hugeVersion[0x09] = 0xFF;
    hugeVersion[0x0A] = 0xFF;
    hugeVersion[0x0B] = 0xFF;
    Gd3Tag garbledTail;
    garbledTail.titleEn = u"Kept";
    garbledTail.date = u"\xD800";
    garbledTail.notes = u"bell\x0007";
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* problem; // the start of it; nullptr: none
    };
    const Case cases[] = {
        { "empty", QByteArray(), "The file is empty" },
        { "not VGM", QByteArray("RIFF....WAVE"), "The file is not a VGM file" },
        { "only the magic", QByteArray("Vgm "), "The file is too short to be a VGM file (4 bytes)" },
        { "a gzip stream cut short", qbytes(vgmtest::gzip(good)).left(20),
            "The compressed file cannot be unpacked" },
        { "gzip of no VGM", qbytes(vgmtest::gzip(Bytes(200, 'x'))), "The file is not a VGM file" },
        { "a tag past the end", qbytes(pastEnd), nullptr },
        { "an end-of-file offset past the end", qbytes(lyingEof), nullptr },
        { "a version of all ones", qbytes(hugeVersion), nullptr },
        { "a tag whose last strings are not text",
            qbytes(VgmBuilder().wait(10).end().gd3(garbledTail).build()), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TrackDetails d = TrackDetails::fromBytes(QStringLiteral("x.vgm"), c.bytes);
        if (c.problem)
            EXPECT_TRUE(d.problem.startsWith(QString::fromUtf8(c.problem))) << d.problem.toStdString();
        else
            EXPECT_EQ(QString(), d.problem);
        EXPECT_EQ(c.bytes.size(), d.fileSize);
    }
    const TrackDetails tail = TrackDetails::fromBytes(
        QStringLiteral("x.vgm"), qbytes(VgmBuilder().wait(10).end().gd3(garbledTail).build()));
    EXPECT_EQ(QStringLiteral("Kept"), tail.tag.title());
    EXPECT_EQ(QString(), tail.tag.date());
    EXPECT_EQ(QString(), tail.tag.notes());
    EXPECT_EQ(QStringLiteral("ffffff.ff"),
        TrackDetails::fromBytes(QStringLiteral("x.vgm"), qbytes(hugeVersion)).version);

    // Not a regular file, and a file that is not there.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.vgm")));
    EXPECT_EQ(
        QStringLiteral("It is not a regular file"), TrackDetails::read(dir.filePath("folder.vgm")).problem);
    EXPECT_EQ(
        QStringLiteral("The file does not exist"), TrackDetails::read(dir.filePath("gone.vgm")).problem);
}
