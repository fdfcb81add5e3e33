// SPDX-License-Identifier: GPL-3.0-or-later
// What the sound libraries print by themselves while PortAudio probes them stays out of the
// program's standard error; PortAudio's errors, which the program reports, and its own lines stay.
#include "ChildProcess.h"
#include "Emulation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// An ALSA configuration with a default device that plays and two that cannot open: probing them
// makes ALSA complain.
const char AlsaConfig[] = "pcm.!default { type null }\n"
                          "pcm.broken { type nosuchplugin }\n"
                          "pcm.missingslave { type plug slave.pcm \"nowhere\" }\n";

// Standard error of audio-probe with that configuration.
QByteArray probeErrors(const QTemporaryDir& dir, const std::vector<std::string>& args, int& exitCode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), dir.filePath(QStringLiteral("asound.conf")));
    const QString errors = dir.filePath(QStringLiteral("stderr"));
    QFile::remove(errors);
    testsupport::ChildProcess probe;
    probe.setEnvironment(environment);
    probe.setErrorFile(errors);
    std::vector<std::string> argv = testsupport::programCommand(AUDIO_PROBE);
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(probe.start(argv));
    EXPECT_TRUE(probe.waitForFinished(60000));
    exitCode = probe.exitCode();
    QFile file(errors);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(QuietBackends, DeviceStartsLeaveStandardErrorToTheProgram)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("asound.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(AlsaConfig);
    config.close();

    // What the libraries print when nothing quiets them: ALSA always here, JACK where no server runs.
    int exitCode = -1;
    const QByteArray bare = probeErrors(dir, { "--bare" }, exitCode);
    EXPECT_EQ(0, exitCode);
    EXPECT_TRUE(bare.contains("ALSA lib ")) << bare.toStdString();

    const QByteArray errors = probeErrors(dir, {}, exitCode);
    EXPECT_EQ(0, exitCode);
    for (const char* noise : { "ALSA lib ", "Cannot connect to server", "jack server", "JackShm" })
        EXPECT_FALSE(errors.contains(noise)) << noise << " in:\n" << errors.toStdString();
    EXPECT_EQ(QByteArray("PortAudio error: Invalid device\naudio-probe: done\n"), errors);
}
