// The main window's editing of the playlist, its menus, shortcuts and tooltips, and the layout it
// keeps between starts.
#include "Player.h"

#include "Marlinet.h"
#include "MessageLog.h"
#include "PlaylistFilterModel.h"
#include "PlaylistTableModel.h"
#include "PlaylistUndo.h"
#include "PlaylistView.h"
#include "VoicesPanel.h"
#include "ui_Player.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>

namespace {

QAction* menuAction(QMenu* menu, const char* name, const QString& text, const QList<QKeySequence>& keys)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    return action;
}

// "Play/Pause (Space)": the action's text without its mnemonic, and its first shortcut.
QString toolTipOf(const QAction* action)
{
    QString text = action->text();
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text.remove(QStringLiteral("..."));
    const QKeySequence key = action->shortcut();
    if (key.isEmpty())
        return text;
    return QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText));
}

// The first start: the title, artist and album columns share the width until the user sets them,
// and each gets room for a title of about 30 characters; as far as the screen allows.
QSize firstStartSize(const QWidget* window)
{
    const QFontMetrics fm = window->fontMetrics();
    const int column = 30 * fm.averageCharWidth() + fm.height();
    // The length column, the row numbers, a scroll bar, frames and margins.
    const int rest = 64 + 6 * fm.height();
    QSize size(3 * column + rest, 30 * fm.height());
    if (const QScreen* screen = window->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    return size.expandedTo(window->minimumSize());
}

} // namespace

void Player::setUpEditing()
{
    form->actionOpenFiles->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    form->actionOpenFolder->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    form->actionAddFiles->setShortcut(QKeySequence(Qt::Key_Insert));
    form->actionAddFolder->setShortcut(QKeySequence(QStringLiteral("Shift+Ins")));
    form->actionSettings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    form->actionClose->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* edit = form->menubar->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("menu_Edit"));
    // Removals, clearing, moves and sorts made here can be undone; other changes (additions, what
    // remote clients do) are not steps of their own.
    QAction* undo = undoStack->createUndoAction(this, tr("&Undo"));
    undo->setObjectName(QStringLiteral("actionUndo"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction* redo = undoStack->createRedoAction(this, tr("&Redo"));
    redo->setObjectName(QStringLiteral("actionRedo"));
    redo->setShortcuts(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    QAction* remove = menuAction(edit, "actionDelete", tr("&Delete"), { QKeySequence::Delete });
    // Emptying the playlist can be undone, so it may be a key away; two modifiers keep it from a slip.
    QAction* clear = menuAction(edit, "actionClearPlaylist", tr("&Clear Playlist"),
        { QKeySequence(QStringLiteral("Ctrl+Shift+Del")) });
    edit->addSeparator();
    QAction* all = menuAction(edit, "actionSelectAll", tr("Select &All"), { QKeySequence::SelectAll });
    QAction* find = menuAction(edit, "actionFilter", tr("&Filter"), { QKeySequence::Find });
    connect(remove, &QAction::triggered, this, &Player::removeSelected);
    connect(clear, &QAction::triggered, this, &Player::clearPlaylist);
    connect(all, &QAction::triggered, this, &Player::selectAll);
    connect(find, &QAction::triggered, this, [this] {
        filterEdit->setFocus(Qt::ShortcutFocusReason);
        filterEdit->selectAll();
    });
    connect(filterModel, &PlaylistFilterModel::reordered, this,
        [this](const QList<quint32>& before, const QString& what) {
            undoStack->push(new PlaylistUndo::Reorder(core_, before, what));
        });
    setUpFilter();

    QMenu* playback = form->menubar->addMenu(tr("&Playback"));
    playback->setObjectName(QStringLiteral("menu_Playback"));
    QAction* playPause = menuAction(playback, "actionPlayPause", tr("&Play/Pause"),
        { QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_MediaTogglePlayPause) });
    QAction* stopAction = menuAction(playback, "actionStop", tr("&Stop"),
        { QKeySequence(QStringLiteral("Ctrl+.")), QKeySequence(Qt::Key_MediaStop) });
    QAction* previous = menuAction(playback, "actionPrevious", tr("P&revious"),
        { QKeySequence(QStringLiteral("Ctrl+Left")), QKeySequence(Qt::Key_MediaPrevious) });
    QAction* nextAction = menuAction(playback, "actionNext", tr("&Next"),
        { QKeySequence(QStringLiteral("Ctrl+Right")), QKeySequence(Qt::Key_MediaNext) });
    connect(playPause, &QAction::triggered, this, &Player::playPause);
    connect(stopAction, &QAction::triggered, this, &Player::stop);
    connect(previous, &QAction::triggered, this, &Player::prev);
    connect(nextAction, &QAction::triggered, this, &Player::next);

    form->openButton->setToolTip(toolTipOf(form->actionOpenFiles));
    form->addButton->setToolTip(toolTipOf(form->actionAddFiles));
    form->prevButton->setToolTip(toolTipOf(previous));
    form->playButton->setToolTip(toolTipOf(playPause));
    form->stopButton->setToolTip(toolTipOf(stopAction));
    form->nextButton->setToolTip(toolTipOf(nextAction));

    setUpPlayModes(playback);

    voicesPanel = new VoicesPanel(this, core_);
    // Under the playlist, across the whole window: it takes none of the transport's width, and
    // opening it grows the window downwards.
    addDockWidget(Qt::BottomDockWidgetArea, voicesPanel);
    voicesPanel->hide();
    QMenu* viewMenu = form->menubar->addMenu(tr("&View"));
    viewMenu->setObjectName(QStringLiteral("menu_View"));
    QAction* voices = voicesPanel->toggleViewAction();
    voices->setObjectName(QStringLiteral("actionVoices"));
    voices->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    viewMenu->addAction(voices);
    QAction* messages = menuAction(
        viewMenu, "actionMessages", tr("&Messages..."), { QKeySequence(QStringLiteral("Ctrl+M")) });
    connect(messages, &QAction::triggered, this, [this] {
        messageLog_->show();
        messageLog_->raise();
        messageLog_->activateWindow();
    });

    QTableView* view = form->playlistTableView;
    playlistView = new PlaylistView(
        view, [this](QDragEnterEvent* event) { dragEnterEvent(event); },
        [this](QDropEvent* event) { dropEvent(event); });
    // A manual move leaves the order no column gives.
    connect(model, &PlaylistTableModel::entriesMoved, this,
        [view] { view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); });

    restoreLayout();
}

