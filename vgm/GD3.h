// The GD3 tag of a VGM file: the English title, game and author. Reading never fails: an
// unreadable file, a missing tag or one that points past the end gives empty texts.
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

private:
    QString title_;
    QString game_;
    QString author_;
};

#endif
