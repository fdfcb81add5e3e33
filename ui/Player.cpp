#include "Player.h"

#include "ConvertedVgm.h"
#include "Korvel.h"
#include "KorvelProvider.h"
#include "Korvel_Emu.h"
#include "Marlinet.h"
#include "PlaybackPolicy.h"
#include "PlaybackSettings.h"
#include "PlayingRowDelegate.h"
#include "PlaylistTableModel.h"
#include "Producer.h"
#include "SettingsDialog.h"
#include "VGM.h"
#include "VoicesPanel.h"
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
#include <QMouseEvent>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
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
constexpr qint64 ArrowSeekMs = 5000;
constexpr int StatusMessageMs = 10000;
const QString WidestTime = QStringLiteral("999:59/999:59");
const QString TitleSeparator = QStringLiteral(" \u2013 ");

qint64 toMs(uint32_t samples)
{
    return qint64(samples) * 1000 / SamplesPerSecond;
}

uint32_t toSamples(qint64 ms)
{
    return uint32_t(
        std::clamp<qint64>(ms, 0, qint64(UINT32_MAX) * 1000 / SamplesPerSecond) * SamplesPerSecond / 1000);
}

// A click on the seek slider's groove moves the handle there and starts a drag, as a listener
// expects of a progress bar, instead of stepping by a page.
class SeekSliderClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* slider = qobject_cast<QSlider*>(watched);
        if (!slider || event->type() != QEvent::MouseButtonPress)
            return false;
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.upsideDown = slider->invertedAppearance();
        const QRect handle
            = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const QPoint at = press->position().toPoint();
        if (handle.contains(at))
            return false;
        const int span = slider->width() - handle.width();
        const int x = at.x() - handle.width() / 2;
        slider->setSliderPosition(QStyle::sliderValueFromPosition(
            slider->minimum(), slider->maximum(), x, span, option.upsideDown));
        return false; // the press now lands on the handle and begins a drag
    }
};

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

// The status bar's word on the track just started: what conversion left out and, on the real
// device, a track that needs more bytes a second than the link carries.
QString conversionNote(const ConvertedVgm& converted, bool realDevice)
{
    QStringList notes = converted.dropped;
    if (realDevice && converted.peakByteRate > KorvelLinkBytesPerSecond)
        notes.append(
            Player::tr("needs %1 bytes/s, more than the Korvel link carries (%2): it may fall behind")
                .arg(converted.peakByteRate)
                .arg(KorvelLinkBytesPerSecond));
    return notes.join(QStringLiteral("; "));
}

} // namespace

Player::Player(QWidget* parent, KorvelProvider* devices)
    : QMainWindow(parent)
    , form(new Ui_Player)
    , devices(devices)
    , model(new PlaylistTableModel(this, playlist))
    , frameTimer(new QTimer(this))
    , rowDelegate(new PlayingRowDelegate(this))
    , volumeSlider(new QSlider(Qt::Horizontal, this))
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
    connect(devices, &KorvelProvider::korvelRebuilt, this, &Player::korvelRebuilt);
    connect(frameTimer, &QTimer::timeout, this, &Player::frame);

    frameTimer->setInterval(FrameIntervalMs);
    form->menubar->setNativeMenuBar(false);
    setUpEditing();
    setUpPlaylistFiles();

    setUpPlaybackControls();
}

