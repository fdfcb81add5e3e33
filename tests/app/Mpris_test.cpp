// The media-player interface through a private bus daemon started here: a second connection in
// this process plays the desktop's part (media keys, panel controls) and calls every method and
// reads every property, while the window runs over a stand-in device.
#include "KorvelProvider.h"
#include "ChildProcess.h"
#include "Mpris.h"
#include "PlayerTestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// The standard D-Bus interface through which properties are read and written, and which carries
// the signal for their changes.
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

// A map nested in a D-Bus variant arrives still packed as a QDBusArgument and has to be cast out
// of it; a plain map goes through toMap(). Anything else gives an empty map.
QVariantMap toMap(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

// Records the PropertiesChanged signals the client connection receives.
class ChangeRecorder : public QObject {
    Q_OBJECT

public:
    struct Change {
        QString interface;
        QVariantMap changed;
    };
    // In order of arrival and never emptied here, so a test can go through everything that was
    // announced.
    QList<Change> changes;

    // The last value sent for a property, or an invalid variant.
    QVariant last(const QString& property) const
    {
        // Searched from the newest back, because one signal carries only some of the properties:
        // after "Playing" and then "Paused", asking for PlaybackStatus gives "Paused".
        for (auto it = changes.crbegin(); it != changes.crend(); ++it)
            if (it->changed.contains(property))
                return it->changed.value(property);
        return {};
    }

public slots:
    // Found by its signature as text when the fixture connects it, so a change to the parameter
    // types must be made in that SLOT() too. The third argument, the names of invalidated
    // properties, is not recorded.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        // Only Metadata holds a nested map; it is unpacked here so that last() gives values that
        // can be compared and searched.
        QVariantMap plain;
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            plain.insert(
                it.key(), it.key() == QLatin1String("Metadata") ? QVariant(toMap(it.value())) : it.value());
        changes.append({ interface, plain });
    }
};

class MprisTest : public PlayerTest {
protected:
    void SetUp() override
    {
        // Must come first: the window that Mpris is built on belongs to the base fixture.
        PlayerTest::SetUp();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Skipping leaves SetUp here, but TearDown still runs, with no connections made.
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        // --nofork keeps the daemon as the child process itself, so that stop() reaches it, and
        // --print-address=1 writes its address to standard output, where the next step reads it.
        ASSERT_TRUE(bus.start(QStringList { daemon, QStringLiteral("--session"), QStringLiteral("--nofork"),
            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000))
            << "the bus printed no address";
        address = QString::fromUtf8(bus.readLine()).trimmed();
        // Qt keeps connections by name for the whole process, and connecting under a known name
        // returns the old one. The counter gives every test a fresh pair.
        static int n = 0;
        const QString suffix = QString::number(++n);
        // Two connections to the same bus: Mpris registers on the first, and the test calls it
        // through the second, so each message really travels through the daemon.
        server = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("mpris-server-") + suffix));
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("mpris-client-") + suffix));
        ASSERT_TRUE(server->isConnected() && client->isConnected());
        mpris = std::make_unique<Mpris>(window.get());
        QString error;
        ASSERT_TRUE(mpris->registerOn(*server, &error)) << error.toStdString();
        // Nobody else is on this private bus, so the plain service name is free.
        EXPECT_EQ(Mpris::ServiceName, mpris->registeredName());
        // Connected before a test changes anything, so that no announcement is missed.
        ASSERT_TRUE(client->connect(Mpris::ServiceName, Mpris::ObjectPath, Properties,
            QStringLiteral("PropertiesChanged"), &recorder,
            SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    }
    // Takes things down in reverse: Mpris leaves while its connection and the window still exist,
    // each connection is closed by its name before the object holding that name goes, and the
    // daemon stops last. The checks cover a SetUp that ended early.
    void TearDown() override
    {
        mpris.reset();
        if (server)
            QDBusConnection::disconnectFromBus(server->name());
        if (client)
            QDBusConnection::disconnectFromBus(client->name());
        server.reset();
        client.reset();
        bus.stop();
        PlayerTest::TearDown();
    }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(Mpris::ServiceName, Mpris::ObjectPath, interface, method);
        message.setArguments(args);
        // Waits with the event loop running, so the server side of this same process answers.
        return client->call(message, QDBus::BlockWithGui, 5000);
    }
    QDBusMessage callPlayer(const QString& method, const QVariantList& args = {})
    {
        return call(Mpris::PlayerInterface, method, args);
    }
    // Get answers with the value wrapped in a D-Bus variant, which is taken off here. An error
    // reply fails the test but does not end it, and a reply without arguments gives an invalid
    // variant.
    QVariant get(const QString& interface, const QString& property)
    {
        const QDBusMessage reply = call(Properties, QStringLiteral("Get"), { interface, property });
        EXPECT_EQ(QDBusMessage::ReplyMessage, reply.type()) << reply.errorMessage().toStdString();
        if (reply.arguments().isEmpty())
            return {};
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        return property == QLatin1String("Metadata") ? QVariant(toMap(value)) : value;
    }
    QVariant player(const QString& property) { return get(Mpris::PlayerInterface, property); }
    QVariantMap metadata() { return player(QStringLiteral("Metadata")).toMap(); }
    // Signals travel through the daemon: wait until the one wanted has come.
    bool changeArrives(const QString& property, const QVariant& value)
    {
        // Looks at the latest recorded value, which may have come before the call. A check proves
        // a new signal only if the last value sent was a different one.
        return QTest::qWaitFor([&] { return recorder.last(property) == value; }, 3000);
    }

    testsupport::ChildProcess bus;
    QString address;
    std::unique_ptr<QDBusConnection> server, client;
    std::unique_ptr<Mpris> mpris;
    // Lives as long as the fixture, so it collects signals over the whole test.
    ChangeRecorder recorder;
};

