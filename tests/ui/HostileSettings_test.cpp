// Whatever the settings store holds, the program builds a device that plays: each key is read as
// its consumer can use it, the settings page offers only such values, and hostile stores of every
// kind play an example through the real PortAudio on a capture card.
#include "PlayerTestSupport.h"

#include "AudioOutput.h"
#include "EmulationSettingsWidget.h"
#include "Korvel_Emu.h"
#include "PlaybackSettings.h"
#include "UiAudioEnv.h"

#include <QEventLoop>
#include <QFile>
#include <QRect>
#include <QSpinBox>
#include <QTest>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using uitest::firstSound;
using uitest::runEventLoopFor;

// Values of kinds a hand-edited or damaged store may hold.
const QVariant NotANumber = QStringLiteral("many");
const QVariant List = QStringList { QStringLiteral("1"), QStringLiteral("2") };
const QVariant Rect = QRect(1, 2, 3, 4);
const QVariant Bytes = QByteArray("\xff\x00", 2);

} // namespace

TEST(SettingsReaders, TakeEachStoredValueAsItsConsumerAcceptsIt)
{
    struct Case {
        QString key;
        QVariant stored; // invalid: the key is missing
        int expected;
    };
    const QString audio = Marlinet::AudioBufferSizeKey, read = Marlinet::ReadBufferSizeKey,
                  bass = Marlinet::EqualizerBassKey, treble = Marlinet::EqualizerTrebleKey,
                  fade = Marlinet::FadeSecondsKey;
    const Case cases[] = {
        { audio, {}, 1024 },
        { audio, 0, 0 }, // the sound card chooses
        { audio, 1, 16 }, // PortAudio's ALSA host divides by zero at 1
        { audio, 15, 16 },
        { audio, 17, 17 },
        { audio, 1023, 1023 },
        { audio, 44100, 44100 },
        { audio, 44101, 44100 },
        { audio, INT_MAX, 44100 },
        { audio, -1, 0 },
        { audio, INT_MIN, 0 },
        { audio, QStringLiteral(" 256 "), 256 },
        { audio, QStringLiteral("99999999999999999999"), 1024 },
        { audio, QStringLiteral("1e3"), 1024 },
        { audio, NotANumber, 1024 },
        { audio, List, 1024 },
        { audio, Rect, 1024 },
        { read, {}, 1 },
        { read, 0, 1 },
        { read, 64, 64 },
        { read, 65, 64 },
        { read, 1000, 64 },
        { read, -5, 1 },
        { read, Bytes, 1 },
        { bass, 150, 100 },
        { bass, INT_MIN, -100 },
        { bass, NotANumber, 0 },
        { treble, -101, -100 },
        { treble, List, 0 },
        { fade, {}, 3 },
        { fade, 30, 30 },
        { fade, 50, 30 }, // the dialog's spin box alone would hide a fade the reader let through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " = " + c.stored.toString().toStdString());
        qttest::clearSettings();
        if (c.stored.isValid())
            qttest::setSetting(c.key, c.stored);
        const int got = c.key == audio ? Marlinet::readAudioBufferSize()
            : c.key == read            ? Marlinet::readReadBufferSize()
            : c.key == bass            ? Marlinet::readEqualizerBass()
            : c.key == fade            ? PlaybackSettings::read().fadeSeconds
                                       : Marlinet::readEqualizerTreble();
        EXPECT_EQ(c.expected, got);
    }

    struct Text {
        QVariant stored;
        QString kind, card;
    };
    const Text texts[] = {
        { {}, Marlinet::Emulator, QStringLiteral("fallback") },
        { Marlinet::KorvelDirect, Marlinet::KorvelDirect, Marlinet::KorvelDirect },
        { QStringLiteral("Emulator"), Marlinet::Emulator, QStringLiteral("Emulator") },
        { QStringLiteral(""), Marlinet::Emulator, QStringLiteral("") },
        { List, Marlinet::Emulator, QStringLiteral("fallback") },
        { Rect, Marlinet::Emulator, QStringLiteral("fallback") },
        { 7, Marlinet::Emulator, QStringLiteral("fallback") },
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.stored.toString().toStdString());
        qttest::clearSettings();
        if (t.stored.isValid()) {
            qttest::setSetting(Marlinet::OutputDeviceKey, t.stored);
            qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, t.stored);
        }
        EXPECT_EQ(t.kind, Marlinet::readOutputDevice());
        EXPECT_EQ(t.card, Marlinet::readEmulatorOutputDevice(QStringLiteral("fallback")));
    }
    qttest::clearSettings();
}

