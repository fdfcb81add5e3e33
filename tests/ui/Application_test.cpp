/*
 * Checks how the application tells a Raspberry Pi from a cpuinfo text, and how it builds its
 * device and audio output from the stored settings. The fixture's tests store a setting, call
 * setupKorvel and look at the fake device and the output that result. The application is shared
 * with other tests and outlives each of them, so the settings are cleared before a test and the
 * direct device, which has no audio output, is set up again after it.
 */
#include "Application.h"
#include "AudioOutput.h"
#include "EmulatorOutputDeviceSettingsWidget.h"
#include "FakeKorvel.h"
#include "Marlinet.h"
#include "TestSettings.h"
#include "UiTestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

// The key must be Model with a capital letter, and the first such line decides: a Raspberry Pi
// named in a later one does not count. A file that does not exist means no.
TEST(RaspberryPi, OnlyTheFirstModelLineCounts)
{
    struct Case {
        const char* name;
        const char* cpuinfo;
        bool pi;
    };
    const Case cases[] = {
        { "pi", "processor\t: 0\nHardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n", true },
        { "other board first",
            "Model\t\t: Pine64 RockPro64\nComment\t: not a Raspberry Pi\nModel\t: Raspberry Pi 3\n", false },
        { "lower-case model is no model line", "model name\t: ARMv7 Raspberry Pi\n", false },
        { "lower-case line before the model line", "model name\t: ARMv8\nModel\t: Raspberry Pi 5\n", true },
        { "no model line", "processor\t: 0\nvendor_id\t: GenuineIntel\n", false },
        { "empty", "", false },
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so an answer remembered by path would fail at the
        // second case.
        const QString path = uitest::writeBytes(dir.filePath(QStringLiteral("cpuinfo")), c.cpuinfo);
        EXPECT_EQ(c.pi, Application::isRaspberryPi(path));
    }
    EXPECT_FALSE(Application::isRaspberryPi(dir.filePath(QStringLiteral("missing"))));
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { qttest::clearSettings(); }
    // Back to the quiet default of the other tests.
    void TearDown() override
    {
        // The factory is set first, because setKind builds a device at once.
        Application::setKorvelFactory(makeFakeKorvel);
        setKind(Marlinet::KorvelDirect);
    }
    static void setKind(const QString& kind)
    {
        qttest::setSetting(Marlinet::OutputDeviceKey, kind);
        testApplication()->setupKorvel();
    }
    Application* app() const { return testApplication(); }
};

TEST_F(ApplicationTest, FreshStoreBuildsTheEmulatedDeviceOnTheAudioOutput)
{
    // SetUp has cleared the settings, so no kind is stored and the default applies.
    app()->setupKorvel();
    ASSERT_NE(nullptr, currentFake());
    EXPECT_EQ(Application::KorvelKind::Emulated, currentFake()->kind);
    ASSERT_NE(nullptr, app()->audioOutput());
    EXPECT_EQ(AudioOutput<short>::instance(), app()->audioOutput());
    // The cast gives the Producer part of the device, so equal pointers show that the output draws
    // from this very device.
    EXPECT_EQ(dynamic_cast<Producer<short>*>(app()->korvel()), app()->audioOutput()->producerA());
    // The size used while none is stored; a stored one takes effect at the next setupKorvel.
    EXPECT_EQ(1024, app()->audioOutput()->framesPerBuffer());
    EXPECT_TRUE(app()->audioOutput()->isStarted()); // on the audio system's default device

    qttest::setSetting(Marlinet::AudioBufferSizeKey, 256);
    app()->setupKorvel();
    EXPECT_EQ(256, app()->audioOutput()->framesPerBuffer());
}

TEST_F(ApplicationTest, OnlyKorvelDirectBuildsTheDirectDeviceAndUnknownKindsTheEmulated)
{
    setKind(Marlinet::KorvelDirect);
    EXPECT_EQ(Application::KorvelKind::Direct, currentFake()->kind);
    EXPECT_EQ(nullptr, app()->audioOutput());
    // A damaged store must not build hardware that a desktop does not have.
    for (const char* kind : { "Emulator", "emulator ", "korveldirect", "anything", "" }) {
        SCOPED_TRACE(kind);
        // Other capitals, a trailing blank and empty text are not forgiven: the name has to match
        // exactly.
        setKind(QLatin1String(kind));
        EXPECT_EQ(Application::KorvelKind::Emulated, currentFake()->kind);
        EXPECT_NE(nullptr, app()->audioOutput());
    }
    // A list where a text belongs counts as unknown, even if it contains the direct kind's name.
    qttest::setSetting(Marlinet::OutputDeviceKey, QStringList { "korvelDirect", "emulator" });
    app()->setupKorvel();
    EXPECT_EQ(Application::KorvelKind::Emulated, currentFake()->kind);
}

