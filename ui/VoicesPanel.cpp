#include "VoicesPanel.h"

#include "PlaybackCore.h"
#include "VoicesDisplay.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The engine's mask is an int: voices past its bits cannot be told apart.
constexpr int MaxVoices = 31;
constexpr int BoxColumns = 4;

// Asks for room for every row (a plain scroll area asks for what its widget wanted when it was
// first shown, and never more than 24 lines).
class RowsArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        QSize size = widget() ? widget()->sizeHint() : QSize();
        return size + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
    }
};

} // namespace

// Prepares timelines on a thread of its own, one at a time: a request made while one is prepared
// replaces any that waits, and only the latest result is kept. Its start, join and hand-over go
// through the standard library, which ThreadSanitizer sees (Qt's own handshakes it does not).
class VoicesPanel::Preparer {
public:
    // `ready` runs on the worker after each result; the owner takes it with take().
    explicit Preparer(std::function<void()> ready)
        : ready_(std::move(ready))
        , thread_([this] { run(); })
    {
    }
    ~Preparer()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void request(quint64 id, const QByteArray& image)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            requestId_ = id;
            request_ = image;
        }
        wake_.notify_one();
    }
    bool take(quint64& id, std::shared_ptr<const VGM::VoiceTimeline>& timeline)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!result_)
            return false;
        id = resultId_;
        timeline = std::move(result_);
        return true;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || requestId_; });
            if (stop_)
                return;
            const quint64 id = std::exchange(requestId_, 0);
            const QByteArray image = std::exchange(request_, QByteArray());
            lock.unlock();
            auto timeline = std::make_shared<const VGM::VoiceTimeline>(
                reinterpret_cast<const uint8_t*>(image.constData()), size_t(image.size()));
            lock.lock();
            resultId_ = id;
            result_ = std::move(timeline);
            lock.unlock();
            ready_();
            lock.lock();
        }
    }

    const std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    quint64 requestId_ = 0;
    QByteArray request_;
    quint64 resultId_ = 0;
    std::shared_ptr<const VGM::VoiceTimeline> result_;
    std::thread thread_; // last: it starts once the rest stands
};

VoicesPanel::VoicesPanel(QWidget* parent, PlaybackCore* core)
    : QDockWidget(tr("Voices"), parent)
    , core_(core)
    , reasonLabel_(new QLabel)
    , display_(new VoicesDisplay)
    , boxesWidget_(new QWidget)
    , boxesLayout_(new QGridLayout(boxesWidget_))
{
    setObjectName(QStringLiteral("voicesPanel"));
    reasonLabel_->setObjectName(QStringLiteral("voicesReasonLabel"));
    reasonLabel_->setWordWrap(true);
    boxesLayout_->setContentsMargins(0, 0, 0, 0);
    // The worker only posts to this panel, which joins it before it goes.
    preparer_ = std::make_unique<Preparer>(
        [this] { QMetaObject::invokeMethod(this, &VoicesPanel::prepared, Qt::QueuedConnection); });

    auto* contents = new QWidget;
    auto* layout = new QVBoxLayout(contents);
    layout->addWidget(reasonLabel_);
    auto* rows = new RowsArea;
    rowsArea_ = rows;
    rows->setObjectName(QStringLiteral("voicesRows"));
    rows->setWidgetResizable(true);
    rows->setFrameShape(QFrame::NoFrame);
    rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rows->setWidget(display_);
    // The switches right under the rows; what the dock has left over stays below them.
    rows->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(rows);
    layout->addWidget(boxesWidget_);
    layout->addStretch(1);
    setWidget(contents);

    connect(core_, &PlaybackCore::voicesChanged, this, &VoicesPanel::update);
    connect(core_, &PlaybackCore::trackStarted, this, &VoicesPanel::update);
    connect(core_, &PlaybackCore::positionChanged, this,
        [this](quint32 position, quint32) { showPosition(position); });
    connect(display_, &VoicesDisplay::switchClicked, this, &VoicesPanel::flipSwitch);
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            prepare();
            showPosition(core_->position());
        }
    });
    connect(toggleViewAction(), &QAction::triggered, this, [this](bool open) {
        if (open)
            makeRoom();
        else
            giveRoomBack();
    });
    update();
}

// The worker goes first: it may still post to this panel.
VoicesPanel::~VoicesPanel() = default;

int VoicesPanel::mutedMask() const
{
    int mask = 0;
    for (int i = 0; i < boxes_.size(); ++i)
        if (!boxes_[i]->isChecked())
            mask |= 1 << i;
    return mask;
}

bool VoicesPanel::displayReady() const
{
    return timeline_ && !image_.isEmpty();
}

bool VoicesPanel::followImage()
{
    const QByteArray& image = core_->loadedImage();
    // A seek restarts the same image: the panel holds it, so no other can take its address.
    if (image.constData() == image_.constData() && image.size() == image_.size())
        return false;
    image_ = image;
    ++imageId_;
    timeline_.reset();
    timelineError_.clear();
    voices_ = VGM::voicesOf(reinterpret_cast<const uint8_t*>(image_.constData()), size_t(image_.size()));
    prepare();
    return true;
}

void VoicesPanel::prepare()
{
    if (!isVisible() || image_.isEmpty() || timeline_ || requested_ == imageId_)
        return;
    requested_ = imageId_;
    preparer_->request(imageId_, image_);
}

