#include "Player.h"

#include "Application.h"
#include "ConvertedVgm.h"
#include "Korvel.h"
#include "Marlinet.h"
#include "PlaylistTableModel.h"
#include "SettingsDialog.h"
#include "VGM.h"
#include "ui_Player.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString UriListType = QStringLiteral("text/uri-list");
constexpr int FrameIntervalMs = 33;
constexpr int LengthColumn = 3;
constexpr int LengthColumnWidth = 64;
constexpr int RowHeight = 16;
constexpr quint32 SamplesPerSecond = 44100;
constexpr quint32 SamplesPerMinute = 60 * SamplesPerSecond;

QString minutesAndSeconds(quint32 samples)
{
    return QStringLiteral("%1:%2")
        .arg(samples / SamplesPerMinute)
        .arg((samples / SamplesPerSecond) % 60, 2, 10, QLatin1Char('0'));
}

void expandInto(const QString& path, QStringList& out, QSet<QString>& expanded)
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        out.append(path);
        return;
    }
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || expanded.contains(canonical))
        return;
    expanded.insert(canonical);
    for (const QString& entry : Player::folderEntries(path))
        expandInto(entry, out, expanded);
}

// The device kind the application builds from the settings.
bool playsOnRealDevice()
{
    return QSettings(Marlinet::Organization, Marlinet::Application)
               .value(Marlinet::OutputDeviceKey, QString::fromLatin1(Marlinet::DefaultOutputDevice))
               .toString()
        != Marlinet::Emulator;
}

// The status bar's word on the track just started: what conversion left out and, on the real
// device, a track that needs more bytes a second than the link carries.
QString conversionNote(const ConvertedVgm& converted, bool realDevice)
{
    if (!converted.error.isEmpty())
        return Player::tr("Cannot play this file: %1").arg(converted.error);
    QStringList notes = converted.dropped;
    if (realDevice && converted.peakByteRate > KorvelLinkBytesPerSecond)
        notes.append(Player::tr("needs %1 bytes/s, more than the Korvel link carries (%2): it may fall behind")
                         .arg(converted.peakByteRate)
                         .arg(KorvelLinkBytesPerSecond));
    return notes.join(QStringLiteral("; "));
}

} // namespace

Player::Player(QWidget* parent, Application* application)
    : QMainWindow(parent)
    , form(new Ui_Player)
    , application(application)
    , model(new PlaylistTableModel(this, playlist))
    , frameTimer(new QTimer(this))
{
    frameTimer->setObjectName(QStringLiteral("frameTimer"));

    form->setupUi(this);
    setAcceptDrops(true);

    QStyle* style = form->playButton->style();
    form->openButton->setIcon(style->standardIcon(QStyle::SP_DirOpenIcon));
    form->prevButton->setIcon(style->standardIcon(QStyle::SP_MediaSkipBackward));
    form->playButton->setIcon(style->standardIcon(QStyle::SP_MediaPlay));
    form->stopButton->setIcon(style->standardIcon(QStyle::SP_MediaStop));
    form->nextButton->setIcon(style->standardIcon(QStyle::SP_MediaSkipForward));

    QTableView* view = form->playlistTableView;
    view->setModel(model);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->horizontalHeader()->setSectionResizeMode(LengthColumn, QHeaderView::Fixed);
    view->horizontalHeader()->resizeSection(LengthColumn, LengthColumnWidth);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The style asks for a taller minimum than our compact rows.
    view->verticalHeader()->setMinimumSectionSize(RowHeight);
    view->verticalHeader()->setDefaultSectionSize(RowHeight);
    view->setDragEnabled(true);
    view->setAcceptDrops(false);

    connect(form->actionOpenFiles, &QAction::triggered, this, &Player::openFiles);
    connect(form->actionOpenFolder, &QAction::triggered, this, &Player::openFolder);
    connect(form->actionAddFiles, &QAction::triggered, this, &Player::addFiles);
    connect(form->actionAddFolder, &QAction::triggered, this, &Player::addFolder);
    connect(form->actionSettings, &QAction::triggered, this, &Player::settingsTriggered);
    connect(form->actionClose, &QAction::triggered, this, &QWidget::close);
    connect(form->openButton, &QToolButton::clicked, this, &Player::openFiles);
    connect(form->addButton, &QToolButton::clicked, this, &Player::addFiles);
    connect(form->prevButton, &QToolButton::clicked, this, &Player::prev);
    connect(form->playButton, &QToolButton::clicked, this, &Player::playPause);
    connect(form->stopButton, &QToolButton::clicked, this, &Player::stop);
    connect(form->nextButton, &QToolButton::clicked, this, &Player::next);
    connect(view, &QTableView::doubleClicked, this, &Player::itemDoubleClicked);
    connectKorvel();
    connect(frameTimer, &QTimer::timeout, this, &Player::frame);

    frameTimer->setInterval(FrameIntervalMs);
    form->menubar->setNativeMenuBar(false);
    setUpEditing();
    setUpPlaylistFiles();
}

