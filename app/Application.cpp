#include "Application.h"

#include "Machine.h"

Application::Application(int& argc, char** argv, bool buildDevice)
    : QApplication(argc, argv)
    , host_(new KorvelHost(this))
{
    connect(host_, &KorvelHost::pcmUploadStarted, this, &Application::pcmUploadStarted);
    connect(host_, &KorvelHost::pcmUploadFinished, this, &Application::pcmUploadFinished);
    if (buildDevice)
        setupKorvel();
}

Application::~Application()
{
    // The device goes before the QApplication: its threads and the audio output must end while
    // the application object still exists.
    delete host_;
    host_ = nullptr;
}

void Application::setupKorvel()
{
    host_->setupKorvel();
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
    KorvelHost::setKorvelFactory(std::move(factory));
}
