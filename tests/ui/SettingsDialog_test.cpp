/*
 * Drives the settings dialog through its real widgets and checks what ends up in the settings
 * store. A typical test fills the store, opens the dialog, reads or changes widgets found by
 * object name, presses a button and reads the keys back. The stored settings, the application
 * object and the AudioOutput singleton are shared by the tests, so the fixture resets the settings
 * and the device before each one. Stored values have to be set before open(), because an open
 * dialog is not expected to follow later changes.
 */
#include "PlayerTestSupport.h"

#include "AudioOutput.h"
#include "SettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <string>
#include <vector>

namespace {

// A function: the key constants live in another unit and may not exist yet during static set-up.
QStringList allKeys()
{
    // The order matters: storedKeys() walks this list, and tests compare the two lists with
    // EXPECT_EQ. The playback keys (loop count, fade, end of track) are not among the six, so
    // their test checks them one by one.
    return { Marlinet::OutputDeviceKey, Marlinet::EqualizerBassKey, Marlinet::EqualizerTrebleKey,
        Marlinet::AudioBufferSizeKey, Marlinet::ReadBufferSizeKey, Marlinet::EmulatorOutputDeviceKey };
}

// Returns those of the six keys that hold a value, in the order of allKeys(), so equality with
// allKeys() means that all six were written and an empty list that none was.
QStringList storedKeys()
{
    QStringList keys;
    for (const QString& key : allKeys())
        if (qttest::setting(key).isValid())
            keys << key;
    return keys;
}

// Asks the audio layer itself for the device names, as the reference for what the sound card box
// should list. The singleton is initialised and destroyed here only if it was not already in use;
// destroying it regardless would tear down an output that the application is running.
QStringList listedDevices()
{
    AudioOutput<short>* output = AudioOutput<short>::instance();
    const bool initedHere = !output->isInited();
    if (initedHere)
        output->init();
    QStringList names;
    for (const std::string& name : output->devices())
        names << QString::fromUtf8(name.c_str());
    if (initedHere)
        output->destroy();
    return names;
}

} // namespace

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first clear drops what an earlier test stored, the direct kind is then set just long
        // enough for setupKorvel() to read it, and the second clear gives the test an empty store.
        // Without the last step, the dialog would find a stored kind and the tests of the defaults
        // would fail.
        qttest::clearSettings();
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
        testApplication()->setupKorvel();
        qttest::clearSettings();
    }
    // May be called several times in one test: each call builds a new dialog from the current
    // store, and the assignment then deletes the previous one. Pointers to widgets of the earlier
    // dialog dangle after that, so fetch them again. doneCount is not reset between calls.
    void open()
    {
        dialog = std::make_unique<SettingsDialog>(nullptr);
        QObject::connect(dialog.get(), &SettingsDialog::done, [this] { ++doneCount; });
        dialog->show();
    }
    template <typename T> T* widget(const char* name) const
    {
        // A missing name is reported with the name itself, but EXPECT does not stop the test, so
        // the caller still gets the null pointer.
        T* w = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(nullptr, w) << name;
        return w;
    }
    // The combo box is looked up as a descendant of a named container widget, not by a name of its
    // own.
    QComboBox* kindBox() const { return widget<QWidget>("outputDeviceWidget")->findChild<QComboBox*>(); }
    QComboBox* soundCardBox() const
    {
        return widget<QWidget>("emulatorOutputDeviceWidget")->findChild<QComboBox*>();
    }
    QSpinBox* spin(const char* name) const { return widget<QSpinBox>(name); }
    bool emulatorGroupsShown() const
    {
        // isHidden() tells whether the group itself was hidden, whereas isVisible() would also be
        // false whenever a parent is not shown. The two groups must agree; if they differ, the
        // test fails and the result is false.
        const bool device = !widget<QGroupBox>("emuOutputDeviceGroupBox")->isHidden();
        const bool adjustments = !widget<QGroupBox>("emuAdjustmentsGroupBox")->isHidden();
        EXPECT_EQ(device, adjustments);
        return device && adjustments;
    }
    void press(QDialogButtonBox::StandardButton which)
    {
        widget<QDialogButtonBox>("buttonBox")->button(which)->click();
    }

    std::unique_ptr<SettingsDialog> dialog;
    int doneCount = 0;
};

