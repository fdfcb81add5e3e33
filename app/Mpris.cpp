/*
 * Puts the player on D-Bus through two adaptors attached to one exported object. Calls and
 * property reads from the bus enter an adaptor, which turns to the Mpris object or straight to the
 * window. In the other direction the window's change signals run refresh(), which compares the
 * current properties with the set sent last and announces the differences. refresh() stays quiet
 * until registerOn() has taken a service name, and the destructor gives up both the name and the
 * object path.
 */
#include "Mpris.h"

#include "M3u.h"
#include "Marlinet.h"
#include "Player.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace {

constexpr qlonglong MicrosecondsPerMillisecond = 1000;
const QString TrackPathPrefix = QStringLiteral("/org/quillory/marlinet/track/");
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

} // namespace

const QString Mpris::ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Mpris::ServiceName = QStringLiteral("org.mpris.MediaPlayer2.marlinet");
const QString Mpris::RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString Mpris::PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

Mpris::Mpris(Player* window, QObject* parent)
    : QObject(parent)
    , window_(window)
    , connection_(QString())
    , playerAdaptor_(nullptr)
{
    // Owned by this object as its QObject parent; ExportAdaptors finds it among the children, so
    // no pointer to it is kept.
    new MprisRootAdaptor(this);
    playerAdaptor_ = new MprisPlayerAdaptor(this);
    connect(window_, &Player::stateChanged, this, &Mpris::refresh);
    connect(window_, &Player::playlistChanged, this, &Mpris::refresh);
    connect(window_, &Player::volumeChanged, this, &Mpris::refresh);
}

Mpris::~Mpris()
{
    // An empty name means registration did not succeed, and registerOn() has already undone its
    // own partial work.
    if (registeredName_.isEmpty())
        return;
    connection_.unregisterService(registeredName_);
    connection_.unregisterObject(ObjectPath);
}

bool Mpris::registerOn(const QDBusConnection& connection, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!connection.isConnected())
        return fail(connection.lastError().message().isEmpty() ? QStringLiteral("no session bus")
                                                               : connection.lastError().message());
    connection_ = connection;
    // The object goes up before the name, so that a peer that sees the name appear finds the
    // interfaces there.
    if (!connection_.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return fail(QStringLiteral("the object path is taken"));
    // The plain name is tried first; process 4711 would fall back to
    // org.mpris.MediaPlayer2.marlinet.instance4711.
    for (const QString& name : { ServiceName,
             ServiceName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()) }) {
        if (connection_.registerService(name)) {
            registeredName_ = name;
            // The baseline for refresh(): peers can read these values now, so later signals need
            // to carry just what differs from them.
            sent_ = playerProperties();
            return true;
        }
    }
    // Neither name could be had, so the path is withdrawn and a later attempt can export the
    // object again.
    connection_.unregisterObject(ObjectPath);
    return fail(connection_.lastError().message());
}

QString Mpris::playbackStatus() const
{
    if (window_->isPlaying())
        return QStringLiteral("Playing");
    if (window_->isPaused())
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
}

QDBusObjectPath Mpris::trackId() const
{
    // The id is built from the playlist position, not the file: entry 3 becomes
    // /org/quillory/marlinet/track/3. A negative index means there is no current entry.
    const int current = window_->currentEntry();
    return QDBusObjectPath(current < 0 ? NoTrack : TrackPathPrefix + QString::number(current));
}

QVariantMap Mpris::metadata() const
{
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId()));
    const int current = window_->currentEntry();
    // Without a current entry the map holds the track id alone, which is then NoTrack.
    if (current < 0)
        return map;
    const PlaylistItem& item = window_->entries().at(current);
    // An untitled item shows its file name without the last suffix: "01.intro.vgm" becomes
    // "01.intro".
    const QFileInfo file(item.path());
    map.insert(
        QStringLiteral("xesam:title"), item.title().isEmpty() ? file.completeBaseName() : item.title());
    if (!item.artist().isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList { item.artist() });
    if (!item.album().isEmpty())
        map.insert(QStringLiteral("xesam:album"), item.album());
    // The length is left out, not sent as zero, when the item has none.
    if (item.length() > 0)
        map.insert(QStringLiteral("mpris:length"), lengthUs());
    // The URL is sent percent-encoded, so a space in the path becomes %20.
    map.insert(QStringLiteral("xesam:url"),
        QString::fromUtf8(QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded()));
    return map;
}

qlonglong Mpris::positionUs() const
{
    return window_->positionMs() * MicrosecondsPerMillisecond;
}

// The length the window's slider spans: with a loop count, the played length.
qlonglong Mpris::lengthUs() const
{
    return window_->lengthMs() * MicrosecondsPerMillisecond;
}

bool Mpris::canGoNext() const
{
    return window_->canGoNext();
}

bool Mpris::canGoPrevious() const
{
    return window_->canGoPrevious();
}

bool Mpris::canPlay() const
{
    return !window_->entries().isEmpty();
}

double Mpris::volume() const
{
    return window_->hasVolume() ? window_->volume() / 100.0 : 1.0;
}

void Mpris::setVolume(double volume)
{
    // NaN has to be turned away here: it compares false with everything, so the bounds below could
    // not be relied on, and lround() has no defined result for it.
    if (!window_->hasVolume() || std::isnan(volume))
        return;
    // Below 0 is silence, as the interface says; above the slider's end is its end.
    const double bounded = qBound(0.0, volume, Marlinet::MaxVolume / 100.0);
    // Rounded, not truncated: 0.29 * 100.0 comes out just below 29 in floating point, and a plain
    // cast would set 28.
    window_->setVolume(static_cast<int>(std::lround(bounded * 100.0)));
}

