// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes, line by line, to one MPD protocol session, as a client on the network
// could send them. Nothing may crash it or hang it, and the player behind it must only ever be
// asked for entries that exist and ranges inside the queue (it aborts otherwise). Every answer is
// whole lines: "name: value" pairs ending in OK, or one ACK line.
#include "MpdProtocol.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

// A queue that really changes, so indexes checked against one length meet the next.
class CheckingPlayer : public Mpd::Player {
public:
    CheckingPlayer()
    {
        for (int i = 0; i < 4; ++i)
            append();
    }
    void append()
    {
        ids.append(nextId++);
        ++version;
    }
    static void require(bool ok)
    {
        if (!ok)
            std::abort();
    }
    void requireRange(int start, int end) const { require(start >= 0 && start <= end && end <= ids.size()); }

    Mpd::Status status() override
    {
        Mpd::Status s;
        s.playlistVersion = version;
        s.playlistLength = int(ids.size());
        s.song = ids.isEmpty() ? -1 : 0;
        s.songId = ids.isEmpty() ? 0 : ids[0];
        s.volume = volume;
        s.state = Mpd::State::Play;
        return s;
    }
    Mpd::Stats stats() override { return {}; }
    int queueLength() const override { return int(ids.size()); }
    Mpd::Song queueSong(int pos) const override
    {
        require(pos >= 0 && pos < ids.size());
        Mpd::Song s;
        s.file = QStringLiteral("a\nb.vgm");
        s.title = QStringLiteral("t\r");
        s.durationMs = 1000;
        s.pos = pos;
        s.id = ids[pos];
        return s;
    }
    int positionOfId(quint32 id) const override { return int(ids.indexOf(id)); }
    quint32 queueVersion() const override { return version; }
    quint32 changedAt(int pos) const override
    {
        require(pos >= 0 && pos < ids.size());
        return version;
    }
    Mpd::Result play(int pos) override
    {
        require(pos >= -1 && pos < ids.size());
        return {};
    }
    void setPaused(bool) override { }
    void togglePause() override { }
    void stop() override { }
    void next() override { }
    void previous() override { }
    Mpd::Result seek(int pos, double seconds) override
    {
        require(pos >= 0 && pos < ids.size() && seconds >= 0 && seconds < 1e10);
        return {};
    }
    Mpd::Result seekCurrent(double seconds, bool) override
    {
        require(seconds > -1e10 && seconds < 1e10);
        return {};
    }
    Mpd::Result setVolume(int v) override
    {
        require(v >= 0 && v <= 100);
        volume = v;
        return {};
    }
    void setRepeat(bool) override { }
    void setRandom(bool) override { }
    void setSingle(Mpd::Single) override { }
    void setConsume(bool) override { }
    void clearError() override { }
    Mpd::Result add(const QString&, int pos, bool, quint32* id) override
    {
        require(pos >= -1 && pos <= ids.size());
        if (ids.size() < 64)
            append();
        *id = ids.last();
        return {};
    }
    void remove(int start, int end) override
    {
        requireRange(start, end);
        ids.remove(start, end - start);
        ++version;
    }
    void move(int start, int end, int to) override
    {
        requireRange(start, end);
        require(to >= 0 && to + (end - start) <= ids.size());
        ++version;
    }
    void clear() override
    {
        ids.clear();
        ++version;
    }
    void shuffle(int start, int end) override { requireRange(start, end); }
    Mpd::Result list(const QString&, bool, bool, const std::function<void(const Mpd::Entry&)>& each) override
    {
        Mpd::Entry e;
        e.path = QStringLiteral("x\ny");
        each(e);
        return {};
    }
    int update() override { return 1; }
    QList<Mpd::StoredPlaylist> storedPlaylists() override { return {}; }
    Mpd::Result load(const QString&, int start, int end) override
    {
        require(start >= 0 && start <= end);
        return {};
    }
    Mpd::Result save(const QString&) override { return {}; }
    Mpd::Result removeStoredPlaylist(const QString&) override { return {}; }
    Mpd::Result storedPlaylistSongs(const QString&, bool, QList<Mpd::Song>*) override { return {}; }
    QString outputName() const override { return QStringLiteral("Korvel"); }
    QString outputPlugin() const override { return QStringLiteral("emulator"); }

    QList<quint32> ids;
    quint32 nextId = 1;
    quint32 version = 0;
    int volume = 50;
};

// Whole lines only, and none of them empty (a value's line break would make one).
void checkAnswer(const QByteArray& out)
{
    if (out.isEmpty())
        return;
    CheckingPlayer::require(out.endsWith('\n'));
    for (const QByteArray& line : out.chopped(1).split('\n'))
        CheckingPlayer::require(!line.isEmpty()
            && (line == "OK" || line == "list_OK" || line.startsWith("ACK [") || line.contains(": ")
                || line.contains(":file: ")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckingPlayer player;
    // Every other input has a password, so the refusals are reached as well as the commands.
    const bool locked = size > 0 && (data[0] & 1);
    Mpd::Session session(player,
        locked ? Mpd::PasswordCheck([](const QString& given) { return given == QLatin1String("pw"); })
               : Mpd::PasswordCheck());
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    unsigned tick = 0;
    for (const QByteArray& line : input.split('\n')) {
        QByteArray out;
        // Changes come in between, as the core raises them.
        session.notify(1u << (tick++ % 8), out);
        checkAnswer(out);
        out.clear();
        const Mpd::Session::After after = session.handleLine(line, out);
        checkAnswer(out);
        if (after == Mpd::Session::After::Close)
            break;
    }
    return 0;
}
