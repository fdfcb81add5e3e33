// The MPD protocol without sockets: lines in, answers out, over a player that records what it is
// asked. Hostile lines get the protocol's ACK and change nothing; command lists, idle, the password
// and the tag types keep their state per session.
#include "MpdProtocol.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// A queue of `n` songs and a transport that only records.
class RecordingPlayer : public Mpd::Player {
public:
    // Three songs by default, so positions 0 to 2 are valid and 3 is the first bad one; many cases
    // below depend on that.
    explicit RecordingPlayer(int n = 3)
    {
        for (int i = 0; i < n; ++i) {
            Mpd::Song s;
            s.file = QStringLiteral("song%1.vgm").arg(i);
            s.title = QStringLiteral("Title\n%1").arg(i); // a line break a file's tag might hold
            // Half a second over, so the rounded "Time: 62" and the exact "duration: 61.500" can
            // be told apart in the answers.
            s.durationMs = 61500;
            queue.append(s);
            // Ids start at 10 so that none equals a valid position; a session that mixes up the
            // two fails the tests. The song at position 1 has id 11.
            ids.append(quint32(10 + i));
        }
    }
    Mpd::Status status() override
    {
        Mpd::Status s;
        s.volume = volume;
        s.playlistVersion = version;
        s.playlistLength = int(queue.size());
        s.state = state;
        s.song = current;
        // ids must not be indexed with -1, the value of current when no song is chosen.
        s.songId = current >= 0 ? ids[current] : 0;
        s.elapsedMs = 1234;
        s.durationMs = 61500;
        return s;
    }
    Mpd::Stats stats() override { return {}; }
    int queueLength() const override { return int(queue.size()); }
    Mpd::Song queueSong(int pos) const override
    {
        // Works on a copy: position and id are filled in for this answer, while the songs in queue
        // carry neither.
        Mpd::Song s = queue.at(pos);
        s.pos = pos;
        s.id = ids.at(pos);
        return s;
    }
    // indexOf gives -1 for an unknown id, from which the session makes "No such song".
    int positionOfId(quint32 id) const override { return int(ids.indexOf(id)); }
    quint32 queueVersion() const override { return version; }
    // Positions 0 to 2 report versions 1 to 3, all below the queue's version 7.
    quint32 changedAt(int pos) const override { return quint32(pos) + 1; }
    Mpd::Result play(int pos) override { return record(QStringLiteral("play %1").arg(pos)); }
    // The flag is written as a number, so true is recorded as "pause 1".
    void setPaused(bool paused) override { record(QStringLiteral("pause %1").arg(paused)); }
    void togglePause() override { record(QStringLiteral("toggle")); }
    void stop() override { record(QStringLiteral("stop")); }
    void next() override { record(QStringLiteral("next")); }
    void previous() override { record(QStringLiteral("previous")); }
    Mpd::Result seek(int pos, double s) override
    {
        return record(QStringLiteral("seek %1 %2").arg(pos).arg(s));
    }
    Mpd::Result seekCurrent(double s, bool relative) override
    {
        return record(QStringLiteral("seekcur %1 %2").arg(s).arg(relative));
    }
    // Keeps the value besides recording it, so a test can read the volume that was really set and
    // status reports it.
    Mpd::Result setVolume(int v) override
    {
        volume = v;
        return record(QStringLiteral("setvol %1").arg(v));
    }
    void setRepeat(bool on) override { record(QStringLiteral("repeat %1").arg(on)); }
    void setRandom(bool on) override { record(QStringLiteral("random %1").arg(on)); }
    void setSingle(Mpd::Single s) override { record(QStringLiteral("single %1").arg(int(s))); }
    void setConsume(bool on) override { record(QStringLiteral("consume %1").arg(on)); }
    void clearError() override { }
    // id is written without a check, so a session must pass a valid pointer for add as well as for
    // addid. 99 is no id of the queue, so it can only come from here.
    Mpd::Result add(const QString& uri, int pos, bool folder, quint32* id) override
    {
        *id = 99;
        return record(QStringLiteral("add %1 %2 %3").arg(uri).arg(pos).arg(folder));
    }
    void remove(int start, int end) override { record(QStringLiteral("delete %1 %2").arg(start).arg(end)); }
    void move(int start, int end, int to) override
    {
        record(QStringLiteral("move %1 %2 %3").arg(start).arg(end).arg(to));
    }
    void clear() override { record(QStringLiteral("clear")); }
    void shuffle(int start, int end) override { record(QStringLiteral("shuffle %1 %2").arg(start).arg(end)); }
    // Hands one folder to the callback whatever uri is asked for; the unnamed flag is not
    // recorded.
    Mpd::Result list(
        const QString& uri, bool recursive, bool, const std::function<void(const Mpd::Entry&)>& each) override
    {
        Mpd::Entry e;
        e.kind = Mpd::Entry::Kind::Directory;
        e.path = QStringLiteral("dir");
        each(e);
        return record(QStringLiteral("list %1 %2").arg(uri).arg(recursive));
    }
    int update() override { return 1; }
    QList<Mpd::StoredPlaylist> storedPlaylists() override { return {}; }
    Mpd::Result load(const QString& name, int start, int end) override
    {
        return record(QStringLiteral("load %1 %2 %3").arg(name).arg(start).arg(end));
    }
    Mpd::Result save(const QString& name) override { return record(QStringLiteral("save %1").arg(name)); }
    Mpd::Result removeStoredPlaylist(const QString& name) override
    {
        return record(QStringLiteral("rm %1").arg(name));
    }
    // Always fails, which gives the listplaylist case its error from the player and not from the
    // session's own checks.
    Mpd::Result storedPlaylistSongs(const QString&, bool, QList<Mpd::Song>*) override
    {
        return Mpd::Error { Mpd::Ack::NoExist, QStringLiteral("No such playlist") };
    }
    QString outputName() const override { return QStringLiteral("Korvel"); }
    QString outputPlugin() const override { return QStringLiteral("korvelDirect"); }

