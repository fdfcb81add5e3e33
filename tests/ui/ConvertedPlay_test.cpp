// SPDX-License-Identifier: GPL-3.0-or-later
// The window plays published-format files (.vgz too) as the converter turns them into the
// device's dialect, on either device kind, and says in its status bar what was left out.
#include "ConvertedVgm.h"
#include "PlayerTestSupport.h"

#include <QStatusBar>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

QByteArray qbytes(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

Bytes published(const std::u16string& title)
{
    VgmBuilder b;
    b.sn76489(3579545).set32(0x30, 3579545).psg(0x9F).raw({ 0x54, 0x08, 0x00 }).wait(3 * 44100).end();
    vgmtest::Gd3Tag tag;
    tag.titleEn = title;
    b.gd3(tag);
    return b.build();
}

// A stream to the PSG at 32000 writes a second: more bytes than the real device's link carries
// (a DAC stream as dense would play from a held copy in the bank).
Bytes denseStream()
{
    VgmBuilder b;
    b.sn76489(3579545).dataBlock(Bytes(44100, 0x0F), 0x08).psg(0xC0).psg(0x08);
    b.streamSetup(0, 0x00, 0, 0xD0).streamData(0, 0x08, 1, 0).streamFreq(0, 32000).streamStart(0, 0, 0x03, 0);
    b.wait(44100).end();
    return b.build();
}

class ConvertedPlayTest : public PlayerTest {
protected:
    QString status() const { return widget<QStatusBar>("statusbar")->currentMessage(); }
};

TEST_F(ConvertedPlayTest, PublishedFilesReachTheDeviceConvertedAndTheStatusBarSaysWhatWasLeftOut)
{
    const Bytes plain = published(u"Plain");
    const QString vgm = uitest::writeBytes(dir.filePath(QStringLiteral("a.vgm")), qbytes(plain));
    const QString vgz = uitest::writeBytes(
        dir.filePath(QStringLiteral("b.VGZ")), qbytes(vgmtest::gzip(published(u"Packed"))));
    // The content decides, not the name: a gzip file called .vgm is one too.
    const QString misnamed
        = uitest::writeBytes(dir.filePath(QStringLiteral("c.vgm")), qbytes(vgmtest::gzip(plain)));
    const QString dialect
        = uitest::writeVgm(dir.filePath(QStringLiteral("d.vgm")), QStringLiteral("Dialect"), 2);
    window->openFiles_({ vgm, vgz, misnamed, dialect }, false);
    ASSERT_EQ(4, rows());
    EXPECT_EQ(QStringLiteral("Packed"), titleOfRow(1));
    EXPECT_EQ(QStringLiteral("0:03"), table()->model()->index(1, 3).data().toString());
    EXPECT_EQ(QStringLiteral("Plain"), titleOfRow(2));

    const QByteArray converted = convertVgmData(qbytes(plain)).image;
    ASSERT_FALSE(converted.isEmpty());
    for (int row : { 0, 2 }) {
        window->play(row);
        EXPECT_EQ(converted, device()->lastVgm);
        EXPECT_EQ(QStringLiteral("YM2151: not on the Korvel, 1 command left out"), status());
    }
    window->play(1);
    EXPECT_EQ(convertVgmData(qbytes(published(u"Packed"))).image, device()->lastVgm);
    window->play(3);
    EXPECT_EQ(uitest::readBytes(dialect), device()->lastVgm);
    EXPECT_TRUE(status().isEmpty()) << status().toStdString();
}

TEST_F(ConvertedPlayTest, ATrackTooDenseForTheLinkIsNamedOnlyOnTheRealDevice)
{
    const QString path = uitest::writeBytes(dir.filePath(QStringLiteral("dense.vgm")), qbytes(denseStream()));
    window->openFiles_({ path }, false);
    window->play(0);
    EXPECT_TRUE(status().contains(QStringLiteral("more than the Korvel link carries (25000)")))
        << status().toStdString();

    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
    window->play(0);
    EXPECT_TRUE(status().isEmpty()) << status().toStdString();
}

TEST_F(ConvertedPlayTest, ADamagedVgzPlaysNothingAndSaysWhy)
{
    Bytes gz = vgmtest::gzip(published(u"x"));
    const QString path = uitest::writeBytes(dir.filePath(QStringLiteral("cut.vgz")), qbytes(gz));
    window->openFiles_({ path }, false);
    ASSERT_EQ(1, rows());
    // Damaged after it was added (adding refuses a file that does not inflate).
    gz.resize(gz.size() / 2);
    uitest::writeBytes(path, qbytes(gz));
    window->play(0);
    EXPECT_TRUE(device()->lastVgm.isEmpty());
    EXPECT_EQ(QStringLiteral("Cannot play cut.vgz: gzip data cut short"), status());
}

} // namespace
