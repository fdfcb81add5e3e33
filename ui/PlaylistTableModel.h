// Shows the main window's playlist in four columns (Title, Artist, Album, Length) and hands
// dragged rows out as "text/uri-list". The model owns no entries: the list belongs to the window
// and must outlive the model; every change goes through insertRow()/clear() so views are told.
#ifndef PLAYLISTTABLEMODEL_H
#define PLAYLISTTABLEMODEL_H

#include "PlaylistItem.h"

#include <QAbstractTableModel>
#include <QList>

class PlaylistTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    PlaylistTableModel(QObject* parent, QList<PlaylistItem>& playlist);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    // One file URI line per index (a whole selected row gives one line per column); the caller
    // takes ownership of the result.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Appends the entry as the last row.
    void insertRow(const PlaylistItem& item);
    // Appends the entries as the last rows, announced once (a long remembered playlist).
    void appendRows(const QList<PlaylistItem>& items);
    // Removes every row; an empty model announces nothing.
    void clear();

    // "m:ss" with no hours field: 3600 s shows as 60:00.
    static QString formatLength(int seconds);

private:
    QList<PlaylistItem>& playlist_;
};

#endif