TEST_F(MprisTest, RootInterfaceDescribesThePlayer)
{
    // GetAll reads every property of the interface in one call, so a getter that fails shows up
    // here as an error reply.
    const QDBusMessage reply = call(Properties, QStringLiteral("GetAll"), { Mpris::RootInterface });
    ASSERT_EQ(QDBusMessage::ReplyMessage, reply.type()) << reply.errorMessage().toStdString();
    const QVariantMap all = toMap(reply.arguments().first());
    EXPECT_EQ(QStringLiteral("Marlinet"), all.value(QStringLiteral("Identity")).toString());
    EXPECT_EQ(QStringLiteral("marlinet"), all.value(QStringLiteral("DesktopEntry")).toString());
    EXPECT_TRUE(all.value(QStringLiteral("CanQuit")).toBool());
    EXPECT_TRUE(all.value(QStringLiteral("CanRaise")).toBool());
    EXPECT_FALSE(all.value(QStringLiteral("HasTrackList")).toBool());
    EXPECT_EQ(QStringList { QStringLiteral("file") },
        all.value(QStringLiteral("SupportedUriSchemes")).toStringList());
    EXPECT_TRUE(all.value(QStringLiteral("SupportedMimeTypes"))
                    .toStringList()
                    .contains(QStringLiteral("audio/x-vgm")));

    // Hidden first, so that being visible afterwards can only come from Raise.
    window->hide();
    EXPECT_EQ(QDBusMessage::ReplyMessage, call(Mpris::RootInterface, QStringLiteral("Raise")).type());
    EXPECT_TRUE(window->isVisible());
    // Quit has to answer the caller as well as close the window.
    EXPECT_EQ(QDBusMessage::ReplyMessage, call(Mpris::RootInterface, QStringLiteral("Quit")).type());
    EXPECT_FALSE(window->isVisible()) << "Quit did not close the window";
}

TEST_F(MprisTest, EmptyPlaylistOffersNothingToPlay)
{
    const QDBusMessage reply = call(Properties, QStringLiteral("GetAll"), { Mpris::PlayerInterface });
    ASSERT_EQ(QDBusMessage::ReplyMessage, reply.type());
    const QVariantMap all = toMap(reply.arguments().first());
    EXPECT_EQ(QStringLiteral("Stopped"), all.value(QStringLiteral("PlaybackStatus")).toString());
    for (const char* name : { "CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek" })
        EXPECT_FALSE(all.value(QLatin1String(name)).toBool()) << name;
    // Stays true with an empty playlist: it says that the player can be controlled at all, not
    // that there is something to do now.
    EXPECT_TRUE(all.value(QStringLiteral("CanControl")).toBool());
    for (const char* name : { "Rate", "MinimumRate", "MaximumRate", "Volume" })
        EXPECT_EQ(1.0, all.value(QLatin1String(name)).toDouble()) << name;
    EXPECT_EQ(0, all.value(QStringLiteral("Position")).toLongLong());
    // The path that the MPRIS specification reserves for "no track"; an object path cannot be
    // empty.
    EXPECT_EQ(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"),
        metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path());

    // Nothing to play: the transport calls are harmless.
    for (const char* method : { "Play", "PlayPause", "Pause", "Next", "Previous", "Stop" })
        EXPECT_EQ(QDBusMessage::ReplyMessage, callPlayer(QLatin1String(method)).type()) << method;
    // The calls above were answered without an error, yet none of them may have started the
    // device.
    EXPECT_EQ(0, playCalls());
}