// The controls beyond the form: playing-row marker, seeking, volume, a time label wide enough.
void Player::setUpPlaybackControls()
{
    idleTitle = windowTitle();
    form->playlistTableView->setItemDelegate(rowDelegate);
    const int timeWidth = form->positionLabel->fontMetrics().horizontalAdvance(WidestTime) + 4;
    form->positionLabel->setMinimumWidth(std::max(form->positionLabel->minimumWidth(), timeWidth));
    form->positionLabel->setMaximumWidth(std::max(form->positionLabel->maximumWidth(), timeWidth));

    QSlider* seek = form->seekSlider;
    seek->installEventFilter(new SeekSliderClicks(seek));
    seek->setMaximum(0);
    connect(seek, &QSlider::sliderMoved, this,
        [this](int ms) { showPosition(toSamples(ms), toSamples(form->seekSlider->maximum())); });
    connect(seek, &QSlider::sliderReleased, this, [this] { seekTo(form->seekSlider->value()); });
    connect(seek, &QSlider::actionTriggered, this, [this](int action) {
        // Keys and the wheel on the slider; a drag seeks when it is released.
        if (action != QAbstractSlider::SliderMove && !form->seekSlider->isSliderDown())
            seekTo(form->seekSlider->sliderPosition());
    });
    auto* back = new QAction(tr("Seek back"), this);
    back->setObjectName(QStringLiteral("actionSeekBack"));
    back->setShortcut(QKeySequence(Qt::Key_Left));
    connect(back, &QAction::triggered, this, [this] { seekBy(-ArrowSeekMs); });
    auto* forward = new QAction(tr("Seek forward"), this);
    forward->setObjectName(QStringLiteral("actionSeekForward"));
    forward->setShortcut(QKeySequence(Qt::Key_Right));
    connect(forward, &QAction::triggered, this, [this] { seekBy(ArrowSeekMs); });
    addAction(back);
    addAction(forward);

    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setRange(0, Marlinet::MaxVolume);
    volumeSlider->setPageStep(10);
    volumeSlider->setFixedWidth(64);
    volumeSlider->setFocusPolicy(Qt::NoFocus);
    volumeSlider->setValue(PlaybackSettings::readVolume());
    volumeSlider->setToolTip(tr("Volume"));
    form->horizontalLayout->addWidget(volumeSlider);
    connect(volumeSlider, &QSlider::valueChanged, this, &Player::storeVolume);
    updateVolumeControl();
}

Player::~Player()
{
    delete form;
}

Korvel* Player::device() const
{
    return devices->korvel();
}

void Player::connectKorvel()
{
    Korvel* korvel = device();
    if (followedDevice && followedDevice != korvel)
        disconnect(followedDevice, &Korvel::stopped, this, &Player::korvelStopped);
    followedDevice = korvel;
    if (korvel)
        connect(korvel, &Korvel::stopped, this, &Player::korvelStopped, Qt::UniqueConnection);
}

void Player::korvelRebuilt()
{
    // The old device went with its connections; follow the new one to the end of its tracks.
    connectKorvel();
    voicesPanel->deviceChanged();
    updateVolumeControl();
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
    startEntry(index);
}

bool Player::startEntry(int index)
{
    if (index < 0 || index >= playlist.size())
        return false;
    const QString path = playlist.at(index).path();
    const QString extension = QFileInfo(path).suffix().toLower();
    QByteArray vgm;
    QString note;
    QString conversionError;
    if (extension == QLatin1String("vgm") || extension == QLatin1String("vgz")) {
        // Both device kinds play the device's dialect: published-format files are converted.
        const ConvertedVgm converted = convertVgmFile(path);
        vgm = converted.image;
        conversionError = converted.error;
        note = conversionNote(converted, Marlinet::readOutputDevice() == Marlinet::KorvelDirect);
    } else if (extension == QLatin1String("pcm")) {
        vgm = pcmToVgm(path);
    }
    // What the converter found wrong with the file, or else what the data is not.
    const QString reason
        = conversionError.isEmpty() ? PlaybackPolicy::unplayableReason(vgm) : conversionError;
    if (!reason.isEmpty()) {
        refuseEntry(index, reason);
        return false;
    }
    showConversionNote(note);

    playing = true;
    paused = false;
    pendingSeek = -1;
    failedStarts = 0;
    currentIndex = index;
    loadedIndex = index;
    loadedVgm = vgm;
    loadedTiming = VGM::trackTiming(vgm);
    playedLength = PlaybackSettings::read().playedLength(loadedTiming);
    form->playlistTableView->selectionModel()->setCurrentIndex(
        model->index(index, 0), QItemSelectionModel::ClearAndSelect);
    startDevice(0);
    setPlayIcon(true);
    frameTimer->start();
    showPlaying(true);
    emit stateChanged();
    return true;
}

void Player::startDevice(uint32_t target)
{
    const PlaybackPolicy::Start start = PlaybackPolicy::startAt(loadedVgm, target, deviceIsEmulated());
    device()->play(start.data, start.startSample, 0, start.offsetOnly);
    lastPosition = target;
    // Every load of the track: the voices silenced before stay silenced.
    trackStarted();
}
void Player::showConversionNote(const QString& note)
{
    // A note of an earlier track goes; a refusal of the entry before this one stays its while.
    if (!note.isEmpty())
        form->statusbar->showMessage(note);
    else if (!shownNote.isEmpty() && form->statusbar->currentMessage() == shownNote)
        form->statusbar->clearMessage();
    shownNote = note;
}

