/*
 * Turns TCP connections into protocol sessions. Nothing is served until listen() has opened a
 * socket for each usable address; accept() then wraps a new connection in a Client, whose
 * readyRead and bytesWritten signals both lead to serve(), which feeds complete lines to the
 * session and writes the answers back. Backend changes reach the sessions through notifyAll().
 * Outside the destructor, drop() is the one place that takes a Client out of clients_ and frees
 * it, so a caller must not touch the client afterwards.
 */
#include "MpdServer.h"

#include "Marlinet.h"
#include "MpdBackend.h"
#include "MpdProtocol.h"
#include "ServerPassword.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

// Held in clients_ by raw pointer. The session dies with it but the socket does not: it may have
// to live on to send a last answer.
struct MpdServer::Client {
    QTcpSocket* socket = nullptr;
    std::unique_ptr<Mpd::Session> session;
    QElapsedTimer quiet; // since the client last sent or took something
};

namespace {

QByteArray tooLong(qsizetype limit)
{
    return Mpd::Session::ackLine(
        Mpd::Ack::Arg, QString(), QStringLiteral("line too long (%1 bytes at most)").arg(limit));
}

} // namespace

MpdServer::Config MpdServer::Config::fromSettings()
{
    Config config;
    config.addresses = Marlinet::readServerAddresses();
    config.port = quint16(Marlinet::readServerPort());
    config.password = Marlinet::readServerPassword();
    config.musicFolder = Marlinet::readMusicFolder();
    config.playlistsFolder = Marlinet::readPlaylistsFolder();
    return config;
}

// Compares field by field: a field added to Config must be added here too, or configurations
// differing only in it count as equal.
bool MpdServer::Config::operator==(const Config& other) const
{
    return addresses == other.addresses && port == other.port && password == other.password
        && musicFolder == other.musicFolder && playlistsFolder == other.playlistsFolder;
}

MpdServer::MpdServer(PlaybackCore* core, const Config& config, QObject* parent)
    : QObject(parent)
    , core_(core)
    , config_(config)
    , backend_(new MpdBackend(core, config.musicFolder, config.playlistsFolder, this))
    , sweepTimer_(new QTimer(this))
{
    connect(backend_, &MpdBackend::changed, this, &MpdServer::notifyAll);
    connect(sweepTimer_, &QTimer::timeout, this, &MpdServer::sweep);
    setLimits(limits_);
}

MpdServer::~MpdServer()
{
    // Signals are cut first, since abort() emits disconnected and drop() would then free the
    // client in the middle of this loop. Doing this before QObject deletes the children also means
    // that no session outlives backend_, which it refers to.
    for (Client* client : clients_) {
        client->socket->disconnect(this);
        client->socket->abort();
        delete client->socket;
        delete client;
    }
}

// The default 60000 ms would give a sweep every 15000 ms and is clamped to 1000; a limit of 2000
// ms gives 500.
void MpdServer::setLimits(const Limits& limits)
{
    limits_ = limits;
    // Often enough that a client is cut off within a quarter of its time past the limit.
    sweepTimer_->setInterval(std::clamp(limits_.idleTimeoutMs / 4, 50, 1000));
    if (!clients_.isEmpty())
        sweepTimer_->start();
}

bool MpdServer::listen(QStringList* problems)
{
    const bool hasPassword = !config_.password.isEmpty();
    // A password that cannot be used stops the whole server, loopback included, instead of
    // counting as no password.
    if (hasPassword && !ServerPassword::isDerivedKey(config_.password)) {
        problems->append(QStringLiteral("not serving MPD clients: the stored password is not one marlinet "
                                        "wrote (set it with marlinet --server-password)"));
        return false;
    }
    if (config_.addresses.isEmpty())
        problems->append(QStringLiteral("not serving MPD clients: no address is set to listen on"));
    // One bad address does not stop the others: it adds its reason to problems and the loop goes
    // on, so true can come with problems listed.
    for (const QString& text : config_.addresses) {
        QHostAddress address;
        if (text == QLatin1String("any")) {
            address = QHostAddress::Any;
        } else if (text == QLatin1String("localhost")) {
            address = QHostAddress::LocalHost;
        } else if (!address.setAddress(text)) {
            problems->append(QStringLiteral("not listening on \"%1\": not an IP address").arg(text));
            continue;
        }
        // Beyond this machine only with a password: the protocol has no other protection.
        if (!address.isLoopback() && !hasPassword) {
            problems->append(QStringLiteral("not listening on %1: addresses other than the loopback need a "
                                            "password (set it with marlinet --server-password)")
                                 .arg(text));
            continue;
        }
        auto* server = new QTcpServer(this);
        if (!server->listen(address, config_.port)) {
            problems->append(QStringLiteral("cannot listen on %1 port %2: %3")
                                 .arg(text)
                                 .arg(config_.port)
                                 .arg(server->errorString()));
            delete server;
            continue;
        }
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
        servers_.append(server);
    }
    return !servers_.isEmpty();
}

