// The window's side of playlists and of the desktop around it: the File menu's Open Playlist and
// Save Playlist As, playlists among added paths, and the hooks the application core uses (adding
// paths from the command line, restoring the remembered playlist, messages).
#include "M3u.h"
#include "Player.h"
#include "PlaylistTableModel.h"
#include "ui_Player.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QStatusBar>
#include <QTextStream>

#include <cstdio>

namespace {

const QString PlaylistFilter = QStringLiteral("Playlists (*.m3u8 *.m3u)");
constexpr int MessageTimeoutMs = 15000;

QString displayTitle(const PlaylistItem& item)
{
    if (item.artist().isEmpty())
        return item.title();
    if (item.title().isEmpty())
        return item.artist();
    return item.artist() + QStringLiteral(" - ") + item.title();
}

} // namespace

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
    const qsizetype after = actions.indexOf(form->actionAddFolder);
    QAction* before = after >= 0 && after + 1 < actions.size() ? actions.at(after + 1) : nullptr;
    form->menu_File->insertSeparator(before);
    form->menu_File->insertAction(before, openPlaylistAction);
    form->menu_File->insertAction(before, savePlaylistAction);
    connect(openPlaylistAction, &QAction::triggered, this, &Player::openPlaylist);
    connect(savePlaylistAction, &QAction::triggered, this, &Player::savePlaylistAs);

    connect(model, &QAbstractItemModel::rowsInserted, this, &Player::playlistChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &Player::playlistChanged);
    connect(model, &QAbstractItemModel::rowsMoved, this, &Player::playlistChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &Player::playlistChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &Player::playlistChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &Player::playlistChanged);
}

QStringList Player::expandPlaylists(const QList<QString>& paths)
{
    QStringList out;
    int missing = 0;
    QStringList unreadable;
    for (const QString& path : paths) {
        if (!M3u::isPlaylistPath(path)) {
            out.append(path);
            continue;
        }
        const M3u::ReadResult list = M3u::readFile(path);
        if (!list.error.isEmpty())
            unreadable.append(
                QFileInfo(path).fileName() + QStringLiteral(" (") + list.error + QLatin1Char(')'));
        missing += list.missing;
        for (const M3u::Entry& entry : list.entries) {
            if (!M3u::isPlaylistPath(entry.path))
                out.append(entry.path);
        }
    }
    QStringList parts;
    if (missing > 0)
        parts.append(missing == 1
                ? tr("1 file of the playlist could not be found and was left out.")
                : tr("%1 files of the playlist could not be found and were left out.").arg(missing));
    if (!unreadable.isEmpty())
        parts.append(tr("Could not read the playlist %1.").arg(unreadable.join(QStringLiteral(", "))));
    if (!parts.isEmpty())
        showMessage(parts.join(QLatin1Char(' ')));
    return out;
}

void Player::openPlaylist()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open playlist"), QString(), PlaylistFilter, nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        openFiles_({ path }, true);
}

void Player::savePlaylistAs()
{
    QString path = QFileDialog::getSaveFileName(
        this, tr("Save playlist"), QString(), PlaylistFilter, nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    if (!M3u::isPlaylistPath(path))
        path += QStringLiteral(".m3u8");
    QList<M3u::Entry> list;
    list.reserve(playlist.size());
    for (const PlaylistItem& item : playlist)
        list.append({ QFileInfo(item.path()).absoluteFilePath(), displayTitle(item), item.length() });
    QString error;
    if (!M3u::writeFile(path, list, &error))
        showMessage(tr("Could not save the playlist %1: %2").arg(path, error));
}

void Player::addPaths(const QStringList& paths, bool playFirst)
{
    QStringList files;
    QStringList absent;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            files.append(folderEntries(path));
        else if (info.exists())
            files.append(path);
        else
            absent.append(path);
    }
    const int first = static_cast<int>(playlist.size());
    openFiles_(files, false);
    // Started before the missing paths are named: starting a track says what its conversion left out.
    if (playFirst && first < playlist.size())
        play(first);
    if (!absent.isEmpty())
        addToMessage(tr("Not found: %1").arg(absent.join(QStringLiteral(", "))));
}

void Player::restorePlaylist(const QList<PlaylistItem>& items, int current)
{
    model->clear();
    // Entries that know both languages of their tags show the one chosen now.
    QList<PlaylistItem> shown;
    shown.reserve(items.size());
    for (const PlaylistItem& item : items)
        shown.append(item.inLanguage(shownOriginalTitles));
    model->appendRows(shown);
    currentIndex = items.isEmpty() ? -1 : qBound(-1, current, static_cast<int>(items.size()) - 1);
    if (currentIndex >= 0)
        form->playlistTableView->selectionModel()->setCurrentIndex(
            model->index(currentIndex, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit stateChanged();
}

// The same rules as next() and prev(): no wrap-around, and Next with nothing started yet starts
// the first entry.
bool Player::canGoNext() const
{
    const int count = static_cast<int>(playlist.size());
    return count > 0 && qMin(currentIndex, count - 1) < count - 1;
}

bool Player::canGoPrevious() const
{
    return boundedIndex() > 0;
}

void Player::showMessage(const QString& text)
{
    statusBar()->showMessage(text, MessageTimeoutMs);
    std::fprintf(stderr, "marlinet: %s\n", text.toLocal8Bit().constData());
}

void Player::addToMessage(const QString& text)
{
    const QString before = statusBar()->currentMessage();
    statusBar()->showMessage(before.isEmpty() ? text : before + QLatin1Char(' ') + text, MessageTimeoutMs);
    std::fprintf(stderr, "marlinet: %s\n", text.toLocal8Bit().constData());
}
