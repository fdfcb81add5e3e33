// The main window's editing of the playlist, its menus, shortcuts and tooltips, and the layout it
// keeps between starts.
#include "Player.h"

#include "Marlinet.h"
#include "PlaylistTableModel.h"
#include "PlaylistView.h"
#include "VoicesPanel.h"
#include "ui_Player.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>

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
    QAction* remove = menuAction(edit, "actionDelete", tr("&Delete"), { QKeySequence::Delete });
    QAction* clear = menuAction(edit, "actionClearPlaylist", tr("&Clear Playlist"), {});
    edit->addSeparator();
    QAction* all = menuAction(edit, "actionSelectAll", tr("Select &All"), { QKeySequence::SelectAll });
    connect(remove, &QAction::triggered, this, &Player::removeSelected);
    connect(clear, &QAction::triggered, this, &Player::clearPlaylist);
    connect(all, &QAction::triggered, this, &Player::selectAll);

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

    voicesPanel = new VoicesPanel(this, [this] { return device(); });
    addDockWidget(Qt::RightDockWidgetArea, voicesPanel);
    voicesPanel->hide();
    QMenu* viewMenu = form->menubar->addMenu(tr("&View"));
    viewMenu->setObjectName(QStringLiteral("menu_View"));
    QAction* voices = voicesPanel->toggleViewAction();
    voices->setObjectName(QStringLiteral("actionVoices"));
    voices->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    viewMenu->addAction(voices);

    QTableView* view = form->playlistTableView;
    playlistView = new PlaylistView(
        view, [this](QDragEnterEvent* event) { dragEnterEvent(event); },
        [this](QDropEvent* event) { dropEvent(event); });
    // Sorting and moving rows keep the current entry the current one.
    // The loaded track (which seeks restart) follows its row too.
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        currentAnchor = currentIndex >= 0 ? QPersistentModelIndex(model->index(currentIndex, 0))
                                          : QPersistentModelIndex();
        loadedAnchor = loadedIndex >= 0 ? QPersistentModelIndex(model->index(loadedIndex, 0))
                                        : QPersistentModelIndex();
    });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (currentAnchor.isValid())
            currentIndex = currentAnchor.row();
        loadedIndex = loadedAnchor.isValid() ? loadedAnchor.row() : -1;
        currentAnchor = QPersistentModelIndex();
        loadedAnchor = QPersistentModelIndex();
        showPlaying(playing || paused);
    });
    // A manual move leaves the order no column gives.
    connect(model, &PlaylistTableModel::entriesMoved, this,
        [view] { view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); });

    shownOriginalTitles = originalTitles();
    restoreLayout();
}

void Player::restoreLayout()
{
    QSettings settings(Marlinet::Organization, Marlinet::Application);
    const QByteArray geometry = settings.value(Marlinet::WindowGeometryKey).toByteArray();
    // The first start keeps the form's size.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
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
        rows << index.row();
    if (rows.isEmpty())
        return;
    if ((playing || paused) && rows.contains(currentIndex))
        stop();
    else if (currentIndex > 0)
        currentIndex -= static_cast<int>(
            std::count_if(rows.begin(), rows.end(), [this](int r) { return r < currentIndex; }));
    if (rows.contains(loadedIndex))
        loadedIndex = -1;
    else if (loadedIndex > 0)
        loadedIndex -= static_cast<int>(
            std::count_if(rows.begin(), rows.end(), [this](int r) { return r < loadedIndex; }));
    model->removeEntries(rows);
    showPlaying(playing || paused);
}

void Player::clearPlaylist()
{
    if (playing || paused)
        stop();
    model->clear();
    // As at start-up: Next and Play begin with the first entry added.
    currentIndex = -1;
    loadedIndex = -1;
}

void Player::selectAll()
{
    form->playlistTableView->selectAll();
}

void Player::reportLeftOut(int notVgm)
{
    // Nothing left out: whatever else this addition said (missing files of a playlist) stays shown.
    if (notVgm == 0)
        return;
    const QString said = notVgm == 1 ? tr("1 file left out: it is not a VGM file.")
                                     : tr("%1 files left out: they are not VGM files.").arg(notVgm);
    addToMessage(said);
}

bool Player::originalTitles()
{
    return QSettings(Marlinet::Organization, Marlinet::Application)
               .value(Marlinet::TitleLanguageKey, QString::fromLatin1(Marlinet::DefaultTitleLanguage))
               .toString()
        == Marlinet::TitlesOriginal;
}

void Player::trackStarted()
{
    voicesPanel->trackStarted();
}

void Player::settingsSaved()
{
    const bool original = originalTitles();
    if (original != shownOriginalTitles) {
        shownOriginalTitles = original;
        model->rebuildEntries([original](const PlaylistItem& item) {
            // Entries that carry both languages switch without reading their files.
            if (item.language() != PlaylistItem::Language::Unknown)
                return item.inLanguage(original);
            // The others are read again; one whose file is out of reach (a drive not mounted)
            // keeps the texts it has rather than losing them.
            const QFileInfo file(item.path());
            const QString extension = file.suffix().toLower();
            const bool vgm = extension == QLatin1String("vgm") || extension == QLatin1String("vgz");
            return vgm && file.isFile() ? PlaylistItem::fromVgmFile(item.path(), original) : item;
        });
    }
}
