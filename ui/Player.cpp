/*
 * Connects the main window to a playback core: user actions become calls on the core, and the
 * core's signals come back to redraw the window. setUp() builds the window once and ends with
 * connectCore(), which also fetches the core's present state. While the core plays, the frame
 * timer asks it to refresh its position, and its signal leads to showPosition(). Table rows belong
 * to the filter model and have to be turned into playlist entries before the core gets them.
 * Positions from the core are samples, while the seek slider and seekTo() work in milliseconds.
 */
#include "Player.h"

#include "Marlinet.h"
#include "MessageLog.h"
#include "PlayingRowDelegate.h"
#include "PlaylistFilterModel.h"
#include "PlaylistPaths.h"
#include "PlaylistTableModel.h"
#include "SettingsDialog.h"
#include "VGM.h"
#include "VoicesPanel.h"
#include "ui_Player.h"

#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>

#include <algorithm>
#include <functional>

namespace {

const QString UriListType = QStringLiteral("text/uri-list");
constexpr int FrameIntervalMs = 33;
constexpr int LengthColumn = 3;
constexpr int LengthColumnWidth = 64;
constexpr int RowHeight = 16;
constexpr quint32 SamplesPerSecond = 44100;
constexpr quint32 SamplesPerMinute = 60 * SamplesPerSecond;
constexpr qint64 ArrowSeekMs = 5000;
const QString WidestTime = QStringLiteral("999:59/999:59");
const QString TitleSeparator = QStringLiteral(" \u2013 ");

// Widened to 64 bits before the multiplication, which would overflow 32 bits after about 97
// seconds of samples. The division rounds down.
qint64 toMs(uint32_t samples)
{
    return qint64(samples) * 1000 / SamplesPerSecond;
}

// The clamp keeps the result within 32 bits: the largest time let through is 97391548 ms, which
// gives 4294967266 samples. Negative times become 0.
uint32_t toSamples(qint64 ms)
{
    return uint32_t(
        std::clamp<qint64>(ms, 0, qint64(UINT32_MAX) * 1000 / SamplesPerSecond) * SamplesPerSecond / 1000);
}

// Minutes are not split into hours. For example, 3307500 samples are 75 seconds and give "1:15";
// seconds are padded to two digits.
QString minutesAndSeconds(quint32 samples)
{
    return QStringLiteral("%1:%2")
        .arg(samples / SamplesPerMinute)
        .arg((samples / SamplesPerSecond) % 60, 2, 10, QLatin1Char('0'));
}

// A click on the seek slider's groove moves the handle there and starts a drag, as a listener
// expects of a progress bar, instead of stepping by a page. The pointer over the slider shows the
// time it points at (the slider's values are milliseconds).
class SeekSliderClicks : public QObject {
public:
    // `canSeek` tells whether there is a track to seek in (its times are worth showing).
    SeekSliderClicks(QObject* parent, std::function<bool()> canSeek)
        : QObject(parent)
        , canSeek_(std::move(canSeek))
    {
    }

protected:
    // Returning false passes the event on to the slider, which still does its own work with it;
    // true, as for the tooltip event, ends it here.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* slider = qobject_cast<QSlider*>(watched);
        if (!slider)
            return false;
        if (event->type() == QEvent::Leave) {
            QToolTip::hideText();
            return false;
        }
        if (event->type() == QEvent::ToolTip)
            return true; // the time under the pointer takes the place of a fixed tooltip
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // QSlider's own initStyleOption() is protected, so the option is filled by hand from the
        // slider's public state. The style needs it to tell where the handle is.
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
        // The handle's left edge travels only the width less the handle, and half a handle is
        // taken off to centre it under the pointer. With a width of 200, a handle of 20 and a
        // range of 0 to 1000, x = 100 gives 90 of 180, so 500.
        const int span = slider->width() - handle.width();
        const int value = QStyle::sliderValueFromPosition(
            slider->minimum(), slider->maximum(), at.x() - handle.width() / 2, span, option.upsideDown);
        if (event->type() == QEvent::MouseMove) {
            // While dragging, the handle's time; else the time the pointer would seek to.
            const int shown = slider->isSliderDown() ? slider->sliderPosition() : value;
            if (slider->maximum() > 0 && canSeek_())
                QToolTip::showText(
                    mouse->globalPosition().toPoint(), minutesAndSeconds(toSamples(shown)), slider);
            else
                QToolTip::hideText();
            return false;
        }
        // A press on the handle itself must not move it, or the handle would jump to centre itself
        // under the pointer before the drag.
        if (mouse->button() != Qt::LeftButton || handle.contains(at))
            return false;
        slider->setSliderPosition(value);
        return false; // the press now lands on the handle and begins a drag
    }

private:
    std::function<bool()> canSeek_;
};

} // namespace

