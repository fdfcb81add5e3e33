/*
 * Undo commands that change the playlist only through the core they are given, which they do not
 * own and which must outlive them. Remove and Clear copy the entries in redo() just before taking
 * them out, and undo() inserts those copies, so it needs a redo() before it. Reorder keeps no
 * entries, just the ids in both orders.
 */
#include "PlaylistUndo.h"

#include "PlaybackCore.h"
#include "PlaylistTableModel.h"

#include <QCoreApplication>

#include <algorithm>

namespace PlaylistUndo {

namespace {

    QList<quint32> idsInOrder(const PlaybackCore* core)
    {
        QList<quint32> ids;
        ids.reserve(core->count());
        for (int row = 0; row < core->count(); ++row)
            ids.append(core->model()->idAt(row));
        return ids;
    }

    // QUndoCommand is no QObject and brings no tr() of its own.
    QString tr(const char* text)
    {
        return QCoreApplication::translate("PlaylistUndo", text);
    }

} // namespace

Remove::Remove(PlaybackCore* core, const QList<int>& rows)
    : QUndoCommand(tr("Delete"))
    , core_(core)
{
    for (int row : rows)
        if (row >= 0 && row < core->count())
            rows_.append(row);
    // unique() drops only neighbouring duplicates, so the sort has to come first; undo() relies on
    // the ascending order too.
    std::sort(rows_.begin(), rows_.end());
    rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
}

void Remove::redo()
{
    items_.clear();
    QList<int> present;
    for (int row : rows_) {
        // The list may be shorter on a later redo. Rows past its end are dropped, which keeps
        // rows_ and items_ the same length, index for index, as undo() needs.
        if (row < core_->count()) {
            present.append(row);
            items_.append(core_->entries().at(row));
        }
    }
    rows_ = present;
    core_->removeEntries(rows_);
}

void Remove::undo()
{
    // Run by run from the top, each at the row it had: the rows above it are back by then.
    for (qsizetype begin = 0; begin < rows_.size();) {
        // Rows 2, 3 and 7 make two runs: two entries inserted at 2, then one at 7.
        qsizetype end = begin + 1;
        while (end < rows_.size() && rows_[end] == rows_[end - 1] + 1)
            ++end;
        core_->insertEntries(rows_[begin], items_.mid(begin, end - begin));
        begin = end;
    }
}

Clear::Clear(PlaybackCore* core)
    : QUndoCommand(tr("Clear Playlist"))
    , core_(core)
{
}

void Clear::redo()
{
    items_ = core_->entries();
    current_ = core_->startedEntry();
    core_->clear();
}

void Clear::undo()
{
    // Read before the insert, which would make the answer false whenever there are entries to
    // bring back.
    const bool wasEmpty = core_->count() == 0;
    core_->insertEntries(0, items_);
    if (wasEmpty && core_->state() == PlaybackCore::State::Stopped && current_ >= 0)
        core_->setCurrentEntry(current_);
}

// Must be constructed after the change, since the order found now is taken as the one to redo.
Reorder::Reorder(PlaybackCore* core, QList<quint32> before, const QString& text)
    : QUndoCommand(text)
    , core_(core)
    , before_(std::move(before))
    , after_(idsInOrder(core))
{
}

void Reorder::redo()
{
    // QUndoStack::push() calls redo() at once. That first call only clears the flag; later ones
    // restore the order.
    if (done_) {
        done_ = false;
        return;
    }
    core_->restoreOrder(after_);
}

void Reorder::undo()
{
    core_->restoreOrder(before_);
}

} // namespace PlaylistUndo