TEST_F(MprisTest, TransportFollowsTheWindowAndEveryChangeIsAnnounced)
{
    const QStringList paths = addEntries(3);
    // Entries added to an empty playlist must be announced without anyone asking.
    EXPECT_TRUE(changeArrives(QStringLiteral("CanPlay"), true));
    EXPECT_TRUE(player(QStringLiteral("CanGoNext")).toBool());

    ASSERT_EQ(QDBusMessage::ReplyMessage, callPlayer(QStringLiteral("Play")).type());
    EXPECT_EQ(0, startedEntry(paths));
    EXPECT_EQ(QStringLiteral("Playing"), player(QStringLiteral("PlaybackStatus")).toString());
    EXPECT_TRUE(changeArrives(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")));
    QVariantMap meta = metadata();
    EXPECT_EQ(QStringLiteral("t0"), meta.value(QStringLiteral("xesam:title")).toString());
    // MPRIS counts time in microseconds: the one-second track is 1000000.
    EXPECT_EQ(1000000, meta.value(QStringLiteral("mpris:length")).toLongLong());
    EXPECT_EQ(QUrl::fromLocalFile(paths[0]).toString(), meta.value(QStringLiteral("xesam:url")).toString());
    EXPECT_EQ(QStringLiteral("/org/quillory/marlinet/track/0"),
        meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path());
    // The first entry has nothing before it.
    EXPECT_FALSE(player(QStringLiteral("CanGoPrevious")).toBool());

    // The device counts in samples: 2 * 44100 at 44100 per second are two seconds, read on the bus
    // as 2000000 microseconds. The value is beyond the track's length and is passed on as it is.
    device()->positionValue = 2 * 44100;
    window->frame();
    EXPECT_EQ(2000000, player(QStringLiteral("Position")).toLongLong());

    callPlayer(QStringLiteral("Pause"));
    EXPECT_EQ(QStringLiteral("pause"), device()->calls.last());
    EXPECT_TRUE(changeArrives(QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")));
    callPlayer(QStringLiteral("Pause")); // already paused: nothing
    EXPECT_EQ(QStringLiteral("pause"), device()->calls.last());
    callPlayer(QStringLiteral("PlayPause"));
    EXPECT_EQ(QStringLiteral("resume"), device()->calls.last());
    EXPECT_TRUE(changeArrives(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")));
    callPlayer(QStringLiteral("PlayPause"));
    EXPECT_TRUE(changeArrives(QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")));
    callPlayer(QStringLiteral("Play")); // resumes
    EXPECT_EQ(QStringLiteral("resume"), device()->calls.last());

    callPlayer(QStringLiteral("Next"));
    EXPECT_EQ(1, startedEntry(paths));
    // Only the title is compared, because the metadata map holds other entries too.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return recorder.last(QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title"))
                == "t1";
        },
        3000));
    EXPECT_TRUE(changeArrives(QStringLiteral("CanGoPrevious"), true));
    callPlayer(QStringLiteral("Next"));
    EXPECT_EQ(2, startedEntry(paths));
    EXPECT_TRUE(changeArrives(QStringLiteral("CanGoNext"), false));
    callPlayer(QStringLiteral("Next")); // the last entry: no wrap-around
    // Play and two calls of Next made three starts. Resuming is not counted as one, and Next on
    // the last entry must not add a fourth.
    EXPECT_EQ(3, playCalls());
    callPlayer(QStringLiteral("Previous"));
    EXPECT_EQ(1, startedEntry(paths));

    // The device ending the track by itself is announced too.
    device()->emitStopped();
    EXPECT_TRUE(changeArrives(QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")));

    callPlayer(QStringLiteral("Play"));
    EXPECT_EQ(1, startedEntry(paths)) << "Play starts the current entry";
    callPlayer(QStringLiteral("Stop"));
    // Filtered, because other calls to the device may have been recorded after the stop.
    EXPECT_EQ(QStringLiteral("stop"), device()->calls.filter(QStringLiteral("stop")).last());
    EXPECT_EQ(QStringLiteral("Stopped"), player(QStringLiteral("PlaybackStatus")).toString());
    EXPECT_TRUE(changeArrives(QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")));
    // Goes through everything recorded in this test. Position changes all the time, so MPRIS
    // leaves it out of the change signal, and clients learn of jumps through Seeked.
    for (const ChangeRecorder::Change& change : recorder.changes) {
        EXPECT_EQ(Mpris::PlayerInterface, change.interface);
        EXPECT_FALSE(change.changed.contains(QStringLiteral("Position"))) << "Position is never announced";
    }
}

TEST_F(MprisTest, SeekAndSetPositionRestartTheTrackAtTheTargetAndPastTheEndMoveOn)
{
    const QStringList paths = addEntries(2);
    EXPECT_FALSE(player(QStringLiteral("CanSeek")).toBool()) << "nothing is playing";
    callPlayer(QStringLiteral("Play"));
    EXPECT_TRUE(player(QStringLiteral("CanSeek")).toBool());
    // Kept for SetPosition, which has to name the track it is meant for.
    const QDBusObjectPath track = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    // Watches the signal at the adaptor itself, a child object of Mpris, so the counts below need
    // no wait for the daemon.
    QSignalSpy seeked(mpris->findChild<MprisPlayerAdaptor*>(), &MprisPlayerAdaptor::Seeked);
    // From here on playCalls() counts only the starts made by seeking, not the Play above.
    device()->calls.clear();

    // The hardware stand-in gets the track again from the target, with the target as its offset,
    // and then reports the target as its position.
    device()->positionFollowsPlay = true;
    window->frame(); // the frame timer may read the position at any time
    EXPECT_EQ(QDBusMessage::ReplyMessage, callPlayer(QStringLiteral("Seek"), { qlonglong(500000) }).type());
    // The first number is the target in samples: 500000 microseconds are half a second, and half
    // of 44100 is 22050.
    EXPECT_EQ(
        QStringList { QStringLiteral("play(22050,0,1)") }, device()->calls.filter(QStringLiteral("play(")));
    ASSERT_EQ(1, seeked.size());
    EXPECT_EQ(500000, seeked.at(0).at(0).toLongLong());
    EXPECT_EQ(500000, player(QStringLiteral("Position")).toLongLong());

    // A position for another track is stale: ignored.
    callPlayer(QStringLiteral("SetPosition"),
        { QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/quillory/marlinet/track/7"))),
            qlonglong(250000) });
    // Still the one start made by Seek; the call naming another track added none.
    EXPECT_EQ(1, playCalls());
    // SetPosition is absolute where Seek is relative: from 500000 the result is 250000, not
    // 750000.
    callPlayer(QStringLiteral("SetPosition"), { QVariant::fromValue(track), qlonglong(250000) });
    EXPECT_EQ(2, playCalls());
    ASSERT_EQ(2, seeked.size());
    EXPECT_EQ(250000, seeked.at(1).at(0).toLongLong());

    // Past the end of the track: the next entry, from its start.
    callPlayer(QStringLiteral("Seek"), { qlonglong(5000000) });
    EXPECT_EQ(1, startedEntry(paths));
    // Moving to another track is not a seek within one, so Seeked is not sent for it.
    EXPECT_EQ(2, seeked.size());
}

// Only past the end is the next track: a Seek that lands on the end itself ends this track there,
// as the window's end of track does (by default: it stops). Offsets from the bus are any 64-bit
// value: added to the position, the largest wrapped round to the start.
TEST_F(MprisTest, SeekOntoTheEndEndsTheTrackThereAndNoOffsetWrapsAround)
{
    const QStringList paths = addEntries(2);
    callPlayer(QStringLiteral("Play"));
    ASSERT_EQ(0, startedEntry(paths));
    // Checked first, because the offset used below is meant to be exactly this length.
    ASSERT_EQ(1000000, mpris->lengthUs());
    device()->positionFollowsPlay = true;
    device()->calls.clear();
    window->frame();
    // Starting from 0, the offset of the next Seek is also its target.
    ASSERT_EQ(0, player(QStringLiteral("Position")).toLongLong());

    EXPECT_EQ(QDBusMessage::ReplyMessage, callPlayer(QStringLiteral("Seek"), { qlonglong(1000000) }).type());
    // The recorded calls were cleared after Play, so any start counted here would come from the
    // Seek.
    EXPECT_EQ(0, playCalls()) << "the next entry started";
    EXPECT_EQ(0, startedEntry(paths));
    EXPECT_TRUE(device()->calls.contains(QStringLiteral("stop")));
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(QStringLiteral("Stopped"), player(QStringLiteral("PlaybackStatus")).toString());

    // Any offset a peer sends: the largest is past the end from anywhere, the smallest the start.
    callPlayer(QStringLiteral("Play"));
    const QDBusObjectPath track = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    // Starts from the middle so that the additions matter: 500000 plus the largest 64-bit value
    // does not fit and would turn negative, which would look like a seek to the start.
    callPlayer(QStringLiteral("SetPosition"), { QVariant::fromValue(track), qlonglong(500000) });
    ASSERT_EQ(500000, player(QStringLiteral("Position")).toLongLong());
    // A target before the start is taken as the start, and the track keeps its place in the
    // playlist.
    callPlayer(QStringLiteral("Seek"), { std::numeric_limits<qlonglong>::min() });
    EXPECT_EQ(0, player(QStringLiteral("Position")).toLongLong());
    // Back to the middle, since from position 0 adding the largest value would not overflow.
    callPlayer(QStringLiteral("SetPosition"), { QVariant::fromValue(track), qlonglong(500000) });
    callPlayer(QStringLiteral("Seek"), { std::numeric_limits<qlonglong>::max() });
    EXPECT_EQ(1, startedEntry(paths)) << "a seek past the end moves on";
}

TEST_F(MprisTest, WritablePropertiesAndOpenUri)
{
    // Both can be written by the MPRIS interface, but this device has no volume and the rate is
    // fixed. The write is answered without an error and the value stays 1.0.
    for (const char* name : { "Volume", "Rate" }) {
        // The value has to be wrapped in a QDBusVariant, because Set takes a variant; a bare
        // double would give the message another signature.
        const QDBusMessage set = call(Properties, QStringLiteral("Set"),
            { Mpris::PlayerInterface, QLatin1String(name), QVariant::fromValue(QDBusVariant(0.5)) });
        EXPECT_EQ(QDBusMessage::ReplyMessage, set.type()) << name << set.errorMessage().toStdString();
        EXPECT_EQ(1.0, player(QLatin1String(name)).toDouble()) << name;
    }

    // The title differs from the file name, so the row shows whether the tag was read. The spaces
    // in the name also have to survive the way through the URI.
    const QString path
        = uitest::writeVgm(dir.filePath(QStringLiteral("opened by uri.vgm")), QStringLiteral("uri"));
    // The file is both added to the playlist and started.
    EXPECT_EQ(QDBusMessage::ReplyMessage,
        callPlayer(QStringLiteral("OpenUri"), { QUrl::fromLocalFile(path).toString() }).type());
    ASSERT_EQ(1, rows());
    EXPECT_EQ(QStringLiteral("uri"), titleOfRow(0));
    EXPECT_TRUE(window->isPlaying());

    // Only the "file" scheme is offered by the root interface. Any other is refused with an error
    // the caller can see, and the playlist stays as it was.
    const QDBusMessage refused
        = callPlayer(QStringLiteral("OpenUri"), { QStringLiteral("http://example.com/a.vgm") });
    EXPECT_EQ(QDBusMessage::ErrorMessage, refused.type());
    EXPECT_EQ(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), refused.errorName());
    EXPECT_EQ(1, rows());
}

namespace {

// Devices of both kinds without a sound stream: the emulated one first, the hardware after a rebuild.
class BothKinds : public KorvelProvider {
public:
    Korvel* korvel() const override { return current; }
    void rebuildKorvel() override
    {
        // Switches to the other device and only then signals, so whoever asks korvel() on the
        // signal gets the new one. The cast gives both sides of the choice the common type.
        current = current == &emulated ? static_cast<Korvel*>(&direct) : &emulated;
        emit korvelRebuilt();
    }
    FakeEmulatedKorvel emulated;
    FakeKorvel direct { Application::KorvelKind::Direct };
    // Points into this same object, so neither device is created or deleted on a switch.
    Korvel* current = &emulated;
};

} // namespace

TEST_F(MprisTest, VolumeIsTheEmulatedDevicesVolumeAndTheHardwareStaysAtOne)
{
    // A window on an emulated device takes the fixture's place on the bus.
    mpris.reset();
    // Declared before the window and the window before its Mpris, so they are destroyed in the
    // opposite order and nobody outlives what it uses.
    BothKinds devices;
    Player own(nullptr, &devices);
    Mpris onBus(&own);
    ASSERT_TRUE(onBus.registerOn(*server));
    // The plain name is free again because the fixture's Mpris was taken down first. With the same
    // name, the client's calls and the recorder reach this window without a change.
    ASSERT_EQ(Mpris::ServiceName, onBus.registeredName());
    // The slider counts in percent, the bus in fractions: 50 there is 0.5 here.
    auto* slider = own.findChild<QSlider*>(QStringLiteral("volumeSlider"));
    ASSERT_NE(nullptr, slider);
    // Checks only that the write was answered without an error; whether it had an effect is for
    // the caller to check.
    auto setVolume = [this](double volume) {
        const QDBusMessage set = call(Properties, QStringLiteral("Set"),
            { Mpris::PlayerInterface, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(volume)) });
        EXPECT_EQ(QDBusMessage::ReplyMessage, set.type()) << set.errorMessage().toStdString();
    };
    ASSERT_TRUE(own.hasVolume());
    EXPECT_EQ(1.0, player(QStringLiteral("Volume")).toDouble()); // the slider's 100 %

    // The slider moved by hand: the bus hears of it.
    slider->setValue(50);
    EXPECT_TRUE(changeArrives(QStringLiteral("Volume"), 0.5));
    EXPECT_EQ(0.5, player(QStringLiteral("Volume")).toDouble());

    // Writes go the slider's way (the stored volume too); outside 0..2 they take the nearest end.
    struct Case {
        double written;
        int percent;
    };
    // 0.333 is rounded to the slider's whole percent, 33, and comes back as 0.33. Each value
    // differs from the one before it, so the wait for the change cannot be met by an older signal.
    for (const Case c :
        { Case { 1.5, 150 }, Case { 0.333, 33 }, Case { -0.3, 0 }, Case { 2.7, 200 }, Case { 1.0, 100 } }) {
        SCOPED_TRACE(c.written);
        setVolume(c.written);
        EXPECT_EQ(c.percent, slider->value());
        // The stored setting has to follow as well, which shows that the write took the same way
        // as a move of the slider.
        EXPECT_EQ(c.percent, qttest::setting(Marlinet::VolumeKey).toInt());
        EXPECT_TRUE(changeArrives(QStringLiteral("Volume"), c.percent / 100.0));
        EXPECT_DOUBLE_EQ(c.percent / 100.0, player(QStringLiteral("Volume")).toDouble());
    }
    // Moves away from 1.0, the last value announced; otherwise the wait for 1.0 after the device
    // change would be met without a new signal.
    slider->setValue(40);
    EXPECT_TRUE(changeArrives(QStringLiteral("Volume"), 0.4));

    // The hardware has no volume: 1.0, said on the bus when the device changes, and writes do nothing.
    devices.rebuildKorvel();
    EXPECT_FALSE(own.hasVolume());
    EXPECT_TRUE(changeArrives(QStringLiteral("Volume"), 1.0));
    // Accepted without an error, but neither the value on the bus nor the slider may move.
    setVolume(0.7);
    EXPECT_EQ(1.0, player(QStringLiteral("Volume")).toDouble());
    // The slider keeps the emulated device's 40 while the hardware is in use.
    EXPECT_EQ(40, slider->value());
}

TEST_F(MprisTest, SecondPlayerOnTheBusTakesAnInstanceName)
{
    // A second window in the same process, while the fixture's Mpris still holds the plain name.
    Player other(nullptr, testApplication()->korvelProvider());
    {
        // The inner block ends the second Mpris before its connection is closed below.
        Mpris second(&other);
        ASSERT_TRUE(
            second.registerOn(QDBusConnection::connectToBus(address, QStringLiteral("mpris-second"))));
        // MPRIS lets further instances add a suffix of their own, so that both players can be
        // reached side by side.
        EXPECT_TRUE(second.registeredName().startsWith(Mpris::ServiceName + QStringLiteral(".instance")));
    }
    // Connections stay open under their name until they are closed, and TearDown knows only the
    // fixture's two.
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-second"));
}

#include "Mpris_test.moc"
