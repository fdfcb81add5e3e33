// SPDX-License-Identifier: GPL-3.0-or-later
// One playlist entry: a value built once from a file and never changed.
#ifndef VGM_PLAYLISTITEM_H
#define VGM_PLAYLISTITEM_H

#include <QString>
#include <QStringList>

#include <optional>

class PlaylistItem {
public:
    PlaylistItem() = default;
    PlaylistItem(QString path, QString title, QString artist, QString album, int length);
    PlaylistItem(QString path, QString title, QString artist, QString album, int length, QString system,
        QStringList chips);

    // The path exactly as the entry builder got it; playing the entry opens it again.
    const QString& path() const { return path_; }
    const QString& title() const { return title_; }
    const QString& artist() const { return artist_; }
    const QString& album() const { return album_; }
    // Whole seconds.
    int length() const { return length_; }
    // The system the tag names, and the chips the header gives clocks to (empty for PCM files).
    const QString& system() const { return system_; }
    const QStringList& chips() const { return chips_; }
    // The header's timing in samples at 44100 per second: total, and the loop's length (0 when
    // the track does not loop). Known for entries read from a VGM header; remembered entries of
    // older versions and PCM files may not know their loop.
    bool timingKnown() const { return timingKnown_; }
    quint32 totalSamples() const { return totalSamples_; }
    quint32 loopSamples() const { return loopSamples_; }
    void setTiming(quint32 totalSamples, quint32 loopSamples);
    // What is wrong with a VGM file that still plays, in the user's words, or empty: "The file is
    // cut short: it holds 0:02 of the 1:05 its header gives".
    const QString& warning() const { return warning_; }

    // The tag's texts in both its languages, so the playlist switches languages (and a remembered
    // playlist comes back in the language now chosen) without reading the files again. Entries
    // read from a tag know which language they show; others (PCM files, older remembered entries)
    // are Unknown and keep their texts in either language.
    enum class Language { Unknown, English, Original };
    struct Texts {
        QString title;
        QString artist;
        QString album;
        QString system;
    };
    Language language() const { return language_; }
    // The texts in the language not shown, after the same fallbacks; the shown ones when the tag
    // has a single language. Empty while the language is Unknown.
    const Texts& otherTexts() const { return other_; }
    // Part of building an entry: `shown` is the language of the texts above, `other` those of the
    // other language.
    void setOtherLanguage(Language shown, Texts other);
    // This entry with its texts in the original language (original set) or in English; itself
    // when it already shows that language or does not know its language.
    PlaylistItem inLanguage(bool original) const;

    // Entry of a VGM file: title, author (as artist) and game (as album) from its GD3 tag, length
    // from the header's total samples / 44100. An unreadable file gives empty texts and length 0.
    // A gzip-compressed file (.vgz) is read as what it inflates to.
    static PlaylistItem fromVgmFile(const QString& path);
    // The entry the playlist shows: as above, with the tag's texts in the original language when
    // originalTitles is set (each falling back to the other language when empty), the file name
    // without its extension as the title of a readable file whose tag gives none, and the system
    // and chips filled in. Only a file starting with "Vgm " has its header and tag read; any other
    // readable file (a compressed one) is an entry of its name and length 0.
    static PlaylistItem fromVgmFile(const QString& path, bool originalTitles);
    // False for a readable file that cannot play: empty, not starting with "Vgm " (itself or what its
    // gzip stream inflates to), no longer than the 64-byte header, or a gzip stream that does not
    // inflate. A missing or unreadable path is given the benefit: playing it says what is wrong.
    static bool mayBeVgm(const QString& path);
    // fromVgmFile(path, originalTitles) of a file for which mayBeVgm holds, none for the others:
    // the file is read (and inflated) once for both. Without an entry, *refusal (when given) says
    // why in the user's words: "The file is too short to be a VGM file (4 bytes)".
    static std::optional<PlaylistItem> fromMaybeVgmFile(
        const QString& path, bool originalTitles, QString* refusal = nullptr);
    // Entry of a raw PCM file: its file name as title, its size / 44100 as length.
    static PlaylistItem fromPcmFile(const QString& path);

private:
    // What the entry of a VGM file is read from.
    struct Probe {
        bool readable = false; // a regular file that opens
        QByteArray header; // its first bytes, or those of what a gzip stream inflates to
        QByteArray inflated; // all of what a gzip stream inflates to (empty: none, or it does not)
        bool mayBeVgm = true;
        QString refusal; // why it cannot play, where it cannot
        QString warning;
    };
    static Probe probe(const QString& path);
    static PlaylistItem fromProbe(const QString& path, const Probe& probe, bool originalTitles);

    QString path_;
    QString title_;
    QString artist_;
    QString album_;
    int length_ = 0;
    QString system_;
    QStringList chips_;
    quint32 totalSamples_ = 0;
    quint32 loopSamples_ = 0;
    bool timingKnown_ = false;
    QString warning_;
    Language language_ = Language::Unknown;
    Texts other_;
};

// Its members are all relocatable: lists of entries move them in memory, not one by one.
Q_DECLARE_TYPEINFO(PlaylistItem, Q_RELOCATABLE_TYPE);

#endif
