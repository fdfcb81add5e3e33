/*
 * Lets one process hold a lock file and listen on a local socket, while later starts send it their
 * paths. becomeRunningOrHandOver() tries the lock first; a failure without an error text is taken
 * as another holder, and handOver() then packs the paths into messages that send() delivers, one
 * connection each, waiting for a one-byte answer. On the listening side accept() gives each
 * connection its own Reader, and receive() feeds it until the message is complete or invalid. A
 * complete message is answered and then emitted as a signal.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <memory>

namespace Handover {

namespace {

    const QByteArray Magic("MRLNOPEN");
    // The magic fills bytes 0 to 7, version, flags and count stand at 8, 12 and 16, and the first
    // path's length at 20.
    constexpr qsizetype HeaderBytes = 8 + 4 + 4 + 4;

    quint32 u32At(const QByteArray& bytes, qsizetype at)
    {
        return qFromLittleEndian<quint32>(bytes.constData() + at);
    }

    void appendU32(QByteArray& out, quint32 value)
    {
        char raw[4];
        qToLittleEndian(value, raw);
        out.append(raw, 4);
    }

} // namespace

// Lengths count UTF-8 bytes, not characters: /a.vgm alone makes 20 + 4 + 6 = 30 bytes. No limit is
// checked here, so the caller has to keep within them, as handOver() does.
QByteArray encode(const QStringList& absolutePaths, bool playFirst)
{
    QByteArray out = Magic;
    appendU32(out, Version);
    appendU32(out, playFirst ? PlayFirst : 0);
    appendU32(out, static_cast<quint32>(absolutePaths.size()));
    for (const QString& path : absolutePaths) {
        const QByteArray utf8 = path.toUtf8();
        appendU32(out, static_cast<quint32>(utf8.size()));
        out.append(utf8);
    }
    return out;
}

Status decode(const QByteArray& bytes, QStringList* paths, bool* playFirst)
{
    Reader reader;
    const Status status = reader.add(bytes);
    if (status == Status::Complete) {
        if (paths)
            *paths = reader.paths();
        if (playFirst)
            *playFirst = reader.playFirst();
    }
    return status;
}

Status Reader::add(const QByteArray& more)
{
    bytes_.append(more);
    if (bytes_.size() > MaxMessageBytes)
        return Status::Invalid;
    if (next_ == 0) { // the header is not read yet
        // Only as much of the magic as has come is compared, so MRL waits for more while GET is
        // refused at once.
        const qsizetype magicBytes = qMin(bytes_.size(), Magic.size());
        if (bytes_.left(magicBytes) != Magic.left(magicBytes))
            return Status::Invalid;
        if (bytes_.size() < HeaderBytes)
            return Status::Incomplete;
        if (u32At(bytes_, 8) != Version)
            return Status::Invalid;
        flags_ = u32At(bytes_, 12);
        if ((flags_ & ~PlayFirst) != 0)
            return Status::Invalid;
        count_ = u32At(bytes_, 16);
        if (count_ > MaxPaths)
            return Status::Invalid;
        next_ = HeaderBytes;
    }
    // Each path is read once, when the whole of it is in.
    while (quint32(paths_.size()) < count_) {
        // next_ moves only past a whole path, so after Incomplete the next call takes up the same
        // length again.
        if (bytes_.size() - next_ < 4)
            return Status::Incomplete;
        const quint32 length = u32At(bytes_, next_);
        if (length == 0 || length > MaxPathBytes)
            return Status::Invalid;
        if (bytes_.size() - next_ - 4 < qsizetype(length))
            return Status::Incomplete;
        const QByteArray utf8 = bytes_.mid(next_ + 4, length);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString path = decoder(utf8);
        // The assignment to path did the decoding, so hasError() is known by now.
        if (decoder.hasError() || utf8.contains('\0') || !path.startsWith(QLatin1Char('/')))
            return Status::Invalid;
        paths_.append(path);
        next_ += 4 + qsizetype(length);
    }
    return Status::Complete;
}

} // namespace Handover

namespace {

const QString SocketName = QStringLiteral("marlinet.socket");
const QString LockName = QStringLiteral("marlinet.lock");
const char Accepted = 'k';
constexpr int RetryIntervalMs = 100;

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , folder_(folder)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    // Per user and private (mode 0700); Qt makes one under /tmp when the session names none.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::socketPath() const
{
    return QDir(folder_).filePath(SocketName);
}

bool SingleInstance::becomeRunningInstance(QString* error)
{
    if (folder_.isEmpty() || !QDir().mkpath(folder_)) {
        if (error)
            *error = QStringLiteral("no runtime folder");
        return false;
    }
    auto lock = std::make_unique<QLockFile>(QDir(folder_).filePath(LockName));
    // The lock lasts as long as this process: only a dead holder makes it stale, never its age.
    lock->setStaleLockTime(0);
    // A lock held elsewhere leaves error empty, and becomeRunningOrHandOver() tells it from a
    // failed set-up by just that.
    if (!lock->tryLock(0))
        return false;

    auto* server = new QLocalServer(this);
    // Has to be set before listen(), which applies it to the socket.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a player that died; the lock says no one listens on it.
    QLocalServer::removeServer(socketPath());
    if (!server->listen(socketPath())) {
        if (error)
            *error = server->errorString();
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    server_ = server;
    // Kept only now: on the returns above the local lock is destroyed and so released, and another
    // start can take it.
    lock_ = std::move(lock);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto reader = std::make_shared<Handover::Reader>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] { receive(socket, reader); });
        // A client that says nothing (or too little) is not kept waiting for.
        QTimer::singleShot(receiveTimeoutMs_, socket, [socket] { socket->abort(); });
        // Bytes that came before readyRead was connected may bring no signal of their own; with
        // none yet, receive() just returns.
        receive(socket, reader);
    }
}

// The reader is held here too: disconnecting below lets go of the connection's copy.
void SingleInstance::receive(QLocalSocket* socket, std::shared_ptr<Handover::Reader> reader)
{
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    const Handover::Status status = reader->add(bytes);
    if (status == Handover::Status::Incomplete)
        return;
    // A readyRead for bytes after the message would find the reader complete again and emit the
    // same paths twice.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (status == Handover::Status::Invalid) {
        socket->abort();
        return;
    }
    // The answer goes out before the signal, so the other start need not wait for what the paths
    // set off here.
    socket->write(&Accepted, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit pathsReceived(reader->paths(), reader->playFirst());
}

std::optional<int> SingleInstance::becomeRunningOrHandOver(
    const QStringList& paths, const std::function<void(const QString&)>& warn)
{
    QString error;
    if (becomeRunningInstance(&error))
        return std::nullopt;
    if (error.isEmpty()) {
        if (handOver(paths, HandOverTimeoutMs))
            return 0;
        warn(QStringLiteral("another marlinet runs but did not take the files"));
        return 1;
    }
    warn(QStringLiteral("other starts cannot reach this player (%1)").arg(error));
    return std::nullopt;
}

bool SingleInstance::handOver(const QStringList& absolutePaths, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Batches within the limits of one message; a path longer than any the system allows names
    // no file and is left out.
    QList<QStringList> batches { {} };
    qsizetype batchBytes = 0;
    for (const QString& path : absolutePaths) {
        const qsizetype bytes = path.toUtf8().size();
        if (bytes == 0 || bytes > qsizetype(Handover::MaxPathBytes))
            continue;
        // The 64 bytes kept free cover the 20 of the header. 70000 paths of 20 bytes make batches
        // of 65536 and 4464, split by count. A single path fits a new batch, as 4 + 16384 is far
        // below the limit.
        if (batches.last().size() == qsizetype(Handover::MaxPaths)
            || batchBytes + 4 + bytes > Handover::MaxMessageBytes - 64) {
            batches.append(QStringList());
            batchBytes = 0;
        }
        batches.last().append(path);
        batchBytes += 4 + bytes;
    }
    // There is at least one batch, so with no usable path a message with count 0 still goes out.
    // All batches share one deadline.
    for (qsizetype i = 0; i < batches.size(); ++i) {
        if (!send(Handover::encode(batches[i], i == 0), deadline))
            return false;
    }
    return true;
}

bool SingleInstance::send(const QByteArray& message, const QDeadlineTimer& deadline) const
{
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // remainingTime() may have reached 0 since the loop test, so 1 ms is the least waited.
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(message);
            while (socket.bytesToWrite() > 0 && !deadline.hasExpired())
                if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                    break;
            // Ends early when the other side closes, as receive() does by abort() on an invalid
            // message.
            while (socket.bytesAvailable() < 1 && !deadline.hasExpired()
                && socket.state() == QLocalSocket::ConnectedState)
                socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            char answer = 0;
            // Once connected, the outcome is final: another try could hand over the same paths
            // twice.
            return socket.read(&answer, 1) == 1 && answer == Accepted;
        }
        // The running instance may still be starting and not listening yet.
        QThread::msleep(RetryIntervalMs);
    }
    return false;
}
