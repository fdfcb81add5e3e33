// The MPD client protocol as the headless player speaks it, without sockets: a request line is split
// into words, checked and carried out on an Mpd::Player, and the answer is text to send back. One
// Mpd::Session per connection keeps what the protocol keeps per client: the command list being
// collected, whether it waits in `idle` and for which subsystems, the changes it has not been told
// of, whether it gave the password, and the tag types it asked for.
//
// Nothing a client sends reaches an assertion: every argument is parsed strictly (numbers in range,
// ranges ordered, UTF-8 valid) before the player is called, and every refusal is an ACK line with
// the protocol's code. Values sent back never hold a line break, so no text of a file (a tag, a file
// name) can forge an answer line. GUI (main) thread only, like the player behind it.
#ifndef MPDPROTOCOL_H
#define MPDPROTOCOL_H

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Mpd {

// The protocol version announced in the greeting: the commands of that version we serve.
constexpr const char* ProtocolVersion = "0.23.0";

// Error codes of ACK lines.
enum class Ack {
    NotList = 1,
    Arg = 2,
    Password = 3,
    Permission = 4,
    Unknown = 5,
    NoExist = 50,
    PlaylistMax = 51,
    System = 52,
    PlaylistLoad = 53,
    UpdateAlready = 54,
    PlayerSync = 55,
    Exist = 56,
};

struct Error {
    Ack code;
    QString message;
};
// Success, or why not.
using Result = std::optional<Error>;

// The subsystems `idle` waits for, as bits.
namespace Idle {
    enum Subsystem : unsigned {
        Database = 1u << 0,
        Update = 1u << 1,
        StoredPlaylist = 1u << 2,
        Playlist = 1u << 3,
        Player = 1u << 4,
        Mixer = 1u << 5,
        Output = 1u << 6,
        Options = 1u << 7,
        All = (1u << 8) - 1,
    };
} // namespace Idle
// The protocol's name of one subsystem bit, and the bit of a name (0 for an unknown name).
const char* subsystemName(unsigned bit);
unsigned subsystemOf(const QString& name);

// The tags we send, in the order sent; a client may narrow them with `tagtypes`.
enum Tag : unsigned {
    ArtistTag = 1u << 0,
    AlbumTag = 1u << 1,
    TitleTag = 1u << 2,
    DateTag = 1u << 3,
    GenreTag = 1u << 4,
    AllTags = (1u << 5) - 1,
};

// One file: of the queue (pos and id set) or of the music folder.
struct Song {
    QString file; // relative to the music folder; absolute for queue entries outside it
    QDateTime modified; // invalid when unknown
    QString title, artist, album, date, genre;
    qint64 durationMs = -1; // -1 when unknown
    int pos = -1;
    quint32 id = 0;
};

enum class State { Stop, Play, Pause };
enum class Single { Off, On, Oneshot };

struct Status {
    int volume = -1; // 0..100, -1 when the output has none
    bool repeat = false;
    bool random = false;
    Single single = Single::Off;
    bool consume = false;
    quint32 playlistVersion = 0;
    int playlistLength = 0;
    State state = State::Stop;
    int song = -1; // the current entry's position, -1 when there is none
    quint32 songId = 0;
    int nextSong = -1;
    quint32 nextSongId = 0;
    qint64 elapsedMs = 0; // while playing or paused
    qint64 durationMs = -1;
    QString error; // why the last play failed, empty when it did not
};

struct Stats {
    int artists = 0, albums = 0, songs = 0;
    qint64 uptime = 0, playtime = 0, dbPlaytime = 0; // seconds
    qint64 dbUpdate = 0; // seconds since the epoch
};

// An entry of a folder listing.
struct Entry {
    enum class Kind { Directory, File, Playlist };
    Kind kind = Kind::File;
    QString path; // relative to the music folder
    QDateTime modified;
    Song song; // for files, with tags when they were asked for
};

struct StoredPlaylist {
    QString name;
    QDateTime modified;
};

// What the protocol drives: the playback core, the music folder and the stored playlists.
// Positions are queue positions, already checked against the queue's length where they name an
// entry; ranges are half-open [start, end).
class Player {
public:
    virtual ~Player() = default;

    virtual Status status() = 0;
    virtual Stats stats() = 0;
    // The queue.
    virtual int queueLength() const = 0;
    virtual Song queueSong(int pos) const = 0;
    virtual int positionOfId(quint32 id) const = 0; // -1 when no entry has it
    virtual quint32 queueVersion() const = 0;
    virtual quint32 changedAt(int pos) const = 0;

    // The transport. play(-1): resume, or start the current entry when stopped.
    virtual Result play(int pos) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void togglePause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Starts entry `pos` (when it is not the current one) and moves to `seconds` in it.
    virtual Result seek(int pos, double seconds) = 0;
    virtual Result seekCurrent(double seconds, bool relative) = 0;

    virtual Result setVolume(int percent) = 0;
    virtual void setRepeat(bool on) = 0;
    virtual void setRandom(bool on) = 0;
    virtual void setSingle(Single single) = 0;
    virtual void setConsume(bool on) = 0;
    virtual void clearError() = 0;

    // The queue's editing. add: a file, or a folder with everything below it (folders: only when
    // allowFolder); the entries go before `pos` (-1: at the end). *firstId: the first one added.
    virtual Result add(const QString& uri, int pos, bool allowFolder, quint32* firstId) = 0;
    virtual void remove(int start, int end) = 0;
    // Moves [start, end) so that its first entry stands at `to` afterwards.
    virtual void move(int start, int end, int to) = 0;
    virtual void clear() = 0;
    virtual void shuffle(int start, int end) = 0;

    // The music folder: the entries of a folder, or of everything below it (recursive); the file
    // itself when `uri` names a file. Tags are read only when asked for.
    virtual Result list(
        const QString& uri, bool recursive, bool withTags, const std::function<void(const Entry&)>& each)
        = 0;
    // Forgets what was read of the music folder; the answer's job number.
    virtual int update() = 0;

    virtual QList<StoredPlaylist> storedPlaylists() = 0;
    virtual Result load(const QString& name, int start, int end) = 0;
    virtual Result save(const QString& name) = 0;
    virtual Result removeStoredPlaylist(const QString& name) = 0;
    virtual Result storedPlaylistSongs(const QString& name, bool withTags, QList<Song>* songs) = 0;

    // The one output: its name and kind.
    virtual QString outputName() const = 0;
    virtual QString outputPlugin() const = 0;
};

// The words of a request line: the command and its arguments. Arguments are separated by blanks
// (spaces, tabs); one in double quotes may hold blanks, and inside quotes a backslash takes the next
// character as it is. False with a reason for a line that is not valid UTF-8, holds a NUL or a
// control character, leaves a quote open or runs a word into a closing quote.
bool splitLine(QByteArrayView line, QStringList* words, QString* error);

// Strict parsers of arguments: false for anything else (signs, blanks, more digits than fit).
bool parseUnsigned(const QString& text, int* value);
// "N" (N:N+1), "START:END" or "START:" (to `length`); false when not a range.
bool parseRange(const QString& text, int length, int* start, int* end);
// Seconds: digits, optionally a fraction; with allowSign also a leading + or -.
bool parseSeconds(const QString& text, bool allowSign, double* seconds, bool* relative = nullptr);

// What a connection's owner needs to know of the client's password.
using PasswordCheck = std::function<bool(const QString& given)>;

class Session {
public:
    // Commands collected in one command list, and their bytes, at most.
    static constexpr int MaxListCommands = 4096;
    static constexpr qsizetype MaxListBytes = 1 << 20;

    // `check` empty: no password is set, every command is allowed from the start.
    Session(Player& player, PasswordCheck check = {});

    // The line the server greets a new client with.
    static QByteArray greeting();
    // An ACK line with index 0, for what the server itself cuts off.
    static QByteArray ackLine(Ack code, const QString& command, const QString& message, int index = 0);

    enum class After { Continue, Close };
    // One request line, without its line end; appends the answer (possibly none yet: a command list
    // being collected, an `idle` waiting) to `out`.
    After handleLine(QByteArrayView line, QByteArray& out);
    // Something changed: kept for the next `idle`, or answered now to one that waits for it.
    void notify(unsigned subsystems, QByteArray& out);
    bool idling() const { return idleMask_ != 0; }

private:
    struct Command;
    struct Call {
        const QStringList& args;
        QByteArray& out;
        int index;
    };
    static const QList<Command>& commands();
    static const Command* find(const QString& name);
    bool allowed(const Command& command) const;

    // Runs one command; false (with the ACK written) when it failed.
    bool run(const QStringList& words, int index, bool inList, QByteArray& out);
    void endIdle(QByteArray& out);

    void writeSong(QByteArray& out, const Song& song) const;
    void writeEntry(QByteArray& out, const Entry& entry) const;
    void writeQueue(QByteArray& out, int start, int end) const;

    // The commands, by their names.
    Result cmdStatus(Call& c);
    Result cmdCurrentSong(Call& c);
    Result cmdStats(Call& c);
    Result cmdPlay(Call& c);
    Result cmdPlayId(Call& c);
    Result cmdPause(Call& c);
    Result cmdStop(Call& c);
    Result cmdNext(Call& c);
    Result cmdPrevious(Call& c);
    Result cmdSeek(Call& c);
    Result cmdSeekId(Call& c);
    Result cmdSeekCur(Call& c);
    Result cmdSetVol(Call& c);
    Result cmdGetVol(Call& c);
    Result cmdVolume(Call& c);
    Result cmdRandom(Call& c);
    Result cmdRepeat(Call& c);
    Result cmdSingle(Call& c);
    Result cmdConsume(Call& c);
    Result cmdClearError(Call& c);
    Result cmdPlaylistInfo(Call& c);
    Result cmdPlaylistId(Call& c);
    Result cmdPlaylist(Call& c);
    Result cmdPlChanges(Call& c);
    Result cmdPlChangesPosId(Call& c);
    Result cmdAdd(Call& c);
    Result cmdAddId(Call& c);
    Result cmdDelete(Call& c);
    Result cmdDeleteId(Call& c);
    Result cmdMove(Call& c);
    Result cmdMoveId(Call& c);
    Result cmdClear(Call& c);
    Result cmdShuffle(Call& c);
    Result cmdLsInfo(Call& c);
    Result cmdListAll(Call& c);
    Result cmdListAllInfo(Call& c);
    Result cmdUpdate(Call& c);
    Result cmdListPlaylists(Call& c);
    Result cmdListPlaylist(Call& c);
    Result cmdListPlaylistInfo(Call& c);
    Result cmdLoad(Call& c);
    Result cmdSave(Call& c);
    Result cmdRm(Call& c);
    Result cmdOutputs(Call& c);
    Result cmdPing(Call& c);
    Result cmdPassword(Call& c);
    Result cmdCommands(Call& c);
    Result cmdNotCommands(Call& c);
    Result cmdTagTypes(Call& c);
    Result cmdDecoders(Call& c);
    Result cmdUrlHandlers(Call& c);
    Result cmdReplayGainStatus(Call& c);
    Result cmdBinaryLimit(Call& c);

    Result listing(Call& c, bool recursive, bool withTags);
    Result storedSongs(Call& c, bool withTags);

    Player& player_;
    PasswordCheck check_;
    bool authorized_;
    unsigned tags_ = AllTags;

    enum class ListMode { None, Plain, Ok };
    ListMode listMode_ = ListMode::None;
    QList<QStringList> list_;
    qsizetype listBytes_ = 0;

    unsigned idleMask_ = 0; // what the `idle` waiting now wants; 0 when none waits
    unsigned pending_ = 0; // changes not yet told
};

} // namespace Mpd

#endif
