/*
 * Presents a list of entries, held by reference, as a table and makes the changes to it. Two lists
 * run parallel to the entries, their ids and the versions of their last change; each insertion,
 * removal or reordering updates all three before its closing signal, since receivers may read the
 * model at once. Sorting, moving, restoring and permuting each build a list of old row numbers and
 * hand it to reorder. Drags carry file URIs for other programs and row numbers for this model,
 * which dropMimeData reads back and passes to moveEntries.
 */
#include "PlaylistTableModel.h"

#include "TrackTiming.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <numeric>

namespace {
const int BaseColumnCount = 4;
const int FullColumnCount = 6;
// Indexed by section number, so the texts must stand in the order of the Column enum.
const char* const HeaderTexts[FullColumnCount] = { "Title", "Artist", "Album", "Length", "System", "Chips" };
const QString UriListType = QStringLiteral("text/uri-list");
// Rows dragged inside the table: the model they come from and their row numbers.
const QString RowsType = QStringLiteral("application/x-marlinet-playlist-rows");


} // namespace

// With a count of 6, the rows {5, 2, 2, -1, 9} become {2, 5}. The sort has to precede std::unique,
// which drops only neighbouring equals; removeEntries and moveEntries also depend on the ascending
// order.
QList<int> PlaylistTableModel::uniqueRows(QList<int> rows, int count)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int r) { return r < 0 || r >= count; }),
        rows.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

PlaylistTableModel::PlaylistTableModel(QObject* parent, QList<PlaylistItem>& playlist)
    : QAbstractTableModel(parent), playlist_(playlist)
{
    // Entries already in the list get their ids too.
    appendIds(static_cast<int>(playlist_.size()));
}

// Expects the entries to be in playlist_ already and `row` to lie within 0 and ids_.size(). One
// call raises the version once, so a batch of new entries and the entries pushed down behind it
// all carry the same number.
void PlaylistTableModel::insertIds(int row, int count)
{
    ++version_;
    QList<quint32> ids(count);
    // Numbering starts at 1, which leaves 0 free for idAt to mean "no entry".
    for (quint32& id : ids)
        id = nextId_++;
    ids_.insert(row, count, 0);
    std::copy(ids.begin(), ids.end(), ids_.begin() + row);
    changed_.insert(row, count, version_);
    // The entries after them moved down.
    std::fill(changed_.begin() + row, changed_.end(), version_);
    rowOfIdStale_ = true;
}

void PlaylistTableModel::touchAll()
{
    ++version_;
    std::fill(changed_.begin(), changed_.end(), version_);
}

quint32 PlaylistTableModel::idAt(int row) const
{
    return row >= 0 && row < ids_.size() ? ids_.at(row) : 0;
}

int PlaylistTableModel::rowOfId(quint32 id) const
{
    // Rebuilt here on demand rather than at every change: several removals in a row cost one
    // rebuild at the next lookup. The map and its flag are mutable because this lookup is const.
    // Code that changes ids_ has to set the flag, or old rows would be returned.
    if (rowOfIdStale_) {
        rowOfId_.clear();
        rowOfId_.reserve(ids_.size());
        for (int i = 0; i < ids_.size(); ++i)
            rowOfId_.insert(ids_.at(i), i);
        rowOfIdStale_ = false;
    }
    return rowOfId_.value(id, -1);
}

quint32 PlaylistTableModel::changedAt(int row) const
{
    return row >= 0 && row < changed_.size() ? changed_.at(row) : 0;
}

void PlaylistTableModel::setLoopRule(int loops, quint32 fadeSamples)
{
    if (loops == loops_ && fadeSamples == fadeSamples_)
        return;
    loops_ = loops;
    fadeSamples_ = fadeSamples;
    // Only the shown lengths differ, not the entries, so the version stays as it is. An empty list
    // has no last row to name, hence the check.
    if (!playlist_.isEmpty())
        emit dataChanged(index(0, LengthColumn), index(rowCount() - 1, LengthColumn));
}

// Works in samples at 44100 a second. When the timing is unknown, or playedLength gives 0, the
// entry's own length in whole seconds is converted instead: 90 s becomes 3,969,000 samples.
quint32 PlaylistTableModel::shownLength(const PlaylistItem& item) const
{
    if (item.timingKnown()) {
        const VGM::TrackTiming timing { item.totalSamples(), item.loopSamples() };
        if (const quint32 played = VGM::playedLength(timing, loops_, fadeSamples_))
            return played;
    }
    return quint32(item.length()) * 44100u;
}

quint32 PlaylistTableModel::shownLength(int row) const
{
    return row >= 0 && row < playlist_.size() ? shownLength(playlist_.at(row)) : 0;
}

