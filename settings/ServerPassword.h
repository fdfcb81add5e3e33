// The MPD server's password as the settings keep it: never the password itself, but a key derived
// from it with PBKDF2 (HMAC-SHA-256, a random salt per password), so a copy of the settings file
// does not give the password away. A client's password is compared by deriving its key the same
// way and comparing the keys in constant time.
#ifndef SERVERPASSWORD_H
#define SERVERPASSWORD_H

#include <QString>

namespace ServerPassword {

// Rounds of the derivation: a guess costs about a millisecond on a Raspberry Pi 4.
constexpr int Rounds = 4096;

// "pbkdf2-sha256$ROUNDS$SALT$KEY" (salt and key in base 64); empty for an empty password.
QString derive(const QString& password);
// Whether `given` is the password that `stored` was derived from. False for a stored text that is
// no derived key (a hand-written password, a damaged store): the server then refuses to start.
bool matches(const QString& stored, const QString& given);
// Whether `stored` is a derived key this program can check.
bool isDerivedKey(const QString& stored);

// Reads a password from standard input (without echo on a terminal) and stores its derived key,
// or clears the stored one when the line is empty. The exit status of `marlinet --server-password`.
int setFromStandardInput();

} // namespace ServerPassword

#endif
