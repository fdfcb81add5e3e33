// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConvertedVgm.h"

#include "VGM.h"
#include "VgmConverter.h"

// Runs the converter and carries its result over into Qt types. The error text is copied without
// being acted on and the image is filled either way, so a caller has to look at the error itself.
// A converted image is a deep copy, because the converter's buffer goes with the local result.
ConvertedVgm convertVgmData(const QByteArray& bytes)
{
    const VgmConversion c
        = convertVgm(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    ConvertedVgm out;
    out.unchanged = c.unchanged;
    out.error = QString::fromStdString(c.error);
    out.peakByteRate = c.peakByteRate;
    out.averageByteRate = c.averageByteRate;
    out.uploadBytes = c.uploadBytes;
    out.linkBytes = c.linkBytes;
    for (const std::string& line : c.dropped)
        out.dropped.append(QString::fromStdString(line));
    if (c.unchanged)
        out.image = bytes; // shares the data: the file is played as it is
    else
        out.image = QByteArray(reinterpret_cast<const char*>(c.image.data()), qsizetype(c.image.size()));
    return out;
}

ConvertedVgm convertVgmFile(const QString& path)
{
    return convertVgmData(VGM::fileBytes(path));
}

// Bytes that are not gzip come back as they were read. If unpacking fails the result is empty and
// the reason goes to error, which may be null; otherwise error is left untouched, so it tells of a
// failure only if it was empty before the call.
QByteArray unpackedVgmFile(const QString& path, QString* error)
{
    const QByteArray bytes = VGM::fileBytes(path);
    std::vector<uint8_t> out;
    std::string why;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (!isGzip(data, size_t(bytes.size())))
        return bytes;
    if (!unpackVgm(data, size_t(bytes.size()), out, why)) {
        if (error)
            *error = QString::fromStdString(why);
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}
