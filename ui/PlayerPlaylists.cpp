// The window's side of playlists: the File menu's Open Playlist and Save Playlist As.
#include "M3u.h"
#include "Marlinet.h"
#include "Player.h"
#include "PlaylistTableModel.h"
#include "ui_Player.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QTextStream>

namespace {

const QString PlaylistFilter = QStringLiteral("Playlists (*.m3u8 *.m3u)");

// Gives "Artist - Title" only when both tags are filled, so no separator is left dangling. With
// one tag empty the other stands alone, and with both empty the result is an empty string.
QString displayTitle(const PlaylistItem& item)
{
    if (item.artist().isEmpty())
        return item.title();
    if (item.title().isEmpty())
        return item.artist();
    return item.artist() + QStringLiteral(" - ") + item.title();
}

} // namespace

// Adds both playlist actions to the File menu. The menu of the form has to exist already, because
// the place is found by looking for actionAddFolder in it.
void Player::setUpPlaylistFiles()
{
    auto* openPlaylistAction = new QAction(tr("Open P&laylist..."), this);
    openPlaylistAction->setObjectName(QStringLiteral("actionOpenPlaylist"));
    auto* savePlaylistAction = new QAction(tr("Sa&ve Playlist As..."), this);
    savePlaylistAction->setObjectName(QStringLiteral("actionSavePlaylistAs"));
    openPlaylistAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    savePlaylistAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // After the four ways of adding files, in a group of their own.
    const QList<QAction*> actions = form->menu_File->actions();
    // This list is a copy taken before anything is inserted, so the index stays right while the
    // menu grows.
    const qsizetype after = actions.indexOf(form->actionAddFolder);
    // The action that now follows actionAddFolder: found at 3 in a menu of 8, it gives the one at
    // 4. When actionAddFolder is last or not in the menu, the result is null, which Qt takes as
    // "append at the end".
    QAction* before = after >= 0 && after + 1 < actions.size() ? actions.at(after + 1) : nullptr;
    // All three inserts name the same action, so they end up in the order they are made:
    // separator, open, save.
    form->menu_File->insertSeparator(before);
    form->menu_File->insertAction(before, openPlaylistAction);
    form->menu_File->insertAction(before, savePlaylistAction);
    connect(openPlaylistAction, &QAction::triggered, this, &Player::openPlaylist);
    connect(savePlaylistAction, &QAction::triggered, this, &Player::savePlaylistAs);

}

void Player::openPlaylist()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open playlist"),
        dialogFolder(Marlinet::LastFolderKey), PlaylistFilter, nullptr, QFileDialog::DontUseNativeDialog);
    // An empty path means the dialog was cancelled; the remembered folder and the playlist then
    // stay as they are.
    if (path.isEmpty())
        return;
    rememberDialogFolder(Marlinet::LastFolderKey, QFileInfo(path).absolutePath());
    replacing(true);
    openFiles_({ path }, true);
}

void Player::savePlaylistAs()
{
    QString path = QFileDialog::getSaveFileName(this, tr("Save playlist"),
        dialogFolder(Marlinet::LastFolderKey), PlaylistFilter, nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    rememberDialogFolder(Marlinet::LastFolderKey, QFileInfo(path).absolutePath());
    if (!M3u::isPlaylistPath(path))
        path += QStringLiteral(".m3u8");
    QList<M3u::Entry> list;
    list.reserve(core_->count());
    // One line per entry, in playlist order and with duplicates kept. A relative path is resolved
    // against the working directory of this run, so the list handed over does not depend on where
    // the program is started next.
    for (const PlaylistItem& item : core_->entries())
        list.append({ QFileInfo(item.path()).absoluteFilePath(), displayTitle(item), item.length() });
    QString error;
    // Only a failure is reported, with the reason writeFile() left in error.
    if (!M3u::writeFile(path, list, &error))
        showMessage(tr("Could not save the playlist %1: %2").arg(path, error));
}