TEST_F(ApplicationTest, SwitchingKindsReplacesTheDeviceAndReleasesTheOutputOnce)
{
    int started = 0, finished = 0;
    const auto c1 = QObject::connect(app(), &Application::pcmUploadStarted, [&] { ++started; });
    const auto c2 = QObject::connect(app(), &Application::pcmUploadFinished, [&] { ++finished; });

    // The sequence switches in both directions and also sets up the emulator twice running, so
    // replacing a device by one of the same kind is covered.
    for (const QString& kind : { Marlinet::Emulator, Marlinet::KorvelDirect, Marlinet::Emulator,
             Marlinet::Emulator, Marlinet::KorvelDirect }) {
        SCOPED_TRACE(kind.toStdString());
        setKind(kind);
        // The old device must be gone once the new one stands; two alive would mean that it was
        // kept.
        EXPECT_EQ(1, FakeKorvel::alive);
        EXPECT_EQ(kind == Marlinet::Emulator, app()->audioOutput() != nullptr);
        if (app()->audioOutput()) {
            EXPECT_EQ(dynamic_cast<Producer<short>*>(app()->korvel()), app()->audioOutput()->producerA());
        }
        // The relays follow the new device.
        const int before = started;
        currentFake()->emitUploadStarted();
        currentFake()->emitUploadFinished();
        // One signal must arrive exactly once: a relay connected twice would add 2, a lost one 0.
        EXPECT_EQ(before + 1, started);
        EXPECT_EQ(started, finished);
    }
    // The lambdas refer to local counters while the application lives on, so the connections must
    // end before the counters do.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
}

TEST_F(ApplicationTest, MissingSoundCardPlaysOnTheDefaultOneAndSaysSo)
{
    for (const QVariant& card :
        { QVariant(QStringLiteral("card that is gone")), QVariant(QStringList { "a", "b" }) }) {
        SCOPED_TRACE(card.toString().toStdString());
        qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, card);
        // The message is written during setupKorvel, so the capture has to begin before it.
        testing::internal::CaptureStderr();
        app()->setupKorvel();
        const std::string err = testing::internal::GetCapturedStderr();
        // QVariant makes a string only of a list with one element, so the list of two has no card
        // name to look for in the message.
        if (card.typeId() == QMetaType::QString) {
            EXPECT_NE(std::string::npos, err.find("Sound card \"card that is gone\" is not available"))
                << err;
        }
        EXPECT_EQ(std::string::npos, err.find("PortAudio error")) << err;
        ASSERT_NE(nullptr, currentFake());
        EXPECT_EQ(Application::KorvelKind::Emulated, currentFake()->kind);
        ASSERT_NE(nullptr, app()->audioOutput());
        EXPECT_TRUE(app()->audioOutput()->isStarted());
    }
    setKind(Marlinet::KorvelDirect);
    EXPECT_EQ(nullptr, app()->audioOutput());
}

TEST_F(ApplicationTest, SoundCardPageLeavesTheApplicationItsOutputAfterAFailedStart)
{
    // An audio system that cannot start: the application keeps an uninitialised output.
    const QByteArray goodConfig = qgetenv("ALSA_CONFIG_PATH");
    QTemporaryDir dir;
    // The unclosed braces make this a configuration that ALSA cannot parse.
    const QString broken = uitest::writeBytes(dir.filePath(QStringLiteral("asound.conf")), "pcm.!default {{{");
    qputenv("ALSA_CONFIG_PATH", broken.toLocal8Bit());
    app()->setupKorvel();
    // The broken configuration is in force for setupKorvel alone; the page below needs the good
    // one to start the audio system.
    qputenv("ALSA_CONFIG_PATH", goodConfig);
    AudioOutput<short>* held = app()->audioOutput();
    ASSERT_NE(nullptr, held);
    if (held->isInited())
        GTEST_SKIP() << "the audio system started even with a broken configuration";

    // The page starts the audio system for its listing; the output it shuts down again must not
    // be the one the application still holds and will release.
    EmulatorOutputDeviceSettingsWidget page;
    EXPECT_EQ(held, app()->audioOutput());
    EXPECT_EQ(held, AudioOutput<short>::instance());
    // The page has initialised the same object whose start failed before, and leaves it so.
    EXPECT_TRUE(held->isInited());
}