void PlaylistTableModel::replaceEntry(int row, const PlaylistItem& item)
{
    if (row < 0 || row >= playlist_.size())
        return;
    playlist_[row] = item;
    // The id and the row stay the same, so the map from ids to rows remains valid.
    changed_[row] = ++version_;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int PlaylistTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(playlist_.size());
}

int PlaylistTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return optionalColumns_ ? FullColumnCount : BaseColumnCount;
}

void PlaylistTableModel::setOptionalColumns(bool on)
{
    if (on == optionalColumns_)
        return;
    if (on) {
        // Announces columns 4 to 5. The flag changes between the begin and end calls because
        // columnCount() reads it, and the count has to be the old one before and the new one
        // after.
        beginInsertColumns(QModelIndex(), BaseColumnCount, FullColumnCount - 1);
        optionalColumns_ = true;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), BaseColumnCount, FullColumnCount - 1);
        optionalColumns_ = false;
        endRemoveColumns();
    }
}

// Seconds are padded to two digits: 65 gives "1:05".
QString PlaylistTableModel::formatLength(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Walks both names together. "Track 2" comes before "Track 10": the texts agree up to the digits,
// then the run "2" is shorter than "10". Gives a strict order, as std::sort and std::stable_sort
// require.
bool PlaylistTableModel::naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Compare the runs by value: without leading zeros, the longer run is the larger number.
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros are passed over, but the last digit of a run stays, so "00" is
            // compared as "0".
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            // Runs of equal length compare digit by digit, which is their order by value. No
            // number is ever built, so a very long run cannot overflow.
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c < 0;
            // The runs are equal by value but may differ in length, as "007" and "7" do, so each
            // position moves to its own run's end.
            i = ei;
            j = ej;
            continue;
        }
        const char32_t ca = a[i].toCaseFolded().unicode();
        const char32_t cb = b[j].toCaseFolded().unicode();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i >= a.size(); // the one that ran out first
    // Equal but for case and leading zeros: any fixed order keeps the sort strict.
    return a < b;
}

QString PlaylistTableModel::text(const PlaylistItem& item, int column) const
{
    switch (column) {
    case TitleColumn:
        return item.title();
    case ArtistColumn:
        return item.artist();
    case AlbumColumn:
        return item.album();
    case LengthColumn:
        return formatLength(int(shownLength(item) / 44100u));
    case SystemColumn:
        return item.system();
    case ChipsColumn:
        return item.chips().join(QStringLiteral(", "));
    default:
        return QString();
    }
}

QVariant PlaylistTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= playlist_.size())
        return QVariant();
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal = index.column() == LengthColumn ? Qt::AlignRight : Qt::AlignLeft;
        // Wrapped with fromValue so that the variant holds a Qt::Alignment. This role is answered
        // before the column check further down.
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    if (role == WarningRole)
        return playlist_.at(index.row()).warning();
    if (role == Qt::ToolTipRole && index.column() == TitleColumn) {
        const QString& warning = playlist_.at(index.row()).warning();
        // An invalid variant tells the view there is no tooltip, which an entry without a warning
        // should not have.
        return warning.isEmpty() ? QVariant() : QVariant(warning);
    }
    if (role == Qt::ToolTipRole && index.column() == LengthColumn) {
        const PlaylistItem& item = playlist_.at(index.row());
        // Compared in whole seconds, as the column shows them, so a difference of less than a
        // second that leaves the shown number alike brings up no tooltip.
        const int shown = int(shownLength(item) / 44100u);
        if (shown == item.length())
            return QVariant();
        return tr("%1 with %n loop(s) and the fade; the track itself is %2", nullptr, loops_)
            .arg(formatLength(shown), formatLength(item.length()));
    }
    if (role != Qt::DisplayRole || index.column() < 0 || index.column() >= columnCount())
        return QVariant();
    return text(playlist_.at(index.row()), index.column());
}

QVariant PlaylistTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    if (section < 0 || section >= columnCount())
        return QString();
    return QString::fromLatin1(HeaderTexts[section]);
}

// The private row type is not listed; canDropMimeData looks for it itself, and a drag from this
// model carries both types.
QStringList PlaylistTableModel::mimeTypes() const { return { UriListType }; }