Player::~Player()
{
    delete form;
}

void Player::connectKorvel()
{
    if (Korvel* korvel = application->korvel())
        connect(korvel, &Korvel::stopped, this, &Player::korvelStopped, Qt::UniqueConnection);
}

void Player::setPlayIcon(bool pause)
{
    form->playButton->setIcon(
        form->playButton->style()->standardIcon(pause ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

int Player::boundedIndex() const
{
    if (playlist.isEmpty())
        return -1;
    return qBound(0, currentIndex, static_cast<int>(playlist.size()) - 1);
}

void Player::play(int index)
{
    if (index < 0 || index >= playlist.size())
        return;
    const QString path = playlist.at(index).path();
    const QString extension = QFileInfo(path).suffix().toLower();
    QByteArray vgm;
    QString note;
    if (extension == QLatin1String("vgm") || extension == QLatin1String("vgz")) {
        // Both device kinds play the device's dialect: published-format files are converted.
        const ConvertedVgm converted = convertVgmFile(path);
        vgm = converted.image;
        note = conversionNote(converted, playsOnRealDevice());
        if (!converted.error.isEmpty())
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(converted.error));
    } else if (extension == QLatin1String("pcm")) {
        vgm = pcmToVgm(path);
    }
    form->statusbar->showMessage(note);

    playing = true;
    currentIndex = index;
    form->playlistTableView->selectionModel()->setCurrentIndex(
        model->index(index, 0), QItemSelectionModel::ClearAndSelect);
    application->korvel()->play(vgm, 0, 0, false);
    trackStarted();
    setPlayIcon(true);
    frameTimer->start();
    emit stateChanged();
}

void Player::playPause()
{
    if (playing) {
        paused = true;
        playing = false;
        application->korvel()->pause();
        frameTimer->stop();
    } else if (paused) {
        paused = false;
        playing = true;
        application->korvel()->play();
        frameTimer->start();
    } else if (!playlist.isEmpty()) {
        playing = true;
        play(0);
    }
    setPlayIcon(playing);
    emit stateChanged();
}

void Player::stop()
{
    playing = false;
    paused = false;
    currentIndex = 0;
    application->korvel()->stop();
    setPlayIcon(false);
    frameTimer->stop();
    frame();
    emit stateChanged();
}

void Player::prev()
{
    const int index = boundedIndex();
    if (index > 0)
        play(index - 1);
}

void Player::next()
{
    // The bound keeps -1 (nothing started yet) so that Next starts entry 0.
    const int index = playlist.isEmpty() ? -1 : qMin(currentIndex, static_cast<int>(playlist.size()) - 1);
    if (index < playlist.size() - 1)
        play(index + 1);
}

void Player::itemDoubleClicked(const QModelIndex& index)
{
    play(index.row());
    form->playlistTableView->selectRow(index.row());
}

void Player::frame()
{
    if (playlist.isEmpty() || inFrame)
        return;
    inFrame = true;
    const quint32 length = static_cast<quint32>(playlist.at(boundedIndex()).length()) * SamplesPerSecond;
    const quint32 position = application->korvel()->position();
    inFrame = false;
    shownPosition_ = position;

    const float ratio = static_cast<float>(position) / static_cast<float>(length);
    // A length of 0 leaves no ratio to show; the slider limits anything above its maximum.
    int value = 0;
    if (std::isfinite(ratio)) {
        const int maximum = form->seekSlider->maximum();
        const float scaled = static_cast<float>(maximum) * ratio;
        value = scaled >= static_cast<float>(maximum) ? maximum : static_cast<int>(scaled);
    }
    form->seekSlider->setValue(value);
    form->positionLabel->setText(
        QStringLiteral("%1/%2").arg(minutesAndSeconds(position), minutesAndSeconds(length)));
}

void Player::korvelStopped()
{
    playing = false;
    setPlayIcon(false);
    frameTimer->stop();
    frame();
    emit stateChanged();
}

void Player::settingsTriggered()
{
    settingsDialog = new SettingsDialog(this);
    connect(settingsDialog, &SettingsDialog::done, this, [this] {
        application->setupKorvel();
        // The old device went with its connections; follow the new one to the end of its tracks.
        connectKorvel();
        settingsSaved();
    });
    settingsDialog->show();
}

PlaylistItem Player::getVGMPlaylistItem(const QString& path)
{
    return PlaylistItem::fromVgmFile(path, originalTitles());
}

PlaylistItem Player::getPCMPlaylistItem(const QString& path)
{
    return PlaylistItem::fromPcmFile(path);
}

QByteArray Player::pcmToVgm(const QString& path)
{
    return VGM::pcmFileToVgm(path);
}

void Player::openFiles_(const QList<QString>& paths, bool clear)
{
    if (clear)
        model->clear();
    const bool original = originalTitles();
    // What the last addition said gives way to what this one says.
    statusBar()->clearMessage();
    int notVgm = 0;
    for (const QString& path : expandPlaylists(paths)) {
        const QString extension = QFileInfo(path).suffix().toLower();
        if (extension == QLatin1String("vgm") || extension == QLatin1String("vgz")) {
            if (!PlaylistItem::mayBeVgm(path))
                ++notVgm;
            else
                model->insertRow(PlaylistItem::fromVgmFile(path, original));
        } else if (extension == QLatin1String("pcm")) {
            model->insertRow(getPCMPlaylistItem(path));
        }
    }
    reportLeftOut(notVgm);
}

void Player::chooseFiles(const QString& title, bool clear)
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, title, QString(),
        QStringLiteral("VGM files (*.vgm *.vgz);;PCM files (*.pcm)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (!paths.isEmpty())
        openFiles_(paths, clear);
}

void Player::chooseFolder(const QString& title, bool clear)
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, title, QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (directory.isNull())
        return;
    QStringList entries = folderEntries(directory);
    // A folder of numbered tracks plays 1, 2, 10, whatever order the file system keeps.
    std::sort(entries.begin(), entries.end(), PlaylistTableModel::naturalLess);
    openFiles_(entries, clear);
}

void Player::openFiles()
{
    chooseFiles(tr("Open files"), true);
}

void Player::addFiles()
{
    chooseFiles(tr("Add files"), false);
}

void Player::openFolder()
{
    chooseFolder(tr("Open folder"), true);
}

void Player::addFolder()
{
    chooseFolder(tr("Add folder"), false);
}

QStringList Player::folderEntries(const QString& directory)
{
    const QDir dir(directory);
    const QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths.append(dir.absoluteFilePath(name));
    return paths;
}

QStringList Player::dropPaths(const QByteArray& uriList)
{
    // Lines end in CR LF; a bare LF from a lenient sender is taken as well.
    QStringList lines;
    QSet<QString> seen;
    for (QString line : QString::fromUtf8(uriList).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty() && !seen.contains(line)) {
            seen.insert(line);
            lines.append(line);
        }
    }

    QStringList paths;
    QSet<QString> expanded;
    for (const QString& line : lines) {
        const QUrl url(line);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            expandInto(path, paths, expanded);
    }
    return paths;
}

void Player::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(UriListType))
        event->acceptProposedAction();
}

void Player::dropEvent(QDropEvent* event)
{
    openFiles_(dropPaths(event->mimeData()->data(UriListType)), false);
    // Tell the program the drag came from that the files were taken.
    event->acceptProposedAction();
}