void Player::restoreLayout()
{
    QSettings settings(Marlinet::Organization, Marlinet::Application);
    const QByteArray geometry = settings.value(Marlinet::WindowGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(firstStartSize(this));
    const QByteArray state = settings.value(Marlinet::WindowStateKey).toByteArray();
    if (!state.isEmpty())
        restoreState(state);
    playlistView->restoreColumns();
}

void Player::closeEvent(QCloseEvent* event)
{
    {
        QSettings settings(Marlinet::Organization, Marlinet::Application);
        settings.setValue(Marlinet::WindowGeometryKey, saveGeometry());
        settings.setValue(Marlinet::WindowStateKey, saveState());
    }
    playlistView->saveColumns();
    QMainWindow::closeEvent(event);
}

void Player::removeSelected()
{
    QList<int> rows;
    for (const QModelIndex& index : form->playlistTableView->selectionModel()->selectedRows())
        rows << filterModel->entryRow(index.row());
    if (!rows.isEmpty())
        undoStack->push(new PlaylistUndo::Remove(core_, rows));
}

void Player::clearPlaylist()
{
    if (core_->count() > 0)
        undoStack->push(new PlaylistUndo::Clear(core_));
}

// The filter box above the table: what it holds narrows what the table shows at each key.
// Escape empties it and goes back to the table, Down goes on into the table; Return plays the first
// entry shown.
void Player::setUpFilter()
{
    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("filterLineEdit"));
    filterEdit->setPlaceholderText(tr("Filter: title, game, artist, system or file name (Ctrl+F)"));
    filterEdit->setClearButtonEnabled(true);
    filterEdit->installEventFilter(this);
    // Between the transport and the table: the table moves down a row.
    QGridLayout* grid = form->gridLayout;
    grid->removeWidget(form->playlistTableView);
    grid->addWidget(filterEdit, 1, 0);
    grid->addWidget(form->playlistTableView, 2, 0);
    QWidget::setTabOrder(filterEdit, form->playlistTableView);
    connect(filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        filterModel->setFilterText(text);
        // The current entry shows as such again once the filter lets it through.
        selectEntry(core_->currentEntry());
    });
    connect(filterEdit, &QLineEdit::returnPressed, this, [this] {
        if (filterModel->rowCount() > 0)
            play(filterModel->entryRow(0));
    });
}

