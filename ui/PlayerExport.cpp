// The window's actions on chosen entries: File > Export to WAV and Track Information, the table's
// context menu, and Help > About.
#include "Player.h"

#include "Marlinet.h"
#include "PlaylistFilterModel.h"
#include "TrackInfoDialog.h"
#include "WavExport.h"
#include "ui_Player.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSet>
#include <QTableView>

#include <algorithm>

#ifndef MARLINET_VERSION
// Used when the build defines no version. It has to be a string literal, since showAbout pastes it
// into QStringLiteral.
#define MARLINET_VERSION "unknown"
#endif

namespace {

// Progress bar steps given to each exported file, so the bar also moves within a file; files take
// equal shares whatever their length.
constexpr int StepsPerFile = 1000;

// An entry without a title goes by its file name less the last suffix: "a.b.vgm" shows as "a.b".
QString shownTitle(const PlaylistItem& item)
{
    return item.title().isEmpty() ? QFileInfo(item.path()).completeBaseName() : item.title();
}

} // namespace

void Player::setUpTrackActions()
{
    exportAction = new QAction(tr("&Export to WAV..."), this);
    exportAction->setObjectName(QStringLiteral("actionExportWav"));
    exportAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    infoAction = new QAction(tr("Track &Information..."), this);
    infoAction->setObjectName(QStringLiteral("actionTrackInformation"));
    infoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    connect(exportAction, &QAction::triggered, this, &Player::exportToWav);
    connect(infoAction, &QAction::triggered, this, &Player::showTrackInformation);
    // After the playlists, in a group of their own before the settings.
    const QList<QAction*> actions = form->menu_File->actions();
    // indexOf gives -1 when Settings is not in the menu and 0 when nothing stands above it; both
    // fall back to Settings itself as the insertion point.
    const qsizetype at = actions.indexOf(form->actionSettings);
    QAction* before = at > 0 ? actions.at(at - 1) : form->actionSettings; // the separator above Settings
    // Both actions go in before the same one, so they keep the order of these calls. The new
    // separator then goes above the first: separator, Export, Track Information, old separator,
    // Settings.
    form->menu_File->insertAction(before, exportAction);
    form->menu_File->insertAction(before, infoAction);
    form->menu_File->insertSeparator(exportAction);

    QMenu* help = form->menubar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("menu_Help"));
    QAction* about = help->addAction(tr("&About Marlinet"));
    about->setObjectName(QStringLiteral("actionAbout"));
    // On macOS the role lets Qt move the action to the application menu.
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &Player::showAbout);
    QAction* aboutQt = help->addAction(tr("About &Qt"));
    aboutQt->setObjectName(QStringLiteral("actionAboutQt"));
    aboutQt->setMenuRole(QAction::AboutQtRole);
    connect(aboutQt, &QAction::triggered, this, [this] { QMessageBox::aboutQt(this); });

    // A right click on an entry offers what can be done with it.
    QTableView* view = form->playlistTableView;
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
        if (!view->indexAt(at).isValid())
            return;
        // popup() returns at once, so the menu has to outlive this handler; it is made anew for
        // each click and deletes itself on closing.
        QMenu* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* play = menu->addAction(tr("&Play"));
        // The view's row counts only what the filter shows, while the core plays by playlist
        // entry, hence the translation.
        const int entry = filterModel->entryRow(view->indexAt(at).row());
        connect(play, &QAction::triggered, this, [this, entry] { core_->play(entry); });
        // Unlike Play, which carries the clicked entry, these shared actions work on what
        // chosenEntries finds when they are triggered.
        menu->addAction(infoAction);
        menu->addAction(exportAction);
        menu->addSeparator();
        // The Delete action belongs to the Edit menu and is found by its object name, so renaming
        // it in setUpEditing would break this lookup.
        menu->addAction(findChild<QAction*>(QStringLiteral("actionDelete")));
        // For a scroll area such as the table, the requested position is in viewport coordinates,
        // not those of the view.
        menu->popup(view->viewport()->mapToGlobal(at));
    });
}

