/*
 * Tells from a file's first bytes whether it is a VGM image, and reads the chip clocks and the
 * version out of its header. One table of clock offsets drives the chip list: chipClocks() walks
 * it up to where the command data begins, and chips() turns the result into display names. Clocks
 * and version both ask kindOf() first, so other input gives an empty result.
 */
#include "VgmHeaderInfo.h"

#include "VgmFields.h"

namespace VgmHeaderInfo {

namespace {

    struct ClockField {
        int offset;
        const char* name;
    };

    // The published header's clock fields, in the order of their chip type numbers.
    constexpr ClockField ClockFields[] = {
        { 0x0C, "SN76489" },
        { 0x10, "YM2413" },
        { 0x2C, "YM2612" },
        { 0x30, "YM2151" },
        { 0x38, "SegaPCM" },
        { 0x40, "RF5C68" },
        { 0x44, "YM2203" },
        { 0x48, "YM2608" },
        { 0x4C, "YM2610" },
        { 0x50, "YM3812" },
        { 0x54, "YM3526" },
        { 0x58, "Y8950" },
        { 0x5C, "YMF262" },
        { 0x60, "YMF278B" },
        { 0x64, "YMF271" },
        { 0x68, "YMZ280B" },
        { 0x6C, "RF5C164" },
        { 0x70, "PWM" },
        { 0x74, "AY-3-8910" },
        { 0x80, "GB DMG" },
        { 0x84, "NES APU" },
        { 0x88, "MultiPCM" },
        { 0x8C, "uPD7759" },
        { 0x90, "OKIM6258" },
        { 0x98, "OKIM6295" },
        { 0x9C, "K051649" },
        { 0xA0, "K054539" },
        { 0xA4, "HuC6280" },
        { 0xA8, "C140" },
        { 0xAC, "K053260" },
        { 0xB0, "Pokey" },
        { 0xB4, "QSound" },
    };

    constexpr quint32 ClockMask = 0x3FFFFFFF;
    constexpr quint32 DualChipBit = 0x40000000;
    constexpr int OldHeaderSize = 0x40;
    using VGM::DataOffsetField;
    using VGM::le32At;

    // Where the command data begins: fields from there on are not header fields.
    qint64 dataStart(const QByteArray& header)
    {
        // A header too short to hold the version reads as version 0 and takes this way too.
        if (le32At(header, VGM::VersionField) < 0x150)
            return OldHeaderSize;
        const quint32 relative = le32At(header, DataOffsetField);
        // The offset counts from its own field: 0x0C gives 0x34 + 0x0C = 0x40. The 64-bit sum
        // keeps a huge offset from wrapping round to a small one.
        return relative == 0 ? OldHeaderSize : DataOffsetField + qint64(relative);
    }

} // namespace

Kind kindOf(const QByteArray& start)
{
    if (start.startsWith("Vgm "))
        return Kind::Vgm;
    // The casts matter where char is signed: 0x8B would otherwise compare as a negative number.
    if (start.size() >= 2 && quint8(start[0]) == 0x1F && quint8(start[1]) == 0x8B)
        return Kind::Compressed;
    return Kind::Other;
}

QList<ChipClock> chipClocks(const QByteArray& header)
{
    QList<ChipClock> chips;
    if (kindOf(header) != Kind::Vgm)
        return chips;
    const qint64 end = dataStart(header);
    for (const ClockField& field : ClockFields) {
        // Stopping at the first field that reaches into the data needs the table's offsets to
        // ascend. With data at 0x40, SegaPCM (0x38) is still read and RF5C68 (0x40) ends the loop.
        if (field.offset + 4 > end)
            break;
        const quint32 clock = le32At(header, field.offset);
        if ((clock & ClockMask) == 0)
            continue;
        // For example, 0x40369E99 gives 3579545 Hz and dual.
        chips.append({ QString::fromLatin1(field.name), clock & ClockMask, (clock & DualChipBit) != 0 });
    }
    return chips;
}

QStringList chips(const QByteArray& header)
{
    QStringList names;
    for (const ChipClock& chip : chipClocks(header))
        names << (chip.dual ? chip.name + QStringLiteral(" x2") : chip.name);
    return names;
}

QString version(const QByteArray& header)
{
    // Without the size check, a header cut short would show as version 0.00.
    if (kindOf(header) != Kind::Vgm || header.size() < VGM::VersionField + 4)
        return QString();
    // Binary-coded decimal: 0x00000171 is version 1.71.
    const quint32 bcd = le32At(header, VGM::VersionField);
    // Printing in base 16 gives the decimal digits back; the padding keeps 0x105 as 1.05.
    return QString::number(bcd >> 8, 16) + QLatin1Char('.')
        + QStringLiteral("%1").arg(bcd & 0xFF, 2, 16, QLatin1Char('0'));
}

} // namespace VgmHeaderInfo