bool Player::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != filterEdit || event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    QTableView* view = form->playlistTableView;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Escape:
        filterEdit->clear();
        view->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_Down:
        // On into the entries shown, the first of them chosen.
        if (filterModel->rowCount() > 0 && !view->selectionModel()->hasSelection())
            view->selectRow(0);
        view->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        return false;
    }
}

void Player::selectAll()
{
    form->playlistTableView->selectAll();
}

// Shuffle and the end-of-track choice, in the Playback menu and on the tool bar. Both are the
// core's stored settings; the controls follow it whoever changes them (the settings dialog offers
// the same choices).
void Player::setUpPlayModes(QMenu* playback)
{
    playback->addSeparator();
    QAction* shuffle
        = menuAction(playback, "actionShuffle", tr("S&huffle"), { QKeySequence(QStringLiteral("Ctrl+H")) });
    shuffle->setCheckable(true);
    connect(shuffle, &QAction::triggered, core_, &PlaybackCore::setShuffle);
    // One entry steps through the four choices: stop, next entry, repeat the playlist, the track.
    QAction* repeat
        = menuAction(playback, "actionRepeat", tr("&Repeat"), { QKeySequence(QStringLiteral("Ctrl+R")) });
    repeat->setCheckable(true);
    connect(repeat, &QAction::triggered, this, [this] {
        const int next = (int(core_->endOfTrack()) + 1) % 4;
        core_->setEndOfTrack(PlaybackCore::EndOfTrack(next));
    });

    // On the tool bar, after the transport.
    auto* shuffleButton = new QToolButton(this);
    shuffleButton->setObjectName(QStringLiteral("shuffleButton"));
    shuffleButton->setDefaultAction(shuffle);
    shuffleButton->setAutoRaise(true);
    auto* repeatButton = new QToolButton(this);
    repeatButton->setObjectName(QStringLiteral("repeatButton"));
    repeatButton->setDefaultAction(repeat);
    repeatButton->setAutoRaise(true);
    const int after = form->horizontalLayout->indexOf(form->nextButton) + 1;
    form->horizontalLayout->insertWidget(after, repeatButton);
    form->horizontalLayout->insertWidget(after, shuffleButton);

    const auto show = [this, shuffle, shuffleButton, repeat, repeatButton] {
        const bool on = core_->shuffle();
        shuffle->setChecked(on);
        shuffleButton->setText(QStringLiteral("\u21C4"));
        shuffleButton->setToolTip(on ? tr("Shuffle: on (Ctrl+H)") : tr("Shuffle: off (Ctrl+H)"));
        static const char* const menuTexts[] = { QT_TR_NOOP("&Repeat: Off, Stop After Each Track"),
            QT_TR_NOOP("&Repeat: Off, Play the Playlist Through"), QT_TR_NOOP("&Repeat: the Playlist"),
            QT_TR_NOOP("&Repeat: the Track") };
        static const char* const tips[] = { QT_TR_NOOP("Repeat: off, stop after each track"),
            QT_TR_NOOP("Repeat: off, play the playlist through"), QT_TR_NOOP("Repeat: the playlist"),
            QT_TR_NOOP("Repeat: the track") };
        const PlaybackCore::EndOfTrack end = core_->endOfTrack();
        repeat->setText(tr(menuTexts[int(end)]));
        repeat->setChecked(end == PlaybackCore::EndOfTrack::Repeat || end == PlaybackCore::EndOfTrack::RepeatTrack);
        repeatButton->setText(end == PlaybackCore::EndOfTrack::RepeatTrack ? QStringLiteral("\u21BB1")
                                                                            : QStringLiteral("\u21BB"));
        repeatButton->setToolTip(tr("%1 (Ctrl+R: the next choice)").arg(tr(tips[int(end)])));
    };
    connect(core_, &PlaybackCore::modesChanged, this, show);
    show();
}