// The core is created before the QMainWindow base exists, so it cannot be given this window as its
// parent until the delegated constructor has finished.
Player::Player(QWidget* parent, KorvelProvider* devices)
    : Player(parent, new PlaybackCore(devices))
{
    // The window's own core goes with it.
    core_->setParent(this);
}

Player::Player(QWidget* parent, PlaybackCore* core)
    : QMainWindow(parent)
    , form(new Ui_Player)
    , core_(core)
    , model(core->model())
    , filterModel(new PlaylistFilterModel(core->model(), this))
    , undoStack(new QUndoStack(this))
    , frameTimer(new QTimer(this))
    , rowDelegate(new PlayingRowDelegate(this))
    , volumeSlider(new QSlider(Qt::Horizontal, this))
    , messageTimer(new QTimer(this))
    , messageLog_(new MessageLog(this))
{
    setUp();
}

// The order matters: setupUi() creates the widgets that the later steps use, and connectCore()
// comes last because it writes the core's state into them.
void Player::setUp()
{
    frameTimer->setObjectName(QStringLiteral("frameTimer"));
    messageTimer->setSingleShot(true);
    connect(messageTimer, &QTimer::timeout, this, &Player::showMessages);
    form->setupUi(this);
    setAcceptDrops(true);

    QStyle* style = form->playButton->style();
    form->openButton->setIcon(style->standardIcon(QStyle::SP_DirOpenIcon));
    form->prevButton->setIcon(style->standardIcon(QStyle::SP_MediaSkipBackward));
    form->playButton->setIcon(style->standardIcon(QStyle::SP_MediaPlay));
    form->stopButton->setIcon(style->standardIcon(QStyle::SP_MediaStop));
    form->nextButton->setIcon(style->standardIcon(QStyle::SP_MediaSkipForward));

    QTableView* view = form->playlistTableView;
    view->setModel(filterModel);
    // The call for the whole header would override a mode set for one column, so the length column
    // is fixed after it. The model has to be set before, since the columns come from it.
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
    connect(frameTimer, &QTimer::timeout, this, &Player::frame);

    frameTimer->setInterval(FrameIntervalMs);
    form->menubar->setNativeMenuBar(false);
    setUpEditing();
    setUpPlaylistFiles();
    setUpTrackActions();
    setUpPlaybackControls();
    connectCore();
}

Player::~Player()
{
    // The form only holds pointers; the widgets are children of the window and go with it.
    delete form;
}

