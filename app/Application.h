// The application object: owns the one current device, builds it from the settings and rebuilds
// it when asked (the window asks after its settings dialog was accepted). Holds the process-wide
// audio output while the emulated device is in use. The window reaches the device only through
// korvelProvider(). Everything here runs on the GUI thread.
#ifndef APPLICATION_H
#define APPLICATION_H

#include <QApplication>
#include <QString>

#include <functional>

template <typename T> class AudioOutput;
class Korvel;
class KorvelProvider;

class Application : public QApplication {
    Q_OBJECT

public:
    enum class KorvelKind { Emulated, Direct };
    // Makes a new device of a kind, without a Qt parent; an emulated one must also be the
    // audio output's Producer<short>.
    using KorvelFactory = std::function<Korvel*(KorvelKind)>;

    // Builds the device the settings select (setupKorvel) before any window exists, unless
    // buildDevice is false: a start that may yet hand its files to a running player must not
    // touch the device, and calls setupKorvel itself once it knows it is the one that plays.
    Application(int& argc, char** argv, bool buildDevice = true);
    // Stops and releases the audio output first (it pulls from the device), then deletes the device.
    ~Application() override;

    // Replaces the current device by a new one built from the settings; afterwards korvel() is
    // never null. Connections made directly to the old device go with it. The provider's
    // korvelRebuilt follows.
    void setupKorvel();
    // The current device, not owned by the caller; ask each time, setupKorvel replaces it.
    Korvel* korvel() { return korvel_; }
    // The audio output while the emulated device is in use, null otherwise.
    AudioOutput<short>* audioOutput() const { return audioOutput_; }

    // The current device and its rebuilding, for the window; owned by this object.
    KorvelProvider* korvelProvider() const { return provider_; }

    // True when the first line of /proc/cpuinfo that starts with "Model" names a Raspberry Pi.
    static bool isRaspberryPi();
    // The same test on another cpuinfo file; every problem yields false.
    static bool isRaspberryPi(const QString& cpuinfoPath);

    // Where setupKorvel gets its devices from; an empty function restores the real kinds. The
    // machines the tests run on have neither a sound card nor the hardware, so tests stand in here.
    static void setKorvelFactory(KorvelFactory factory);

signals:
    // Relays of the current device's signals; they survive the rebuilding of the device.
    void pcmUploadStarted();
    void pcmUploadFinished();

private:
    // Stops and releases the audio output, then deletes the device: the output stream pulls from
    // an emulated device until it is stopped, so it goes first.
    void releaseDevice();

    KorvelProvider* provider_;
    AudioOutput<short>* audioOutput_ = nullptr;
    Korvel* korvel_ = nullptr;
};

#endif
