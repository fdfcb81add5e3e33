// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaylistItem.h"

#include "ConvertedVgm.h"
#include "GD3.h"
#include "VgmCheck.h"
#include "VgmFields.h"
#include "VgmHeaderInfo.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <utility>

PlaylistItem::PlaylistItem(QString path, QString title, QString artist, QString album, int length)
    : path_(std::move(path))
    , title_(std::move(title))
    , artist_(std::move(artist))
    , album_(std::move(album))
    , length_(length)
{
}

// The shared fields go through the shorter constructor. A constructor that delegates cannot
// initialize members itself, hence the assignments in the body.
PlaylistItem::PlaylistItem(
    QString path, QString title, QString artist, QString album, int length, QString system, QStringList chips)
    : PlaylistItem(std::move(path), std::move(title), std::move(artist), std::move(album), length)
{
    system_ = std::move(system);
    chips_ = std::move(chips);
}

// Gathers what both the decision whether a file may play and the building of its entry need, so
// that callers wanting both read the file once.
PlaylistItem::Probe PlaylistItem::probe(const QString& path)
{
    Probe p;
    QFile file(path);
    // The file type is tested before opening, since opening a FIFO could block. The Probe returned
    // here has its defaults: not readable, but mayBeVgm true.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return p; // given the benefit: adding it says what is wrong
    p.readable = true;
    p.header = file.read(VgmHeaderInfo::HeaderBytes);
    auto bytes = [](const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); };
    VGM::FileCheck check;
    // A gzip-compressed file is read from what it inflates to, as conversion plays it.
    if (VgmHeaderInfo::kindOf(p.header) == VgmHeaderInfo::Kind::Compressed) {
        QString why;
        p.inflated = unpackedVgmFile(path, &why);
        if (!why.isEmpty()) {
            p.mayBeVgm = false;
            p.refusal = QString::fromStdString(VGM::cannotUnpack(why.toStdString()));
            return p;
        }
        // From here on the header is that of the inflated data, so fromProbe() treats compressed
        // and plain files alike.
        p.header = p.inflated.left(VgmHeaderInfo::HeaderBytes);
        check = VGM::checkVgm(bytes(p.inflated), size_t(p.inflated.size()));
    } else {
        // The rest of the file is read only where the header says it should be longer than it is.
        check = VGM::checkVgmStart(bytes(p.header), size_t(p.header.size()), quint64(file.size()));
        if (check.ok() && check.shorterThanHeader) {
            // The file position stands just after the header, so readAll() returns the remainder
            // and the two parts joined are the complete file.
            const QByteArray whole = p.header + file.readAll();
            check = VGM::checkVgm(bytes(whole), size_t(whole.size()));
        }
    }
    p.mayBeVgm = check.ok();
    p.refusal = QString::fromStdString(check.error);
    p.warning = QString::fromStdString(check.warning);
    return p;
}

PlaylistItem PlaylistItem::fromVgmFile(const QString& path, bool originalTitles)
{
    return fromProbe(path, probe(path), originalTitles);
}

// A single probe serves both the decision and the entry. *refusal is written only when no entry is
// returned, so a caller must not read it as a result after success.
std::optional<PlaylistItem> PlaylistItem::fromMaybeVgmFile(
    const QString& path, bool originalTitles, QString* refusal)
{
    const Probe p = probe(path);
    if (!p.mayBeVgm) {
        if (refusal)
            *refusal = p.refusal;
        return std::nullopt;
    }
    return fromProbe(path, p, originalTitles);
}

bool PlaylistItem::mayBeVgm(const QString& path)
{
    return probe(path).mayBeVgm;
}

PlaylistItem PlaylistItem::fromProbe(const QString& path, const Probe& probe, bool originalTitles)
{
    const QByteArray& header = probe.header;
    // Only a VGM header is read: other bytes would give a random length and a tag of noise.
    const bool plain = VgmHeaderInfo::kindOf(header) == VgmHeaderInfo::Kind::Vgm;
    GD3 tag;
    // Non-empty inflated data means that the header came out of a gzip stream; the tag must then
    // be read from that data, as the file on disk holds compressed bytes.
    if (plain && !probe.inflated.isEmpty()) {
        // QBuffer takes a pointer to a non-const array, which the const probe cannot give.
        QByteArray inflated = probe.inflated; // shares the data
        QBuffer buffer(&inflated);
        buffer.open(QIODevice::ReadOnly);
        tag = GD3::parseGd3(buffer);
    } else if (plain) {
        tag = GD3::parseGd3(path);
    }
    // A short or unreadable header counts as 0 samples.
    const quint32 samples = plain ? VGM::le32At(header, VGM::TotalSamplesField) : 0;

    const QFileInfo info(path);
    // Called once for each language, so both sets of texts go through the same fallbacks and a
    // later switch of language needs no file access.
    auto texts = [&](bool original) {
        Texts t { GD3::pick(tag.title(), tag.originalTitle(), original),
            GD3::pick(tag.author(), tag.originalAuthor(), original),
            GD3::pick(tag.game(), tag.originalGame(), original),
            GD3::pick(tag.system(), tag.originalSystem(), original) };
        // completeBaseName() drops only the last extension: "song.v1.vgm" becomes "song.v1". A
        // path that could not be opened keeps its empty title.
        if (t.title.isEmpty() && probe.readable)
            t.title = info.completeBaseName();
        return t;
    };
    Texts shown = texts(originalTitles);
    // Division drops the part of a second: 100000 samples give 2. The largest 32-bit count gives
    // 97391 seconds, which fits an int.
    PlaylistItem item(path, std::move(shown.title), std::move(shown.artist), std::move(shown.album),
        static_cast<int>(samples / 44100u), std::move(shown.system), VgmHeaderInfo::chips(header));
    item.warning_ = probe.warning;
    item.setOtherLanguage(originalTitles ? Language::Original : Language::English, texts(!originalTitles));
    // Without a VGM header setTiming() is not called, so the timing stays unknown instead of being
    // recorded as zero.
    if (plain) {
        // A loop offset of 0 means no loop, whatever the loop-samples field holds.
        const bool loops = VGM::le32At(header, VGM::LoopOffsetField) != 0;
        item.setTiming(samples, loops ? VGM::le32At(header, VGM::LoopSamplesField) : 0);
    }
    return item;
}