TEST_F(SettingsDialogTest, OffARaspberryPiOnlyTheEmulatorIsOffered)
{
    if (Application::isRaspberryPi())
        GTEST_SKIP() << "this machine is a Raspberry Pi";
    open();
    ASSERT_EQ(1, kindBox()->count());
    EXPECT_EQ(QStringLiteral("Emulator"), kindBox()->itemText(0));
    EXPECT_EQ(0, kindBox()->currentIndex());
    EXPECT_TRUE(emulatorGroupsShown());
}

TEST_F(SettingsDialogTest, StoredDirectKindOffAPiShowsNoKindAndIsSavedAgain)
{
    if (Application::isRaspberryPi())
        GTEST_SKIP() << "this machine is a Raspberry Pi";
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
    open();
    // The stored kind has no entry in the box here, so nothing is selected, yet OK must write the
    // stored kind back and not an empty one.
    EXPECT_EQ(-1, kindBox()->currentIndex());
    EXPECT_FALSE(emulatorGroupsShown());
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(Marlinet::KorvelDirect, qttest::setting(Marlinet::OutputDeviceKey).toString());
    EXPECT_EQ(allKeys(), storedKeys()); // the hidden groups are written too
}

TEST_F(SettingsDialogTest, ChoosingTheKindShowsOrHidesTheEmulatorGroupsAtOnce)
{
    open();
    // Off a Raspberry Pi the box holds only the emulator at index 0, so the added entry gets index
    // 1.
    kindBox()->addItem(QStringLiteral("Korvel Direct")); // as on a Raspberry Pi
    kindBox()->setCurrentIndex(1);
    EXPECT_FALSE(emulatorGroupsShown());
    // Emptying the box first proves that choosing the emulator again lists the cards anew;
    // otherwise the entries from opening would satisfy the comparison below.
    soundCardBox()->clear();
    kindBox()->setCurrentIndex(0);
    EXPECT_TRUE(emulatorGroupsShown());
    QStringList relisted;
    for (int i = 0; i < soundCardBox()->count(); ++i)
        relisted << soundCardBox()->itemText(i);
    EXPECT_EQ(listedDevices(), relisted);
}

TEST_F(SettingsDialogTest, StoredValuesOutsideTheRangesAreLimitedAndSavedLimited)
{
    // Each value lies beyond one end of its range: 150 becomes 100, -500 becomes -100, 50000
    // becomes 44100, and the text, read as 0, is raised to the minimum of 1. OK then stores the
    // limited numbers.
    qttest::setSetting(Marlinet::EqualizerBassKey, 150);
    qttest::setSetting(Marlinet::EqualizerTrebleKey, -500);
    qttest::setSetting(Marlinet::AudioBufferSizeKey, 50000);
    qttest::setSetting(Marlinet::ReadBufferSizeKey, QStringLiteral("many")); // reads as 0
    open();
    EXPECT_EQ(100, spin("bassSpinBox")->value());
    EXPECT_EQ(-100, spin("trebleSpinBox")->value());
    EXPECT_EQ(44100, spin("audioBufferSizeSpinBox")->value());
    EXPECT_EQ(1, spin("readBufferSizeSpinBox")->value());
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(100, qttest::setting(Marlinet::EqualizerBassKey).toInt());
    EXPECT_EQ(-100, qttest::setting(Marlinet::EqualizerTrebleKey).toInt());
    EXPECT_EQ(44100, qttest::setting(Marlinet::AudioBufferSizeKey).toInt());
    EXPECT_EQ(1, qttest::setting(Marlinet::ReadBufferSizeKey).toInt());
}

