// Figures of the converter from the published VGM format: the conversion time of every file of
// ../shared/vgm (the slowest file and the throughput), adding a folder of 1,000 .vgz files until
// the table shows them (goal: under 2 s), and the command bytes a second that the DAC-stream
// files need once converted, against the 25,000 transfers a second of the real device's link.
#include "AlsaCapture.h"
#include "Application.h"
#include "ConvertedVgm.h"
#include "Marlinet.h"
#include "Player.h"
#include "TestSettings.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int FolderSize = 1000;
// The fastest of this many runs counts for a file, which keeps other load on the machine out of
// the figure.
constexpr int Repeats = 5;

// A missing folder gives an empty list, on which main() falls back to made files. The iterator
// promises no order, so the sort makes runs comparable.
QStringList sharedFiles()
{
    QStringList files;
    const QString dir = QStringLiteral(MARLINET_SOURCE_DIR "/../shared/vgm");
    QDirIterator it(
        dir, { QStringLiteral("*.vgm"), QStringLiteral("*.vgz") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

vgmtest::Bytes bytesOf(const QString& path)
{
    return vgmtest::readFile(path.toStdString());
}

// Four bytes from `at`, lowest first: 44 AC 00 00 gives 44100. A read that would pass the end
// gives 0, so callers need no length check of their own.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return at + 4 <= b.size()
        ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
        : 0;
}

void conversionTimes(const QStringList& files)
{
    double totalMs = 0, slowestMs = 0;
    size_t totalBytes = 0;
    QString slowest;
    for (const QString& path : files) {
        const vgmtest::Bytes in = bytesOf(path);
        double best = 1e300;
        // Reading the file stays outside the timer. A file that fails to convert is reported on
        // each run, and its time still counts.
        for (int r = 0; r < Repeats; ++r) {
            QElapsedTimer t;
            t.start();
            const VgmConversion c = convertVgm(in);
            best = std::min(best, double(t.nsecsElapsed()) / 1e6);
            if (!c.ok())
                std::printf("  %s: %s\n", qPrintable(path), c.error.c_str());
        }
        totalMs += best;
        totalBytes += in.size();
        if (best > slowestMs) {
            slowestMs = best;
            slowest = QDir(QStringLiteral(MARLINET_SOURCE_DIR "/../shared/vgm")).relativeFilePath(path);
        }
    }
    std::printf("convert_files %d total_ms %.2f\n", int(files.size()), totalMs);
    std::printf("convert_slowest_ms %.3f (%s)\n", slowestMs, qPrintable(slowest));
    // Input bytes as stored, over the sum of the best times: 5,000,000 bytes in 250 ms give 20.0.
    std::printf("convert_throughput_mb_per_s %.1f\n", totalBytes / 1e6 / (totalMs / 1e3));
}

QString sharedDir()
{
    return QStringLiteral(MARLINET_SOURCE_DIR "/../shared/vgm");
}

// The files that the collection's catalog lists with DAC stream commands.
QSet<QString> catalogStreamFiles()
{
    // Stays empty without a catalog, and then no stream rates are printed.
    QSet<QString> out;
    QFile file(sharedDir() + QStringLiteral("/catalog.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Columns are found by their header names, so their order is free. Trimming takes off the line
    // end, which would otherwise stick to the last name.
    const QList<QByteArray> header = file.readLine().trimmed().split('\t');
    const int path = int(header.indexOf("path")), streams = int(header.indexOf("n_90_95_stream"));
    while (!file.atEnd()) {
        const QList<QByteArray> row = file.readLine().split('\t');
        if (path >= 0 && streams >= 0 && row.size() > std::max(path, streams) && row[streams].toInt() > 0)
            out.insert(QString::fromUtf8(row[path]));
    }
    return out;
}

void streamByteRates(const QStringList& files)
{
    const QSet<QString> streamFiles = catalogStreamFiles();
    for (const QString& path : files) {
        const vgmtest::Bytes in = bytesOf(path);
        const VgmConversion c = convertVgm(in);
        if (!c.ok() || c.unchanged)
            continue;
        if (!streamFiles.contains(QDir(sharedDir()).relativeFilePath(path)))
            continue;
        // Offset 0x18 of a VGM header holds the length in samples at 44100 a second: 441000
        // samples are 10 s.
        const double seconds = le32(c.image, 0x18) / 44100.0;
        // A data block at the start of the commands is left out of the average. It takes 7 bytes
        // (0x67, 0x66, type, four of size) plus its data, so a size of 1000 at 0x83 removes 1007.
        // The size test ensures that these bytes exist.
        const size_t bank = c.image.size() > 0x87 && c.image[0x80] == 0x67 ? 7 + le32(c.image, 0x83) : 0;
        const double average = seconds > 0 ? double(c.image.size() - bank) / seconds : 0;
        std::printf("stream_bytes_per_s %-52s average %8.0f peak %6u %s\n",
            qPrintable(QDir(QStringLiteral(MARLINET_SOURCE_DIR "/../shared/vgm")).relativeFilePath(path)),
            average, c.peakByteRate,
            c.peakByteRate > KorvelLinkBytesPerSecond ? "OVER the link" : "within the link");
    }
    std::printf("link_transfers_per_s %u\n", KorvelLinkBytesPerSecond);
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList files = sharedFiles();
    if (files.isEmpty())
        std::printf("../shared/vgm is absent: the conversion figures need it\n");
    else {
        conversionTimes(files);
        streamByteRates(files);
    }

    // The environment and settings must be in place before Application is constructed, since Qt
    // picks its platform there.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1); // not the user's playlist
    audiotest::AlsaCapture capture({ "marlinet_bench" });
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
    qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_bench"));
    Application application(argc, argv);
    Player window(nullptr, application.korvelProvider());

    // 1,000 .vgz files: the shared files compressed, in turn, or made ones without them.
    QTemporaryDir folder;
    // With no shared files, the lengths run from 1 to 300 seconds and then repeat: entry 299 lasts
    // 300 s, entry 300 lasts 1 s.
    for (int i = 0; i < FolderSize; ++i) {
        vgmtest::Bytes plain;
        if (!files.isEmpty()) {
            plain = bytesOf(files[i % files.size()]);
            std::vector<uint8_t> unpacked;
            std::string error;
            // Files already compressed are unpacked first, so that gzip() below does not wrap them
            // twice. When unpacking fails, the bytes go in as read.
            if (unpackVgm(plain.data(), plain.size(), unpacked, error))
                plain = unpacked;
        } else {
            vgmtest::VgmBuilder b;
            b.sn76489(3579545).psg(0x9F).wait(44100u * uint32_t(1 + i % 300)).end();
            plain = b.build();
        }
        // Four digits with leading zeros (t0000 to t0999) make name order equal number order.
        vgmtest::writeFile(QDir(folder.path())
                               .filePath(QStringLiteral("t%1.vgz").arg(i, 4, 10, QLatin1Char('0')))
                               .toStdString(),
            vgmtest::gzip(plain));
    }
    // Looked up by object name, which must stay the one that Player's table carries.
    auto* table = window.findChild<QTableView*>(QStringLiteral("playlistTableView"));
    QElapsedTimer open;
    open.start();
    // The timer already runs here, so listing the folder is part of the figure.
    window.openFiles_(Player::folderEntries(folder.path()), true);
    QCoreApplication::processEvents();
    // repaint() draws at once, where update() would only queue a paint that the timer could miss.
    table->viewport()->repaint();
    std::printf("add_folder_1000_vgz_ms %.1f (rows %d)\n", double(open.nsecsElapsed()) / 1e6,
        table->model()->rowCount());
    return 0;
}
