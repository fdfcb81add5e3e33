// The MPD-protocol server over TCP: it listens on the addresses the settings name (the loopback
// only by default; any other address only when a password is set), greets each client, hands its
// lines to an Mpd::Session over the playback core and wakes every client waiting in `idle` when
// the core changes. It cuts off, with an ACK line saying why, a client whose line is too long, one
// that sends nothing for too long (not while it waits in `idle`), and every client past the
// limit. A client that does not read its answers is not given more until it has: the next lines
// wait. GUI (main) thread only.
#ifndef MPDSERVER_H
#define MPDSERVER_H

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class MpdBackend;
class PlaybackCore;
class QTcpServer;
class QTcpSocket;
class QTimer;

class MpdServer : public QObject {
    Q_OBJECT

public:
    struct Limits {
        // Bytes of one request line: a path of PATH_MAX (4096) with every byte escaped fits.
        qsizetype maxLineBytes = 16384;
        // Silence before a client is cut off: the protocol's players allow a minute.
        int idleTimeoutMs = 60000;
        // Clients at once.
        int maxClients = 100;
        // Answer bytes not yet taken by a client before its next line waits.
        qsizetype maxPendingBytes = 4 * 1024 * 1024;
    };

    struct Config {
        QStringList addresses { QStringLiteral("127.0.0.1") };
        quint16 port = 6600;
        QString password; // a ServerPassword key; empty: none
        QString musicFolder;
        QString playlistsFolder;

        // The server settings from the store.
        static Config fromSettings();
        bool operator==(const Config& other) const;
    };

    // The core must outlive the server.
    MpdServer(PlaybackCore* core, const Config& config, QObject* parent = nullptr);
    ~MpdServer() override;

    void setLimits(const Limits& limits);

    // Listens on every address of the configuration that may be served; false when on none. Each
    // address refused, and why, is in `problems`.
    bool listen(QStringList* problems);
    // Where it listens, "ADDRESS:PORT" each.
    QStringList endpoints() const;
    int clientCount() const { return int(clients_.size()); }
    const Config& config() const { return config_; }

private:
    struct Client;
    void accept(QTcpServer* server);
    void serve(Client* client);
    void drop(Client* client, const QByteArray& last = QByteArray());
    void notifyAll(unsigned subsystems);
    void sweep();

    PlaybackCore* core_;
    Config config_;
    Limits limits_;
    MpdBackend* backend_;
    QList<QTcpServer*> servers_;
    QList<Client*> clients_;
    QTimer* sweepTimer_;
};

#endif