QMimeData* PlaylistTableModel::mimeData(const QModelIndexList& indexes) const
{
    auto* mime = new QMimeData;
    QByteArrayList lines;
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        // Indexes that are invalid or past the end are passed over, so both formats describe the
        // same entries.
        if (!index.isValid() || index.row() < 0 || index.row() >= playlist_.size())
            continue;
        // Percent-encoded file URIs: a raw path with '#', '%' or a space would be read back
        // differently by every other program that takes text/uri-list.
        lines.append(QUrl::fromLocalFile(playlist_.at(index.row()).path()).toEncoded());
        rows.append(index.row());
    }
    mime->setData(UriListType, lines.join("\r\n"));
    QByteArray own;
    QDataStream out(&own, QIODevice::WriteOnly);
    // The model's address marks whose rows these are, so that another playlist model in the
    // program does not take them for its own. A row selected over four columns arrives four times,
    // and uniqueRows writes it once.
    out << quint64(reinterpret_cast<quintptr>(this)) << uniqueRows(rows, rowCount());
    mime->setData(RowsType, own);
    return mime;
}

Qt::ItemFlags PlaylistTableModel::flags(const QModelIndex& index) const
{
    // Drops go between rows (the root takes them), never onto an entry.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
}

// The rows of a drag that started in this model; empty for anything else.
static QList<int> ownRows(const QMimeData* data, const PlaylistTableModel* model)
{
    if (!data || !data->hasFormat(RowsType))
        return {};
    QDataStream in(data->data(RowsType));
    quint64 source = 0;
    QList<int> rows;
    in >> source >> rows;
    // Data cut short sets the stream's status and counts as no rows.
    if (in.status() != QDataStream::Ok || source != quint64(reinterpret_cast<quintptr>(model)))
        return {};
    // Checked again against the present row count, since the list may have shrunk after the drag
    // began.
    return PlaylistTableModel::uniqueRows(rows, model->rowCount());
}

bool PlaylistTableModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction action, int, int, const QModelIndex&) const
{
    // A copy is accepted as well as a move, but dropMimeData treats both alike and moves the rows;
    // entries are not duplicated.
    return (action == Qt::MoveAction || action == Qt::CopyAction) && !ownRows(data, this).isEmpty();
}

bool PlaylistTableModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // A drop onto an entry (the view offers none, but a caller may) goes before it.
    moveEntries(ownRows(data, this), parent.isValid() ? parent.row() : row);
    // The move is complete at this point. A view that calls removeRows after a move action changes
    // nothing, because this class keeps the base version, which refuses; overriding it would make
    // such a view remove rows after the drop.
    return true;
}

void PlaylistTableModel::insertRow(const PlaylistItem& item)
{
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    playlist_.append(item);
    // ids_ still has its old length here, so the new id goes to row n, beside the entry just
    // appended.
    appendIds(1);
    endInsertRows();
}

void PlaylistTableModel::appendRows(const QList<PlaylistItem>& items)
{
    if (items.isEmpty())
        return;
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n + static_cast<int>(items.size()) - 1);
    playlist_.append(items);
    appendIds(static_cast<int>(items.size()));
    endInsertRows();
}

void PlaylistTableModel::insertEntries(int row, const QList<PlaylistItem>& items)
{
    if (items.isEmpty())
        return;
    // In a list of 5 entries, row 9 becomes 5 (append) and row -1 becomes 0.
    row = std::clamp(row, 0, rowCount());
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(items.size()) - 1);
    // Opens the gap in one step with empty entries, then overwrites them, so the tail is shifted
    // once and not for each item.
    playlist_.insert(row, items.size(), PlaylistItem());
    std::copy(items.begin(), items.end(), playlist_.begin() + row);
    insertIds(row, static_cast<int>(items.size()));
    endInsertRows();
}

// With ids 1, 2, 3, 4 in rows 0 to 3, asking for {3, 9, 1} gives the order {2, 0, 1, 3}: 9 is
// unknown and skipped, and the rows not named follow. A remembered order thus still works after
// entries were added or removed.
void PlaylistTableModel::restoreOrder(const QList<quint32>& ids)
{
    QList<int> order;
    order.reserve(rowCount());
    QList<bool> placed(rowCount(), false);
    for (quint32 id : ids) {
        const int row = rowOfId(id);
        // The `placed` check passes over an id given twice; reorder needs each row exactly once.
        if (row >= 0 && !placed[row]) {
            placed[row] = true;
            order.append(row);
        }
    }
    for (int row = 0; row < rowCount(); ++row)
        if (!placed[row])
            order.append(row);
    reorder(order);
}

void PlaylistTableModel::clear()
{
    const int n = rowCount();
    if (n == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, n - 1);
    playlist_.clear();
    ids_.clear();
    changed_.clear();
    // The version goes up and nextId_ is not reset, so entries added later do not take over the
    // ids of those removed.
    ++version_;
    rowOfIdStale_ = true;
    endRemoveRows();
}

