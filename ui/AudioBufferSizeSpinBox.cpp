/*
 * Keeps stepped and typed values out of the gap between 0 and the smallest fixed size: stepBy()
 * jumps across it, validate() treats typed text inside it as unfinished, and fixup() replaces such
 * text.
 */
#include "AudioBufferSizeSpinBox.h"

#include "Marlinet.h"

#include <algorithm>

AudioBufferSizeSpinBox::AudioBufferSizeSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    setRange(0, Marlinet::MaxAudioBufferSize);
}

void AudioBufferSizeSpinBox::stepBy(int steps)
{
    // With a step of 1, going up from 0 gives 1, which is raised to the minimum.
    int target = value() + steps * singleStep();
    if (target > 0 && target < Marlinet::MinAudioBufferSize)
        target = steps > 0 ? Marlinet::MinAudioBufferSize : 0;
    setValue(target);
    selectAll();
}

// A value in the gap may still grow into a valid one while it is typed ("1" of "128").
QValidator::State AudioBufferSizeSpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Acceptable)
        return state;
    const int typed = valueFromText(input);
    return typed > 0 && typed < Marlinet::MinAudioBufferSize ? QValidator::Intermediate : state;
}

void AudioBufferSizeSpinBox::fixup(QString& input) const
{
    bool ok = false;
    // Text that does not parse as an int is left to the base class.
    const int typed = locale().toInt(input.trimmed(), &ok);
    if (ok)
        input = textFromValue(Marlinet::validAudioBufferSize(std::min(typed, maximum())));
    else
        QSpinBox::fixup(input);
}