void VoicesPanel::prepared()
{
    quint64 id = 0;
    std::shared_ptr<const VGM::VoiceTimeline> timeline;
    if (!preparer_->take(id, timeline) || id != imageId_)
        return; // an image played before: the one loaded now is asked for or will be
    timeline_ = std::move(timeline);
    timelineError_ = QString::fromStdString(timeline_->error());
    update();
    showPosition(core_->position());
    emit displayPrepared();
}

void VoicesPanel::showPosition(quint32 position)
{
    if (!timeline_ || !isVisible())
        return;
    if (core_->state() == PlaybackCore::State::Stopped || timeline_->voices().size() != voices_.size()) {
        display_->showIdle();
        return;
    }
    timeline_->stateAt(position, states_);
    display_->showStates(states_);
}

void VoicesPanel::flipSwitch(int bit)
{
    if (bit < 0 || bit >= boxes_.size())
        return;
    core_->setMutedVoices(core_->mutedVoices() ^ (1 << bit));
}

void VoicesPanel::showBoxes(const QStringList& labels, int mask)
{
    qDeleteAll(boxes_);
    boxes_.clear();
    labels_ = labels;
    for (int i = 0; i < labels.size() && i < MaxVoices; ++i) {
        auto* box = new QCheckBox(labels[i], boxesWidget_);
        box->setObjectName(QStringLiteral("voice%1").arg(i));
        box->setChecked(!(mask & (1 << i)));
        connect(box, &QCheckBox::toggled, this, &VoicesPanel::boxToggled);
        boxesLayout_->addWidget(box, i / BoxColumns, i % BoxColumns);
        boxes_ << box;
    }
    boxesWidget_->setVisible(!boxes_.isEmpty());
}

void VoicesPanel::boxToggled()
{
    core_->setMutedVoices(mutedMask());
}

void VoicesPanel::update()
{
    const bool newImage = followImage();
    const bool can = core_->canMuteVoices();
    const bool known = can && core_->voicesKnown();
    const QStringList names = known ? core_->voiceNames() : QStringList();
    const int mask = known ? core_->mutedVoices() : 0;

    VoiceSwitches switches = voiceSwitches(names, voices_);
    if (newImage || switches.labels != switches_.labels || switches.ofVoice != switches_.ofVoice) {
        switches_ = switches;
        display_->setVoices(voices_, switches_);
        // Other rows: the dock's wish for room changes with them.
        rowsArea_->updateGeometry();
        showPosition(core_->position());
    }
    display_->setSwitchable(known);
    display_->setSilenced(mask);

    widget()->setEnabled(can);
    const QStringList& labels = switches_.labels;
    if (labels != labels_ || boxes_.size() != std::min<qsizetype>(labels.size(), MaxVoices)) {
        showBoxes(labels, mask);
    } else {
        // The same switches: only the boxes' states change (one of them may be the sender).
        for (int i = 0; i < boxes_.size(); ++i) {
            const QSignalBlocker quiet(boxes_[i]);
            boxes_[i]->setChecked(!(mask & (1 << i)));
        }
    }

    QStringList reasons;
    if (!can)
        reasons << tr("The hardware plays every voice: voices can be silenced only on the emulator.");
    else if (!core_->voicesKnown())
        reasons << tr("No track has been started.");
    else if (names.isEmpty())
        reasons << tr("The track has no voices to silence.");
    if (!timelineError_.isEmpty())
        reasons << tr("What the voices play cannot be read: %1").arg(timelineError_);
    reasonLabel_->setText(reasons.join(QLatin1Char('\n')));
    reasonLabel_->setVisible(!reasons.isEmpty());
}

void VoicesPanel::makeRoom()
{
    grown_ = false;
    auto* window = qobject_cast<QMainWindow*>(parentWidget());
    if (!window || isFloating() || !window->isVisible() || window->isMaximized() || window->isFullScreen())
        return;
    const Qt::DockWidgetArea area = window->dockWidgetArea(this);
    const bool beside = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    const int separator = window->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, window);
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    const int wanted = (beside ? hint.width() : hint.height()) + separator;

    // As far as the screen allows; past that the dock takes what is left.
    QRect frame = window->frameGeometry();
    int room = wanted;
    const QScreen* screen = window->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    if (free.isValid())
        room = std::clamp(beside ? free.width() - frame.width() : free.height() - frame.height(), 0, wanted);
    if (room <= separator)
        return;
    room_ = beside ? QSize(room, 0) : QSize(0, room);
    window->resize(window->size() + room_);
    grownTo_ = window->size();
    grown_ = true;
    window->resizeDocks({ this }, { room - separator }, beside ? Qt::Horizontal : Qt::Vertical);
    if (free.isValid()) {
        // Grown past the screen's edge: back inside it.
        frame.setSize(frame.size() + room_);
        const int dx = std::max(0, frame.right() - free.right()),
                  dy = std::max(0, frame.bottom() - free.bottom());
        if (dx || dy)
            window->move(std::max(free.left(), frame.left() - dx), std::max(free.top(), frame.top() - dy));
    }
}

void VoicesPanel::giveRoomBack()
{
    auto* window = qobject_cast<QMainWindow*>(parentWidget());
    if (grown_ && window && window->size() == grownTo_ && !window->isMaximized() && !window->isFullScreen())
        window->resize(window->size() - room_);
    grown_ = false;
}

void VoicesPanel::closeEvent(QCloseEvent* event)
{
    QDockWidget::closeEvent(event);
    if (event->isAccepted())
        giveRoomBack();
}
