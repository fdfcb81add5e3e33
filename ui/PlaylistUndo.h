// What the window's Undo (Ctrl+Z) and Redo put back: removed entries, a cleared playlist, a move or
// a sort of the entries. Each works through the playback core on the playlist as it is then, so
// changes made meanwhile (entries added, other removals) stay: removed entries come back at the
// rows they had (or the end), moved ones in the order they had (ids, not rows, name them).
#ifndef PLAYLISTUNDO_H
#define PLAYLISTUNDO_H

#include "PlaylistItem.h"

#include <QList>
#include <QUndoCommand>

class PlaybackCore;

namespace PlaylistUndo {

// Removes the rows (any order; duplicates and rows outside the list ignored) when done.
class Remove : public QUndoCommand {
public:
    Remove(PlaybackCore* core, const QList<int>& rows);
    void redo() override;
    void undo() override;

private:
    PlaybackCore* core_;
    QList<int> rows_; // ascending
    QList<PlaylistItem> items_; // the entries of rows_, kept when removed
};

// Empties the playlist when done; undone, the entries come back above any added since, and the
// entry that was current becomes it again when nothing plays.
class Clear : public QUndoCommand {
public:
    explicit Clear(PlaybackCore* core);
    void redo() override;
    void undo() override;

private:
    PlaybackCore* core_;
    QList<PlaylistItem> items_;
    int current_ = -1;
};

// A change of order already made (a drag, a sort): `before` and the order after, by id.
class Reorder : public QUndoCommand {
public:
    Reorder(PlaybackCore* core, QList<quint32> before, const QString& text);
    void redo() override;
    void undo() override;

private:
    PlaybackCore* core_;
    QList<quint32> before_;
    QList<quint32> after_;
    bool done_ = true; // the first redo (on push) finds it done
};

} // namespace PlaylistUndo

#endif