// Playlist entries, not view rows, that an action applies to: the selected ones, or the current
// entry when nothing is selected. The list is empty only when there is neither.
QList<int> Player::chosenEntries() const
{
    QList<int> entries;
    for (const QModelIndex& index : form->playlistTableView->selectionModel()->selectedRows()) {
        const int entry = filterModel->entryRow(index.row());
        if (entry >= 0)
            entries.append(entry);
    }
    // The selection model promises no order. Sorting gives playlist order, which decides the order
    // of the export jobs and which entry counts as the first.
    std::sort(entries.begin(), entries.end());
    if (entries.isEmpty() && core_->currentEntry() >= 0)
        entries.append(core_->currentEntry());
    return entries;
}

// Collects one job per chosen entry, asking for a file name for a single entry and for a folder
// for several, then starts the export and returns. exportFinished reports the result. Leaving any
// of the dialogs without consent ends it before anything is stored or started.
void Player::exportToWav()
{
    if (wavExport && wavExport->isRunning())
        return;
    const QList<int> entries = chosenEntries();
    if (entries.isEmpty())
        return;
    QString start = dialogFolder(Marlinet::ExportFolderKey);
    if (start.isEmpty())
        start = dialogFolder(Marlinet::LastFolderKey);

    QList<WavExport::Job> jobs;
    QString folder;
    if (entries.size() == 1) {
        const PlaylistItem& item = core_->entries().at(entries.first());
        QFileDialog dialog(this, tr("Export to WAV"), start, tr("WAV files (*.wav)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDefaultSuffix(QStringLiteral("wav"));
        dialog.selectFile(QFileInfo(item.path()).completeBaseName() + QStringLiteral(".wav"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        QString output = dialog.selectedFiles().first();
        // What is written is a WAV file, whatever the name typed says.
        if (QFileInfo(output).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0)
            output += QStringLiteral(".wav");
        folder = QFileInfo(output).absolutePath();
        jobs.append({ item.path(), output, shownTitle(item) });
    } else {
        folder = QFileDialog::getExistingDirectory(this,
            tr("Export %n entries to WAV", nullptr, int(entries.size())), start,
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (folder.isEmpty())
            return;
        // Each file after its entry's; one name twice in this export gets a number.
        QSet<QString> taken;
        int existing = 0;
        const QDir dir(folder);
        for (int entry : entries) {
            const PlaylistItem& item = core_->entries().at(entry);
            const QString base = QFileInfo(item.path()).completeBaseName();
            QString name = base + QStringLiteral(".wav");
            // Three entries named "a" become a.wav, a (2).wav and a (3).wav. Names are compared
            // case-folded because "A.wav" and "a.wav" are one file on some file systems.
            for (int n = 2; taken.contains(name.toCaseFolded()); ++n)
                name = QStringLiteral("%1 (%2).wav").arg(base).arg(n);
            taken.insert(name.toCaseFolded());
            const QString output = dir.absoluteFilePath(name);
            existing += QFileInfo::exists(output) ? 1 : 0;
            jobs.append({ item.path(), output, shownTitle(item) });
        }
        // One question covers all the files found; any answer but Yes drops the whole export, not
        // just those files.
        if (existing > 0
            && QMessageBox::question(this, tr("Export to WAV"),
                   (existing == 1 ? tr("1 of the files already exists in %1. Replace it?").arg(folder)
                                  : tr("%1 of the files already exist in %2. Replace them?")
                                        .arg(existing)
                                        .arg(folder)))
                != QMessageBox::Yes)
            return;
    }
    rememberDialogFolder(Marlinet::ExportFolderKey, folder);

    // Made at the first export and kept for later ones, so its signals are connected only once and
    // no report is handled twice.
    if (!wavExport) {
        wavExport = new WavExport(this);
        connect(wavExport, &WavExport::progress, this, [this](int job, double fraction) {
            if (!exportProgress)
                return;
            // Jobs count from 0: job 1 of 3, half done, gives 1 * 1000 + 500 = 1500 of 3000.
            exportProgress->setValue(job * StepsPerFile + int(fraction * StepsPerFile));
            exportProgress->setLabelText(tr("Exporting %1 of %2: %3")
                                             .arg(job + 1)
                                             .arg(exportTitles.size())
                                             .arg(exportTitles.value(job)));
        });
        connect(wavExport, &WavExport::finished, this, &Player::exportFinished);
    }
    // The titles serve the progress label, and their number is the total that exportFinished
    // reports, so they must be set before the start.
    exportTitles.clear();
    for (const WavExport::Job& job : jobs)
        exportTitles.append(job.title);
    exportFolder = folder;
    exportProgress = new QProgressDialog(tr("Exporting 1 of %1: %2").arg(jobs.size()).arg(jobs.first().title),
        tr("Cancel"), 0, int(jobs.size()) * StepsPerFile, this);
    exportProgress->setObjectName(QStringLiteral("exportProgressDialog"));
    exportProgress->setWindowTitle(tr("Export to WAV"));
    // The player goes on playing meanwhile; the export renders on its own thread.
    exportProgress->setWindowModality(Qt::NonModal);
    // Otherwise the dialog would reset and close itself on reaching its maximum, before
    // exportFinished has run.
    exportProgress->setAutoClose(false);
    exportProgress->setAutoReset(false);
    // By default QProgressDialog waits to judge whether the work is long enough to be worth
    // showing.
    exportProgress->setMinimumDuration(0);
    exportProgress->setAttribute(Qt::WA_DeleteOnClose);
    connect(exportProgress, &QProgressDialog::canceled, wavExport, &WavExport::cancel);
    // Disabled before the start, so that the enabling in exportFinished always comes after it.
    exportAction->setEnabled(false);
    wavExport->start(jobs);
    exportProgress->show();
}

void Player::exportFinished(int written, bool cancelled, const QStringList& messages)
{
    exportAction->setEnabled(true);
    if (exportProgress) {
        // Closing a QProgressDialog emits canceled, which would otherwise call cancel on an export
        // that has already ended.
        exportProgress->disconnect(wavExport);
        exportProgress->close();
    }
    // Taken before the titles are cleared, as the messages below need the total.
    const int all = int(exportTitles.size());
    exportTitles.clear();
    const QString details = messages.join(QLatin1Char('\n'));
    // Tested first, because a cancelled export usually has fewer files written than asked for and
    // would otherwise be reported as failed.
    if (cancelled)
        showMessage(tr("Export cancelled: %1 of %2 files written.").arg(written).arg(all), details);
    else if (written < all)
        showMessage(
            tr("Export to WAV: %1 of %2 files written; the others failed.").arg(written).arg(all), details);
    else
        showMessage(written == 1 ? tr("Exported 1 file to WAV in %1.").arg(exportFolder)
                                 : tr("Exported %1 files to WAV in %2.").arg(written).arg(exportFolder),
            details);
}

// Shows a single entry even when several are selected: the first in playlist order. The dialog
// does not block the window and deletes itself on closing.
void Player::showTrackInformation()
{
    const QList<int> entries = chosenEntries();
    if (entries.isEmpty())
        return;
    auto* dialog = new TrackInfoDialog(this, core_->entries().at(entries.first()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void Player::showAbout()
{
    // The text is shown as rich text, so the version is escaped to keep characters such as "<"
    // from being read as markup.
    auto* box = new QMessageBox(QMessageBox::NoIcon, tr("About Marlinet"),
        tr("<h3>Marlinet %1</h3>"
           "<p>A player of VGM music for the Korvel sound device: on the hardware over SPI, or "
           "through its emulation on a sound card.</p>"
           "<p>Licence: GPL-3.0-or-later. Marlinet is free software: you can redistribute it and/or "
           "modify it under the terms of the GNU General Public License as published by the Free "
           "Software Foundation, either version 3 of the License, or (at your option) any later "
           "version. It comes with no warranty.</p>")
            .arg(QStringLiteral(MARLINET_VERSION).toHtmlEscaped()),
        QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("aboutDialog"));
    box->setTextFormat(Qt::RichText);
    box->setIconPixmap(windowIcon().pixmap(64));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, which is why the box is on the heap and deletes itself when closed.
    box->open();
}
