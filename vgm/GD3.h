// SPDX-License-Identifier: GPL-3.0-or-later
// The GD3 tag of a VGM file: title, game, system and author, each in English and in the original
// language (often Japanese), then the release date, who made the VGM file and notes. Reading never fails: an
// unreadable file, a missing tag or one that points past the end gives empty texts, and so does a tag that is
// not text (unpaired surrogates, noncharacters such as the byte-swapped mark U+FFFE, control characters):
// such a tag was written in some other encoding, and its strings would show as garbage.
#ifndef VGM_GD3_H
#define VGM_GD3_H

#include <QString>

class QIODevice;

class GD3 {
public:
    GD3() = default;
    GD3(QString title, QString game, QString author);

    static GD3 parseGd3(const QString& path);
    // The same from an open device (a buffer holding an unpacked .vgz, say), from its start.
    static GD3 parseGd3(QIODevice& file);

    const QString& title() const { return title_; }
    const QString& game() const { return game_; }
    const QString& author() const { return author_; }
    const QString& system() const { return system_; }
    const QString& originalTitle() const { return originalTitle_; }
    const QString& originalGame() const { return originalGame_; }
    const QString& originalAuthor() const { return originalAuthor_; }
    const QString& originalSystem() const { return originalSystem_; }
    // The three strings after the eight above; each is empty where the tag ends before it or where
    // it is not text (the notes may hold line breaks and tabs), which leaves the others as they are.
    const QString& date() const { return date_; }
    const QString& creator() const { return creator_; }
    const QString& notes() const { return notes_; }

    // The text in the preferred language, or the other one when that is empty.
    static QString pick(const QString& english, const QString& original, bool preferOriginal);

    // Whether the UTF-16 units read from a tag string are text: every surrogate paired, no
    // noncharacter, no control character.
    static bool isText(const QString& units);

private:
    QString title_;
    QString game_;
    QString author_;
    QString system_;
    QString originalTitle_;
    QString originalGame_;
    QString originalAuthor_;
    QString originalSystem_;
    QString date_;
    QString creator_;
    QString notes_;
};

#endif
