// One player per user: the first start becomes the running instance and listens on a local socket
// in the user's runtime folder; a later start hands its paths over and ends, so that two players
// never drive the same device. A lock file decides which start is first, so two that start
// together cannot both listen. GUI thread only.
#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// The message a later start sends: "MRLNOPEN", then little-endian u32 version (1), u32 flags (bit 0:
// start the first path; no other bit is defined), u32 count, and count times u32 length plus that
// many bytes of a UTF-8 absolute path.
namespace Handover {

enum class Status { Complete, Incomplete, Invalid };

constexpr quint32 Version = 1;
constexpr quint32 MaxPaths = 65536;
constexpr quint32 MaxPathBytes = 16384;
constexpr qsizetype MaxMessageBytes = 8 * 1024 * 1024;

constexpr quint32 PlayFirst = 1;

QByteArray encode(const QStringList& absolutePaths, bool playFirst = true);
// Complete when `bytes` holds a whole valid message (anything after it is ignored); Incomplete
// when it is a valid beginning; Invalid otherwise (wrong magic, version or flags, limits exceeded,
// a path that is empty, relative, holds a NUL or is not valid UTF-8).
Status decode(const QByteArray& bytes, QStringList* paths, bool* playFirst = nullptr);

// A message as it arrives in pieces, with decode's verdict on all of it so far. Each path is read
// once, when the whole of it is in, so a message of many paths costs what its size does however
// it is cut.
class Reader {
public:
    Status add(const QByteArray& bytes);
    // Once complete: the message's paths, and whether the first is to be started.
    const QStringList& paths() const { return paths_; }
    bool playFirst() const { return (flags_ & PlayFirst) != 0; }

private:
    QByteArray bytes_;
    qsizetype next_ = 0; // where the next path's length stands; 0 while the header is not read
    quint32 flags_ = 0;
    quint32 count_ = 0; // paths the header announces
    QStringList paths_;
};

} // namespace Handover

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket and lock file live in `folder` (the user's runtime folder by default).
    explicit SingleInstance(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultFolder();
    QString socketPath() const;

    // Takes the lock and listens when no other instance holds it; false when one does (or the
    // socket cannot be made, with the reason in error).
    bool becomeRunningInstance(QString* error = nullptr);
    // Hands the paths to the running instance and waits for its answer; false when none answered
    // within the time (it may still be starting, so connecting is retried until then). More paths
    // than one message carries go in several, of which only the first starts playback.
    bool handOver(const QStringList& absolutePaths, int timeoutMs);

    // A start's first step: becomes the running instance, or hands `paths` over to the one that
    // runs. Returns the exit status when this start is done (0: the running one took the paths;
    // 1: it did not), nothing when this start is the one that plays (then also when other starts
    // cannot reach it: `warn` is told why). A later start waits this long for the running one,
    // which may be starting too.
    static constexpr int HandOverTimeoutMs = 10000;
    std::optional<int> becomeRunningOrHandOver(const QStringList& paths, const std::function<void(const QString&)>& warn);

    // How long the running instance waits for a started message before dropping the connection.
    void setReceiveTimeout(int ms) { receiveTimeoutMs_ = ms; }

signals:
    // A later start's paths (possibly none: it only asked to be shown); playFirst: start the first.
    void pathsReceived(const QStringList& paths, bool playFirst);

private:
    void accept();
    void receive(QLocalSocket* socket, std::shared_ptr<Handover::Reader> reader);
    bool send(const QByteArray& message, const QDeadlineTimer& deadline) const;

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    int receiveTimeoutMs_ = 5000;
};

#endif