// Calling this marks the timing as known even when both counts are 0; a loopSamples of 0 then
// states that the track does not loop.
void PlaylistItem::setTiming(quint32 totalSamples, quint32 loopSamples)
{
    totalSamples_ = totalSamples;
    loopSamples_ = loopSamples;
    timingKnown_ = true;
}

// With Unknown, the other texts are dropped, which keeps otherTexts() empty whenever there is no
// language to switch from.
void PlaylistItem::setOtherLanguage(Language shown, Texts other)
{
    language_ = shown;
    other_ = shown == Language::Unknown ? Texts() : std::move(other);
}

PlaylistItem PlaylistItem::inLanguage(bool original) const
{
    const Language wanted = original ? Language::Original : Language::English;
    if (language_ == Language::Unknown || language_ == wanted)
        return *this;
    PlaylistItem swapped = *this;
    // Swapping, rather than copying, keeps the texts shown until now in other_, so asking for the
    // first language again restores them.
    std::swap(swapped.title_, swapped.other_.title);
    std::swap(swapped.artist_, swapped.other_.artist);
    std::swap(swapped.album_, swapped.other_.album);
    std::swap(swapped.system_, swapped.other_.system);
    swapped.language_ = wanted;
    return swapped;
}

// Differs from the overload with originalTitles: it takes the English texts without fallbacks, and
// leaves language, timing, system and chips unset.
PlaylistItem PlaylistItem::fromVgmFile(const QString& path)
{
    QFile probe(path);
    // The explicit length of 2 compares exactly the gzip signature; a file shorter than that
    // yields fewer bytes and does not match.
    if (probe.open(QIODevice::ReadOnly) && probe.peek(2) == QByteArray("\x1F\x8B", 2)) {
        // gzip-compressed: the header and the tag of what it inflates to, which conversion keeps.
        probe.close();
        QByteArray vgm = unpackedVgmFile(path);
        QBuffer buffer(&vgm);
        buffer.open(QIODevice::ReadOnly);
        const GD3 tag = GD3::parseGd3(buffer);
        quint32 samples = 0;
        // The sample count occupies bytes 0x18 to 0x1B, so 0x1C bytes are needed. It is
        // little-endian: 44 AC 00 00 is 44100, one second. The uchar casts keep bytes from 0x80 up
        // from being sign-extended.
        if (vgm.size() >= 0x1C)
            samples = quint32(uchar(vgm[0x18])) | quint32(uchar(vgm[0x19])) << 8
                | quint32(uchar(vgm[0x1A])) << 16 | quint32(uchar(vgm[0x1B])) << 24;
        return PlaylistItem(path, tag.title(), tag.author(), tag.game(), static_cast<int>(samples / 44100u));
    }
    const GD3 tag = GD3::parseGd3(path);
    QFile file(path);
    quint32 samples = 0; // an unreadable file reads as an empty one
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        // QDataStream reads big-endian unless told otherwise, while the header's numbers are
        // little-endian.
        in.setByteOrder(QDataStream::LittleEndian);
        // Skips to offset 0x18, the same field as in the compressed case. A file that ends before
        // byte 28 fails the read and counts as 0 samples.
        in.skipRawData(24);
        in >> samples;
        if (in.status() != QDataStream::Ok)
            samples = 0;
    }
    return PlaylistItem(path, tag.title(), tag.author(), tag.game(), static_cast<int>(samples / 44100u));
}

// A raw file has no header, so its size alone gives the length, at 44100 bytes a second: 441000
// bytes are 10 seconds. The language stays Unknown, so inLanguage() returns the entry unchanged.
PlaylistItem PlaylistItem::fromPcmFile(const QString& path)
{
    const QFileInfo info(path);
    PlaylistItem item(path, info.fileName(), QString(), QString(), static_cast<int>(info.size() / 44100));
    // One sample a byte, no loop.
    item.setTiming(quint32(std::min<qint64>(info.size(), UINT32_MAX)), 0);
    return item;
}

