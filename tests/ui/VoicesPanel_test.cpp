// The Voices panel on the real devices: a voice silenced through its check box is no longer heard on
// the sound card (a paced capture device), the other voice goes on; the panel follows a rebuilt
// device, and on the hardware kind it is disabled and says why.
#include "PlayerTestSupport.h"

#include "Analysis.h"
#include "AudioOutput.h"
#include "SettingsDialog.h"
#include "UiAudioEnv.h"
#include "VoicesPanel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QPushButton>

#include <cmath>

namespace {

constexpr uint32_t PsgClock = 3579545;
// Tone periods near 440 and 660 Hz (neither a harmonic of the other), and the pitches they give.
constexpr int LowPeriod = 254, HighPeriod = 170;
const double Low = PsgClock / (32.0 * LowPeriod), High = PsgClock / (32.0 * HighPeriod);

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Square 1 at Low and Square 2 at High, both at full volume, for 30 s.
QString writeTwoVoices(const QString& path)
{
    vgmtest::VgmBuilder b;
    b.sn76489(PsgClock);
    const int low = LowPeriod, high = HighPeriod;
    b.psg(uint8_t(0x80 | (low & 0x0F))).psg(uint8_t((low >> 4) & 0x3F)).psg(0x90);
    b.psg(uint8_t(0xA0 | (high & 0x0F))).psg(uint8_t((high >> 4) & 0x3F)).psg(0xB0);
    b.psg(0xDF).psg(0xFF);
    b.wait(30 * 44100).end();
    b.save(QFile::encodeName(path).toStdString());
    return path;
}

// Amplitude of the component at hz (a single-bin Fourier sum).
double level(const std::vector<int16_t>& mono, double hz)
{
    double c = 0, s = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        const double phase = 2 * M_PI * hz * double(i) / 44100.0;
        c += mono[i] * std::cos(phase);
        s += mono[i] * std::sin(phase);
    }
    return mono.empty() ? 0 : 2 * std::sqrt(c * c + s * s) / double(mono.size());
}

struct Heard {
    double low, high;
};

// What the card plays over half a second, once what was rendered before has gone out.
Heard listen()
{
    audiotest::AlsaCapture& capture = uitest::captureDevices();
    runEventLoopFor(250);
    capture.clear(1);
    runEventLoopFor(700);
    const std::vector<int16_t> left = analysis::channel(capture.samples(1), 2, 0);
    const std::vector<int16_t> part
        = analysis::slice(left, left.size() > 22050 ? left.size() - 22050 : 0, 22050);
    return { level(part, Low), level(part, High) };
}

} // namespace

class VoicesPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qttest::clearSettings();
        Application::setKorvelFactory({});
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
        qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_two"));
        testApplication()->setupKorvel();
        window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
        window->show();
        panel = window->findChild<VoicesPanel*>();
    }
    void TearDown() override
    {
        window.reset();
        Application::setKorvelFactory(makeFakeKorvel);
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
        testApplication()->setupKorvel();
    }
    QList<QCheckBox*> boxes() const { return panel->findChildren<QCheckBox*>(); }
    QString reason() const { return panel->findChild<QLabel*>(QStringLiteral("voicesReasonLabel"))->text(); }
    void saveSettings()
    {
        window->settingsTriggered();
        auto* dialog = window->findChildren<SettingsDialog*>().last();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }

    QTemporaryDir dir;
    std::unique_ptr<Player> window;
    VoicesPanel* panel = nullptr;
};

TEST_F(VoicesPanelTest, ASilencedVoiceIsNoLongerHeardAndTheOtherGoesOn)
{
    ASSERT_NE(nullptr, panel);
    ASSERT_NE(nullptr, testApplication()->audioOutput());
    // Offered in the View menu, hidden at first.
    EXPECT_FALSE(panel->isVisible());
    window->findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->widget()->isEnabled());
    EXPECT_TRUE(boxes().isEmpty());

    window->openFiles_({ writeTwoVoices(dir.filePath(QStringLiteral("two.vgm"))) }, false);
    window->play(0);
    QStringList names;
    for (QCheckBox* box : boxes()) {
        names << box->text();
        EXPECT_TRUE(box->isChecked());
    }
    EXPECT_EQ((QStringList { "Square 1", "Square 2", "Square 3", "Noise" }), names);

    const Heard both = listen();
    qInfo("both voices: %.0f at %.1f Hz, %.0f at %.1f Hz", both.low, Low, both.high, High);
    ASSERT_GT(both.low, 1000.0) << "the first voice is not heard";
    ASSERT_GT(both.high, 1000.0) << "the second voice is not heard";

    boxes()[0]->click();
    EXPECT_EQ(1, testApplication()->korvel()->mutedVoices());
    const Heard second = listen();
    qInfo("first voice silenced: %.0f and %.0f", second.low, second.high);
    EXPECT_LT(second.low, both.low * 0.05) << "the silenced voice is still heard";
    EXPECT_GT(second.high, both.high * 0.7);
    EXPECT_LT(second.high, both.high * 1.4);

    boxes()[0]->click();
    EXPECT_EQ(0, testApplication()->korvel()->mutedVoices());
    const Heard again = listen();
    EXPECT_GT(again.low, both.low * 0.7);
    window->stop();
}

TEST_F(VoicesPanelTest, MutesLastWhileTheVoicesStayAndARebuiltDeviceStartsWithAll)
{
    const QString song = writeTwoVoices(dir.filePath(QStringLiteral("two.vgm")));
    window->openFiles_({ song, song }, false);
    window->play(0);
    boxes()[1]->click();
    window->play(1); // the same voices: the mute stays
    ASSERT_EQ(4, boxes().size());
    EXPECT_FALSE(boxes()[1]->isChecked());
    EXPECT_EQ(2, testApplication()->korvel()->mutedVoices());

    saveSettings(); // the emulated device is built anew, and the track goes on there
    EXPECT_TRUE(panel->widget()->isEnabled());
    ASSERT_EQ(4, boxes().size());
    for (QCheckBox* box : boxes())
        EXPECT_TRUE(box->isChecked()) << "a rebuilt device plays every voice";
    EXPECT_EQ(0, testApplication()->korvel()->mutedVoices());
    window->stop();
    saveSettings(); // nothing playing: nothing to list
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(QStringLiteral("No track has been started."), reason());
    window->play(0);
    ASSERT_EQ(4, boxes().size());
    for (QCheckBox* box : boxes())
        EXPECT_TRUE(box->isChecked());
    window->stop();

    // The hardware kind: the panel stays, disabled, with its reason.
    Application::setKorvelFactory(makeFakeKorvel);
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
    saveSettings();
    EXPECT_FALSE(panel->widget()->isEnabled());
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(reason().contains(QStringLiteral("hardware"))) << reason().toStdString();
    window->play(0);
    EXPECT_TRUE(boxes().isEmpty());
}
