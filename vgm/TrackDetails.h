// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the track information shows of a file, read at once: the header's version, chips,
// clocks and lengths, every string of the GD3 tag in both languages, what the conversion into the
// device's dialect leaves out, and why the file cannot play or what is wrong with one that does.
// Any bytes are safe: what cannot be read is said in `problem`.
#ifndef VGM_TRACKDETAILS_H
#define VGM_TRACKDETAILS_H

#include "GD3.h"
#include "VgmHeaderInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TrackDetails {
    // Larger files are not read: no VGM file comes near it.
    static constexpr qint64 MaxFileBytes = 128ll << 20;

    QString path;
    qint64 fileSize = -1; // -1: the file could not be read
    bool pcm = false; // a raw PCM file: only its size tells anything
    bool compressed = false; // a gzip-compressed VGM file (.vgz)
    QString problem; // why it cannot play; empty when it can
    QString warning; // what is wrong with one that plays ("The file is cut short: ...")
    QString version; // "1.71"
    QList<VgmHeaderInfo::ChipClock> chips;
    quint32 totalSamples = 0; // at 44100 per second
    quint32 loopSamples = 0; // 0: no loop
    GD3 tag;
    QStringList dropped; // "YM2151: not on the Korvel, 12 commands left out"

    static TrackDetails read(const QString& path);
    // The same from the file's bytes, as read.
    static TrackDetails fromBytes(const QString& path, const QByteArray& bytes);
};

#endif
