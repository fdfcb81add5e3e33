// Owns the one current device and builds it from the settings: for the emulated kind it also holds
// the process-wide audio output the device plays through. The window, the headless player and the
// playback core all reach the device through this provider. GUI (main) thread only.
#ifndef KORVELHOST_H
#define KORVELHOST_H

#include "KorvelProvider.h"

#include <functional>

template <typename T> class AudioOutput;
class Korvel;

class KorvelHost final : public KorvelProvider {
    Q_OBJECT

public:
    enum class KorvelKind { Emulated, Direct };
    // Makes a new device of a kind, without a Qt parent; an emulated one must also be the audio
    // output's Producer<short>.
    using KorvelFactory = std::function<Korvel*(KorvelKind)>;

    // Builds nothing yet: setupKorvel() does, once the caller knows it is the one that plays.
    explicit KorvelHost(QObject* parent = nullptr);
    // Stops and releases the audio output first (it pulls from the device), then deletes the device.
    ~KorvelHost() override;

    // Replaces the current device by a new one built from the settings; afterwards korvel() is
    // never null. Connections made directly to the old device go with it; korvelRebuilt follows.
    void setupKorvel();
    Korvel* korvel() const override { return korvel_; }
    void rebuildKorvel() override { setupKorvel(); }
    // The audio output while the emulated device is in use, null otherwise.
    AudioOutput<short>* audioOutput() const { return audioOutput_; }

    // Where setupKorvel gets its devices from; an empty function restores the real kinds. The
    // machines the tests run on have neither a sound card nor the hardware, so tests stand in here.
    static void setKorvelFactory(KorvelFactory factory);

signals:
    // Relays of the current device's signals; they survive the rebuilding of the device.
    void pcmUploadStarted();
    void pcmUploadFinished();

private:
    void releaseDevice();

    AudioOutput<short>* audioOutput_ = nullptr;
    Korvel* korvel_ = nullptr;
};

#endif