TEST_F(SettingsDialogTest, CancelWritesNothingAndReportsNothing)
{
    open();
    // Both values differ from the defaults of 0 and 1024, so there are real edits for Cancel to
    // discard.
    spin("bassSpinBox")->setValue(40);
    spin("audioBufferSizeSpinBox")->setValue(256);
    press(QDialogButtonBox::Cancel);
    EXPECT_TRUE(storedKeys().isEmpty());
    EXPECT_EQ(0, doneCount);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SettingsDialogTest, OkWritesAllSixKeysWithTheShownValues)
{
    open();
    EXPECT_EQ(0, spin("bassSpinBox")->value());
    EXPECT_EQ(1024, spin("audioBufferSizeSpinBox")->value());
    spin("trebleSpinBox")->setValue(-30);
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(allKeys(), storedKeys());
    EXPECT_EQ(Marlinet::Emulator, qttest::setting(Marlinet::OutputDeviceKey).toString());
    EXPECT_EQ(0, qttest::setting(Marlinet::EqualizerBassKey).toInt());
    EXPECT_EQ(-30, qttest::setting(Marlinet::EqualizerTrebleKey).toInt());
    EXPECT_EQ(1024, qttest::setting(Marlinet::AudioBufferSizeKey).toInt());
    EXPECT_EQ(1, qttest::setting(Marlinet::ReadBufferSizeKey).toInt());
    // The widgets can still be read after OK because closing only hides the dialog; the fixture
    // keeps owning it.
    EXPECT_EQ(soundCardBox()->currentText(), qttest::setting(Marlinet::EmulatorOutputDeviceKey).toString());
    EXPECT_EQ(1, doneCount);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SettingsDialogTest, FormsHaveTheirTitlesAndRanges)
{
    open();
    EXPECT_EQ(QStringLiteral("Settings"), dialog->windowTitle());
    EXPECT_EQ(QStringLiteral("Output Device"), widget<QGroupBox>("outputDeviceGroupBox")->title());
    EXPECT_EQ(
        QStringLiteral("Emulator Output Device"), widget<QGroupBox>("emuOutputDeviceGroupBox")->title());
    EXPECT_EQ(QStringLiteral("Emulation Adjustments"), widget<QGroupBox>("emuAdjustmentsGroupBox")->title());
    struct Range {
        const char* name;
        int minimum, maximum;
    };
    for (Range r : { Range { "bassSpinBox", -100, 100 }, Range { "trebleSpinBox", -100, 100 },
             Range { "audioBufferSizeSpinBox", 0, 44100 }, Range { "readBufferSizeSpinBox", 1, 64 } }) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.minimum, spin(r.name)->minimum());
        EXPECT_EQ(r.maximum, spin(r.name)->maximum());
    }
}

TEST_F(SettingsDialogTest, SoundCardPageSelectsTheStoredCardOrElseTheFirst)
{
    const QStringList cards = listedDevices();
    ASSERT_TRUE(cards.contains(QStringLiteral("marlinet_two")));

    open(); // nothing stored: the audio system's default device
    // The default index is asked for between init() and destroy(), which leaves the singleton
    // released again before the next dialog opens.
    const int defaultIndex = [] {
        AudioOutput<short>* output = AudioOutput<short>::instance();
        output->init();
        const int index = AudioOutput<short>::defaultDeviceIndex();
        output->destroy();
        return index;
    }();
    ASSERT_GE(defaultIndex, 0);
    EXPECT_EQ(cards.value(defaultIndex), soundCardBox()->currentText());

    qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_two"));
    open();
    EXPECT_EQ(QStringLiteral("marlinet_two"), soundCardBox()->currentText());

    // A name that matches no card falls back to the first entry, and OK then replaces the stored
    // name with that card's.
    qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("unplugged card"));
    open();
    EXPECT_EQ(0, soundCardBox()->currentIndex());
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(cards.first(), qttest::setting(Marlinet::EmulatorOutputDeviceKey).toString());
}

