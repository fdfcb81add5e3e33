/*
 * Presents a list of entries held by reference as a flat, read-only table. Views read it through
 * data() and headerData(), while insertRow(), appendRows() and clear() change it between the begin
 * and end calls Qt requires, so that views and proxies keep their row numbers in step. A change
 * made to the list directly would skip those calls. Dragged rows leave as file URIs built from the
 * paths of the entries.
 */
#include "PlaylistTableModel.h"

#include <QMimeData>
#include <QUrl>

namespace {
const int ColumnCount = 4;
const char* const HeaderTexts[ColumnCount] = {"Title", "Artist", "Album", "Length"};
const int LengthColumn = 3;
} // namespace

PlaylistTableModel::PlaylistTableModel(QObject* parent, QList<PlaylistItem>& playlist)
    : QAbstractTableModel(parent), playlist_(playlist)
{
}

int PlaylistTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children. The row count comes
    // straight from the list, with no copy to keep in step.
    return parent.isValid() ? 0 : static_cast<int>(playlist_.size());
}

int PlaylistTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString PlaylistTableModel::formatLength(int seconds)
{
    // Seconds are padded to two digits, minutes are not: 65 gives 1:05 and 605 gives 10:05.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QVariant PlaylistTableModel::data(const QModelIndex& index, int role) const
{
    // Checked before the list is touched, because at() must not be called with a row outside it.
    if (!index.isValid() || index.row() < 0 || index.row() >= playlist_.size())
        return QVariant();
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal = index.column() == LengthColumn ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    const PlaylistItem& item = playlist_.at(index.row());
    switch (index.column()) {
    case 0:
        return item.title();
    case 1:
        return item.artist();
    case 2:
        return item.album();
    case LengthColumn:
        return formatLength(item.length());
    default:
        return QVariant();
    }
}

QVariant PlaylistTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    if (section < 0 || section >= ColumnCount)
        return QString();
    return QString::fromLatin1(HeaderTexts[section]);
}

QStringList PlaylistTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* PlaylistTableModel::mimeData(const QModelIndexList& indexes) const
{
    auto* mime = new QMimeData;
    QByteArrayList lines;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || index.row() < 0 || index.row() >= playlist_.size())
            continue;
        // Percent-encoded file URIs: a raw path with '#', '%' or a space would be read back
        // differently by every other program that takes text/uri-list.
        lines.append(QUrl::fromLocalFile(playlist_.at(index.row()).path()).toEncoded());
    }
    // text/uri-list separates its lines with CR LF. If every index was skipped, the data is empty
    // but the object is still returned.
    mime->setData(QStringLiteral("text/uri-list"), lines.join("\r\n"));
    return mime;
}

Qt::ItemFlags PlaylistTableModel::flags(const QModelIndex& index) const
{
    // Without the drag flag a view would not start a drag from the cell.
    return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
}

void PlaylistTableModel::insertRow(const PlaylistItem& item)
{
    const int n = rowCount();
    // First and last row are both inclusive, so a single new row is n to n.
    beginInsertRows(QModelIndex(), n, n);
    playlist_.append(item);
    endInsertRows();
}

void PlaylistTableModel::appendRows(const QList<PlaylistItem>& items)
{
    // With no items the last row below would be n - 1, before the first, a range beginInsertRows()
    // does not accept.
    if (items.isEmpty())
        return;
    const int n = rowCount();
    // Adding 2 items to 3 rows announces rows 3 to 4. The count must be read before the list
    // grows.
    beginInsertRows(QModelIndex(), n, n + static_cast<int>(items.size()) - 1);
    playlist_.append(items);
    endInsertRows();
}

void PlaylistTableModel::clear()
{
    const int n = rowCount();
    // An empty list would announce rows 0 to -1, which is no valid range.
    if (n == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, n - 1);
    playlist_.clear();
    endRemoveRows();
}