    // Notes a call in order and returns an empty Result, which stands for success. Queries such as
    // status and queueSong do not come through here, so calls holds only what was asked of the
    // player as an action.
    Mpd::Result record(const QString& call)
    {
        calls << call;
        return {};
    }

    // queue and ids run in parallel: the same index is the same song in both.
    QList<Mpd::Song> queue;
    QList<quint32> ids;
    QStringList calls;
    quint32 version = 7;
    int volume = 50;
    int current = -1;
    Mpd::State state = Mpd::State::Stop;
};

// The answers to all lines sent, joined, and the verdict on the last line handled.
struct Exchange {
    QByteArray out;
    Mpd::Session::After after = Mpd::Session::After::Continue;
};

// Feeds lines to the session as a connection would, without their line breaks. Lines after a Close
// are not sent. The text must not end in a line break: split would add an empty line, which gets
// its own ACK.
Exchange send(Mpd::Session& session, const QByteArray& lines)
{
    Exchange e;
    for (const QByteArray& line : lines.split('\n')) {
        e.after = session.handleLine(line, e.out);
        if (e.after == Mpd::Session::After::Close)
            break;
    }
    return e;
}

} // namespace

// Checks the splitter alone, without a session: blanks and tabs separate words, quotes keep blanks
// inside a word, and a backslash escapes a quote or a backslash within quotes.
TEST(MpdProtocol, SplitsWordsAsThePublishedProtocolQuotesThem)
{
    struct Case {
        const char* line;
        QStringList words; // empty with ok false: refused
        bool ok;
    };
    // The refused lines are, in order: an unclosed quote, text right after a closing quote, a
    // quote inside a bare word, a backslash with nothing after it, bytes that are not UTF-8, and a
    // control character. An empty line is accepted and has no words.
    const Case cases[] = {
        { "status", { "status" }, true },
        { "  add\t\"a b/c.vgm\"  ", { "add", "a b/c.vgm" }, true },
        { R"(add "say \"hi\" \\ ok")", { "add", R"(say "hi" \ ok)" }, true },
        { R"(add "")", { "add", "" }, true },
        { "add \"\xE3\x82\xBD\xE3\x83\x8B\"", { "add", QString::fromUtf8("\xE3\x82\xBD\xE3\x83\x8B") },
            true },
        { "add \"open", {}, false },
        { "add \"a\"b", {}, false },
        { "add a\"b", {}, false },
        { "add \"a\\", {}, false },
        { "add \xFF\xFE", {}, false },
        { "add \"a\x01\"", {}, false },
        { "", {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QStringList words;
        QString error;
        EXPECT_EQ(c.ok, Mpd::splitLine(QByteArrayView(c.line), &words, &error)) << error.toStdString();
        // The words are compared only for accepted lines; what a refused line leaves in them is
        // not laid down.
        if (c.ok) {
            EXPECT_EQ(c.words, words);
        }
    }
    QStringList words;
    QString error;
    // The length is given because a view made from a C string would end at the NUL. The nine bytes
    // are add, a blank, a quote, a, NUL, b and a quote.
    EXPECT_FALSE(Mpd::splitLine(QByteArrayView("add \"a\0b\"", 9), &words, &error)) << "a NUL inside quotes";
}

// Runs each line against a fresh player and session, so no case depends on the one before it. An
// answer "ACK [2@0] {play}" carries the error number, the place in a command list and the
// command's name.
TEST(MpdProtocol, HostileLinesGetTheProtocolsErrorAndChangeNothing)
{
    struct Case {
        QByteArray line;
        const char* answer; // the start of the answer
    };
    // Several lines sit just past a limit. 4294967296 is one more than a 32-bit id holds. A single
    // position means a range of one, so the end for 2147483647 would not fit an int. In "move 0:2
    // 2" one song of three stays behind, so 1 is the last possible destination.
    const Case cases[] = {
        { "", "ACK [5@0] {} No command given" },
        { "STATUS", "ACK [5@0] {} unknown command \"STATUS\"" },
        { "no_such_command 1 2", "ACK [5@0] {} unknown command" },
        { "play 3", "ACK [2@0] {play} Bad song index" },
        { "play -2", "ACK [2@0] {play} need a position" },
        { "play 99999999999999999999", "ACK [2@0] {play} need a position" },
        { "play +1", "ACK [2@0] {play}" },
        { "play 1 2", "ACK [2@0] {play} too many arguments" },
        { "playid 4294967296", "ACK [2@0] {playid}" },
        { "playid 5", "ACK [50@0] {playid} No such song" },
        { "seek 0 nan", "ACK [2@0] {seek} need a time" },
        { "seek 0 1e9", "ACK [2@0] {seek} need a time" },
        { "seek 0 -5", "ACK [2@0] {seek} need a time" },
        { "seek 0 1234567890", "ACK [2@0] {seek}" },
        { "seekcur ++1", "ACK [2@0] {seekcur}" },
        { "seekcur .", "ACK [2@0] {seekcur}" },
        { "setvol 101", "ACK [2@0] {setvol} Invalid volume value" },
        { "volume +1000", "ACK [2@0] {volume}" },
        { "random 2", "ACK [2@0] {random}" },
        { "single twice", "ACK [2@0] {single}" },
        { "pause yes", "ACK [2@0] {pause}" },
        { "delete 2:1", "ACK [2@0] {delete}" },
        { "delete 0:4", "ACK [2@0] {delete} Bad song index" },
        { "delete 3", "ACK [2@0] {delete} Bad song index" },
        { "delete 2147483647", "ACK [2@0] {delete}" },
        { "move 0:2 2", "ACK [2@0] {move} Bad song index" },
        { "moveid 10 3", "ACK [2@0] {moveid} Bad song index" },
        { "playlistinfo 5", "ACK [2@0] {playlistinfo} Bad song index" },
        { "plchanges x", "ACK [2@0] {plchanges}" },
        { "addid a.vgm -1", "ACK [55@0] {addid} No current song" },
        { "add a.vgm 4", "ACK [2@0] {add} Bad song index" },
        { "idle player nonsense", "ACK [2@0] {idle} Unrecognized idle event: nonsense" },
        { "command_list_end", "ACK [1@0] {command_list_end} not in a command list" },
        { "tagtypes frobnicate", "ACK [2@0] {tagtypes}" },
        { "listplaylist x", "ACK [50@0] {listplaylist} No such playlist" },
        { "add \"unclosed", "ACK [2@0] {} missing closing" },
        { "status\r", "volume: 50\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        RecordingPlayer player;
        Mpd::Session session(player);
        const Exchange e = send(session, c.line);
        // Only the start is compared, so the wording after it may change freely.
        EXPECT_TRUE(e.out.startsWith(c.answer)) << e.out.toStdString();
        // A bad line costs only its own answer; the connection stays open.
        EXPECT_EQ(Mpd::Session::After::Continue, e.after);
        EXPECT_TRUE(e.out.endsWith('\n'));
        // The last case is no error: it shows that a CR at the end of a line is dropped.
        if (e.out.startsWith("ACK")) {
            EXPECT_TRUE(player.calls.isEmpty()) << player.calls.join(QStringLiteral("; ")).toStdString();
        }
    }
}

// Shows what the player gets for good lines, with left-out arguments filled in and ids turned into
// positions.
TEST(MpdProtocol, ArgumentsReachThePlayerParsed)
{
    // Position -1 stands for "none given", as in "play". Ranges exclude their end, so "delete 1:"
    // in a queue of three becomes 1 to 3, and "moveid 12 0" becomes the one-song range 2 to 3. A
    // sign makes seekcur relative, recorded as the final 1. An empty uri leaves two blanks in a
    // row in the recorded text.
    const std::pair<const char*, const char*> cases[] = {
        { "play", "play -1" },
        { "play 2", "play 2" },
        { "playid 11", "play 1" },
        { "pause", "toggle" },
        { "pause 1", "pause 1" },
        { "seek 1 2.5", "seek 1 2.5" },
        { "seekid 12 10", "seek 2 10" },
        { "seekcur -1.25", "seekcur -1.25 1" },
        { "seekcur 30", "seekcur 30 0" },
        { "single oneshot", "single 2" },
        { "delete 1:", "delete 1 3" },
        { "move 0:2 1", "move 0 2 1" },
        { "moveid 12 0", "move 2 3 0" },
        { "add \"\"", "add  -1 1" },
        { "add a.vgm 1", "add a.vgm 1 1" },
        { "addid a.vgm", "add a.vgm -1 0" },
        { "shuffle 1:3", "shuffle 1 3" },
        { "load mine 1:2", "load mine 1 2" },
        { "listall Sub", "list Sub 1" },
        { "lsinfo", "list  0" },
    };
    for (const auto& [line, call] : cases) {
        SCOPED_TRACE(line);
        RecordingPlayer player;
        Mpd::Session session(player);
        const Exchange e = send(session, line);
        EXPECT_TRUE(e.out.endsWith("OK\n")) << e.out.toStdString();
        // Comparing the whole list also catches a second, unwanted call.
        EXPECT_EQ(QStringList { QString::fromLatin1(call) }, player.calls);
    }
    RecordingPlayer player;
    Mpd::Session session(player);
    EXPECT_EQ(QByteArray("Id: 99\nOK\n"), send(session, "addid a.vgm").out);
    // 98 + 5 would be 103; a relative change is cut at 100, whereas "setvol 101" is refused.
    player.volume = 98;
    send(session, "volume +5");
    EXPECT_EQ(100, player.volume) << "no further than the top";
    // -1 stands for an output without volume: there is nothing to change by 5, and getvol answers
    // a bare OK with no volume line.
    player.volume = -1;
    EXPECT_TRUE(send(session, "volume -5").out.startsWith("ACK [52@0] {volume}")) << "the hardware has none";
    EXPECT_EQ(QByteArray("OK\n"), send(session, "getvol").out);
}

TEST(MpdProtocol, AnswersCarryNoLineBreaksOfTheFilesTexts)
{
    RecordingPlayer player;
    Mpd::Session session(player);
    const QByteArray out = send(session, "playlistinfo 1").out;
    // The line break in the tag has become a blank; left in, it would start a line of its own that
    // a client reads as another field. 61500 ms gives 62 whole seconds, rounded, and 61.500.
    EXPECT_EQ(
        QByteArray("file: song1.vgm\nTitle: Title 1\nTime: 62\nduration: 61.500\nPos: 1\nId: 11\nOK\n"), out);
    // Switches off all tags for this session only. File, times, position and id are no tags and do
    // not depend on it.
    send(session, "tagtypes clear");
    EXPECT_FALSE(send(session, "playlistinfo 1").out.contains("Title")) << "no tags asked for";
    send(session, "tagtypes enable title");
    EXPECT_TRUE(send(session, "playlistinfo 1").out.contains("Title: Title 1"));
}

// Commands between begin and end are held back and run together at the end, so the answers come
// with the last line.
TEST(MpdProtocol, CommandListsRunInOrderAndStopAtTheFirstFailure)
{
    RecordingPlayer player;
    Mpd::Session session(player);
    // The "ok" form of begin asks for a list_OK after each command; the final OK covers the whole
    // list.
    EXPECT_EQ(QByteArray("list_OK\nlist_OK\nOK\n"),
        send(session, "command_list_ok_begin\nnext\nprevious\ncommand_list_end").out);
    EXPECT_EQ((QStringList { "next", "previous" }), player.calls);
    // The player is shared by the lists in this test, so the calls of the first must go before the
    // second is checked.
    player.calls.clear();
    // The number after the @ counts from 0 within the list: next is 0, "play 9" is 1. next has
    // already run by then and is not undone.
    EXPECT_EQ(QByteArray("ACK [2@1] {play} Bad song index\n"),
        send(session, "command_list_begin\nnext\nplay 9\nprevious\ncommand_list_end").out);
    EXPECT_EQ(QStringList { "next" }, player.calls) << "nothing after the failure runs";
    // A list cannot wait for changes, so idle is refused inside one.
    EXPECT_TRUE(
        send(session, "command_list_begin\nidle\ncommand_list_end").out.startsWith("ACK [2@0] {idle}"));
    EXPECT_TRUE(send(session, "command_list_begin\ncommand_list_begin").out.startsWith("ACK [2@0]"));
    EXPECT_TRUE(send(session, "command_list_end").out.startsWith("ACK [1@0]"))
        << "the nested list was dropped";

    // A list that never ends cannot grow without bound.
    Mpd::Session flood(player);
    // Gathers the answers of all the lines, so the check below also shows that nothing was
    // answered before the error.
    QByteArray out;
    flood.handleLine("command_list_begin", out);
    Mpd::Session::After after = Mpd::Session::After::Continue;
    // Sends at most one command more than the limit and stops as soon as the session closes, so
    // the test ends even if the limit does not work.
    for (int i = 0; i <= Mpd::Session::MaxListCommands && after == Mpd::Session::After::Continue; ++i)
        after = flood.handleLine("ping", out);
    EXPECT_EQ(Mpd::Session::After::Close, after);
    EXPECT_TRUE(out.startsWith("ACK [2@0] {} the command list is too long")) << out.toStdString();
}

// Follows one session through several waits; each step depends on the changes the steps before it
// left over.
TEST(MpdProtocol, IdleAnswersChangesOnceAndOnlyNoidleEndsTheWait)
{
    RecordingPlayer player;
    Mpd::Session session(player);
    QByteArray out;
    session.notify(Mpd::Idle::Mixer, out);
    EXPECT_TRUE(out.isEmpty()) << "kept for the next idle";
    // A change is already waiting, so idle answers at once, and reporting the change uses it up.
    EXPECT_EQ(QByteArray("changed: mixer\nOK\n"), send(session, "idle").out);
    EXPECT_TRUE(send(session, "idle player").out.isEmpty()) << "nothing changed yet: it waits";
    EXPECT_TRUE(session.idling());
    out.clear();
    // The wait is for player only, so Options is put aside and shows up in the answer to a later
    // idle.
    session.notify(Mpd::Idle::Options, out);
    EXPECT_TRUE(out.isEmpty()) << "not a subsystem it waits for";
    // Of the two changes only player is reported, and that answer ends the wait. Playlist joins
    // Options among the kept changes.
    session.notify(Mpd::Idle::Player | Mpd::Idle::Playlist, out);
    EXPECT_EQ(QByteArray("changed: player\nOK\n"), out);
    // The answer has its own order: playlist comes before options although the command names them
    // the other way round.
    EXPECT_EQ(
        QByteArray("changed: playlist\nchanged: options\nOK\n"), send(session, "idle options playlist").out)
        << "changes between two waits are kept";
    // Everything has been reported by now, so this idle waits and noidle has something to end.
    send(session, "idle");
    EXPECT_EQ(QByteArray("OK\n"), send(session, "noidle").out);
    EXPECT_TRUE(send(session, "noidle").out.isEmpty()) << "not waiting: no answer";
    send(session, "idle");
    const Exchange e = send(session, "status");
    EXPECT_EQ(Mpd::Session::After::Close, e.after) << "only noidle may be sent while waiting";
}

TEST(MpdProtocol, APasswordOpensTheCommandsAndAWrongOneClosesThem)
{
    RecordingPlayer player;
    // The session gets its check as a function and knows nothing of how passwords are stored. In
    // the other tests none is passed, and every command is open.
    Mpd::Session session(player, [](const QString& given) { return given == QLatin1String("s3cret"); });
    EXPECT_TRUE(send(session, "play").out.startsWith("ACK [4@0] {play} you don't have permission"));
    EXPECT_TRUE(send(session, "idle").out.startsWith("ACK [4@0] {idle}"));
    // Being in a list does not get round the permission check, which names the refused command and
    // not the list.
    EXPECT_TRUE(
        send(session, "command_list_begin\nstatus\ncommand_list_end").out.startsWith("ACK [4@0] {status}"));
    // Some commands work before the password: ping, notcommands and password itself here.
    EXPECT_EQ(QByteArray("OK\n"), send(session, "ping").out);
    EXPECT_TRUE(send(session, "notcommands").out.contains("command: play\n"));
    EXPECT_TRUE(player.calls.isEmpty());
    EXPECT_EQ(QByteArray("ACK [3@0] {password} incorrect password\n"), send(session, "password guess").out);
    EXPECT_EQ(QByteArray("OK\n"), send(session, "password s3cret").out);
    EXPECT_EQ(QByteArray("OK\n"), send(session, "play").out);
    // With the permission given, no command is left to list.
    EXPECT_FALSE(send(session, "notcommands").out.contains("command:"));
    send(session, "password wrong");
    EXPECT_TRUE(send(session, "play").out.startsWith("ACK [4@0]")) << "a wrong password takes the right back";
    // Closing needs no permission: the session has just lost it.
    EXPECT_EQ(Mpd::Session::After::Close, send(session, "close").after);
}
