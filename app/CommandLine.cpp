/*
 * Reads the command line in two passes that share the options set up by describe(). The first
 * works on the raw argc and argv while no application object exists: it answers help and version,
 * or looks for one option by name. The second, paths(), parses strictly and turns the positional
 * arguments into absolute local paths. Relative ones are resolved against the directory the
 * process is in at that moment, so it has to run before anything changes that directory.
 */
#include "CommandLine.h"

#include "M3u.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <string>

namespace CommandLine {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QCoreApplication::translate("CommandLine",
        "Plays VGM music on the Korvel sound device or its emulation. The files, folders (their "
        "files) and playlists given are added to the playlist and the first of them starts; when "
        "the player already runs, they go to it."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("headless"),
        QCoreApplication::translate("CommandLine",
            "Play without a window, controlled by MPD clients (on 127.0.0.1:6600 unless the settings say "
            "otherwise), the media controls and later starts. SIGTERM or SIGINT ends it.")));
    parser.addOption(QCommandLineOption(QStringLiteral("server-password"),
        QCoreApplication::translate("CommandLine",
            "Read the password MPD clients must give from standard input and keep it in the settings "
            "(an empty line: no password), then exit.")));
    parser.addPositionalArgument(QStringLiteral("files"),
        QCoreApplication::translate("CommandLine", "VGM or PCM files, folders, .m3u or .m3u8 playlists."),
        QStringLiteral("[FILE|FOLDER|PLAYLIST...]"));
}

std::optional<int> answerInformationOptions(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    describe(parser);
    // parse(), not process(): unknown options only make it return false, so a toolkit option such
    // as -platform does not end the program here.
    parser.parse(arguments);
    const bool version = parser.isSet(QStringLiteral("version"));
    if (!version && !parser.isSet(QStringLiteral("help")))
        return std::nullopt;
    // A core application needs no display; the help text takes the program's name from it. Both
    // calls print and end the process with status 0.
    QCoreApplication core(argc, argv);
    if (version)
        parser.showVersion();
    parser.showHelp(0);
    return 0;
}

bool hasOption(int argc, char** argv, const char* name)
{
    const std::string wanted = std::string("--") + name;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        // The whole word must match: "--headless" counts, "-headless" and "--headless=1" do not.
        if (wanted == argv[i])
            return true;
    }
    return false;
}

QString absolutePath(const QString& argument, const QString& workingDirectory)
{
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return M3u::localPath(QUrl(argument));
    // An empty word would otherwise resolve to the working directory and add that whole folder.
    if (argument.isEmpty())
        return QString();
    // From /home/u/music, "../a.vgm" becomes /home/u/a.vgm. An absolute argument ignores the
    // working directory; symbolic links stay unresolved.
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
}

QStringList paths(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    parser.process(arguments);
    QStringList out;
    const QString here = QDir::currentPath();
    for (const QString& argument : parser.positionalArguments()) {
        const QString path = absolutePath(argument, here);
        // One unusable argument is reported and dropped; the others still count.
        if (path.isEmpty())
            std::fprintf(stderr, "marlinet: not a local file: %s\n", argument.toLocal8Bit().constData());
        else
            out.append(path);
    }
    return out;
}

} // namespace CommandLine
