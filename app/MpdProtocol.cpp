/*
 * Speaks the text side of the MPD protocol for one client: each request line is split into words,
 * checked against a command table and turned into calls on a Player, whose results are written
 * back as "name: value" lines. handleLine is the way in; it deals itself with what changes the
 * conversation (idle, close, command lists) and passes the rest to run, which checks access and
 * argument counts before calling a handler. Handlers append to the shared output buffer and return
 * an empty Result for success, so run can take back a half-written answer and put an ACK line in
 * its place. Changes reported through notify gather in pending_ until an idle asks for them. The
 * parsers at the top are strict, because handlers pass what they return to the Player as
 * positions, ids and times.
 */
#include "MpdProtocol.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Mpd {

namespace {

    // Read both ways: subsystemName and subsystemOf look names up here, and endIdle walks it to
    // write the "changed" lines, so the order of the rows is the order clients see.
    struct SubsystemName {
        unsigned bit;
        const char* name;
    };
    // In the order `idle` reports them.
    const SubsystemName SubsystemNames[] = {
        { Idle::Database, "database" },
        { Idle::Update, "update" },
        { Idle::StoredPlaylist, "stored_playlist" },
        { Idle::Playlist, "playlist" },
        { Idle::Player, "player" },
        { Idle::Mixer, "mixer" },
        { Idle::Output, "output" },
        { Idle::Options, "options" },
    };

    // Ties a bit of the session's tags_ mask to the name used both in song answers and in
    // tagtypes.
    struct TagName {
        unsigned bit;
        const char* name;
    };
    // writeSong pairs these rows by index with its own list of song fields. A row added, dropped
    // or moved here needs the same change there, or values go out under the wrong tag.
    const TagName TagNames[] = {
        { ArtistTag, "Artist" },
        { AlbumTag, "Album" },
        { TitleTag, "Title" },
        { DateTag, "Date" },
        { GenreTag, "Genre" },
    };

    // The top of the protocol's volume scale, and also the largest step the volume command takes
    // in either direction.
    constexpr int MaxVolume = 100;

    // A value on one answer line: line breaks would end the line early and let a file's text
    // stand as an answer of its own.
    QByteArray oneLine(const QString& value)
    {
        // Works on the encoded bytes, which is sound because in UTF-8 the values of '\n' and '\r'
        // never occur inside a longer sequence. "a\nb" becomes "a b", so the length stays the
        // same.
        QByteArray bytes = value.toUtf8();
        for (char& c : bytes)
            if (c == '\n' || c == '\r')
                c = ' ';
        return bytes;
    }

    // Writes the bytes as they are, so the caller must be sure they hold no line break. Text from
    // files or clients goes through the QString overload, which replaces breaks first.
    void pair(QByteArray& out, const char* name, const QByteArray& value)
    {
        out += name;
        out += ": ";
        out += value;
        out += '\n';
    }
    void pair(QByteArray& out, const char* name, const QString& value)
    {
        pair(out, name, oneLine(value));
    }
    void pair(QByteArray& out, const char* name, qint64 value)
    {
        pair(out, name, QByteArray::number(value));
    }
    // Whole seconds and a three-digit remainder by integer arithmetic, so no rounding creeps in:
    // 61234 gives "61.234" and 5 gives "0.005". The time must not be negative, as the remainder
    // would then carry a sign of its own.
    void pairSeconds(QByteArray& out, const char* name, qint64 ms)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
            static_cast<long long>(ms % 1000));
        pair(out, name, QByteArray(text));
    }
    // An invalid time leaves the whole line out instead of sending an empty value. Valid ones are
    // converted to UTC first, so the text ends in "Z" whatever the local zone.
    void pairTime(QByteArray& out, const char* name, const QDateTime& time)
    {
        if (time.isValid())
            pair(out, name, time.toUTC().toString(Qt::ISODate).toUtf8());
    }

    Error badIndex()
    {
        return { Ack::Arg, QStringLiteral("Bad song index") };
    }
    Error noSuchSong()
    {
        return { Ack::NoExist, QStringLiteral("No such song") };
    }
    // Quotes the client's own text back. It may hold odd characters, which is why ackLine passes
    // messages through oneLine before they reach the client.
    Error badArgument(const char* what, const QString& text)
    {
        return { Ack::Arg, QStringLiteral("%1: \"%2\"").arg(QLatin1String(what), text) };
    }

    // QChar::isDigit would also accept the digits of other scripts, and subtracting '0' from those
    // gives nonsense values.
    bool isAsciiDigit(QChar c)
    {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }

    // Takes plain digits, with no sign and no blanks. Ten characters are enough for 4294967295 and
    // keep the sum far from overflowing 64 bits; the comparison afterwards turns away 4294967296
    // and up. Leading zeros count towards the ten. On failure *value is left as it was.
    bool parseUnsigned32(const QString& text, quint32* value)
    {
        if (text.isEmpty() || text.size() > 10)
            return false;
        quint64 v = 0;
        for (QChar c : text) {
            if (!isAsciiDigit(c))
                return false;
            v = v * 10 + quint64(c.unicode() - '0');
        }
        if (v > std::numeric_limits<quint32>::max())
            return false;
        *value = quint32(v);
        return true;
    }

    // Just "0" and "1" count; words such as "true" or numbers such as "2" are refused and leave
    // *value alone.
    bool parseBool(const QString& text, bool* value)
    {
        if (text == QLatin1String("0") || text == QLatin1String("1")) {
            *value = text == QLatin1String("1");
            return true;
        }
        return false;
    }

    // A signed whole number (volume changes).
    bool parseSigned(const QString& text, int* value)
    {
        if (text.isEmpty())
            return false;
        // One leading sign is cut off and the rest must be plain digits, so "+5" and "5" both give
        // 5, while "+-5" and a lone "-" fail. The magnitude is at most the largest int, so
        // negating it cannot overflow.
        const bool negative = text.front() == QLatin1Char('-');
        const bool sign = negative || text.front() == QLatin1Char('+');
        int magnitude = 0;
        if (!parseUnsigned(sign ? text.mid(1) : text, &magnitude))
            return false;
        *value = negative ? -magnitude : magnitude;
        return true;
    }

    // "-1" where a command takes it for "none given" (old clients send it).
    bool isMinusOne(const QString& text)
    {
        return text == QLatin1String("-1");
    }

} // namespace

