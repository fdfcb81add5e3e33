// What a VGM file's first bytes tell before it is played: whether it is a VGM file at all, and
// which sound chips its header gives clocks to. Pure functions over bytes; any input is safe.
#ifndef VGM_VGMHEADERINFO_H
#define VGM_VGMHEADERINFO_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace VgmHeaderInfo {

// The header bytes the chip list looks at (the clock fields end below this).
constexpr int HeaderBytes = 0xC0;

enum class Kind {
    Vgm, // starts with "Vgm "
    Compressed, // starts with the gzip magic 1F 8B: a compressed VGM file, not looked into here
    Other, // anything else, an empty or too short file included
};

Kind kindOf(const QByteArray& start);

// The chips whose clock fields are set, in header order ("SN76489", "YM2612", ...); two chips of
// one kind show as "YM2612 x2". The flag bits 30 and 31 of a clock are masked off; fields at or past
// the start of the command data read as zero, as do fields past the end of the bytes.
QStringList chips(const QByteArray& header);

struct ChipClock {
    QString name; // as chips() names it, without " x2"
    quint32 clock = 0; // Hz, the flag bits masked off
    bool dual = false; // two chips of the kind
};
// The same chips with their clocks.
QList<ChipClock> chipClocks(const QByteArray& header);

// The header's version as the format writes it ("1.71"); empty when the bytes are no VGM header.
QString version(const QByteArray& header);

} // namespace VgmHeaderInfo

#endif
