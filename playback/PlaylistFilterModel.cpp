/*
 * Keeps a list of words and shows just the source rows whose entry holds them. Setting the text
 * splits it into words and invalidates the proxy, after which the base class asks filterAcceptsRow
 * about source rows. Sorting and dropping go through to the source instead of changing the proxy's
 * mapping; both list the ids before and after, and emit reordered when the two lists differ.
 */
#include "PlaylistFilterModel.h"

#include "PlaylistTableModel.h"

#include <QRegularExpression>

namespace {

QList<quint32> idsInOrder(const PlaylistTableModel& model)
{
    QList<quint32> ids;
    ids.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.idAt(row));
    return ids;
}

// The file name of a path: what follows its last slash.
QStringView fileNameOf(const QString& path)
{
    return QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

PlaylistFilterModel::PlaylistFilterModel(PlaylistTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
    , source_(source)
{
    setSourceModel(source);
}

// Skipping empty parts drops the blanks at either end: "  boss  theme " gives "boss" and "theme",
// and a text of blanks gives no words, so nothing is filtered.
QStringList PlaylistFilterModel::wordsOf(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

void PlaylistFilterModel::setFilterText(const QString& text)
{
    QStringList words = wordsOf(text);
    // Stored before the early return, so filterText() gives the text as typed even when, say, one
    // more trailing space leaves the words unchanged and no refiltering is needed.
    text_ = text;
    if (words == words_)
        return;
    words_ = std::move(words);
    // One layout change, not a removal for each run of rows: a word that leaves every tenth entry
    // of 10,000 would otherwise announce a thousand removals, each a relayout of the table.
    invalidate();
}

bool PlaylistFilterModel::matches(const PlaylistItem& item, const QStringList& words)
{
    const PlaylistItem::Texts& other = item.otherTexts();
    const QStringView fields[] = { item.title(), item.artist(), item.album(), item.system(),
        fileNameOf(item.path()), other.title, other.artist, other.album, other.system };
    // Each word may be found in a different field: "boss arcade" matches an entry titled "Boss"
    // whose system is "Arcade".
    for (const QString& word : words) {
        bool found = false;
        for (const QStringView field : fields) {
            if (field.contains(word, Qt::CaseInsensitive)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

bool PlaylistFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid() || sourceRow < 0 || sourceRow >= source_->entries().size())
        return false;
    return words_.isEmpty() || matches(source_->entries().at(sourceRow), words_);
}

int PlaylistFilterModel::entryRow(int row) const
{
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? source.row() : -1;
}

int PlaylistFilterModel::rowOfEntry(int entry) const
{
    // An entry the filter hides has no proxy index, so the mapping comes back invalid and the
    // result is -1.
    const QModelIndex shown = mapFromSource(source_->index(entry, 0));
    return shown.isValid() ? shown.row() : -1;
}

void PlaylistFilterModel::sort(int column, Qt::SortOrder order)
{
    // The playlist itself is sorted: this model keeps showing it in its own order.
    if (column < 0 || column >= source_->columnCount())
        return;
    const QList<quint32> before = idsInOrder(*source_);
    source_->sort(column, order);
    if (idsInOrder(*source_) != before)
        emit reordered(before,
            tr("Sort by %1").arg(source_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
}

bool PlaylistFilterModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    const QList<quint32> before = idsInOrder(*source_);
    // The base class turns the shown row into the playlist's row before handing the drop to the
    // source, so under a filter the rows land before the entry shown there.
    const bool taken = QSortFilterProxyModel::dropMimeData(data, action, row, column, parent);
    if (taken && idsInOrder(*source_) != before)
        emit reordered(before, tr("Move"));
    return taken;
}
