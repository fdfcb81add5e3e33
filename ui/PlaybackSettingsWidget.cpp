/*
 * Fills the page from the stored playback settings and turns its widgets back into the values that
 * write() stores. A loop count of 0 stands for "forever" in both directions.
 */
#include "PlaybackSettingsWidget.h"

#include "Marlinet.h"
#include "PlaybackSettings.h"
#include "ui_PlaybackSettingsWidget.h"

#include <QSettings>

#include <iterator>

namespace {

// Combo box rows, in the order of the form.
const PlaybackSettings::EndOfTrack EndChoices[] = { PlaybackSettings::EndOfTrack::Stop,
    PlaybackSettings::EndOfTrack::Next, PlaybackSettings::EndOfTrack::Repeat,
    PlaybackSettings::EndOfTrack::RepeatTrack };

} // namespace

PlaybackSettingsWidget::PlaybackSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , form(new Ui_PlaybackSettingsWidget)
{
    form->setupUi(this);
    const PlaybackSettings s = PlaybackSettings::read();
    if (s.loopCount > 0) {
        form->loopTimesRadioButton->setChecked(true);
        form->loopCountSpinBox->setValue(s.loopCount);
    } else {
        form->loopForeverRadioButton->setChecked(true);
        // The spin box cannot show "forever", so it holds the default count, ready for a switch to
        // counted loops.
        form->loopCountSpinBox->setValue(Marlinet::DefaultLoopTimes);
    }
    form->fadeSpinBox->setValue(s.fadeSeconds);
    for (int i = 0; i < int(std::size(EndChoices)); ++i)
        if (EndChoices[i] == s.endOfTrack)
            form->endOfTrackComboBox->setCurrentIndex(i);
    connect(form->loopTimesRadioButton, &QRadioButton::toggled, this, &PlaybackSettingsWidget::updateEnabled);
    // The connection reports only later toggles, so the state just loaded is applied once by hand.
    updateEnabled();
}

PlaybackSettingsWidget::~PlaybackSettingsWidget()
{
    delete form;
}

void PlaybackSettingsWidget::updateEnabled()
{
    // A track that loops forever never reaches a fade, so both boxes depend on the same choice.
    const bool counted = form->loopTimesRadioButton->isChecked();
    form->loopCountSpinBox->setEnabled(counted);
    form->fadeSpinBox->setEnabled(counted);
}

int PlaybackSettingsWidget::loopCount() const
{
    // The spin box keeps its number while disabled, so the radio button has to decide, not the
    // value.
    return form->loopTimesRadioButton->isChecked() ? form->loopCountSpinBox->value() : 0;
}

int PlaybackSettingsWidget::fadeSeconds() const
{
    return form->fadeSpinBox->value();
}

QString PlaybackSettingsWidget::endOfTrack() const
{
    // The row indexes EndChoices. With no row selected (-1), or one past the table, the choice
    // falls back to Stop.
    const int i = form->endOfTrackComboBox->currentIndex();
    return PlaybackSettings::text(
        i >= 0 && i < int(std::size(EndChoices)) ? EndChoices[i] : PlaybackSettings::EndOfTrack::Stop);
}

void PlaybackSettingsWidget::write() const
{
    QSettings settings(Marlinet::Organization, Marlinet::Application);
    settings.setValue(Marlinet::LoopCountKey, loopCount());
    settings.setValue(Marlinet::FadeSecondsKey, fadeSeconds());
    settings.setValue(Marlinet::EndOfTrackKey, endOfTrack());
}
