// SPDX-License-Identifier: GPL-3.0-or-later
// The converter from the published VGM format, for the Qt side: a file's bytes in, the image both
// device kinds play and what could not be kept, as texts for the window.
#ifndef VGM_CONVERTEDVGM_H
#define VGM_CONVERTEDVGM_H

#include "VgmConverter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ConvertedVgm {
    QByteArray image; // what to play; empty when the file cannot be converted
    QStringList dropped; // "YM2151: not on the Korvel, 1650 commands left out", ...
    QString error; // why the file cannot be converted; empty on success
    // What the image costs the real device's link (KorvelLinkBytesPerSecond), as
    // marlinet-render --info reports it.
    quint32 peakByteRate = 0; // command bytes the busiest second of the image takes
    quint32 averageByteRate = 0; // command bytes a second over the track's length
    quint32 uploadBytes = 0; // the bank uploaded before the first note
    quint64 linkBytes = 0; // upload and command bytes of the track's length
    bool unchanged = false;
};

ConvertedVgm convertVgmData(const QByteArray& bytes);
// An unreadable file converts as an empty one, which the devices refuse as before.
ConvertedVgm convertVgmFile(const QString& path);

// The plain VGM bytes of a file (inflated when gzip-compressed), for reading its header and tag.
// None when a compressed file does not inflate; then *error, when given, says why.
QByteArray unpackedVgmFile(const QString& path, QString* error = nullptr);

#endif