// Takes a single bit. A mask with several bits set matches no row and gives the empty string.
const char* subsystemName(unsigned bit)
{
    for (const SubsystemName& s : SubsystemNames)
        if (s.bit == bit)
            return s.name;
    return "";
}

// Returns 0 for an unknown name, which handleLine relies on to refuse an idle. Names must match in
// case.
unsigned subsystemOf(const QString& name)
{
    for (const SubsystemName& s : SubsystemNames)
        if (name == QLatin1String(s.name))
            return s.bit;
    return 0;
}

// Splits on spaces and tabs. A word is either bare or wholly in double quotes, where a backslash
// makes the next character literal: add "my \"best\".vgm" gives the two words add and my
// "best".vgm. A blank line succeeds with no words, and "" gives an empty word. On failure *words
// may hold the words read so far, so callers must look at the result first.
bool splitLine(QByteArrayView line, QStringList* words, QString* error)
{
    words->clear();
    // Stateless, so a sequence cut off at the end of the line counts as an error instead of being
    // kept for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens when the result is turned into a QString, so hasError means something
    // only after this line; with auto here the check would come too early.
    const QString text = utf8(line);
    if (utf8.hasError()) {
        *error = QStringLiteral("the line is not UTF-8 text");
        return false;
    }
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && blank(text[i]))
            ++i;
        if (i >= n)
            break;
        QString word;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                QChar c = text[i++];
                if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                if (c == QLatin1Char('\\')) {
                    if (i >= n)
                        break;
                    c = text[i++];
                }
                // Tested after the escape is resolved, so a backslash cannot carry a control
                // character in. A tab is fine here, since inside quotes it does not separate
                // words.
                if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
                    *error = QStringLiteral("control character in an argument");
                    return false;
                }
                word += c;
            }
            if (!closed) {
                *error = QStringLiteral("missing closing '\"'");
                return false;
            }
            // Without this, "a"b would be read as two words, a and b.
            if (i < n && !blank(text[i])) {
                *error = QStringLiteral("space expected after closing '\"'");
                return false;
            }
        } else {
            // Bare words treat a backslash as an ordinary character; escapes exist only inside
            // quotes.
            while (i < n && !blank(text[i])) {
                const QChar c = text[i++];
                if (c == QLatin1Char('"')) {
                    *error = QStringLiteral("a quote inside a word");
                    return false;
                }
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
                    *error = QStringLiteral("control character in an argument");
                    return false;
                }
                word += c;
            }
        }
        words->append(word);
    }
    return true;
}

// For positions and counts, which are int in Player. 2147483648 is therefore refused here though
// parseUnsigned32 accepts it, which is why ids are read with that one.
bool parseUnsigned(const QString& text, int* value)
{
    quint32 v = 0;
    if (!parseUnsigned32(text, &v) || v > quint32(std::numeric_limits<int>::max()))
        return false;
    *value = int(v);
    return true;
}

// Gives a half-open range. "5" becomes 5 to 6, "2:4" covers positions 2 and 3, and "2:" runs up to
// length. "4:2" fails, while "3:3" is a valid empty range. Nothing is checked against length here:
// callers decide whether an end past the queue is clipped or refused. *start may already be
// written when the call fails.
bool parseRange(const QString& text, int length, int* start, int* end)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        // The largest int is turned away because the end, one more, would overflow.
        if (!parseUnsigned(text, start) || *start == std::numeric_limits<int>::max())
            return false;
        *end = *start + 1;
        return true;
    }
    if (!parseUnsigned(text.left(colon), start))
        return false;
    const QString rest = text.mid(colon + 1);
    // When the start lies past the length the end is raised to it, so end is never below start:
    // "7:" with a length of 5 gives the empty range 7 to 7.
    if (rest.isEmpty()) {
        *end = std::max(*start, length);
        return true;
    }
    return parseUnsigned(rest, end) && *end >= *start;
}

