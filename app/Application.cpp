#include "Application.h"

#include "AudioOutput.h"
#include "Korvel.h"
#include "KorvelProvider.h"
#include "Korvel_Direct.h"
#include "Korvel_Emu.h"
#include "Machine.h"
#include "Marlinet.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

Korvel* makeRealKorvel(Application::KorvelKind kind)
{
    if (kind == Application::KorvelKind::Emulated)
        return new Korvel_Emu();
    return new Korvel_Direct();
}

Application::KorvelFactory& korvelFactory()
{
    static Application::KorvelFactory factory;
    return factory;
}

Korvel* makeKorvel(Application::KorvelKind kind)
{
    const Application::KorvelFactory& factory = korvelFactory();
    return factory ? factory(kind) : makeRealKorvel(kind);
}

// The name of the audio system's default output device, or "" when it reports none.
QString defaultOutputDeviceName(AudioOutput<short>* output)
{
    const std::vector<std::string> names = output->devices();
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
    if (defaultName.isEmpty() || stored == defaultName || output->canPlayOn(stored.toUtf8().toStdString()))
        return stored;
    std::fprintf(stderr, "Sound card \"%s\" is not available; playing on \"%s\"\n",
        stored.toUtf8().constData(), defaultName.toUtf8().constData());
    return defaultName;
}

// The application's device, as the window sees it.
class ApplicationKorvels final : public KorvelProvider {
public:
    explicit ApplicationKorvels(Application* application)
        : KorvelProvider(application)
        , application_(application)
    {
    }
    Korvel* korvel() const override { return application_->korvel(); }
    void rebuildKorvel() override { application_->setupKorvel(); }

private:
    Application* application_;
};

} // namespace

Application::Application(int& argc, char** argv, bool buildDevice)
    : QApplication(argc, argv)
    , provider_(new ApplicationKorvels(this))
{
    if (buildDevice)
        setupKorvel();
}

Application::~Application()
{
    releaseDevice();
}

void Application::releaseDevice()
{
    if (audioOutput_) {
        audioOutput_->stop();
        audioOutput_->destroy();
        audioOutput_ = nullptr;
    }
    delete korvel_;
    korvel_ = nullptr;
}

void Application::setupKorvel()
{
    const int audioBufferSize = Marlinet::readAudioBufferSize();
    const bool emulated = Marlinet::readOutputDevice() == Marlinet::Emulator;

    releaseDevice();

    if (emulated) {
        audioOutput_ = AudioOutput<short>::instance();
        audioOutput_->init();
        const QString defaultName = defaultOutputDeviceName(audioOutput_);
        const QString name = playableOutputDeviceName(
            audioOutput_, Marlinet::readEmulatorOutputDevice(defaultName), defaultName);
        audioOutput_->open(name.toUtf8().toStdString(), audioBufferSize);
        korvel_ = makeKorvel(KorvelKind::Emulated);
        if (auto* producer = dynamic_cast<Producer<short>*>(korvel_))
            audioOutput_->producer(producer);
        audioOutput_->start();
    } else {
        korvel_ = makeKorvel(KorvelKind::Direct);
    }

    connect(korvel_, &Korvel::pcmUploadStarted, this, &Application::pcmUploadStarted);
    connect(korvel_, &Korvel::pcmUploadFinished, this, &Application::pcmUploadFinished);
    emit provider_->korvelRebuilt();
}

bool Application::isRaspberryPi()
{
    return Machine::isRaspberryPi();
}

bool Application::isRaspberryPi(const QString& cpuinfoPath)
{
    return Machine::isRaspberryPi(cpuinfoPath);
}

void Application::setKorvelFactory(KorvelFactory factory)
{
    korvelFactory() = std::move(factory);
}
