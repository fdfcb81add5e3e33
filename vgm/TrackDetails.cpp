// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrackDetails.h"

#include "TrackTiming.h"
#include "VgmCheck.h"
#include "VgmConverter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("TrackDetails", text);
}

// Goes by the part after the last dot, in either case; the content is not looked at.
bool isPcmName(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("pcm"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Rules out what cannot or should not be loaded, then leaves the parsing to fromBytes. A failure
// comes back as text in problem, with path and pcm already set.
TrackDetails TrackDetails::read(const QString& path)
{
    TrackDetails details;
    details.path = path;
    details.pcm = isPcmName(path);
    const QFileInfo info(path);
    QFile file(path);
    // Not a folder, pipe or device, which may never end.
    if (!info.isFile()) {
        details.problem = info.exists() ? tr("It is not a regular file") : tr("The file does not exist");
        return details;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        details.problem = tr("The file cannot be read: %1").arg(file.errorString());
        return details;
    }
    if (details.pcm) {
        // Its length is its size; its bytes are all sound.
        details.fileSize = file.size();
        // One byte counts as one sample. The clamp keeps a 5 GiB file at 4294967295 samples, where
        // a bare cast would wrap to 1 GiB's worth.
        details.totalSamples = quint32(std::min<qint64>(file.size(), UINT32_MAX));
        return details;
    }
    // Tested before readAll, so an oversized file is never loaded into memory; exactly
    // MaxFileBytes still passes.
    if (file.size() > MaxFileBytes) {
        details.fileSize = file.size();
        details.problem = tr("The file is larger than %1 MiB: no VGM file is").arg(MaxFileBytes >> 20);
        return details;
    }
    return fromBytes(path, file.readAll());
}

// Fills the fields in stages and returns at the first stage that fails, so later fields keep their
// defaults.
TrackDetails TrackDetails::fromBytes(const QString& path, const QByteArray& bytes)
{
    TrackDetails details;
    details.path = path;
    // The size as given: for gzip data this stays the packed size.
    details.fileSize = bytes.size();
    details.pcm = isPcmName(path);
    if (details.pcm) {
        details.totalSamples = quint32(bytes.size());
        return details;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // Starts as a copy of the input, so unpacked data takes the same path below; gzip data is
    // replaced by unpackVgm.
    std::vector<uint8_t> image(data, data + bytes.size());
    if (isGzip(data, size_t(bytes.size()))) {
        details.compressed = true;
        std::string why;
        if (!unpackVgm(data, size_t(bytes.size()), image, why)) {
            details.problem = QString::fromStdString(VGM::cannotUnpack(why));
            return details;
        }
    }
    const VGM::FileCheck check = VGM::checkVgm(image.data(), image.size());
    // A warning alone does not stop the reading; only a failed check does.
    details.problem = QString::fromStdString(check.error);
    details.warning = QString::fromStdString(check.warning);
    if (!check.ok())
        return details;

    // Header, timing and tag are all read from these unpacked bytes.
    const QByteArray plain(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
    const QByteArray header = plain.left(VgmHeaderInfo::HeaderBytes);
    details.version = VgmHeaderInfo::version(header);
    details.chips = VgmHeaderInfo::chipClocks(header);
    const VGM::TrackTiming timing = VGM::trackTiming(plain);
    details.totalSamples = timing.total;
    details.loopSamples = timing.loops() ? timing.loop : 0;
    QBuffer buffer;
    buffer.setData(plain);
    buffer.open(QIODevice::ReadOnly);
    details.tag = GD3::parseGd3(buffer);

    // Runs last: if the conversion fails, problem is set but the version, chips, timing and tag
    // found above remain.
    const VgmConversion converted = convertVgm(image);
    if (!converted.ok())
        details.problem = QString::fromStdString(converted.error);
    for (const std::string& line : converted.dropped)
        details.dropped.append(QString::fromStdString(line));
    return details;
}