void Player::refuseEntry(int index, const QString& reason)
{
    const QString path = playlist.at(index).path();
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reason));
    // Kept a while, also when the window moves on to the next entry.
    form->statusbar->showMessage(
        tr("Cannot play %1: %2").arg(QFileInfo(path).fileName(), reason), StatusMessageMs);
    if (playing || paused) {
        stopping = true;
        device()->stop();
        stopping = false;
    }
    playing = false;
    paused = false;
    pendingSeek = -1;
    currentIndex = index;
    loadedIndex = -1;
    setPlayIcon(false);
    frameTimer->stop();
    showPlaying(false);
    emit stateChanged();
    // Move on as after the end of a track, but not round a playlist where nothing plays.
    if (++failedStarts < playlist.size())
        QTimer::singleShot(0, this, &Player::endOfTrack);
    else
        failedStarts = 0;
}

void Player::playPause()
{
    if (playing) {
        paused = true;
        playing = false;
        device()->pause();
        frameTimer->stop();
    } else if (paused) {
        paused = false;
        playing = true;
        if (pendingSeek >= 0) {
            const uint32_t target = uint32_t(pendingSeek);
            pendingSeek = -1;
            startDevice(target);
        } else {
            device()->play();
        }
        frameTimer->start();
    } else if (!playlist.isEmpty()) {
        play(selectedEntry());
    }
    setPlayIcon(playing);
    emit stateChanged();
}

int Player::selectedEntry() const
{
    const QModelIndexList selected = form->playlistTableView->selectionModel()->selectedIndexes();
    int row = -1;
    for (const QModelIndex& index : selected)
        row = row < 0 ? index.row() : std::min(row, index.row());
    return row >= 0 && row < playlist.size() ? row : 0;
}

void Player::stop()
{
    playing = false;
    paused = false;
    pendingSeek = -1;
    stopping = true;
    device()->stop();
    stopping = false;
    setPlayIcon(false);
    frameTimer->stop();
    showPlaying(false);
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
    const int entry = boundedIndex();
    const uint32_t length = entry == loadedIndex && playedLength ? playedLength : entryLength(entry);
    const uint32_t position = paused && pendingSeek >= 0 ? uint32_t(pendingSeek) : device()->position();
    inFrame = false;
    lastPosition = position;
    showPosition(position, length);
}

void Player::showPosition(uint32_t position, uint32_t length)
{
    QSlider* slider = form->seekSlider;
    if (slider->isSliderDown()) {
        // The label follows the drag; the slider is left under the hand.
        position = toSamples(slider->sliderPosition());
    } else {
        slider->setMaximum(int(std::min<qint64>(toMs(length), INT_MAX)));
        slider->setValue(int(std::min<qint64>(toMs(position), INT_MAX)));
    }
    form->positionLabel->setText(
        QStringLiteral("%1/%2").arg(minutesAndSeconds(position), minutesAndSeconds(length)));
}

uint32_t Player::entryLength(int index) const
{
    if (index < 0 || index >= playlist.size())
        return 0;
    return static_cast<quint32>(playlist.at(index).length()) * SamplesPerSecond;
}

// Where the current track ends by itself (0: a track that loops forever).
uint32_t Player::trackEnd() const
{
    if (playedLength)
        return playedLength;
    if (loadedTiming.loops())
        return 0;
    return loadedTiming.total ? loadedTiming.total : entryLength(loadedIndex);
}

void Player::korvelStopped()
{
    // A stop the window did not ask for is the end of the track.
    const bool ended = playing && !stopping;
    playing = false;
    setPlayIcon(false);
    frameTimer->stop();
    frame();
    emit stateChanged();
    if (ended) {
        showPlaying(false);
        // After the device's stop has returned: the next entry starts outside its signal.
        QTimer::singleShot(0, this, &Player::endOfTrack);
    }
}

void Player::endOfTrack()
{
    if (playing || paused)
        return; // something was started meanwhile
    const int next = PlaybackPolicy::nextEntry(
        boundedIndex(), int(playlist.size()), PlaybackSettings::read().endOfTrack);
    if (next >= 0)
        play(next);
}

void Player::finishTrack()
{
    // Stopped by the window, then on as after a track that ended by itself.
    stop();
    endOfTrack();
}

void Player::seekTo(qint64 milliseconds)
{
    if (!(playing || paused) || loadedIndex < 0 || loadedIndex != currentIndex)
        return;
    uint64_t target = toSamples(milliseconds);
    if (const uint32_t end = trackEnd()) {
        if (target >= end) {
            finishTrack();
            return;
        }
    } else if (loadedTiming.loops() && target >= loadedTiming.total) {
        const uint32_t intro = loadedTiming.intro();
        target = intro + (target - intro) % loadedTiming.loop;
    }
    if (paused) {
        pendingSeek = qint64(target);
        lastPosition = uint32_t(target);
        frame();
        return;
    }
    startDevice(uint32_t(target));
    frame();
}