QStringList MpdServer::endpoints() const
{
    QStringList list;
    for (const QTcpServer* server : servers_) {
        const QHostAddress address = server->serverAddress();
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
            ? QStringLiteral("[%1]").arg(address.toString())
            : address.toString();
        // The port is read from the socket, so a configured port of 0 shows as the one the system
        // picked.
        list.append(QStringLiteral("%1:%2").arg(host).arg(server->serverPort()));
    }
    return list;
}

void MpdServer::accept(QTcpServer* server)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (clients_.size() >= limits_.maxClients) {
            // Greeted first, so that the client's first command reads the reason as its answer.
            socket->write(Mpd::Session::greeting()
                + Mpd::Session::ackLine(Mpd::Ack::System, QString(),
                    QStringLiteral("too many clients (%1 at most)").arg(limits_.maxClients)));
            // This socket never enters clients_, so it must delete itself, and is connected before
            // the disconnect, which may finish at once.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        auto* client = new Client;
        client->socket = socket;
        Mpd::PasswordCheck check;
        // Without a password the check stays empty, which the session takes as everything allowed.
        if (!config_.password.isEmpty())
            check = [stored = config_.password](
                        const QString& given) { return ServerPassword::matches(stored, given); };
        client->session = std::make_unique<Mpd::Session>(*backend_, check);
        client->quiet.start();
        // Qt stops reading from the system past this, so a flood waits in the kernel instead.
        socket->setReadBufferSize(limits_.maxLineBytes * 2 + 2);
        clients_.append(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { serve(client); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, client] {
            client->quiet.start();
            serve(client); // lines held back while the answers waited
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
        socket->write(Mpd::Session::greeting());
        sweepTimer_->start();
    }
}

void MpdServer::serve(Client* client)
{
    QTcpSocket* socket = client->socket;
    QByteArray out;
    // Checked before each line, so one answer may overshoot the limit. Lines left over stay in the
    // socket's buffer until bytesWritten calls serve() again.
    while (socket->bytesToWrite() + out.size() < limits_.maxPendingBytes) {
        if (!socket->canReadLine()) {
            // No line end yet, but already more than a line may hold. The read buffer takes 2 *
            // 16384 + 2 = 32770 bytes by default, so this point can be reached; with a buffer no
            // larger than the limit, an endless line would just stall.
            if (socket->bytesAvailable() > limits_.maxLineBytes) {
                drop(client, out + tooLong(limits_.maxLineBytes));
                return;
            }
            break;
        }
        QByteArray line = socket->readLine(limits_.maxLineBytes + 2);
        client->quiet.start();
        // A line of 16384 bytes and its newline make 16385, within the 16386 asked for; a read
        // without the newline was cut short by that cap.
        if (!line.endsWith('\n')) {
            drop(client, out + tooLong(limits_.maxLineBytes));
            return;
        }
        line.chop(1);
        if (client->session->handleLine(line, out) == Mpd::Session::After::Close) {
            drop(client, out);
            return;
        }
    }
    if (!out.isEmpty())
        socket->write(out);
}

void MpdServer::drop(Client* client, const QByteArray& last)
{
    // A client already removed is ignored, so a repeated call frees nothing twice.
    if (!clients_.removeOne(client))
        return;
    QTcpSocket* socket = client->socket;
    // The lambdas connected in accept() hold the client pointer, so they must be gone before it is
    // deleted.
    socket->disconnect(this);
    delete client;
    if (clients_.isEmpty())
        sweepTimer_->stop();
    if (!last.isEmpty() && socket->state() == QAbstractSocket::ConnectedState)
        socket->write(last);
    // The last answer goes out before the connection closes; then the socket deletes itself.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        // Already disconnected, so the signal awaited below would not come again. Deletion is
        // deferred because this may run inside one of the socket's own signals.
        socket->deleteLater();
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

void MpdServer::notifyAll(unsigned subsystems)
{
    for (Client* client : QList<Client*>(clients_)) {
        QByteArray out;
        client->session->notify(subsystems, out);
        // Empty when the session only kept the change for a later idle.
        if (!out.isEmpty())
            client->socket->write(out);
    }
}

void MpdServer::sweep()
{
    // Walks a copy, because drop() removes from clients_.
    for (Client* client : QList<Client*>(clients_)) {
        // A client waiting in idle may be quiet far beyond the limit; once its wait is answered,
        // bytesWritten restarts the clock.
        if (client->session->idling() || client->quiet.elapsed() < limits_.idleTimeoutMs)
            continue;
        drop(client,
            Mpd::Session::ackLine(Mpd::Ack::System, QString(),
                QStringLiteral("nothing was sent for %1 s: connection closed")
                    .arg(limits_.idleTimeoutMs / 1000.0)));
    }
}
