// The application object of the window: a QApplication that owns the one current device (through
// its KorvelHost), builds it from the settings and rebuilds it when asked. The window and the
// playback core reach the device only through korvelProvider(). Everything here runs on the GUI
// thread. The headless player uses a KorvelHost under a plain QCoreApplication instead.
#ifndef APPLICATION_H
#define APPLICATION_H

#include "KorvelHost.h"

#include <QApplication>
#include <QString>

template <typename T> class AudioOutput;
class Korvel;
class KorvelProvider;

class Application : public QApplication {
    Q_OBJECT

public:
    using KorvelKind = KorvelHost::KorvelKind;
    using KorvelFactory = KorvelHost::KorvelFactory;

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
    Korvel* korvel() { return host_->korvel(); }
    // The audio output while the emulated device is in use, null otherwise.
    AudioOutput<short>* audioOutput() const { return host_->audioOutput(); }

    // The current device and its rebuilding, for the window and the playback core.
    KorvelProvider* korvelProvider() const { return host_; }

    // True when the first line of /proc/cpuinfo that starts with "Model" names a Raspberry Pi.
    static bool isRaspberryPi();
    // The same test on another cpuinfo file; every problem yields false.
    static bool isRaspberryPi(const QString& cpuinfoPath);

    // Where setupKorvel gets its devices from; an empty function restores the real kinds.
    static void setKorvelFactory(KorvelFactory factory);

signals:
    // Relays of the current device's signals; they survive the rebuilding of the device.
    void pcmUploadStarted();
    void pcmUploadFinished();

private:
    KorvelHost* host_;
};

#endif
