// The playlist as the window's table shows it: the entries whose texts hold every word of a filter
// (title, artist, album, system and file name, in both languages of the tag; case ignored), in
// the playlist's own order. A sort asked of it (a click on a column header) and rows dropped on it
// reorder the playlist itself, so the order shown is the order played; each such change is told
// with the order before it, so the window can undo it. Qt Core only; GUI thread only.
#ifndef PLAYLISTFILTERMODEL_H
#define PLAYLISTFILTERMODEL_H

#include "PlaylistItem.h"

#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>

class PlaylistTableModel;

class PlaylistFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    // The source must outlive this model.
    PlaylistFilterModel(PlaylistTableModel* source, QObject* parent);

    PlaylistTableModel* playlist() const { return source_; }
    // Words apart by blanks; an empty text shows every entry.
    void setFilterText(const QString& text);
    const QString& filterText() const { return text_; }
    bool isFiltering() const { return !words_.isEmpty(); }

    // Whether the entry's texts hold every one of the words (none: always).
    static bool matches(const PlaylistItem& item, const QStringList& words);
    static QStringList wordsOf(const QString& text);

    // The playlist's row of a row of this model, and back (-1 where there is none).
    int entryRow(int row) const;
    int rowOfEntry(int entry) const;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) override;

signals:
    // A sort or a drop through this model put the entries in another order; `before` names them
    // by id in the order they had, `what` says what was done ("Sort by Title", "Move").
    void reordered(const QList<quint32>& before, const QString& what);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    PlaylistTableModel* source_;
    QString text_;
    QStringList words_;
};

#endif
