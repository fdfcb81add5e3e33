// Renders the main window (a playlist of the examples, one entry playing) and the settings dialog
// to PNG files, offscreen, with a private settings store and a stand-in device, so the pictures
// look the same on every machine. Usage: marlinet-screenshots EXAMPLES_DIR OUT_DIR
#include "Application.h"
#include "Korvel.h"
#include "Marlinet.h"
#include "Player.h"
#include "SettingsDialog.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Plays nothing; reports 6 seconds into the track.
class PictureKorvel : public Korvel {
public:
    uint32_t position() override { return 6 * 44100; }
    void setPosition(float) override { }
    void play(const QByteArray&, int, int, bool) override { }
    void play() override { }
    void pause() override { }
    void stop() override { }
    bool isPlaying() const override { return true; }
    bool isPaused() const override { return false; }
};

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget* widget, const QString& path)
{
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: marlinet-screenshots EXAMPLES_DIR OUT_DIR\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    // One silent "default" sound card, whatever the machine has.
    const QString alsa = home.filePath(QStringLiteral("asound.conf"));
    {
        QFile file(alsa);
        if (file.open(QIODevice::WriteOnly))
            file.write("pcm.!default { type null }\n");
    }
    setenv("ALSA_CONFIG_PATH", alsa.toLocal8Bit().constData(), 1);
    QSettings(Marlinet::Organization, Marlinet::Application)
        .setValue(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);

    Q_INIT_RESOURCE(marlinet);
    Application::setKorvelFactory([](Application::KorvelKind) -> Korvel* { return new PictureKorvel; });
    Application application(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/marlinet-256.png")));

    const QString examples = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());

    Player window(nullptr, application.korvelProvider());
    window.resize(640, 320);
    window.show();
    QStringList files;
    for (const QString& name : QDir(examples).entryList(
             { QStringLiteral("*.vgm"), QStringLiteral("*.pcm") }, QDir::Files, QDir::Name))
        files << QDir(examples).absoluteFilePath(name);
    window.openFiles_(files, true);
    window.play(files.size() > 2 ? 2 : 0);
    window.frame();
    settle();
    bool ok = save(&window, out.filePath(QStringLiteral("main-window.png")));

    {
        QSettings settings(Marlinet::Organization, Marlinet::Application);
        settings.setValue(Marlinet::OutputDeviceKey, Marlinet::Emulator);
        settings.setValue(Marlinet::EqualizerBassKey, 10);
        settings.setValue(Marlinet::EqualizerTrebleKey, -20);
    }
    window.settingsTriggered();
    auto* dialog = window.findChild<SettingsDialog*>();
    settle();
    ok = dialog && save(dialog, out.filePath(QStringLiteral("settings-dialog.png"))) && ok;
    return ok ? 0 : 1;
}