void Player::seekBy(qint64 milliseconds)
{
    seekTo(std::max<qint64>(0, positionMs() + milliseconds));
}

qint64 Player::positionMs() const
{
    if (paused && pendingSeek >= 0)
        return toMs(uint32_t(pendingSeek));
    return playing || paused ? toMs(lastPosition) : 0;
}

qint64 Player::lengthMs() const
{
    if (playlist.isEmpty())
        return 0;
    const int entry = boundedIndex();
    return toMs(entry == loadedIndex && playedLength ? playedLength : entryLength(entry));
}

void Player::showPlaying(bool on)
{
    const int row = on && currentIndex >= 0 && currentIndex < playlist.size() ? currentIndex : -1;
    rowDelegate->setPlayingRow(row);
    form->playlistTableView->viewport()->update();
    if (row < 0) {
        setWindowTitle(idleTitle);
        return;
    }
    const PlaylistItem& item = playlist.at(row);
    QStringList parts;
    parts << (item.title().isEmpty() ? QFileInfo(item.path()).completeBaseName() : item.title());
    if (!item.album().isEmpty())
        parts << item.album();
    parts << QStringLiteral("Marlinet");
    setWindowTitle(parts.join(TitleSeparator));
}

bool Player::deviceIsEmulated() const
{
    return dynamic_cast<Producer<short>*>(device()) != nullptr;
}

void Player::updateVolumeControl()
{
    // The hardware has no volume of its own.
    volumeSlider->setVisible(deviceIsEmulated());
    if (auto* emu = qobject_cast<Korvel_Emu*>(device()))
        emu->setVolume(volumeSlider->value());
    emit volumeChanged();
}

void Player::storeVolume(int percent)
{
    QSettings(Marlinet::Organization, Marlinet::Application).setValue(Marlinet::VolumeKey, percent);
    if (auto* emu = qobject_cast<Korvel_Emu*>(device()))
        emu->setVolume(percent);
    emit volumeChanged();
}

int Player::volume() const
{
    return volumeSlider->value();
}

void Player::setVolume(int percent)
{
    volumeSlider->setValue(qBound(0, percent, Marlinet::MaxVolume));
}

void Player::settingsTriggered()
{
    settingsDialog = new SettingsDialog(this);
    connect(settingsDialog, &SettingsDialog::done, this, [this] {
        const bool wasPlaying = playing;
        const bool wasPaused = paused;
        const uint32_t at = paused && pendingSeek >= 0 ? uint32_t(pendingSeek) : lastPosition;
        stopping = true;
        devices->rebuildKorvel(); // korvelRebuilt() follows the new device
        stopping = false;
        settingsSaved();
        if (!(wasPlaying || wasPaused) || loadedIndex < 0) {
            frame();
            return;
        }
        // The track goes on where it was, on the new device and under the new settings.
        playedLength = PlaybackSettings::read().playedLength(loadedTiming);
        const uint32_t end = trackEnd();
        if (end && at >= end) {
            finishTrack();
        } else if (wasPlaying) {
            startDevice(at);
            frame();
        } else {
            pendingSeek = at;
            frame();
        }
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
    if (clear) {
        // The playing entry goes with the list it belongs to.
        if (playing || paused)
            stop();
        loadedIndex = -1;
        model->clear();
    }
    const bool original = originalTitles();
    // What the last addition said gives way to what this one says.
    statusBar()->clearMessage();
    int notVgm = 0;
    for (const QString& path : expandPlaylists(paths)) {
        const QString extension = QFileInfo(path).suffix().toLower();
        if (extension == QLatin1String("vgm") || extension == QLatin1String("vgz")) {
            if (const std::optional<PlaylistItem> item = PlaylistItem::fromMaybeVgmFile(path, original))
                model->insertRow(*item);
            else
                ++notVgm;
        } else if (extension == QLatin1String("pcm")) {
            model->insertRow(getPCMPlaylistItem(path));
        }
    }
    reportLeftOut(notVgm);
}

void Player::chooseFiles(const QString& title, bool clear)
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, title, QString(),
        QStringLiteral("VGM files (*.vgm *.vgz);;PCM files (*.pcm)"), nullptr,
        QFileDialog::DontUseNativeDialog);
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
