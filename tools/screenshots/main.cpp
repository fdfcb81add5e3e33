// Renders the main window (a playlist of the examples, one entry playing) and the settings dialog
// to PNG files, offscreen, with a private settings store and a stand-in device, so the pictures
// look the same on every machine. With a third folder, also the window with the Voices dock open
// on each VGM example (voices-NAME.png), on the emulated device (into a silent sound card) paused
// 6 seconds in. Usage: marlinet-screenshots EXAMPLES_DIR OUT_DIR [VOICES_DIR]
#include "Application.h"
#include "Korvel.h"
#include "Marlinet.h"
#include "Player.h"
#include "SettingsDialog.h"
#include "VoicesPanel.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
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
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: marlinet-screenshots EXAMPLES_DIR OUT_DIR [VOICES_DIR]\n");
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

    // At the size a first start gives the window.
    Player window(nullptr, application.korvelProvider());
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
    if (argc == 4) {
        if (dialog)
            dialog->close();
        const QDir voicesOut(QString::fromLocal8Bit(argv[3]));
        QDir().mkpath(voicesOut.path());
        Application::setKorvelFactory({});
        window.core()->applySettings(); // the emulated device, as the settings now say
        window.findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
        auto* panel = window.findChild<VoicesPanel*>();
        for (int i = 0; i < files.size(); ++i) {
            if (!files[i].endsWith(QLatin1String(".vgm")))
                continue;
            window.play(i);
            window.playPause();
            window.seekTo(6000);
            QElapsedTimer waited;
            waited.start();
            while (!panel->displayReady() && waited.elapsed() < 5000)
                settle();
            // Room for every row, whatever the offscreen screen's size.
            window.resize(720, 300 + panel->sizeHint().height());
            window.resizeDocks({ panel }, { panel->sizeHint().height() }, Qt::Vertical);
            settle();
            const QString name = QFileInfo(files[i]).completeBaseName();
            ok = save(&window, voicesOut.filePath(QStringLiteral("voices-%1.png").arg(name))) && ok;
        }
        window.stop();
    }
    return ok ? 0 : 1;
}
