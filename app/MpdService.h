// The MPD server as the program runs it: started when the settings enable it (in the window or in
// the headless player, each with its own setting), started anew when the settings that shape it
// change, and saying on standard error where it listens or why it does not. GUI (main) thread only.
#ifndef MPDSERVICE_H
#define MPDSERVICE_H

#include "MpdServer.h"

#include <QObject>

#include <functional>
#include <memory>

class PlaybackCore;

class MpdService : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(const QString&)>;

    // The core must outlive the service. `headless` chooses which setting enables the server.
    MpdService(PlaybackCore* core, bool headless, Log log, QObject* parent = nullptr);
    ~MpdService() override;

    // Reads the settings and starts, stops or restarts the server to match them.
    void apply();
    // The server while it runs, else null.
    MpdServer* server() const { return server_.get(); }

private:
    PlaybackCore* core_;
    bool headless_;
    Log log_;
    std::unique_ptr<MpdServer> server_;
};

#endif
