// The audio buffer size field: 0 (the sound card chooses) or Marlinet::MinAudioBufferSize up to
// Marlinet::MaxAudioBufferSize frames, nothing in between. Typed values in the gap are taken as
// the smallest fixed size; the arrows step across it.
#ifndef AUDIOBUFFERSIZESPINBOX_H
#define AUDIOBUFFERSIZESPINBOX_H

#include <QSpinBox>

class AudioBufferSizeSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit AudioBufferSizeSpinBox(QWidget* parent = nullptr);

    void stepBy(int steps) override;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

#endif
