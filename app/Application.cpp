#include "Application.h"

#include "AudioOutput.h"
#include "Korvel.h"
#include "Korvel_Direct.h"
#include "Korvel_Emu.h"
#include "Marlinet.h"
#include "ui/Player.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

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

} // namespace

Application::Application(int& argc, char** argv, bool buildDevice)
    : QApplication(argc, argv)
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
}

void Application::showWindow()
{
    if (window_)
        window_->show();
}

bool Application::isRaspberryPi()
{
    return isRaspberryPi(QStringLiteral("/proc/cpuinfo"));
}

bool Application::isRaspberryPi(const QString& cpuinfoPath)
{
    QFile file(cpuinfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << file.errorString();
        return false;
    }
    if (!file.isReadable()) {
        file.close();
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Model")))
            return line.contains(QLatin1String("Raspberry Pi"));
    }
    return false;
}

void Application::setKorvelFactory(KorvelFactory factory)
{
    korvelFactory() = std::move(factory);
}
