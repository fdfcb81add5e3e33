// Shows the main window's playlist in four columns (Title, Artist, Album, Length), and two more
// (System, Chips) when the optional columns are turned on; hands dragged rows out as
// "text/uri-list" and takes its own rows back as a move. The model owns no entries: the list belongs
// to the window and must outlive the model; every change goes through the model so views are told.
//
// Always add new columns at the end: the view's column state is persisted by position.
#ifndef PLAYLISTTABLEMODEL_H
#define PLAYLISTTABLEMODEL_H

#include "PlaylistItem.h"

#include <QAbstractTableModel>
#include <QList>

class PlaylistTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TitleColumn, ArtistColumn, AlbumColumn, LengthColumn, SystemColumn, ChipsColumn };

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
    // Removes every row; an empty model announces nothing.
    void clear();
    // Removes the given rows (any order, duplicates and rows outside the list ignored).
    void removeEntries(const QList<int>& rows);
    // Moves the given rows, in their present order, to stand before row `before` (rowCount() or
    // -1: to the end). Announced as a layout change, so persistent indexes follow their entries.
    void moveEntries(const QList<int>& rows, int before);
    // Replaces every entry by what rebuild makes of it (same rows, new texts).
    template <typename F> void rebuildEntries(F rebuild)
    {
        for (PlaylistItem& item : playlist_)
            item = rebuild(item);
        if (!playlist_.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    // Turns the System and Chips columns on (the window does; the model starts with four).
    void setOptionalColumns(bool on);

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

    QList<PlaylistItem>& playlist_;
    bool optionalColumns_ = false;
};

#endif
