// The player on the session bus as an MPRIS 2 media player (interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2), so that media keys and the desktop's
// media controls reach it. It drives the playback core, as the window does, and tells the bus of
// every change with PropertiesChanged. Positions on the bus are microseconds. GUI thread only.
#ifndef MPRIS_H
#define MPRIS_H

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class PlaybackCore;
class Player;

class Mpris : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    static const QString ObjectPath;
    static const QString ServiceName;
    static const QString RootInterface;
    static const QString PlayerInterface;

    // Over the window's core; Raise shows the window and Quit closes it.
    explicit Mpris(Player* window, QObject* parent = nullptr);
    // Over a core without a window (the headless player): CanRaise is false, and Quit calls `quit`.
    Mpris(PlaybackCore* core, std::function<void()> raise, std::function<void()> quit,
        QObject* parent = nullptr);
    // Leaves the bus first: the connection's thread must not reach an object that is gone.
    ~Mpris() override;

    // Exports the object on the connection and takes the service name (or, when another player of
    // ours holds it, the name with ".instance<pid>" added). False with a reason when neither works.
    bool registerOn(const QDBusConnection& connection, QString* error = nullptr);
    QString registeredName() const { return registeredName_; }

    // What the adaptors answer.
    PlaybackCore* core() const { return core_; }
    bool canRaise() const { return bool(raise_); }
    void raise() const;
    void quit() const;
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionUs() const;
    qlonglong lengthUs() const;
    QDBusObjectPath trackId() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    // The emulated device's volume, 1.0 for 100 %, up to Marlinet::MaxVolume; the hardware has
    // none and stays at 1.0, ignoring writes.
    double volume() const;
    void setVolume(double volume);
    // Shuffle, and the end-of-track choice as the interface names it: "None" (stop after each
    // track, or play the playlist through once), "Track" or "Playlist".
    bool shuffle() const;
    void setShuffle(bool on);
    QString loopStatus() const;
    void setLoopStatus(const QString& status);

    // Seeking: the only three places that need the window's seek. Without it CanSeek is false
    // and Seek and SetPosition do nothing.
    bool canSeek() const;
    void seekToUs(qlonglong position);

    void play();
    void pause();
    void playPause();
    // Emits the Player interface's Seeked signal.
    void announceSeek(qlonglong position);
    // Answers the method call being served with a NotSupported error (the bus gives the call's
    // context to the exported object, not to its adaptors).
    void refuse(const QString& reason);

private:
    // Sends PropertiesChanged with the Player properties that differ from what was sent last.
    void refresh();
    QVariantMap playerProperties() const;

    void connectCore();

    PlaybackCore* core_;
    std::function<void()> raise_;
    std::function<void()> quit_;
    QDBusConnection connection_;
    QString registeredName_;
    QVariantMap sent_;
    class MprisPlayerAdaptor* playerAdaptor_;
};

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(Mpris* mpris);

    bool canQuit() const { return true; }
    bool canRaise() const { return mpris_->canRaise(); }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    Mpris* mpris_;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(Mpris* mpris);

    QString playbackStatus() const { return mpris_->playbackStatus(); }
    // The device plays at its one rate: it stays 1.0, and writes are taken and ignored, as the
    // interface allows for a player that cannot change it.
    double rate() const { return 1.0; }
    void setRate(double) { }
    double volume() const { return mpris_->volume(); }
    void setVolume(double volume) { mpris_->setVolume(volume); }
    bool shuffle() const { return mpris_->shuffle(); }
    void setShuffle(bool on) { mpris_->setShuffle(on); }
    QString loopStatus() const { return mpris_->loopStatus(); }
    void setLoopStatus(const QString& status) { mpris_->setLoopStatus(status); }
    QVariantMap metadata() const { return mpris_->metadata(); }
    qlonglong position() const { return mpris_->positionUs(); }
    bool canGoNext() const { return mpris_->canGoNext(); }
    bool canGoPrevious() const { return mpris_->canGoPrevious(); }
    bool canPlay() const { return mpris_->canPlay(); }
    bool canSeek() const { return mpris_->canSeek(); }
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri);

signals:
    void Seeked(qlonglong Position);

private:
    Mpris* mpris_;
};

#endif