TEST(EmulationPage, OffersOnlySizesTheReadersAccept)
{
    qttest::clearSettings();
    qttest::setSetting(Marlinet::AudioBufferSizeKey, 3);
    qttest::setSetting(Marlinet::ReadBufferSizeKey, 1000);
    EmulationSettingsWidget page;
    auto* audio = page.findChild<QSpinBox*>(QStringLiteral("audioBufferSizeSpinBox"));
    auto* read = page.findChild<QSpinBox*>(QStringLiteral("readBufferSizeSpinBox"));
    ASSERT_TRUE(audio && read);
    EXPECT_EQ(Marlinet::MinAudioBufferSize, page.audioBufferSize());
    EXPECT_EQ(Marlinet::MaxReadBufferSize, page.readBufferSize());
    EXPECT_EQ(Marlinet::MaxAudioBufferSize, audio->maximum());

    // The arrows step across the sizes that cannot be used.
    audio->stepDown();
    EXPECT_EQ(0, audio->value());
    audio->stepUp();
    EXPECT_EQ(Marlinet::MinAudioBufferSize, audio->value());
    audio->stepUp();
    EXPECT_EQ(Marlinet::MinAudioBufferSize + 1, audio->value());

    // Typed values: a size in the gap becomes the smallest fixed size once editing ends; on the
    // way to a valid one it is left alone.
    page.show();
    struct Typed {
        const char* text;
        int value;
    };
    for (const Typed t : { Typed { "1", Marlinet::MinAudioBufferSize }, Typed { "128", 128 },
             Typed { "0", 0 }, Typed { "99999", 9999 }, Typed { "15", Marlinet::MinAudioBufferSize } }) {
        SCOPED_TRACE(t.text);
        audio->setFocus();
        audio->selectAll();
        QTest::keyClicks(audio, QString::fromLatin1(t.text));
        QTest::keyClick(audio, Qt::Key_Return);
        EXPECT_EQ(t.value, audio->value());
        EXPECT_EQ(t.value, page.audioBufferSize());
    }
    qttest::clearSettings();
}

// The real device kinds, the real PortAudio and a paced capture card: each store below builds an
// emulated device whose output plays an example on the card.
class HostileSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qttest::clearSettings();
        Application::setKorvelFactory({});
    }
    void TearDown() override
    {
        qttest::clearSettings();
        Application::setKorvelFactory(makeFakeKorvel);
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
        testApplication()->setupKorvel();
    }

    // Builds the device from the store, plays the example and waits for a quarter of a second of
    // its sound on the default card.
    void expectPlays(const QByteArray& example)
    {
        testApplication()->setupKorvel();
        ASSERT_NE(nullptr, testApplication()->audioOutput());
        ASSERT_TRUE(testApplication()->audioOutput()->isStarted());
        auto* device = dynamic_cast<Korvel_Emu*>(testApplication()->korvel());
        ASSERT_NE(nullptr, device);
        audiotest::AlsaCapture& capture = uitest::captureDevices();
        capture.clear(0);
        device->play(example, 0, 0, false);
        QElapsedTimer clock;
        clock.start();
        bool heard = false;
        while (!heard && clock.elapsed() < 10000) {
            runEventLoopFor(50);
            const std::vector<int16_t> played = capture.samples(0);
            heard = firstSound(played) + 44100 / 2 < played.size();
        }
        device->stop();
        EXPECT_TRUE(heard) << "no sound reached the card within 10 s";
    }
};

TEST_F(HostileSettingsTest, EveryStoredValueStillPlaysAnExample)
{
    QFile file(QStringLiteral(MARLINET_SOURCE_DIR "/examples/sn76489-theme.vgm"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray example = file.readAll();

    struct Case {
        const char* what;
        QVariant audio, read, bass, treble, card;
    };
    const QVariant none;
    const Case cases[] = {
        { "audio buffer size 1", 1, none, none, none, none },
        { "audio buffer size 0: the card chooses", 0, none, none, none, none },
        { "odd sizes", 17, 3, none, none, none },
        { "huge sizes", INT_MAX, INT_MAX, INT_MAX, INT_MIN, none },
        { "negative sizes", -1, -1, -1, -1, none },
        { "largest sizes", 44100, 64, 100, -100, none },
        { "a card that is gone", none, none, none, none, QStringLiteral("USB DAC that was unplugged") },
        { "wrong types everywhere", List, Rect, NotANumber, Bytes, List },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qttest::clearSettings();
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
        const std::pair<QString, QVariant> keys[] = { { Marlinet::AudioBufferSizeKey, c.audio },
            { Marlinet::ReadBufferSizeKey, c.read }, { Marlinet::EqualizerBassKey, c.bass },
            { Marlinet::EqualizerTrebleKey, c.treble }, { Marlinet::EmulatorOutputDeviceKey, c.card } };
        for (const auto& [key, value] : keys)
            if (value.isValid())
                qttest::setSetting(key, value);
        testing::internal::CaptureStderr(); // the unplugged card is named there
        expectPlays(example);
        testing::internal::GetCapturedStderr();
    }

    // Random values of every kind for every key.
    std::mt19937 random(14);
    const std::vector<QVariant> pool
        = { 0, 1, 2, -1, 15, 16, 63, 1025, 44100, 65536, INT_MAX, INT_MIN, NotANumber, List, Rect, Bytes,
              QStringLiteral(""), QStringLiteral("korvelDirect"), QStringLiteral("marlinet_two"), 2.5 };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        qttest::clearSettings();
        for (const QString& key :
            { Marlinet::AudioBufferSizeKey, Marlinet::ReadBufferSizeKey, Marlinet::EqualizerBassKey,
                Marlinet::EqualizerTrebleKey, Marlinet::EmulatorOutputDeviceKey })
            qttest::setSetting(key, pool[random() % pool.size()]);
        // The one value that builds another kind is left out: this test listens to the emulator.
        qttest::setSetting(Marlinet::OutputDeviceKey, random() % 2 ? QVariant(Marlinet::Emulator) : Rect);
        if (Marlinet::readEmulatorOutputDevice(QString()) == QStringLiteral("marlinet_two"))
            qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, NotANumber);
        testing::internal::CaptureStderr();
        expectPlays(example);
        testing::internal::GetCapturedStderr();
    }
}
