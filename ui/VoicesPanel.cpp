#include "VoicesPanel.h"

#include "PlaybackCore.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The engine's mask is an int: voices past its bits cannot be told apart.
constexpr int MaxVoices = 31;
} // namespace

VoicesPanel::VoicesPanel(QWidget* parent, PlaybackCore* core)
    : QDockWidget(tr("Voices"), parent)
    , core_(core)
    , reasonLabel_(new QLabel)
    , voicesWidget_(new QWidget)
    , voicesLayout_(new QVBoxLayout(voicesWidget_))
{
    setObjectName(QStringLiteral("voicesPanel"));
    reasonLabel_->setObjectName(QStringLiteral("voicesReasonLabel"));
    reasonLabel_->setWordWrap(true);
    voicesLayout_->setContentsMargins(0, 0, 0, 0);

    auto* contents = new QWidget;
    auto* layout = new QVBoxLayout(contents);
    layout->addWidget(reasonLabel_);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(voicesWidget_);
    layout->addWidget(scroll, 1);
    setWidget(contents);
    connect(core_, &PlaybackCore::voicesChanged, this, &VoicesPanel::update);
    update();
}

int VoicesPanel::mutedMask() const
{
    int mask = 0;
    for (int i = 0; i < boxes_.size(); ++i)
        if (!boxes_[i]->isChecked())
            mask |= 1 << i;
    return mask;
}

void VoicesPanel::showVoices(const QStringList& names, int mask)
{
    qDeleteAll(boxes_);
    boxes_.clear();
    names_ = names;
    for (int i = 0; i < names.size() && i < MaxVoices; ++i) {
        auto* box = new QCheckBox(names[i], voicesWidget_);
        box->setObjectName(QStringLiteral("voice%1").arg(i));
        box->setChecked(!(mask & (1 << i)));
        connect(box, &QCheckBox::toggled, this, &VoicesPanel::boxToggled);
        voicesLayout_->addWidget(box);
        boxes_ << box;
    }
    voicesLayout_->addStretch(0);
    // The stretch of an earlier list is left behind; one at the end is enough.
    for (int i = voicesLayout_->count() - 2; i >= 0; --i)
        if (voicesLayout_->itemAt(i)->spacerItem())
            delete voicesLayout_->takeAt(i);
}

void VoicesPanel::boxToggled()
{
    core_->setMutedVoices(mutedMask());
}

void VoicesPanel::update()
{
    const bool can = core_->canMuteVoices();
    widget()->setEnabled(can);
    if (!can || !core_->voicesKnown()) {
        showVoices({}, 0);
        reasonLabel_->setVisible(true);
        reasonLabel_->setText(can
                ? tr("No track has been started.")
                : tr("The hardware plays every voice: voices can be silenced only on the emulator."));
        return;
    }
    const QStringList names = core_->voiceNames();
    const int mask = core_->mutedVoices();
    if (names != names_ || boxes_.size() != std::min<qsizetype>(names.size(), MaxVoices)) {
        showVoices(names, mask);
    } else {
        // The same voices: only the boxes' states change (one of them may be the sender).
        for (int i = 0; i < boxes_.size(); ++i) {
            const QSignalBlocker quiet(boxes_[i]);
            boxes_[i]->setChecked(!(mask & (1 << i)));
        }
    }
    reasonLabel_->setText(names.isEmpty() ? tr("The track has no voices to silence.") : QString());
    reasonLabel_->setVisible(names.isEmpty());
}
