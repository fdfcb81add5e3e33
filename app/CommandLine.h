// The player's command line: marlinet [--headless] [FILE|FOLDER|PLAYLIST]..., with --help,
// --version and --server-password, beside the toolkit's own options (which the application object
// takes out first).
#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace CommandLine {

// The options and the positional argument, for the parser of either pass below.
void describe(QCommandLineParser& parser);

// Answers --help and --version before any application object exists, so that they work without
// a display. Returns the exit status when one of them was given, nothing otherwise (options that
// are not ours yet, such as the toolkit's, are left for the second pass).
std::optional<int> answerInformationOptions(int argc, char** argv);

// Whether the arguments ask for one of our own options (such as "headless"), before any
// application object exists: the headless player must not make one that needs a display. Words
// after "--" are paths, not options.
bool hasOption(int argc, char** argv, const char* name);

// The paths the arguments name, made absolute against the working directory (file:// URLs taken
// as their local paths). Unknown options end the program with the usage text (status 1).
QStringList paths(const QStringList& arguments);

// One argument as an absolute path: a file:// URL's local path, a relative path against the
// directory. Empty for URLs of other kinds.
QString absolutePath(const QString& argument, const QString& workingDirectory);

} // namespace CommandLine

#endif
