// Shows the playlist in four columns (Title, Artist, Album, Length), and two more (System, Chips)
// when the optional columns are turned on; hands dragged rows out as "text/uri-list" and takes its
// own rows back as a move. The model owns no entries: the list belongs to the playback core and
// must outlive the model; every change goes through the model so views are told.
//
// Every entry has an id that stays with it while rows are added, removed, moved and sorted (remote
// controls name entries by it), and the playlist a version that every change raises; each entry
// remembers the version at which it was added, changed or moved last.
//
// Always add new columns at the end: the view's column state is persisted by position.
#ifndef PLAYLISTTABLEMODEL_H
#define PLAYLISTTABLEMODEL_H

#include "PlaylistItem.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

class PlaylistTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TitleColumn, ArtistColumn, AlbumColumn, LengthColumn, SystemColumn, ChipsColumn };
    // The entry's warning (a file cut short), for every column; empty when it has none. The title's
    // tooltip gives it too.
    static constexpr int WarningRole = Qt::UserRole + 1;

    PlaylistTableModel(QObject* parent, QList<PlaylistItem>& playlist);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    // One file URI line per index (a whole selected row gives one line per column), plus the rows
    // for a move within this model; the caller takes ownership of the result.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only this model's own rows are taken, as a move to the drop row (-1: the end).
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) override;
    // A stable sort by the column's texts in natural order (numbers by value), or by length.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Appends the entry as the last row.
    void insertRow(const PlaylistItem& item);
    // Appends the entries as the last rows, announced once (a long remembered playlist).
    void appendRows(const QList<PlaylistItem>& items);
    // Inserts the entries to stand from `row` on (bounded to the list), with new ids.
    void insertEntries(int row, const QList<PlaylistItem>& items);
    // Removes every row; an empty model announces nothing.
    void clear();
    // Removes the given rows (any order, duplicates and rows outside the list ignored).
    void removeEntries(const QList<int>& rows);
    // Moves the given rows, in their present order, to stand before row `before` (rowCount() or
    // -1: to the end). Announced as a layout change, so persistent indexes follow their entries.
    void moveEntries(const QList<int>& rows, int before);
    // Puts the entries named by `ids` in that order at the top, the others after them in their
    // present order (ids no entry has are passed over). Announced as a layout change.
    void restoreOrder(const QList<quint32>& ids);
    // Replaces every entry by what rebuild makes of it (same rows, new texts).
    template <typename F> void rebuildEntries(F rebuild)
    {
        for (PlaylistItem& item : playlist_)
            item = rebuild(item);
        if (!playlist_.isEmpty()) {
            touchAll();
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        }
    }
    // Puts the entries in a new order: order[i] is the present row of new row i, every row once.
    // Announced as a layout change; anything else is ignored.
    void permuteRows(const QList<int>& order);
    // Replaces the entry at `row` (same place, same id).
    void replaceEntry(int row, const PlaylistItem& item);

    // Turns the System and Chips columns on (the window does; the model starts with four).
    void setOptionalColumns(bool on);

    // The Length column shows what an entry plays with a loop count: intro, `loops` passes of its
    // loop and the fade (loops 0: the entry's own length). Its tooltip then gives the entry's own.
    void setLoopRule(int loops, quint32 fadeSamples);
    // What the Length column shows for an entry, in samples (its own length when it does not loop,
    // when no loop count is set, or when its loop is unknown).
    quint32 shownLength(int row) const;

    const QList<PlaylistItem>& entries() const { return playlist_; }
    // The entry's id (0 outside the list) and the row of an id (-1 when no entry has it).
    quint32 idAt(int row) const;
    int rowOfId(quint32 id) const;
    // Raised by every change of the entries or their order.
    quint32 version() const { return version_; }
    // The version at which the entry at `row` was added, changed or moved last.
    quint32 changedAt(int row) const;

    // The rows inside [0, count), sorted, each once.
    static QList<int> uniqueRows(QList<int> rows, int count);
    // "m:ss" with no hours field: 3600 s shows as 60:00.
    static QString formatLength(int seconds);
    // Natural order: runs of digits compare by value, the rest without regard to case.
    static bool naturalLess(const QString& a, const QString& b);

signals:
    // Entries were moved by hand (not sorted).
    void entriesMoved();

private:
    QString text(const PlaylistItem& item, int column) const;
    // Puts the entries in the order given (order[i] = old row of new row i) as one layout change.
    void reorder(const QList<int>& order);

    // New ids for `count` entries standing from `row` on.
    void insertIds(int row, int count);
    void appendIds(int count) { insertIds(static_cast<int>(ids_.size()), count); }
    void touchAll();
    quint32 shownLength(const PlaylistItem& item) const;

    QList<PlaylistItem>& playlist_;
    bool optionalColumns_ = false;
    // Parallel to the entries, changed with them.
    QList<quint32> ids_;
    QList<quint32> changed_;
    quint32 nextId_ = 1;
    quint32 version_ = 0;
    mutable QHash<quint32, int> rowOfId_;
    mutable bool rowOfIdStale_ = true;
    int loops_ = 0;
    quint32 fadeSamples_ = 0;
};

#endif
