/*
 * Builds the playback device the settings ask for and, for the emulated kind, connects it to the
 * audio output that pulls sound from it. Each rebuild first tears down the old output and device,
 * then creates the new one, relays its upload signals and announces it. Devices come from a
 * replaceable factory shared by the whole process, with the real kinds as the fallback.
 */
#include "KorvelHost.h"

#include "AudioOutput.h"
#include "Korvel.h"
#include "Korvel_Direct.h"
#include "Korvel_Emu.h"
#include "Marlinet.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

Korvel* makeRealKorvel(KorvelHost::KorvelKind kind)
{
    if (kind == KorvelHost::KorvelKind::Emulated)
        return new Korvel_Emu();
    return new Korvel_Direct();
}

// A local static is constructed on first use, so a factory can be installed at any point of the
// program's start. The reference lets setKorvelFactory() assign to it.
KorvelHost::KorvelFactory& korvelFactory()
{
    static KorvelHost::KorvelFactory factory;
    return factory;
}

Korvel* makeKorvel(KorvelHost::KorvelKind kind)
{
    const KorvelHost::KorvelFactory& factory = korvelFactory();
    return factory ? factory(kind) : makeRealKorvel(kind);
}

// The name of the audio system's default output device, or "" when it reports none.
QString defaultOutputDeviceName(AudioOutput<short>* output)
{
    const std::vector<std::string> names = output->devices();
    // An index outside the list yields an empty name, which makes the caller keep the stored card.
    const int index = AudioOutput<short>::defaultDeviceIndex();
    if (index < 0 || index >= static_cast<int>(names.size()))
        return QString();
    return QString::fromStdString(names[static_cast<size_t>(index)]);
}

// The stored sound card when it can play, else the default one (a card unplugged since, or one
// without two output channels, would leave the program silent).
QString playableOutputDeviceName(
    AudioOutput<short>* output, const QString& stored, const QString& defaultName)
{
    // The card is probed only when there is a different default to fall back on.
    if (defaultName.isEmpty() || stored == defaultName || output->canPlayOn(stored.toUtf8().toStdString()))
        return stored;
    std::fprintf(stderr, "Sound card \"%s\" is not available; playing on \"%s\"\n",
        stored.toUtf8().constData(), defaultName.toUtf8().constData());
    return defaultName;
}

} // namespace

KorvelHost::KorvelHost(QObject* parent)
    : KorvelProvider(parent)
{
}

KorvelHost::~KorvelHost()
{
    releaseDevice();
}

void KorvelHost::releaseDevice()
{
    if (audioOutput_) {
        audioOutput_->stop();
        audioOutput_->destroy();
        audioOutput_ = nullptr;
    }
    // Deleting null does nothing, so this also works before the first setup and when called twice.
    delete korvel_;
    korvel_ = nullptr;
}

void KorvelHost::setupKorvel()
{
    const int audioBufferSize = Marlinet::readAudioBufferSize();
    const bool emulated = Marlinet::readOutputDevice() == Marlinet::Emulator;

    // The old device must go before the new one is made: a direct device ends its thread and
    // closes its GPIO handle in its destructor.
    releaseDevice();

    if (emulated) {
        audioOutput_ = AudioOutput<short>::instance();
        audioOutput_->init();
        const QString defaultName = defaultOutputDeviceName(audioOutput_);
        const QString name = playableOutputDeviceName(
            audioOutput_, Marlinet::readEmulatorOutputDevice(defaultName), defaultName);
        audioOutput_->open(name.toUtf8().toStdString(), audioBufferSize);
        korvel_ = makeKorvel(KorvelKind::Emulated);
        // The device is attached before start(), so the output has a source from its first pull.
        // The latency is converted from seconds to samples and rounded: at 44100 a second, 0.05 s
        // becomes 2205.
        if (auto* producer = dynamic_cast<Producer<short>*>(korvel_))
            audioOutput_->producer(producer);
        audioOutput_->start();
        // The position shows what is heard, not what was handed to the card.
        if (auto* emu = qobject_cast<Korvel_Emu*>(korvel_))
            emu->setOutputLatency(uint32_t(audioOutput_->outputLatency() * Korvel_Emu::SampleRate + 0.5));
    } else {
        korvel_ = makeKorvel(KorvelKind::Direct);
    }

    // These connections end with the device, so each rebuild makes them again, before
    // korvelRebuilt tells receivers to fetch the new one.
    connect(korvel_, &Korvel::pcmUploadStarted, this, &KorvelHost::pcmUploadStarted);
    connect(korvel_, &Korvel::pcmUploadFinished, this, &KorvelHost::pcmUploadFinished);
    emit korvelRebuilt();
}

// Takes effect at the next setupKorvel(); a device already in use stays.
void KorvelHost::setKorvelFactory(KorvelFactory factory)
{
    korvelFactory() = std::move(factory);
}
