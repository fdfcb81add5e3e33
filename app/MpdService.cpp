/*
 * Keeps the running MPD server in step with the saved settings: each device change calls apply(),
 * which compares the current server with the stored configuration and keeps, stops or replaces it.
 */
#include "MpdService.h"

#include "Marlinet.h"
#include "PlaybackCore.h"

MpdService::MpdService(PlaybackCore* core, bool headless, Log log, QObject* parent)
    : QObject(parent)
    , core_(core)
    , headless_(headless)
    , log_(std::move(log))
{
    // Saved settings rebuild the device first; the server follows them then.
    connect(core_, &PlaybackCore::deviceChanged, this, &MpdService::apply);
}

MpdService::~MpdService() = default;

void MpdService::apply()
{
    const bool enabled = Marlinet::readServerEnabled(headless_);
    const MpdServer::Config config = MpdServer::Config::fromSettings();
    if (server_ && enabled && server_->config() == config)
        return;
    // The old server is destroyed before a new one listens, since both may want the same endpoint.
    if (server_) {
        server_.reset();
        log_(QStringLiteral("stopped serving MPD clients"));
    }
    if (!enabled)
        return;
    auto server = std::make_unique<MpdServer>(core_, config);
    QStringList problems;
    const bool listening = server->listen(&problems);
    for (const QString& problem : problems)
        log_(problem);
    // The unsuccessful server dies with this scope and server_ stays null, so the next apply()
    // tries again.
    if (!listening)
        return;
    log_(QStringLiteral("serving MPD clients on %1 (music folder %2)")
             .arg(server->endpoints().join(QStringLiteral(", ")), config.musicFolder));
    server_ = std::move(server);
}