TEST_F(SettingsDialogTest, StoredSoundCardSurvivesOkWhileTheDirectDeviceIsInUse)
{
    // The direct device holds no audio output; the page must still list the cards, or OK would
    // overwrite the stored one with an empty name.
    ASSERT_EQ(nullptr, testApplication()->audioOutput());
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
    qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_two"));
    open();
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(QStringLiteral("marlinet_two"), qttest::setting(Marlinet::EmulatorOutputDeviceKey).toString());
    EXPECT_FALSE(AudioOutput<short>::instance()->isInited()); // released again after listing
}

TEST_F(SettingsDialogTest, ListingTheCardsLeavesTheEmulatedDevicesOutputRunning)
{
    // SetUp() left the direct kind active, so the device has to be set up again to get a running
    // output before the dialog lists the cards.
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
    testApplication()->setupKorvel();
    AudioOutput<short>* output = testApplication()->audioOutput();
    ASSERT_NE(nullptr, output);
    ASSERT_TRUE(output->isStarted());
    open();
    EXPECT_GT(soundCardBox()->count(), 0);
    EXPECT_EQ(output, AudioOutput<short>::instance());
    EXPECT_TRUE(output->isInited());
    EXPECT_TRUE(output->isStarted());
    // The dialog goes first, then the direct kind is set up again, so that the emulated device
    // does not stay in use after this test.
    dialog.reset();
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
    testApplication()->setupKorvel();
}

// The playback group: its defaults leave looping tracks playing forever and stop at a track's end;
// what the user picks is stored, and what the store holds outside the ranges is brought inside.
TEST_F(SettingsDialogTest, PlaybackGroupReadsAndWritesLoopCountFadeAndEndOfTrack)
{
    open();
    auto* foreverButton = widget<QRadioButton>("loopForeverRadioButton");
    auto* end = widget<QComboBox>("endOfTrackComboBox");
    // Looping forever is stored as a loop count of 0, while the disabled spin box still shows 2.
    EXPECT_TRUE(foreverButton->isChecked());
    EXPECT_EQ(2, spin("loopCountSpinBox")->value());
    EXPECT_EQ(3, spin("fadeSpinBox")->value());
    EXPECT_FALSE(spin("loopCountSpinBox")->isEnabled());
    EXPECT_EQ(QStringLiteral("stop"), end->currentText());
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(0, qttest::setting(Marlinet::LoopCountKey).toInt());
    EXPECT_EQ(QStringLiteral("stop"), qttest::setting(Marlinet::EndOfTrackKey).toString());

    // Reopening starts from the stored 0, so the count must be switched on before 5 can be chosen
    // and saved.
    open();
    widget<QRadioButton>("loopTimesRadioButton")->setChecked(true);
    EXPECT_TRUE(spin("loopCountSpinBox")->isEnabled());
    spin("loopCountSpinBox")->setValue(5);
    spin("fadeSpinBox")->setValue(0);
    widget<QComboBox>("endOfTrackComboBox")->setCurrentIndex(2);
    press(QDialogButtonBox::Ok);
    EXPECT_EQ(5, qttest::setting(Marlinet::LoopCountKey).toInt());
    EXPECT_EQ(0, qttest::setting(Marlinet::FadeSecondsKey).toInt());
    EXPECT_EQ(QStringLiteral("repeat"), qttest::setting(Marlinet::EndOfTrackKey).toString());

    // A count of 500 is cut to 99 and still selects the counted mode, a fade of -4 becomes 0, and
    // an unknown end-of-track word falls back to "stop".
    qttest::setSetting(Marlinet::LoopCountKey, 500);
    qttest::setSetting(Marlinet::FadeSecondsKey, -4);
    qttest::setSetting(Marlinet::EndOfTrackKey, QStringLiteral("sideways"));
    open();
    EXPECT_TRUE(widget<QRadioButton>("loopTimesRadioButton")->isChecked());
    EXPECT_EQ(99, spin("loopCountSpinBox")->value());
    EXPECT_EQ(0, spin("fadeSpinBox")->value());
    EXPECT_EQ(QStringLiteral("stop"), widget<QComboBox>("endOfTrackComboBox")->currentText());
}
