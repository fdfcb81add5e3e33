/*
 * Turns a password into a salted key text for the settings and checks given passwords against such
 * a text. derive writes four fields joined by '$', and parse is their only reader, serving both
 * isDerivedKey and matches. matches derives a key from the given password with the stored salt and
 * rounds and compares the two keys. setFromStandardInput reads a line, runs it through derive and
 * writes the result to the store.
 */
#include "ServerPassword.h"

#include "Marlinet.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace ServerPassword {

namespace {

    // The first field of a stored key, compared exactly by parse. Changing it makes keys that are
    // already stored unreadable.
    const QString Scheme = QStringLiteral("pbkdf2-sha256");
    constexpr int SaltBytes = 16;
    // Both the length derived and the length parse demands, so a changed value rejects the keys
    // already stored. SaltBytes counts only for new keys, as parse takes any salt that is not
    // empty.
    constexpr int KeyBytes = 32;
    // What a stored key may ask for: more would let a damaged store stall every password check.
    constexpr int MaxRounds = 1000000;

    // rounds is a parameter because a check must use the count stored with the key, which may
    // differ from Rounds.
    QByteArray key(const QString& password, const QByteArray& salt, int rounds)
    {
        return QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, KeyBytes);
    }

    // The same length is not secret (every key has KeyBytes); the bytes are compared whole.
    bool sameBytes(const QByteArray& a, const QByteArray& b)
    {
        // The loop indexes b by the length of a, so unequal lengths must leave first.
        if (a.size() != b.size())
            return false;
        // Collects every differing bit: 0x41 against 0x43 adds 0x02, which no later byte can
        // clear. The loop has no early exit, so its duration does not tell where the first
        // difference is.
        unsigned char difference = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            difference |= static_cast<unsigned char>(a[i] ^ b[i]);
        return difference == 0;
    }

    struct Parsed {
        int rounds = 0;
        QByteArray salt, key;
    };

    // On false, parsed may be partly filled and must not be used.
    bool parse(const QString& stored, Parsed* parsed)
    {
        const QStringList parts = stored.split(QLatin1Char('$'));
        // Base 64 has no '$', so a well-formed key always splits into exactly four parts.
        if (parts.size() != 4 || parts[0] != Scheme)
            return false;
        bool ok = false;
        parsed->rounds = parts[1].toInt(&ok);
        if (!ok || parsed->rounds < 1 || parsed->rounds > MaxRounds)
            return false;
        // Decodes strictly: a character outside the base 64 alphabet fails the whole field instead
        // of being skipped.
        const auto decode = [](const QString& text, QByteArray* out) {
            const auto result
                = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            *out = result.decoded;
            return result.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
        };
        return decode(parts[2], &parsed->salt) && decode(parts[3], &parsed->key) && !parsed->salt.isEmpty()
            && parsed->key.size() == KeyBytes;
    }

} // namespace

QString derive(const QString& password)
{
    if (password.isEmpty())
        return QString();
    // Left uninitialized because the system generator fills every byte next. The fresh salt makes
    // two calls with the same password give different texts, so stored keys can be compared only
    // through matches.
    QByteArray salt(SaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return QStringList { Scheme, QString::number(Rounds), QString::fromLatin1(salt.toBase64()),
        QString::fromLatin1(key(password, salt, Rounds).toBase64()) }
        .join(QLatin1Char('$'));
}

bool isDerivedKey(const QString& stored)
{
    Parsed parsed;
    return parse(stored, &parsed);
}

// Empty stored text is no key and matches nothing, not even an empty password; "no password set"
// is for the caller to handle.
bool matches(const QString& stored, const QString& given)
{
    Parsed parsed;
    if (!parse(stored, &parsed))
        return false;
    return sameBytes(key(given, parsed.salt, parsed.rounds), parsed.key);
}

int setFromStandardInput()
{
    // The prompt and the echo change apply only to a terminal; piped input is read as it comes.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved {};
    if (terminal) {
        std::fprintf(stderr, "Password for MPD clients (empty: none): ");
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    if (terminal) {
        // Restores the terminal before any of the returns below. The line break stands in for the
        // Enter that was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    // Reaching the end of input is no failure: with nothing read, the line is empty and clears the
    // password.
    if (!read && !std::cin.eof()) {
        std::fprintf(stderr, "marlinet: could not read the password\n");
        return 1;
    }
    // Lines ending in CR LF leave the CR behind, which would otherwise become part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString password = QString::fromStdString(line);
    QSettings settings(Marlinet::Organization, Marlinet::Application);
    settings.setValue(Marlinet::ServerPasswordKey, derive(password));
    // setValue alone may delay the write; sync forces it, so that status can report a failure
    // before success is announced.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        std::fprintf(stderr, "marlinet: could not write the settings (%s)\n",
            settings.fileName().toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr,
        password.isEmpty() ? "marlinet: the server password is cleared\n"
                           : "marlinet: the server password is set\n");
    return 0;
}

} // namespace ServerPassword