// Seeks go to the window, which restarts the track at the target (a paused track stays paused).
bool Mpris::canSeek() const
{
    return (window_->isPlaying() || window_->isPaused()) && window_->lengthMs() > 0;
}

void Mpris::seekToUs(qlonglong position)
{
    // Integer division drops the part below a millisecond: 1999 microseconds become 1 ms.
    window_->seekTo(position / MicrosecondsPerMillisecond);
}

void Mpris::play()
{
    if (window_->isPlaying())
        return;
    // A paused track resumes through the toggle; a stopped player starts the current entry, or
    // entry 0 when currentEntry() is negative.
    if (window_->isPaused())
        window_->playPause();
    else
        window_->play(qMax(0, window_->currentEntry()));
}

void Mpris::pause()
{
    // The window offers a toggle, so without this check a second Pause would start the music
    // again.
    if (window_->isPlaying())
        window_->playPause();
}

void Mpris::playPause()
{
    if (window_->isPlaying())
        window_->playPause();
    else
        play();
}

void Mpris::announceSeek(qlonglong position)
{
    emit playerAdaptor_->Seeked(position);
}

void Mpris::refuse(const QString& reason)
{
    // The error reply needs the call being served; when called from within the program there is
    // none and this does nothing.
    if (calledFromDBus())
        sendErrorReply(QDBusError::NotSupported, reason);
}

QVariantMap Mpris::playerProperties() const
{
    // Read through the adaptor, so that announced values equal those a property read returns.
    // Position is absent because it changes constantly while playing; peers learn of jumps from
    // Seeked. CanPause shares canPlay(), as in the adaptor's property declaration.
    const MprisPlayerAdaptor& a = *playerAdaptor_;
    return {
        { QStringLiteral("PlaybackStatus"), a.playbackStatus() },
        { QStringLiteral("Metadata"), a.metadata() },
        { QStringLiteral("CanGoNext"), a.canGoNext() },
        { QStringLiteral("CanGoPrevious"), a.canGoPrevious() },
        { QStringLiteral("CanPlay"), a.canPlay() },
        { QStringLiteral("CanPause"), a.canPlay() },
        { QStringLiteral("CanSeek"), a.canSeek() },
        { QStringLiteral("Volume"), a.volume() },
    };
}

void Mpris::refresh()
{
    if (registeredName_.isEmpty())
        return;
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (sent_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    sent_ = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // PropertiesChanged takes the interface name, the changed values and the names of invalidated
    // properties. The last list is empty because the new values are sent along.
    signal << PlayerInterface << changed << QStringList();
    connection_.send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(Mpris* mpris)
    : QDBusAbstractAdaptor(mpris)
    , mpris_(mpris)
{
}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("Marlinet");
}

QString MprisRootAdaptor::desktopEntry() const
{
    return QStringLiteral("marlinet");
}

QStringList MprisRootAdaptor::supportedUriSchemes() const
{
    return { QStringLiteral("file") };
}

QStringList MprisRootAdaptor::supportedMimeTypes() const
{
    return { QStringLiteral("audio/x-vgm"), QStringLiteral("audio/x-mpegurl") };
}

void MprisRootAdaptor::Raise()
{
    Player* window = mpris_->window();
    window->show();
    window->raise();
    window->activateWindow();
}

void MprisRootAdaptor::Quit()
{
    mpris_->window()->close();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris* mpris)
    : QDBusAbstractAdaptor(mpris)
    , mpris_(mpris)
{
    // Seeked is emitted on the adaptor itself, so there is nothing to relay from the parent
    // object.
    setAutoRelaySignals(false);
}

void MprisPlayerAdaptor::Next()
{
    mpris_->window()->next();
}

void MprisPlayerAdaptor::Previous()
{
    mpris_->window()->prev();
}

void MprisPlayerAdaptor::Pause()
{
    mpris_->pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    mpris_->playPause();
}

void MprisPlayerAdaptor::Stop()
{
    mpris_->window()->stop();
}

void MprisPlayerAdaptor::Play()
{
    mpris_->play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    if (!mpris_->canSeek())
        return;
    // Compared before adding: a peer may send any offset, and the sum must not overflow.
    const qlonglong position = mpris_->positionUs();
    // The offset is held against the room left: at 170 s of a 180 s track, 15 s moves on to the
    // next track, while 10 s still seeks, to the very end.
    if (Offset > mpris_->lengthUs() - position) {
        // Past the end of the track: on to the next one.
        mpris_->window()->next();
        return;
    }
    // Seeking back past the start stops at zero: 5 s with an offset of -8 s gives 0.
    const qlonglong target = qMax<qlonglong>(0, position + Offset);
    mpris_->seekToUs(target);
    // The position is read back instead of repeating the target, so peers hear where the player
    // says it is after the seek.
    mpris_->announceSeek(mpris_->positionUs());
}

// Unlike Seek(), a target outside the track is dropped: it is neither clamped nor taken as a step
// to the next track. Exactly 0 and exactly the length are accepted.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    // A position for a track that is no longer the current one is stale and ignored.
    if (!mpris_->canSeek() || TrackId != mpris_->trackId() || Position < 0 || Position > mpris_->lengthUs())
        return;
    mpris_->seekToUs(Position);
    mpris_->announceSeek(mpris_->positionUs());
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri)
{
    const QString path = M3u::localPath(QUrl(Uri));
    if (path.isEmpty()) {
        mpris_->refuse(QStringLiteral("only local files can be opened: %1").arg(Uri));
        return;
    }
    mpris_->window()->addPaths({ path }, true);
}
