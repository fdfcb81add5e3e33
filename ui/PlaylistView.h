// What the playlist table does beyond showing rows: entries move by dragging them inside the table,
// a click on a column header sorts by it, a right click on the header shows or hides columns, and
// the column layout (widths, order, hidden columns) is kept in the settings store.
//
// File drags from elsewhere that land on the table are handed to the window's handlers, which add
// the files; only the table's own rows are taken by the table.
#ifndef PLAYLISTVIEW_H
#define PLAYLISTVIEW_H

#include <QObject>

#include <functional>

class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QTableView;

class PlaylistView : public QObject {
    Q_OBJECT

public:
    // Sets up view (whose model is a PlaylistTableModel). The optional columns start hidden; the
    // columns share the window's width until it is first shown; from then on the title takes what
    // the others, whose widths the user sets, leave.
    using OuterDragEnter = std::function<void(QDragEnterEvent*)>;
    using OuterDrop = std::function<void(QDropEvent*)>;
    PlaylistView(QTableView* view, OuterDragEnter enter, OuterDrop drop);

    bool isColumnShown(int column) const;
    void showColumn(int column, bool on);

    // The menu the header's right click opens: one checkable entry per column.
    QMenu* columnsMenu();

    // The column layout from the store, when one was saved; false when none was or it is damaged.
    bool restoreColumns();
    void saveColumns() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeResizable();
    void setResizeModes();

    QTableView* view_;
    OuterDragEnter outerEnter_;
    OuterDrop outerDrop_;
    QMenu* columnsMenu_ = nullptr;
    bool resizable_ = false;
};

#endif
