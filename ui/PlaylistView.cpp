#include "PlaylistView.h"

#include "Marlinet.h"
#include "PlaylistTableModel.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTableView>

#include <utility>

namespace {
// The playlist's own model, behind the filter the view may show it through.
PlaylistTableModel* playlistModel(QTableView* view)
{
    QAbstractItemModel* model = view->model();
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(model))
        model = proxy->sourceModel();
    return qobject_cast<PlaylistTableModel*>(model);
}
bool isOptional(int section)
{
    return section == PlaylistTableModel::SystemColumn || section == PlaylistTableModel::ChipsColumn;
}
const int ColumnCount = PlaylistTableModel::ChipsColumn + 1;
const char* const ColumnNames[ColumnCount] = { "Title", "Artist", "Album", "Length", "System", "Chips" };
} // namespace

PlaylistView::PlaylistView(QTableView* view, OuterDragEnter enter, OuterDrop drop)
    : QObject(view)
    , view_(view)
    , outerEnter_(std::move(enter))
    , outerDrop_(std::move(drop))
{
    // The view itself keeps refusing drops (they fall through to the window); its viewport takes
    // them, so the table's own rows can be moved and other drags handed on.
    view->viewport()->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    view->setDragDropOverwriteMode(false);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);

    QHeaderView* header = view->horizontalHeader();
    // No sort at start: the entries keep the order they were added in until a header is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    header->setSectionsMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this,
        [this, header](const QPoint& at) { columnsMenu()->popup(header->mapToGlobal(at)); });
}

bool PlaylistView::isColumnShown(int column) const
{
    QHeaderView* header = view_->horizontalHeader();
    return column < header->count() && !header->isSectionHidden(column);
}

void PlaylistView::showColumn(int column, bool on)
{
    if (column < 0 || column >= ColumnCount || isColumnShown(column) == on)
        return;
    QHeaderView* header = view_->horizontalHeader();
    PlaylistTableModel* model = playlistModel(view_);
    // The model has the optional columns only while one of them is shown, so a table without them
    // has exactly the four base columns.
    if (on && isOptional(column) && header->count() <= column) {
        model->setOptionalColumns(true);
        for (int other : { int(PlaylistTableModel::SystemColumn), int(PlaylistTableModel::ChipsColumn) })
            header->setSectionHidden(other, other != column);
    } else {
        header->setSectionHidden(column, !on);
    }
    if (on && header->sectionSize(column) < header->minimumSectionSize() * 2)
        header->resizeSection(column, header->defaultSectionSize());
    if (!on && isOptional(column) && !isColumnShown(PlaylistTableModel::SystemColumn)
        && !isColumnShown(PlaylistTableModel::ChipsColumn))
        model->setOptionalColumns(false);
}

QMenu* PlaylistView::columnsMenu()
{
    if (!columnsMenu_)
        columnsMenu_ = new QMenu(view_);
    columnsMenu_->clear();
    int visible = 0;
    for (int column = 0; column < ColumnCount; ++column)
        visible += isColumnShown(column) ? 1 : 0;
    for (int column = 0; column < ColumnCount; ++column) {
        QAction* action = columnsMenu_->addAction(QString::fromLatin1(ColumnNames[column]));
        action->setCheckable(true);
        action->setChecked(isColumnShown(column));
        // The last visible column stays: a table without columns could not be got back.
        action->setEnabled(!isColumnShown(column) || visible > 1);
        connect(action, &QAction::toggled, this, [this, column](bool on) { showColumn(column, on); });
    }
    return columnsMenu_;
}

void PlaylistView::makeResizable()
{
    if (resizable_)
        return;
    resizable_ = true;
    setResizeModes();
}

void PlaylistView::setResizeModes()
{
    // The title takes what the other columns leave, so the table always fills the window; those
    // keep the widths the user gives them (setting a mode may change a width: they are put back).
    // Columns turned on later are resizable too.
    QHeaderView* header = view_->horizontalHeader();
    QList<int> widths;
    for (int section = 0; section < header->count(); ++section)
        widths << header->sectionSize(section);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(PlaylistTableModel::TitleColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(PlaylistTableModel::LengthColumn, QHeaderView::Fixed);
    for (int section = 0; section < header->count(); ++section)
        if (header->sectionResizeMode(section) == QHeaderView::Interactive)
            header->resizeSection(section, widths[section]);
}

bool PlaylistView::restoreColumns()
{
    QSettings settings(Marlinet::Organization, Marlinet::Application);
    const QByteArray state = settings.value(Marlinet::PlaylistColumnsKey).toByteArray();
    if (state.isEmpty())
        return false;
    // The state was saved with as many columns as the model had then.
    PlaylistTableModel* model = playlistModel(view_);
    model->setOptionalColumns(settings.value(Marlinet::PlaylistOptionalColumnsKey, false).toBool());
    QHeaderView* header = view_->horizontalHeader();
    if (!header->restoreState(state)) {
        model->setOptionalColumns(false);
        return false;
    }
    resizable_ = true;
    // Whatever the store says: the widths are taken, the modes are ours.
    setResizeModes();
    int visible = 0;
    for (int section = 0; section < header->count(); ++section)
        visible += header->isSectionHidden(section) ? 0 : 1;
    if (visible == 0)
        header->setSectionHidden(PlaylistTableModel::TitleColumn, false);
    // The restored order is not re-applied: the rows stand as they were added.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    return true;
}

void PlaylistView::saveColumns() const
{
    QSettings settings(Marlinet::Organization, Marlinet::Application);
    settings.setValue(Marlinet::PlaylistColumnsKey, view_->horizontalHeader()->saveState());
    settings.setValue(Marlinet::PlaylistOptionalColumnsKey, view_->model()->columnCount() > ColumnCount - 2);
}

bool PlaylistView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        if (event->type() == QEvent::Show)
            makeResizable();
        return false;
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // The table's own rows are the view's business; everything else is the window's.
        auto* drop = static_cast<QDropEvent*>(event);
        if (view_->model()->canDropMimeData(drop->mimeData(), Qt::CopyAction, -1, -1, QModelIndex()))
            return false;
        if (event->type() == QEvent::DragEnter && outerEnter_)
            outerEnter_(static_cast<QDragEnterEvent*>(drop));
        else if (event->type() == QEvent::Drop && outerDrop_)
            outerDrop_(drop);
        return true;
    }
    default:
        return false;
    }
}