// The controls beyond the form: playing-row marker, seeking, volume, a time label wide enough.
void Player::setUpPlaybackControls()
{
    // Taken before connectCore() lets showPlaying() put a track's name in the title; it is shown
    // again when playback stops.
    idleTitle = windowTitle();
    form->playlistTableView->setItemDelegate(rowDelegate);
    // Measured in the label's own font, so the label does not change width as the digits run. The
    // maximum is raised too, since a smaller one from the form would cut the text off.
    const int timeWidth = form->positionLabel->fontMetrics().horizontalAdvance(WidestTime) + 4;
    form->positionLabel->setMinimumWidth(std::max(form->positionLabel->minimumWidth(), timeWidth));
    form->positionLabel->setMaximumWidth(std::max(form->positionLabel->maximumWidth(), timeWidth));

    QSlider* seek = form->seekSlider;
    // The filter is a child of the slider and goes with it. canSeek() is asked at each move, so
    // the answer follows the current track.
    seek->installEventFilter(new SeekSliderClicks(seek, [this] { return core_->canSeek(); }));
    // Without tracking, move events come only while a button is held, and hovering would show no
    // time.
    seek->setMouseTracking(true);
    seek->setMaximum(0);
    // During a drag only the label changes; the seek waits for sliderReleased, so the core is not
    // asked to seek at every step.
    connect(seek, &QSlider::sliderMoved, this,
        [this](int ms) { showPosition(toSamples(ms), toSamples(form->seekSlider->maximum())); });
    connect(seek, &QSlider::sliderReleased, this, [this] { seekTo(form->seekSlider->value()); });
    // When this signal comes, sliderPosition() already holds the new place but value() still the
    // old one. SliderMove is left out because a press on the groove triggers it through
    // setSliderPosition(): it would seek at once and again on release.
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
    // These actions are put in no menu here, and a shortcut works only once its action belongs to
    // a widget.
    addAction(back);
    addAction(forward);

    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setRange(0, Marlinet::MaxVolume);
    volumeSlider->setPageStep(10);
    volumeSlider->setFixedWidth(64);
    volumeSlider->setFocusPolicy(Qt::NoFocus);
    // Set before valueChanged is connected, so that showing the core's volume does not send it
    // back as a new setting.
    volumeSlider->setValue(core_->volume());
    form->horizontalLayout->addWidget(volumeSlider);
    connect(volumeSlider, &QSlider::valueChanged, core_, &PlaybackCore::setVolume);
    // Its percentage in its tooltip, shown at once while the slider is dragged or turned.
    connect(volumeSlider, &QSlider::valueChanged, this, [this](int percent) {
        showVolumeTip(percent);
        if (volumeSlider->isSliderDown() || volumeSlider->underMouse())
            QToolTip::showText(QCursor::pos(), volumeSlider->toolTip(), volumeSlider);
    });
    updateVolumeControl();
}

void Player::connectCore()
{
    connect(core_, &PlaybackCore::stateChanged, this, &Player::stateChangedInCore);
    connect(core_, &PlaybackCore::currentEntryChanged, this, &Player::currentEntryChanged);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { playlistReordering = true; });
    // If the current entry changed during the reordering, selectEntry() ignored it. The flag is
    // cleared first so that this call gets through, and the entry is read afresh from the core.
    connect(filterModel, &QAbstractItemModel::layoutChanged, this, [this] {
        playlistReordering = false;
        selectEntry(core_->currentEntry());
    });
    connect(core_, &PlaybackCore::positionChanged, this, &Player::showPosition);
    connect(core_, &PlaybackCore::playlistChanged, this, &Player::playlistChanged);
    connect(core_, &PlaybackCore::volumeChanged, this, &Player::updateVolumeControl);
    connect(
        core_, &PlaybackCore::message, this, [this](const QString& text, bool add, const QString& details) {
            add ? addToMessage(text, details) : showMessage(text, details);
        });
    connect(core_, &PlaybackCore::additionStarted, this, &Player::clearMessages);
    connect(core_, &PlaybackCore::entryRefused, this,
        [this](int, const QString& path, const QString& reason) { entryRefused(path, reason); });
    connect(core_, &PlaybackCore::trackNote, this, &Player::showTrackNote);
    // Signals tell only of later changes, and a shared core may already be playing when the window
    // is built, so its state and position are shown once here.
    stateChangedInCore();
    showPosition(core_->position(), core_->length());
}

void Player::stateChangedInCore()
{
    // The state is asked of the core rather than toggled here, so the icon and the timer also
    // follow changes made by other controls.
    const bool playing = core_->isPlaying();
    setPlayIcon(playing);
    if (playing)
        frameTimer->start();
    else
        frameTimer->stop();
    showPlaying();
    emit stateChanged();
}

void Player::currentEntryChanged(int index)
{
    selectEntry(index);
    showPlaying();
    emit stateChanged();
}

