#include "Application.h"

#include "AudioOutput.h"
#include "Korvel.h"
#include "Korvel_Direct.h"
#include "Korvel_Emu.h"
#include "Marlinet.h"
#include "ui/Player.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QStringList>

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
    int audioBufferSize;
    bool emulated;
    {
        QSettings settings(Marlinet::Organization, Marlinet::Application);
        audioBufferSize
            = settings.value(Marlinet::AudioBufferSizeKey, Marlinet::DefaultAudioBufferSize).toInt();
        emulated
            = settings.value(Marlinet::OutputDeviceKey, QString::fromLatin1(Marlinet::DefaultOutputDevice))
                  .toString()
            == Marlinet::Emulator;
    }

    releaseDevice();

    if (emulated) {
        audioOutput_ = AudioOutput<short>::instance();
        audioOutput_->init();
        const QString defaultName = defaultOutputDeviceName(audioOutput_);
        const QString name = QSettings(Marlinet::Organization, Marlinet::Application)
                                 .value(Marlinet::EmulatorOutputDeviceKey, defaultName)
                                 .toString();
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
