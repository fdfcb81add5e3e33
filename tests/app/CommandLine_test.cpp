/*
 * Checks how command line arguments become absolute paths, and that the built program answers its
 * help and version options without a display. The first test calls CommandLine::absolutePath
 * directly with a fixed working folder; the second starts the real binary as a child process, once
 * per option, in an environment stripped of display settings.
 */
#include "ChildProcess.h"
#include "CommandLine.h"
#include "Emulation.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

TEST(CommandLine, ArgumentsBecomeAbsolutePaths)
{
    struct Case {
        const char* argument;
        const char* expected; // "" when the argument names no local file
    };
    // Paths are resolved against /home/me and tidied: dot parts and a trailing slash go. File URLs
    // are decoded (%20 becomes a space), their scheme may be in capitals, and only an empty host
    // or localhost counts as local.
    const Case cases[] = {
        { "song.vgm", "/home/me/song.vgm" }, { "./sub/../song.vgm", "/home/me/song.vgm" },
        { "../up.m3u", "/home/up.m3u" }, { "/abs/path.vgz", "/abs/path.vgz" },
        { "folder/", "/home/me/folder" }, { "file:///music/My%20Song.vgm", "/music/My Song.vgm" },
        { "file://localhost/music/a.vgm", "/music/a.vgm" }, { "FILE:///music/b.vgm", "/music/b.vgm" },
        { "file://elsewhere/music/a.vgm", "" }, { "file:relative.vgm", "" }, { "", "" },
        { "http://example.com/a.vgm", "/home/me/http:/example.com/a.vgm" }, // a path like any other
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // QString treats null and empty strings as equal, so either one passes for "".
        EXPECT_EQ(QString::fromUtf8(c.expected),
            CommandLine::absolutePath(QString::fromUtf8(c.argument), QStringLiteral("/home/me")));
    }
}

// --help and --version answer without a display (a terminal, a package's post-install check).
TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // An inherited platform choice, such as offscreen, could hide that the program needs a
    // display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    struct Case {
        const char* option;
        const char* printed;
    };
    // The texts are only searched for in the output. For -h the expected "--version" is a piece of
    // the help text, which lists that option.
    for (const Case& c : { Case { "--version", "marlinet 0.1" }, Case { "-v", "marlinet 0.1" },
             Case { "--help", "[FILE|FOLDER|PLAYLIST...]" }, Case { "-h", "--version" } }) {
        SCOPED_TRACE(c.option);
        testsupport::ChildProcess program;
        program.setEnvironment(env);
        std::vector<std::string> argv = testsupport::programCommand(MARLINET_BINARY_DIR "/marlinet");
        argv.push_back(c.option);
        // ASSERT leaves the test at once, since without a finished child there is no exit code or
        // output to check.
        ASSERT_TRUE(program.start(argv));
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_TRUE(program.exitedNormally());
        EXPECT_EQ(0, program.exitCode());
        EXPECT_TRUE(program.readAllOutput().contains(c.printed));
    }
}