void Player::selectEntry(int index)
{
    // While the playlist's rows are reordered the filter's rows are not yet: its own layout change
    // selects the current entry once they are.
    if (playlistReordering)
        return;
    // An entry the filter hides is not shown as current, but stays the one that plays.
    const int shown = index >= 0 ? filterModel->rowOfEntry(index) : -1;
    if (shown >= 0)
        form->playlistTableView->selectionModel()->setCurrentIndex(
            filterModel->index(shown, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void Player::setPlayIcon(bool pause)
{
    form->playButton->setIcon(
        form->playButton->style()->standardIcon(pause ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

void Player::playPause()
{
    core_->togglePause(selectedEntry());
}

int Player::selectedEntry() const
{
    // The list holds an index for each selected cell, in no promised order, so the smallest row is
    // searched for. With table rows 4 and 2 selected, row 2 is mapped to its playlist entry. The
    // result is 0 even for an empty playlist, so it does not prove that an entry exists.
    const QModelIndexList selected = form->playlistTableView->selectionModel()->selectedIndexes();
    int row = -1;
    for (const QModelIndex& index : selected)
        row = row < 0 ? index.row() : std::min(row, index.row());
    const int entry = row >= 0 ? filterModel->entryRow(row) : -1;
    return entry >= 0 && entry < core_->count() ? entry : 0;
}

// The index is a row of the filtered table: play() needs the playlist entry behind it, while
// selectRow() takes the table row itself.
void Player::itemDoubleClicked(const QModelIndex& index)
{
    play(filterModel->entryRow(index.row()));
    form->playlistTableView->selectRow(index.row());
}

void Player::frame()
{
    if (core_->entries().isEmpty())
        return;
    // The core signals what it read; showPosition follows.
    core_->refreshPosition();
}

void Player::showPosition(quint32 position, quint32 length)
{
    QSlider* slider = form->seekSlider;
    // The position passed in is ignored during a drag, so refreshes by the frame timer neither
    // pull the handle away nor overwrite the time the user is aiming at.
    if (slider->isSliderDown()) {
        // The label follows the drag; the slider is left under the hand.
        position = toSamples(slider->sliderPosition());
    } else {
        // The maximum goes first because setValue() clamps to the range: after a one-minute track,
        // a position of 2:00 in a longer one would otherwise end up at 1:00. Neither call triggers
        // the signals that seek, so showing a position does not cause a seek.
        slider->setMaximum(int(std::min<qint64>(toMs(length), INT_MAX)));
        slider->setValue(int(std::min<qint64>(toMs(position), INT_MAX)));
    }
    form->positionLabel->setText(
        QStringLiteral("%1/%2").arg(minutesAndSeconds(position), minutesAndSeconds(length)));
}

void Player::showPlaying()
{
    const int current = core_->currentEntry();
    // An index into the playlist's entries, not a row of the filtered table. A paused track counts
    // as playing here and keeps its marker and title.
    const int row = core_->state() != PlaybackCore::State::Stopped ? current : -1;
    rowDelegate->setPlayingRow(row);
    // The whole viewport is repainted, so the row that lost the marker is redrawn along with the
    // one that got it.
    form->playlistTableView->viewport()->update();
    if (row < 0) {
        setWindowTitle(idleTitle);
        return;
    }
    const PlaylistItem& item = core_->entries().at(row);
    QStringList parts;
    parts << (item.title().isEmpty() ? QFileInfo(item.path()).completeBaseName() : item.title());
    if (!item.album().isEmpty())
        parts << item.album();
    parts << QStringLiteral("Marlinet");
    setWindowTitle(parts.join(TitleSeparator));
}

void Player::updateVolumeControl()
{
    // The hardware has no volume of its own.
    volumeSlider->setVisible(core_->hasVolume());
    // Without the blocker, setValue() would pass the core's own volume back to setVolume(). The
    // blocker also silences the handler that updates the tooltip, so that is done by hand below.
    const QSignalBlocker quiet(volumeSlider);
    volumeSlider->setValue(core_->volume());
    showVolumeTip(core_->volume());
    emit volumeChanged();
}

void Player::showVolumeTip(int percent)
{
    volumeSlider->setToolTip(tr("Volume: %1%").arg(percent));
}

// Goes through the slider, whose valueChanged passes the volume on to the core. A value equal to
// the one shown emits nothing, so the core is not called.
void Player::setVolume(int percent)
{
    volumeSlider->setValue(qBound(0, percent, Marlinet::MaxVolume));
}

void Player::settingsTriggered()
{
    settingsDialog = new SettingsDialog(this);
    connect(settingsDialog, &SettingsDialog::done, this, [this] { core_->applySettings(); });
    settingsDialog->show();
}

// The language is read from the settings at each call. Any stored text other than TitlesOriginal
// makes the comparison false.
PlaylistItem Player::getVGMPlaylistItem(const QString& path)
{
    return PlaylistItem::fromVgmFile(path,
        QSettings(Marlinet::Organization, Marlinet::Application)
                .value(Marlinet::TitleLanguageKey, QString::fromLatin1(Marlinet::DefaultTitleLanguage))
                .toString()
            == Marlinet::TitlesOriginal);
}

PlaylistItem Player::getPCMPlaylistItem(const QString& path)
{
    return PlaylistItem::fromPcmFile(path);
}

QByteArray Player::pcmToVgm(const QString& path)
{
    return VGM::pcmFileToVgm(path);
}

QString Player::dialogFolder(const QString& key)
{
    // A relative path would depend on the working directory, so it is treated like none stored.
    const QString stored = QSettings(Marlinet::Organization, Marlinet::Application).value(key).toString();
    if (stored.isEmpty() || !QDir::isAbsolutePath(stored))
        return QString();
    // A folder since removed (or a drive not mounted): the nearest folder above it that exists.
    QDir folder(stored);
    // Climbs one level at a time: if only /media is left of /media/disk/music, the result is
    // /media. The root ends the loop even if it does not exist itself, such as a drive that is
    // gone.
    while (!folder.exists() && !folder.isRoot())
        folder.setPath(QFileInfo(folder.absolutePath()).absolutePath());
    return folder.absolutePath();
}

void Player::rememberDialogFolder(const QString& key, const QString& folder)
{
    if (!folder.isEmpty())
        QSettings(Marlinet::Organization, Marlinet::Application).setValue(key, QDir(folder).absolutePath());
}

void Player::chooseFiles(const QString& title, bool clear)
{
    const QStringList paths
        = QFileDialog::getOpenFileNames(this, title, dialogFolder(Marlinet::LastFolderKey),
            QStringLiteral("All playable files (*.vgm *.vgz *.pcm *.m3u8 *.m3u);;VGM files (*.vgm *.vgz);;"
                           "PCM files (*.pcm);;Playlists (*.m3u8 *.m3u)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    // A cancelled dialog returns here, before the undo steps or the playlist are touched.
    if (paths.isEmpty())
        return;
    rememberDialogFolder(Marlinet::LastFolderKey, QFileInfo(paths.first()).absolutePath());
    replacing(clear);
    openFiles_(paths, clear);
}

void Player::chooseFolder(const QString& title, bool clear)
{
    const QString directory = QFileDialog::getExistingDirectory(this, title,
        dialogFolder(Marlinet::LastFolderKey), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (directory.isNull())
        return;
    // Where the user chose it: the next dialog shows it among its neighbours.
    const QFileInfo chosen(directory);
    // Choosing /music/set stores /music.
    rememberDialogFolder(Marlinet::LastFolderKey, chosen.absolutePath());
    // Every music file below it, in natural order; a folder without any says so.
    replacing(clear);
    core_->addPaths({ directory }, false, clear);
}

void Player::replacing(bool clear)
{
    // Undo steps name rows of the playlist that goes.
    if (clear)
        undoStack->clear();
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
    return PlaylistPaths::folderEntries(directory);
}

QStringList Player::dropPaths(const QByteArray& uriList)
{
    return PlaylistPaths::dropPaths(uriList);
}

// A widget that does not accept the drag on entry gets no drop, so dropEvent() can read the URI
// list without checking the format again.
void Player::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(UriListType))
        event->acceptProposedAction();
}

void Player::dropEvent(QDropEvent* event)
{
    // Named by the user like paths on the command line: folders give their music, a file of
    // another kind is told about, one that went away is named.
    core_->addPaths(PlaylistPaths::droppedPaths(event->mimeData()->data(UriListType)), false);
    // Tell the program the drag came from that the files were taken.
    event->acceptProposedAction();
}
