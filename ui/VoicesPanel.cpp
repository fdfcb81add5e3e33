#include "VoicesPanel.h"

#include "Korvel.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace {
// The engine's mask is an int: voices past its bits cannot be told apart.
constexpr int MaxVoices = 31;
} // namespace

VoicesPanel::VoicesPanel(QWidget* parent, std::function<Korvel*()> device)
    : QDockWidget(tr("Voices"), parent)
    , device_(std::move(device))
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
    deviceChanged();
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
    if (Korvel* korvel = device_())
        korvel->setMutedVoices(mutedMask());
}

void VoicesPanel::trackStarted()
{
    Korvel* korvel = device_();
    if (!korvel || !korvel->canMuteVoices())
        return;
    const QStringList names = korvel->voiceNames();
    // Other voices: the old check boxes mean nothing for them.
    const int mask = names == names_ ? mutedMask() : 0;
    showVoices(names, mask);
    korvel->setMutedVoices(mask);
    reasonLabel_->setText(names.isEmpty() ? tr("The track has no voices to silence.") : QString());
    reasonLabel_->setVisible(names.isEmpty());
}

void VoicesPanel::deviceChanged()
{
    Korvel* korvel = device_();
    const bool can = korvel && korvel->canMuteVoices();
    showVoices({}, 0);
    widget()->setEnabled(can);
    reasonLabel_->setVisible(true);
    reasonLabel_->setText(can
            ? tr("No track has been started.")
            : tr("The hardware plays every voice: voices can be silenced only on the emulator."));
    if (can)
        korvel->setMutedVoices(0);
}