// Reads seconds with an optional fraction: "90", "90.5", "5." and ".5" all pass, while "." and the
// empty string do not. With allowSign, a leading + or - marks the time as relative, so "+0" and
// "0" differ in *relative though not in value. Callers that have no use for the flag leave
// relative null.
bool parseSeconds(const QString& text, bool allowSign, double* seconds, bool* relative)
{
    QStringView rest(text);
    double sign = 1;
    bool signed_ = false;
    if (allowSign && !rest.isEmpty()
        && (rest.front() == QLatin1Char('+') || rest.front() == QLatin1Char('-'))) {
        sign = rest.front() == QLatin1Char('-') ? -1 : 1;
        signed_ = true;
        rest = rest.mid(1);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    const QStringView whole = dot < 0 ? rest : rest.left(dot);
    const QStringView fraction = dot < 0 ? QStringView() : rest.mid(dot + 1);
    // A year and more is no place in a track; the bound keeps the sums below exact.
    if ((whole.isEmpty() && fraction.isEmpty()) || whole.size() > 9 || fraction.size() > 9)
        return false;
    if (dot >= 0 && fraction.isEmpty() && whole.isEmpty())
        return false;
    double value = 0;
    for (QChar c : whole) {
        if (!isAsciiDigit(c))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    // Each fraction digit weighs a tenth of the one before it: for "1.25" the value goes 1, then
    // 1.2, then 1.25.
    double scale = 0.1;
    for (QChar c : fraction) {
        if (!isAsciiDigit(c))
            return false;
        value += scale * (c.unicode() - '0');
        scale /= 10;
    }
    *seconds = sign * value;
    if (relative)
        *relative = signed_;
    return true;
}

// ---- The session

struct Session::Command {
    // One row of the command table. The argument bounds leave out the command's own name and both
    // ends are allowed; handlers index args without checking up to minArgs, so lowering that
    // number for a row means looking at its handler.
    const char* name;
    Result (Session::*run)(Call&); // null: handled by handleLine itself
    int minArgs;
    int maxArgs;
    bool open; // allowed before the password was given
};

const QList<Session::Command>& Session::commands()
{
    // Built on first use and kept for the life of the program, so the pointers find hands out stay
    // valid. The commands and notcommands answers follow this order. A null handler marks commands
    // that handleLine must catch before run; reaching run with one is an error.
    static const QList<Command> table = {
        { "add", &Session::cmdAdd, 1, 2, false },
        { "addid", &Session::cmdAddId, 1, 2, false },
        { "binarylimit", &Session::cmdBinaryLimit, 1, 1, false },
        { "clear", &Session::cmdClear, 0, 0, false },
        { "clearerror", &Session::cmdClearError, 0, 0, false },
        { "close", nullptr, 0, 0, true },
        { "commands", &Session::cmdCommands, 0, 0, true },
        { "consume", &Session::cmdConsume, 1, 1, false },
        { "currentsong", &Session::cmdCurrentSong, 0, 0, false },
        { "decoders", &Session::cmdDecoders, 0, 0, false },
        { "delete", &Session::cmdDelete, 1, 1, false },
        { "deleteid", &Session::cmdDeleteId, 1, 1, false },
        { "getvol", &Session::cmdGetVol, 0, 0, false },
        { "idle", nullptr, 0, 8, false },
        { "listall", &Session::cmdListAll, 0, 1, false },
        { "listallinfo", &Session::cmdListAllInfo, 0, 1, false },
        { "listplaylist", &Session::cmdListPlaylist, 1, 1, false },
        { "listplaylistinfo", &Session::cmdListPlaylistInfo, 1, 1, false },
        { "listplaylists", &Session::cmdListPlaylists, 0, 0, false },
        { "load", &Session::cmdLoad, 1, 2, false },
        { "lsinfo", &Session::cmdLsInfo, 0, 1, false },
        { "move", &Session::cmdMove, 2, 2, false },
        { "moveid", &Session::cmdMoveId, 2, 2, false },
        { "next", &Session::cmdNext, 0, 0, false },
        { "noidle", nullptr, 0, 0, false },
        { "notcommands", &Session::cmdNotCommands, 0, 0, true },
        { "outputs", &Session::cmdOutputs, 0, 0, false },
        { "password", &Session::cmdPassword, 1, 1, true },
        { "pause", &Session::cmdPause, 0, 1, false },
        { "ping", &Session::cmdPing, 0, 0, true },
        { "play", &Session::cmdPlay, 0, 1, false },
        { "playid", &Session::cmdPlayId, 0, 1, false },
        { "playlist", &Session::cmdPlaylist, 0, 0, false },
        { "playlistid", &Session::cmdPlaylistId, 0, 1, false },
        { "playlistinfo", &Session::cmdPlaylistInfo, 0, 1, false },
        { "plchanges", &Session::cmdPlChanges, 1, 2, false },
        { "plchangesposid", &Session::cmdPlChangesPosId, 1, 2, false },
        { "previous", &Session::cmdPrevious, 0, 0, false },
        { "random", &Session::cmdRandom, 1, 1, false },
        { "repeat", &Session::cmdRepeat, 1, 1, false },
        { "replay_gain_status", &Session::cmdReplayGainStatus, 0, 0, false },
        { "rescan", &Session::cmdUpdate, 0, 1, false },
        { "rm", &Session::cmdRm, 1, 1, false },
        { "save", &Session::cmdSave, 1, 1, false },
        { "seek", &Session::cmdSeek, 2, 2, false },
        { "seekcur", &Session::cmdSeekCur, 1, 1, false },
        { "seekid", &Session::cmdSeekId, 2, 2, false },
        { "setvol", &Session::cmdSetVol, 1, 1, false },
        { "shuffle", &Session::cmdShuffle, 0, 1, false },
        { "single", &Session::cmdSingle, 1, 1, false },
        { "stats", &Session::cmdStats, 0, 0, false },
        { "status", &Session::cmdStatus, 0, 0, false },
        { "stop", &Session::cmdStop, 0, 0, false },
        { "tagtypes", &Session::cmdTagTypes, 0, 32, false },
        { "update", &Session::cmdUpdate, 0, 1, false },
        { "urlhandlers", &Session::cmdUrlHandlers, 0, 0, false },
        { "volume", &Session::cmdVolume, 1, 1, false },
    };
    return table;
}

// Names are compared exactly, so "Play" is not "play". Returns null for an unknown command.
const Session::Command* Session::find(const QString& name)
{
    for (const Command& command : commands())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// With no password check the session starts out authorized. That is read from the member check_,
// as the parameter has been moved from by then, so check_ must be declared before authorized_ in
// the class.
Session::Session(Player& player, PasswordCheck check)
    : player_(player)
    , check_(std::move(check))
    , authorized_(!check_)
{
}

QByteArray Session::greeting()
{
    return QByteArray("OK MPD ") + ProtocolVersion + '\n';
}

// The form is ACK [code@index] {command} message. The index is the place of the failed command in
// its command list, counted from 0, and is 0 outside a list. Both texts may repeat what the client
// sent, hence oneLine.
QByteArray Session::ackLine(Ack code, const QString& command, const QString& message, int index)
{
    return "ACK [" + QByteArray::number(int(code)) + '@' + QByteArray::number(index) + "] {"
        + oneLine(command) + "} " + oneLine(message) + '\n';
}

// Asked by run before each command, and by commands and notcommands, which therefore split the
// table between them exactly.
bool Session::allowed(const Command& command) const
{
    return authorized_ || command.open;
}

// Handles one line without its line feed and appends the answer, if there is one, to out. The
// order of the tests matters: a waiting idle comes first, then an open command list, and only then
// commands on their own. The result tells the caller whether to keep the connection; on Close
// there may still be an answer in out to send.
Session::After Session::handleLine(QByteArrayView line, QByteArray& out)
{
    // For clients that end lines with CR LF; left in place, the CR would fail the control
    // character test in splitLine.
    if (line.endsWith('\r'))
        line.chop(1);
    QStringList words;
    QString error;
    const bool split = splitLine(line, &words, &error);

    if (idling()) {
        // Only noidle may end the wait; anything else is a client out of step.
        if (split && words == QStringList { QStringLiteral("noidle") }) {
            endIdle(out);
            return After::Continue;
        }
        // value(0) gives an empty name for a blank line, where front() would have nothing to
        // return.
        out += ackLine(Ack::Arg, split ? words.value(0) : QString(),
            QStringLiteral("only noidle may be sent while idle"));
        return After::Close;
    }
    if (!split) {
        // A line that cannot be split drops the list collected so far, since running it with one
        // command lost would not be what the client asked for.
        if (listMode_ != ListMode::None) {
            listMode_ = ListMode::None;
            list_.clear();
        }
        out += ackLine(Ack::Arg, QString(), error);
        return After::Continue;
    }
    if (words.isEmpty()) {
        out += ackLine(Ack::Unknown, QString(), QStringLiteral("No command given"));
        return After::Continue;
    }

    const QString& name = words.front();
    if (listMode_ != ListMode::None) {
        if (name == QLatin1String("command_list_end") && words.size() == 1) {
            const bool ok = listMode_ == ListMode::Ok;
            // The list is taken out and the mode reset before anything runs, so the session is
            // already back to single commands when a failure returns early from the loop.
            const QList<QStringList> list = std::move(list_);
            listMode_ = ListMode::None;
            list_.clear();
            listBytes_ = 0;
            for (int i = 0; i < list.size(); ++i) {
                // run has written the ACK, so there is no closing OK. If the third of five
                // commands fails, the ACK carries index 2, the first two keep their effects and
                // answers, and the last two are not run.
                if (!run(list[i], i, true, out))
                    return After::Continue;
                if (ok)
                    out += "list_OK\n";
            }
            out += "OK\n";
            return After::Continue;
        }
        if (name == QLatin1String("command_list_begin") || name == QLatin1String("command_list_ok_begin")) {
            listMode_ = ListMode::None;
            list_.clear();
            listBytes_ = 0;
            out += ackLine(Ack::Arg, name, QStringLiteral("command lists cannot be nested"));
            return After::Continue;
        }
        // Both limits bound what a client can make the session store before it sends
        // command_list_end. Going over them ends the connection instead of just dropping the list,
        // since the rest of the list would otherwise arrive as single commands.
        listBytes_ += line.size();
        if (list_.size() >= MaxListCommands || listBytes_ > MaxListBytes) {
            out += ackLine(Ack::Arg, QString(), QStringLiteral("the command list is too long"));
            return After::Close;
        }
        // Commands are stored unchecked; an unknown name or a wrong count of arguments shows up
        // only when the list runs.
        list_.append(words);
        return After::Continue;
    }

    if (words.size() == 1
        && (name == QLatin1String("command_list_begin") || name == QLatin1String("command_list_ok_begin"))) {
        listMode_ = name == QLatin1String("command_list_ok_begin") ? ListMode::Ok : ListMode::Plain;
        listBytes_ = 0;
        return After::Continue;
    }
    if (name == QLatin1String("command_list_end")) {
        out += ackLine(Ack::NotList, name, QStringLiteral("not in a command list"));
        return After::Continue;
    }
    if (name == QLatin1String("close") && words.size() == 1)
        return After::Close;
    if (name == QLatin1String("noidle") && words.size() == 1)
        return After::Continue; // not waiting: nothing to end, and no answer
    // Before the password is given, idle goes on to run instead, which answers with the permission
    // error.
    if (name == QLatin1String("idle") && authorized_) {
        unsigned mask = 0;
        for (qsizetype i = 1; i < words.size(); ++i) {
            const unsigned bit = subsystemOf(words[i]);
            if (!bit) {
                out += ackLine(Ack::Arg, name, QStringLiteral("Unrecognized idle event: %1").arg(words[i]));
                return After::Continue;
            }
            mask |= bit;
        }
        // The names have all been recognised by now and there are eight of them, so more than
        // eight arguments means repeats.
        if (words.size() > 1 + 8) {
            out += ackLine(Ack::Arg, name, QStringLiteral("too many arguments for \"idle\""));
            return After::Continue;
        }
        // No names means every subsystem. There is no OK yet: endIdle writes it when something
        // happens. A change that came in since the last idle is still in pending_ and ends the
        // wait at once, so nothing is lost between two idles.
        idleMask_ = mask ? mask : unsigned(Idle::All);
        if (pending_ & idleMask_)
            endIdle(out);
        return After::Continue;
    }
    if (run(words, 0, false, out))
        out += "OK\n";
    return After::Continue;
}

// Runs one command and returns whether it succeeded. On success the closing OK or list_OK is left
// to handleLine; on failure the ACK line is already in out. Access is checked before the
// arguments, so a client without the password learns nothing about its arguments.
bool Session::run(const QStringList& words, int index, bool inList, QByteArray& out)
{
    const QString& name = words.front();
    const Command* command = find(name);
    if (!command) {
        out += ackLine(Ack::Unknown, QString(), QStringLiteral("unknown command \"%1\"").arg(name), index);
        return false;
    }
    if (!allowed(*command)) {
        out += ackLine(
            Ack::Permission, name, QStringLiteral("you don't have permission for \"%1\"").arg(name), index);
        return false;
    }
    // On a line of their own these get here only with arguments they do not take, as handleLine
    // has dealt with the plain forms; hence the two messages.
    if (!command->run) {
        // close, idle and noidle: only on a line of their own.
        out += ackLine(Ack::Arg, name,
            inList ? QStringLiteral("\"%1\" is not allowed in a command list").arg(name)
                   : QStringLiteral("wrong number of arguments for \"%1\"").arg(name),
            index);
        return false;
    }
    const int args = int(words.size()) - 1;
    if (args < command->minArgs || args > command->maxArgs) {
        out += ackLine(Ack::Arg, name,
            QStringLiteral("%1 arguments for \"%2\"")
                .arg(args < command->minArgs ? QStringLiteral("too few") : QStringLiteral("too many"), name),
            index);
        return false;
    }
    const QStringList arguments = words.mid(1);
    // An answer is sent whole or not at all.
    const qsizetype mark = out.size();
    Call call { arguments, out, index };
    // A Result that tests true holds an Error. Cutting back to the mark removes just this
    // command's lines, so the answers of earlier commands in the same list stay.
    if (const Result failed = (this->*command->run)(call)) {
        out.truncate(mark);
        out += ackLine(failed->code, name, failed->message, index);
        return false;
    }
    return true;
}

// Call this for every change, whether or not the client is waiting. Outside an idle the bits are
// kept, and repeats of the same subsystem melt into one.
void Session::notify(unsigned subsystems, QByteArray& out)
{
    pending_ |= subsystems;
    if (idling() && (pending_ & idleMask_))
        endIdle(out);
}

// Also used for noidle, where there may be nothing to tell and the answer is a bare OK.
void Session::endIdle(QByteArray& out)
{
    const unsigned told = pending_ & idleMask_;
    for (const SubsystemName& s : SubsystemNames)
        if (told & s.bit)
            pair(out, "changed", QByteArray(s.name));
    // Only what was told is cleared. If the client waited for player alone while the mixer changed
    // too, the mixer bit stays and answers the next idle that asks for it.
    pending_ &= ~told;
    idleMask_ = 0;
    out += "OK\n";
}

// ---- Answers

void Session::writeSong(QByteArray& out, const Song& song) const
{
    pair(out, "file", song.file);
    pairTime(out, "Last-Modified", song.modified);
    // In the order of TagNames, which the loop below indexes alongside.
    const QString* values[] = { &song.artist, &song.album, &song.title, &song.date, &song.genre };
    for (size_t i = 0; i < std::size(TagNames); ++i)
        if ((tags_ & TagNames[i].bit) && !values[i]->isEmpty())
            pair(out, TagNames[i].name, *values[i]);
    // A negative duration means unknown, and both lines are left out. Time is rounded to whole
    // seconds while duration keeps the milliseconds: 61500 gives "Time: 62" and "duration:
    // 61.500".
    if (song.durationMs >= 0) {
        pair(out, "Time", (song.durationMs + 500) / 1000);
        pairSeconds(out, "duration", song.durationMs);
    }
    // Songs that are not in the queue, such as those in a folder listing, have a negative position
    // and go out without Pos and Id.
    if (song.pos >= 0) {
        pair(out, "Pos", song.pos);
        pair(out, "Id", qint64(song.id));
    }
}

void Session::writeEntry(QByteArray& out, const Entry& entry) const
{
    switch (entry.kind) {
    case Entry::Kind::Directory:
        pair(out, "directory", entry.path);
        pairTime(out, "Last-Modified", entry.modified);
        break;
    case Entry::Kind::Playlist:
        pair(out, "playlist", entry.path);
        pairTime(out, "Last-Modified", entry.modified);
        break;
    case Entry::Kind::File:
        writeSong(out, entry.song);
        break;
    }
}

// The range is half-open and must already lie within the queue; callers clip or check it.
void Session::writeQueue(QByteArray& out, int start, int end) const
{
    for (int pos = start; pos < end; ++pos)
        writeSong(out, player_.queueSong(pos));
}

// ---- Status

Result Session::cmdStatus(Call& c)
{
    const Status s = player_.status();
    pair(c.out, "volume", s.volume);
    pair(c.out, "repeat", s.repeat ? 1 : 0);
    pair(c.out, "random", s.random ? 1 : 0);
    pair(c.out, "single",
        QByteArray(s.single == Single::Oneshot ? "oneshot"
                : s.single == Single::On       ? "1"
                                               : "0"));
    pair(c.out, "consume", s.consume ? 1 : 0);
    pair(c.out, "playlist", qint64(s.playlistVersion));
    pair(c.out, "playlistlength", s.playlistLength);
    pair(c.out, "state",
        QByteArray(s.state == State::Play ? "play"
                : s.state == State::Pause ? "pause"
                                          : "stop"));
    // Negative positions stand for none, so with no current or next song their lines are missing
    // altogether instead of carrying a -1.
    if (s.song >= 0) {
        pair(c.out, "song", s.song);
        pair(c.out, "songid", qint64(s.songId));
    }
    if (s.nextSong >= 0) {
        pair(c.out, "nextsong", s.nextSong);
        pair(c.out, "nextsongid", qint64(s.nextSongId));
    }
    if (s.state != State::Stop) {
        // The time line needs a total even when the length is unknown, so it says 0 there, while
        // the separate duration line is left out. With 90400 of 180600 ms played, the line is
        // "time: 90:181".
        const qint64 total = s.durationMs >= 0 ? (s.durationMs + 500) / 1000 : 0;
        pair(c.out, "time", QByteArray::number((s.elapsedMs + 500) / 1000) + ':' + QByteArray::number(total));
        pairSeconds(c.out, "elapsed", s.elapsedMs);
        if (s.durationMs >= 0)
            pairSeconds(c.out, "duration", s.durationMs);
        pair(c.out, "bitrate", 0);
        pair(c.out, "audio", QByteArray("44100:16:2"));
    }
    if (!s.error.isEmpty())
        pair(c.out, "error", s.error);
    return {};
}

Result Session::cmdCurrentSong(Call& c)
{
    const Status s = player_.status();
    // With no current song the answer is just OK, not an error.
    if (s.song >= 0 && s.song < player_.queueLength())
        writeSong(c.out, player_.queueSong(s.song));
    return {};
}

Result Session::cmdStats(Call& c)
{
    const Stats s = player_.stats();
    pair(c.out, "artists", s.artists);
    pair(c.out, "albums", s.albums);
    pair(c.out, "songs", s.songs);
    pair(c.out, "uptime", s.uptime);
    pair(c.out, "playtime", s.playtime);
    pair(c.out, "db_playtime", s.dbPlaytime);
    pair(c.out, "db_update", s.dbUpdate);
    return {};
}

// ---- The transport

Result Session::cmdPlay(Call& c)
{
    // No argument and "-1" mean the same, and leave the choice of song to the player by way of -1.
    if (c.args.isEmpty() || isMinusOne(c.args[0]))
        return player_.play(-1);
    int pos = 0;
    if (!parseUnsigned(c.args[0], &pos))
        return badArgument("need a position", c.args[0]);
    // Checked against the queue here to answer with the index error; in an empty queue every
    // position fails.
    if (pos >= player_.queueLength())
        return badIndex();
    return player_.play(pos);
}

Result Session::cmdPlayId(Call& c)
{
    if (c.args.isEmpty() || isMinusOne(c.args[0]))
        return player_.play(-1);
    quint32 id = 0;
    if (!parseUnsigned32(c.args[0], &id))
        return badArgument("need an id", c.args[0]);
    // Ids stay with a song when it moves, while positions do not, so the id is turned into a
    // position at the moment of use.
    const int pos = player_.positionOfId(id);
    if (pos < 0)
        return noSuchSong();
    return player_.play(pos);
}

Result Session::cmdPause(Call& c)
{
    if (c.args.isEmpty()) {
        player_.togglePause();
        return {};
    }
    // Given a value, the request can be repeated without harm; the form without one flips the
    // state each time.
    bool paused = false;
    if (!parseBool(c.args[0], &paused))
        return badArgument("need 0 or 1", c.args[0]);
    player_.setPaused(paused);
    return {};
}

Result Session::cmdStop(Call&)
{
    player_.stop();
    return {};
}

Result Session::cmdNext(Call&)
{
    player_.next();
    return {};
}

Result Session::cmdPrevious(Call&)
{
    player_.previous();
    return {};
}

Result Session::cmdSeek(Call& c)
{
    int pos = 0;
    double seconds = 0;
    if (!parseUnsigned(c.args[0], &pos))
        return badArgument("need a position", c.args[0]);
    // Signs are not taken here: a seek to a named song is always absolute, and relative seeking
    // belongs to seekcur.
    if (!parseSeconds(c.args[1], false, &seconds))
        return badArgument("need a time in seconds", c.args[1]);
    if (pos >= player_.queueLength())
        return badIndex();
    return player_.seek(pos, seconds);
}

Result Session::cmdSeekId(Call& c)
{
    quint32 id = 0;
    double seconds = 0;
    if (!parseUnsigned32(c.args[0], &id))
        return badArgument("need an id", c.args[0]);
    if (!parseSeconds(c.args[1], false, &seconds))
        return badArgument("need a time in seconds", c.args[1]);
    const int pos = player_.positionOfId(id);
    if (pos < 0)
        return noSuchSong();
    return player_.seek(pos, seconds);
}

Result Session::cmdSeekCur(Call& c)
{
    double seconds = 0;
    bool relative = false;
    // "+10" and "-10" move from where playback stands, "10" goes to that second; the sign reaches
    // the player in the seconds and the choice in relative.
    if (!parseSeconds(c.args[0], true, &seconds, &relative))
        return badArgument("need a time in seconds", c.args[0]);
    return player_.seekCurrent(seconds, relative);
}

// ---- Volume and modes

Result Session::cmdSetVol(Call& c)
{
    int volume = 0;
    if (!parseUnsigned(c.args[0], &volume) || volume > MaxVolume)
        return badArgument("Invalid volume value", c.args[0]);
    return player_.setVolume(volume);
}

Result Session::cmdGetVol(Call& c)
{
    // A negative volume means there is none to report, so the answer is an OK without a volume
    // line.
    const int volume = player_.status().volume;
    if (volume >= 0)
        pair(c.out, "volume", volume);
    return {};
}

Result Session::cmdVolume(Call& c)
{
    int change = 0;
    if (!parseSigned(c.args[0], &change) || change < -MaxVolume || change > MaxVolume)
        return badArgument("Invalid volume value", c.args[0]);
    const int volume = player_.status().volume;
    if (volume < 0)
        return Error { Ack::System, QStringLiteral("the Korvel hardware has no volume") };
    // Upward, no further than the top; the window may have set more, which stays as it is.
    const int wanted = std::clamp(volume + change, 0, MaxVolume);
    // At the top, a step up has nothing to do. The reported volume is capped at 100, so passing
    // 100 on would turn down a louder setting made in the window. From 98, "+5" asks for 100; from
    // 100 it changes nothing.
    if (change > 0 && wanted <= volume)
        return {};
    return player_.setVolume(wanted);
}

Result Session::cmdRandom(Call& c)
{
    bool on = false;
    if (!parseBool(c.args[0], &on))
        return badArgument("need 0 or 1", c.args[0]);
    player_.setRandom(on);
    return {};
}

Result Session::cmdRepeat(Call& c)
{
    bool on = false;
    if (!parseBool(c.args[0], &on))
        return badArgument("need 0 or 1", c.args[0]);
    player_.setRepeat(on);
    return {};
}

Result Session::cmdSingle(Call& c)
{
    bool on = false;
    // "oneshot" is tested first, since parseBool knows only the two digits.
    if (c.args[0] == QLatin1String("oneshot"))
        player_.setSingle(Single::Oneshot);
    else if (parseBool(c.args[0], &on))
        player_.setSingle(on ? Single::On : Single::Off);
    else
        return badArgument("need 0, 1 or oneshot", c.args[0]);
    return {};
}

Result Session::cmdConsume(Call& c)
{
    bool on = false;
    if (!parseBool(c.args[0], &on))
        return badArgument("need 0 or 1", c.args[0]);
    player_.setConsume(on);
    return {};
}

Result Session::cmdClearError(Call&)
{
    player_.clearError();
    return {};
}

// ---- The queue

Result Session::cmdPlaylistInfo(Call& c)
{
    const int length = player_.queueLength();
    if (c.args.isEmpty() || isMinusOne(c.args[0])) {
        writeQueue(c.out, 0, length);
        return {};
    }
    int start = 0, end = 0;
    if (!parseRange(c.args[0], length, &start, &end))
        return badArgument("need a position or a range", c.args[0]);
    // A start at the very end is allowed when written as a range, so "5:" on five songs, or "0:"
    // on an empty queue, gives an empty answer. A plain "5" there is an index error.
    if (start >= length && !(start == length && end == length && c.args[0].contains(QLatin1Char(':'))))
        return badIndex();
    // An end past the queue is clipped, unlike in delete and move: "3:99" on five songs lists 3
    // and 4.
    writeQueue(c.out, start, std::min(end, length));
    return {};
}

Result Session::cmdPlaylist(Call& c)
{
    // The old form of playlistinfo: "POS:file: PATH" lines.
    for (int pos = 0; pos < player_.queueLength(); ++pos)
        c.out += QByteArray::number(pos) + ":file: " + oneLine(player_.queueSong(pos).file) + '\n';
    return {};
}

Result Session::cmdPlaylistId(Call& c)
{
    if (c.args.isEmpty() || isMinusOne(c.args[0])) {
        writeQueue(c.out, 0, player_.queueLength());
        return {};
    }
    quint32 id = 0;
    if (!parseUnsigned32(c.args[0], &id))
        return badArgument("need an id", c.args[0]);
    const int pos = player_.positionOfId(id);
    if (pos < 0)
        return noSuchSong();
    writeSong(c.out, player_.queueSong(pos));
    return {};
}

namespace {

    // The positions plchanges reports: changed after `version`, inside the range given.
    Result changedPositions(Player& player, const QStringList& args, QList<int>* positions)
    {
        quint32 version = 0;
        if (!parseUnsigned32(args[0], &version))
            return badArgument("need a playlist version", args[0]);
        const int length = player.queueLength();
        int start = 0, end = length;
        if (args.size() > 1 && !parseRange(args[1], length, &start, &end))
            return badArgument("need a range", args[1]);
        // A version from the future is a client that knew an earlier run of ours: all is new.
        const bool all = version > player.queueVersion();
        // A client that last saw version 7 gets the positions changed at 8 or later. Removed songs
        // are not listed; the client learns of those from playlistlength in status.
        for (int pos = start; pos < std::min(end, length); ++pos)
            if (all || player.changedAt(pos) > version)
                positions->append(pos);
        return {};
    }

} // namespace

Result Session::cmdPlChanges(Call& c)
{
    QList<int> positions;
    if (Result failed = changedPositions(player_, c.args, &positions))
        return failed;
    for (int pos : positions)
        writeSong(c.out, player_.queueSong(pos));
    return {};
}

Result Session::cmdPlChangesPosId(Call& c)
{
    QList<int> positions;
    if (Result failed = changedPositions(player_, c.args, &positions))
        return failed;
    // Sends only position and id, enough for a client that already knows the songs by id.
    for (int pos : positions) {
        pair(c.out, "cpos", pos);
        pair(c.out, "Id", qint64(player_.queueSong(pos).id));
    }
    return {};
}

namespace {

    // Where an entry is added: an absolute position, or "+N"/"-N" counted from the current entry
    // ("+0" right after it, "-0" right before it).
    Result insertPosition(Player& player, const QString& text, int* pos)
    {
        const int length = player.queueLength();
        if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
            int offset = 0;
            if (!parseUnsigned(text.mid(1), &offset))
                return badArgument("need a position", text);
            // Read at the time of the call, so in a command list each relative add counts from the
            // song that is current then.
            const int current = player.status().song;
            if (current < 0)
                return Error { Ack::PlayerSync, QStringLiteral("No current song") };
            // In 64 bits, because the offset may be as large as an int holds. With song 4 current,
            // "+0" gives 5, "+2" gives 7, "-0" gives 4 and "-4" gives 0.
            const qint64 at
                = text.front() == QLatin1Char('+') ? qint64(current) + 1 + offset : qint64(current) - offset;
            if (at < 0 || at > length)
                return badIndex();
            *pos = int(at);
            return {};
        }
        if (!parseUnsigned(text, pos))
            return badArgument("need a position", text);
        // The length itself is a valid place and means the end of the queue.
        if (*pos > length)
            return badIndex();
        return {};
    }

} // namespace

Result Session::cmdAdd(Call& c)
{
    // Stays -1 when the client names no position.
    int pos = -1;
    if (c.args.size() > 1)
        if (Result failed = insertPosition(player_, c.args[1], &pos))
            return failed;
    quint32 id = 0;
    // Folders are allowed here, so one call may add many songs; the first id is not sent.
    return player_.add(c.args[0], pos, true, &id);
}

Result Session::cmdAddId(Call& c)
{
    int pos = -1;
    if (c.args.size() > 1)
        if (Result failed = insertPosition(player_, c.args[1], &pos))
            return failed;
    quint32 id = 0;
    // Folders are refused, as the answer has room for a single id. The Id line is written only
    // once the add has succeeded.
    if (Result failed = player_.add(c.args[0], pos, false, &id))
        return failed;
    pair(c.out, "Id", qint64(id));
    return {};
}

Result Session::cmdDelete(Call& c)
{
    const int length = player_.queueLength();
    int start = 0, end = 0;
    if (!parseRange(c.args[0], length, &start, &end))
        return badArgument("need a position or a range", c.args[0]);
    // An end past the queue is refused, not clipped, so a client with an outdated idea of the
    // queue does not delete something other than it meant.
    if (start >= length || end > length)
        return badIndex();
    player_.remove(start, end);
    return {};
}

Result Session::cmdDeleteId(Call& c)
{
    quint32 id = 0;
    if (!parseUnsigned32(c.args[0], &id))
        return badArgument("need an id", c.args[0]);
    const int pos = player_.positionOfId(id);
    if (pos < 0)
        return noSuchSong();
    player_.remove(pos, pos + 1);
    return {};
}

Result Session::cmdMove(Call& c)
{
    const int length = player_.queueLength();
    int start = 0, end = 0, to = 0;
    if (!parseRange(c.args[0], length, &start, &end))
        return badArgument("need a position or a range", c.args[0]);
    if (!parseUnsigned(c.args[1], &to))
        return badArgument("need a position", c.args[1]);
    // The target is where the block starts once it has been taken out. Moving "1:3" in a queue of
    // five leaves three others, so 3 is the last valid target. The tests run left to right, so the
    // subtraction sees a block that fits.
    if (start >= length || end > length || to > length - (end - start))
        return badIndex();
    player_.move(start, end, to);
    return {};
}

Result Session::cmdMoveId(Call& c)
{
    quint32 id = 0;
    int to = 0;
    if (!parseUnsigned32(c.args[0], &id))
        return badArgument("need an id", c.args[0]);
    if (!parseUnsigned(c.args[1], &to))
        return badArgument("need a position", c.args[1]);
    const int pos = player_.positionOfId(id);
    if (pos < 0)
        return noSuchSong();
    // One song leaves length - 1 others, so the last position is the furthest target.
    if (to >= player_.queueLength())
        return badIndex();
    player_.move(pos, pos + 1, to);
    return {};
}

Result Session::cmdClear(Call&)
{
    player_.clear();
    return {};
}

Result Session::cmdShuffle(Call& c)
{
    const int length = player_.queueLength();
    int start = 0, end = length;
    if (!c.args.isEmpty()) {
        if (!parseRange(c.args[0], length, &start, &end))
            return badArgument("need a range", c.args[0]);
        // A start equal to the length is let through, so shuffling an empty queue or an empty tail
        // is not an error.
        if (start > length || end > length)
            return badIndex();
    }
    player_.shuffle(start, end);
    return {};
}

// ---- The music folder

Result Session::listing(Call& c, bool recursive, bool withTags)
{
    const QString uri = c.args.isEmpty() ? QString() : c.args[0];
    return player_.list(
        uri, recursive, withTags, [this, &c](const Entry& entry) { writeEntry(c.out, entry); });
}

Result Session::cmdLsInfo(Call& c)
{
    return listing(c, false, true);
}

Result Session::cmdListAll(Call& c)
{
    return listing(c, true, false);
}

Result Session::cmdListAllInfo(Call& c)
{
    return listing(c, true, true);
}

Result Session::cmdUpdate(Call& c)
{
    // update and rescan share this handler and differ in name alone. The answer is the job number
    // the player gives.
    pair(c.out, "updating_db", player_.update());
    return {};
}

// ---- Stored playlists

Result Session::cmdListPlaylists(Call& c)
{
    for (const StoredPlaylist& playlist : player_.storedPlaylists()) {
        pair(c.out, "playlist", playlist.name);
        pairTime(c.out, "Last-Modified", playlist.modified);
    }
    return {};
}

Result Session::storedSongs(Call& c, bool withTags)
{
    // Fetched in full before writing, so withTags also tells the player whether tags need to be
    // read for these songs.
    QList<Song> songs;
    if (Result failed = player_.storedPlaylistSongs(c.args[0], withTags, &songs))
        return failed;
    for (const Song& song : songs) {
        if (withTags)
            writeSong(c.out, song);
        else
            pair(c.out, "file", song.file);
    }
    return {};
}

Result Session::cmdListPlaylist(Call& c)
{
    return storedSongs(c, false);
}

Result Session::cmdListPlaylistInfo(Call& c)
{
    return storedSongs(c, true);
}

Result Session::cmdLoad(Call& c)
{
    // The length of the stored playlist is not known here, so an open end stands as the largest
    // int: "5:" means from 5 on, and no range means everything.
    int start = 0, end = std::numeric_limits<int>::max();
    if (c.args.size() > 1 && !parseRange(c.args[1], std::numeric_limits<int>::max(), &start, &end))
        return badArgument("need a range", c.args[1]);
    return player_.load(c.args[0], start, end);
}

Result Session::cmdSave(Call& c)
{
    return player_.save(c.args[0]);
}

Result Session::cmdRm(Call& c)
{
    return player_.removeStoredPlaylist(c.args[0]);
}

// ---- Reflection and access

Result Session::cmdOutputs(Call& c)
{
    pair(c.out, "outputid", 0);
    pair(c.out, "outputname", player_.outputName());
    pair(c.out, "plugin", player_.outputPlugin());
    pair(c.out, "outputenabled", 1);
    return {};
}

Result Session::cmdPing(Call&)
{
    return {};
}

Result Session::cmdPassword(Call& c)
{
    if (!check_)
        return {}; // no password is set: any is as good as none
    // A wrong password also takes back access gained earlier on this connection. In a command list
    // the new state counts from the next command on, so a password may come first in the same
    // list.
    authorized_ = check_(c.args[0]);
    if (!authorized_)
        return Error { Ack::Password, QStringLiteral("incorrect password") };
    return {};
}

Result Session::cmdCommands(Call& c)
{
    for (const Command& command : commands())
        if (allowed(command))
            pair(c.out, "command", QByteArray(command.name));
    return {};
}

Result Session::cmdNotCommands(Call& c)
{
    for (const Command& command : commands())
        if (!allowed(command))
            pair(c.out, "command", QByteArray(command.name));
    return {};
}

Result Session::cmdTagTypes(Call& c)
{
    // Without arguments, lists the tags switched on; the forms below change the choice, which
    // belongs to this session alone and steers writeSong.
    if (c.args.isEmpty()) {
        for (const TagName& tag : TagNames)
            if (tags_ & tag.bit)
                pair(c.out, "tagtype", QByteArray(tag.name));
        return {};
    }
    const QString& sub = c.args[0];
    if ((sub == QLatin1String("clear") || sub == QLatin1String("all")) && c.args.size() == 1) {
        tags_ = sub == QLatin1String("all") ? unsigned(AllTags) : 0u;
        return {};
    }
    if ((sub != QLatin1String("enable") && sub != QLatin1String("disable")) || c.args.size() < 2)
        return badArgument("need clear, all, enable or disable", sub);
    // The bits are gathered first and applied in one go, so enable adds to the present choice and
    // disable takes away from it, leaving other tags as they were.
    unsigned named = 0;
    for (qsizetype i = 1; i < c.args.size(); ++i) {
        unsigned bit = 0;
        for (const TagName& tag : TagNames)
            if (c.args[i].compare(QLatin1String(tag.name), Qt::CaseInsensitive) == 0)
                bit = tag.bit;
        // Tags of other players' files: none of ours has them, so there is nothing to send.
        named |= bit;
    }
    tags_ = sub == QLatin1String("enable") ? tags_ | named : tags_ & ~named;
    return {};
}

Result Session::cmdDecoders(Call& c)
{
    pair(c.out, "plugin", QByteArray("vgm"));
    pair(c.out, "suffix", QByteArray("vgm"));
    pair(c.out, "suffix", QByteArray("vgz"));
    pair(c.out, "mime_type", QByteArray("audio/x-vgm"));
    pair(c.out, "mime_type", QByteArray("audio/x-vgz"));
    pair(c.out, "plugin", QByteArray("pcm"));
    pair(c.out, "suffix", QByteArray("pcm"));
    return {};
}

Result Session::cmdUrlHandlers(Call&)
{
    return {}; // local files only
}

Result Session::cmdReplayGainStatus(Call& c)
{
    pair(c.out, "replay_gain_mode", QByteArray("off"));
    return {};
}

Result Session::cmdBinaryLimit(Call& c)
{
    int bytes = 0;
    // The number is checked so that a malformed request still gets an error.
    if (!parseUnsigned(c.args[0], &bytes))
        return badArgument("need a number of bytes", c.args[0]);
    return {}; // no command of ours sends binary data
}

} // namespace Mpd