// Rows {1, 2, 5} go in two steps, first 5, then 1 to 2. Working upwards keeps the row numbers
// still to be removed valid, and each run raises the version by one.
void PlaylistTableModel::removeEntries(const QList<int>& rows)
{
    const QList<int> sorted = uniqueRows(rows, rowCount());
    // From the bottom up, one announcement per run of adjacent rows.
    for (qsizetype end = sorted.size(); end > 0;) {
        qsizetype begin = end - 1;
        while (begin > 0 && sorted[begin - 1] == sorted[begin] - 1)
            --begin;
        const int first = sorted[begin], last = sorted[end - 1];
        beginRemoveRows(QModelIndex(), first, last);
        playlist_.erase(playlist_.begin() + first, playlist_.begin() + last + 1);
        ids_.erase(ids_.begin() + first, ids_.begin() + last + 1);
        changed_.erase(changed_.begin() + first, changed_.begin() + last + 1);
        // The entries after them moved up.
        ++version_;
        std::fill(changed_.begin() + first, changed_.end(), version_);
        rowOfIdStale_ = true;
        endRemoveRows();
        end = begin;
    }
}

// Of 6 rows, moving {1, 4} before 3 leaves {0, 2, 3, 5}. Two of these stand above row 3, so
// insertAt is 2 and the order becomes {0, 2, 1, 4, 3, 5}.
void PlaylistTableModel::moveEntries(const QList<int>& rows, int before)
{
    const QList<int> moving = uniqueRows(rows, rowCount());
    if (moving.isEmpty())
        return;
    if (before < 0 || before > rowCount())
        before = rowCount();
    QList<int> order;
    order.reserve(rowCount());
    QList<int> rest;
    int insertAt = 0;
    for (int r = 0, m = 0; r < rowCount(); ++r) {
        // One pass is enough because `moving` is sorted: m advances only when r reaches the next
        // moving row.
        if (m < moving.size() && moving[m] == r) {
            ++m;
            continue;
        }
        if (r < before)
            ++insertAt;
        rest.append(r);
    }
    order = rest.mid(0, insertAt) + moving + rest.mid(insertAt);
    reorder(order);
    // Also emitted when the rows land where they already were and reorder has announced nothing.
    emit entriesMoved();
}

void PlaylistTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return;
    QList<int> rows(rowCount());
    std::iota(rows.begin(), rows.end(), 0);
    auto less = [this, column](int a, int b) {
        const PlaylistItem& x = playlist_.at(a);
        const PlaylistItem& y = playlist_.at(b);
        // Compares samples, not the shown text, so two entries that both show 1:05 are still
        // ordered by their exact lengths.
        if (column == LengthColumn)
            return shownLength(x) < shownLength(y);
        return naturalLess(text(x, column), text(y, column));
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), less);
    else
        std::stable_sort(rows.begin(), rows.end(), [&less](int a, int b) { return less(b, a); });
    reorder(rows);
}

void PlaylistTableModel::permuteRows(const QList<int>& order)
{
    if (order.size() != rowCount())
        return;
    // The right size, all rows in range and none repeated together mean that every row occurs
    // once. reorder indexes with these numbers unchecked.
    QList<bool> seen(order.size(), false);
    for (int row : order) {
        if (row < 0 || row >= order.size() || seen[row])
            return;
        seen[row] = true;
    }
    reorder(order);
}

// Requires a full permutation of the rows. An order that changes nothing returns early, without
// signals or a new version; an empty list counts as such.
void PlaylistTableModel::reorder(const QList<int>& order)
{
    bool identity = true;
    for (int i = 0; i < order.size() && identity; ++i)
        identity = order[i] == i;
    if (identity)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse of `order`, needed to move indexes: {2, 0, 1} gives {1, 2, 0}, so an index on
    // old row 2 goes to row 0.
    QList<int> newRowOf(order.size());
    for (int i = 0; i < order.size(); ++i)
        newRowOf[order[i]] = i;
    // Fetched only after layoutAboutToBeChanged, because views and proxies may create persistent
    // indexes in answer to that signal, and these have to be moved too.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to.append(index.isValid() && index.row() < newRowOf.size()
                ? createIndex(newRowOf[index.row()], index.column())
                : QModelIndex());
    changePersistentIndexList(from, to);
    QList<PlaylistItem> reordered;
    reordered.reserve(order.size());
    QList<quint32> ids, changed;
    ids.reserve(order.size());
    changed.reserve(order.size());
    ++version_;
    for (int i = 0; i < order.size(); ++i) {
        const int old = order[i];
        reordered.append(playlist_.at(old));
        ids.append(ids_.at(old));
        // An entry that keeps its row keeps its version: with {1, 0, 2} only the first two count
        // as changed.
        changed.append(old == i ? changed_.at(old) : version_);
    }
    playlist_.swap(reordered);
    ids_.swap(ids);
    changed_.swap(changed);
    rowOfIdStale_ = true;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
