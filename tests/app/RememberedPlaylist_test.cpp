/*
 * Checks that a playlist survives being turned into bytes and back, and that a player window
 * regains its list after a restart. The format tests use no window: they pass lists through encode
 * and decode, or feed decode hand-written JSON to fix which damage refuses the file and which
 * costs one entry or field. The window tests tie a RememberedPlaylist to a window and a file. A
 * restart means dropping that object, which writes the last state, then building a new window and
 * restoring from the same path; the object goes first, being built on the raw window pointer.
 */
#include "PlayerTestSupport.h"
#include "PlaylistTableModel.h"
#include "RememberedPlaylist.h"
#include "VgmBuilder.h"

#include <QStatusBar>
#include <QTest>

#include <memory>

namespace {

// Reduces entries to their paths in list order, so one comparison covers count, order and identity
// and a failure prints both lists.
QStringList pathsOf(const QList<PlaylistItem>& items)
{
    QStringList out;
    for (const PlaylistItem& item : items)
        out << item.path();
    return out;
}

} // namespace

TEST(RememberedPlaylistFormat, RoundTripsEntriesAndCurrent)
{
    RememberedPlaylist::Contents written;
    // The second entry covers what a text format can trip over: non-ASCII characters and double
    // quotes in the path, empty texts and a length of 0.
    written.entries = { PlaylistItem(QStringLiteral("/m/a.vgm"), QStringLiteral("A"), QStringLiteral("Art"),
                            QStringLiteral("Alb"), 185),
        PlaylistItem(QString::fromUtf8("/m/\xE3\x82\xBD\xE3\x83\x8B\xE3\x83\x83\xE3\x82\xAF \"q\".vgm"),
            QString::fromUtf8("\xE3\x82\xBD"), QString(), QString(), 0) };
    written.current = 1;
    RememberedPlaylist::Contents read;
    QString error;
    // Must be an ASSERT: after a failed decode the list may be empty, and the indexed reads below
    // would run past its end.
    ASSERT_TRUE(RememberedPlaylist::decode(RememberedPlaylist::encode(written), &read, &error))
        << error.toStdString();
    EXPECT_EQ(pathsOf(written.entries), pathsOf(read.entries));
    EXPECT_EQ(1, read.current);
    EXPECT_EQ(QStringLiteral("Art"), read.entries[0].artist());
    EXPECT_EQ(QStringLiteral("Alb"), read.entries[0].album());
    EXPECT_EQ(185, read.entries[0].length());
    EXPECT_EQ(QString::fromUtf8("\xE3\x82\xBD"), read.entries[1].title());
}

TEST(RememberedPlaylistFormat, KeepsSystemChipsAndBothLanguages)
{
    PlaylistItem both(QStringLiteral("/m/both.vgm"), QStringLiteral("Green Hill"), QStringLiteral("Nakamura"),
        QStringLiteral("Sonic"), 60, QStringLiteral("Mega Drive"),
        { QStringLiteral("SN76489"), QStringLiteral("YM2612") });
    // The language passed here names the texts the item already shows, not the ones handed over:
    // the item stays English and the list holds its original-language texts. The last text is the
    // system, left empty on purpose so that its loss or replacement by "Mega Drive" would show
    // below.
    both.setOtherLanguage(PlaylistItem::Language::English,
        { QString::fromUtf8("\xE3\x82\xB0"), QStringLiteral("Nakamura"), QString::fromUtf8("\xE3\x82\xBD"),
            QString() });
    PlaylistItem one(QStringLiteral("/m/one.vgm"), QStringLiteral("Only"), QString(), QString(), 5,
        QStringLiteral("MSX"), { QStringLiteral("YM2413") });
    // The mirror case: the shown texts are the original ones, and both languages read the same.
    // Equal texts must not make the entry lose its language.
    one.setOtherLanguage(
        PlaylistItem::Language::Original, { QStringLiteral("Only"), {}, {}, QStringLiteral("MSX") });
    // An entry with no system, chips or second language, so the absence of these has to survive
    // the round trip too.
    const PlaylistItem pcm(QStringLiteral("/m/a.pcm"), QStringLiteral("a.pcm"), QString(), QString(), 3);

    const QList<PlaylistItem> entries { both, one, pcm };
    RememberedPlaylist::Contents read;
    QString error;
    ASSERT_TRUE(RememberedPlaylist::decode(RememberedPlaylist::encode({ entries, 0 }), &read, &error))
        << error.toStdString();
    ASSERT_EQ(3, read.entries.size());
    for (int i = 0; i < 3; ++i) {
        const PlaylistItem& written = entries[i];
        const PlaylistItem& back = read.entries[i];
        SCOPED_TRACE(written.path().toStdString());
        EXPECT_EQ(written.system(), back.system());
        EXPECT_EQ(written.chips(), back.chips());
        EXPECT_EQ(written.language(), back.language());
        // Both views are compared for each entry, also where no second language was set; there the
        // written and the restored item must still answer the switch alike.
        for (bool original : { false, true }) {
            const PlaylistItem a = written.inLanguage(original);
            const PlaylistItem b = back.inLanguage(original);
            EXPECT_EQ(a.title(), b.title());
            EXPECT_EQ(a.artist(), b.artist());
            EXPECT_EQ(a.album(), b.album());
            EXPECT_EQ(a.system(), b.system());
        }
    }
    // The switch itself: the other language's texts, an empty one included.
    const PlaylistItem original = read.entries[0].inLanguage(true);
    EXPECT_EQ(QString::fromUtf8("\xE3\x82\xB0"), original.title());
    EXPECT_EQ(QString(), original.system());
    EXPECT_EQ(PlaylistItem::Language::Original, original.language());
    // Switching gives an item that carries the replaced texts as its other language, so switching
    // back finds the English title again.
    EXPECT_EQ(QStringLiteral("Green Hill"), original.inLanguage(false).title());
}

TEST(RememberedPlaylistFormat, DamagedOrForeignFiles)
{
    // A valid start that leaves the object open after a comma. Each case appends the rest, so
    // format and version are right and the result depends on the appended part alone.
    const QByteArray head = R"({"format":"marlinet-playlist","version":1,)";
    struct Case {
        const char* name;
        QByteArray bytes;
        // What decode must return. The paths and the current index below are compared only when
        // this is true.
        bool usable;
        QStringList paths;
        int current;
    };
    // A broken frame (bad JSON, wrong format or version, entries that are no list) refuses the
    // whole file, while a bad element or field costs only itself. In the case without paths, five
    // of six elements are dropped and current 0 is not shifted: it stays 0 and means "/ok.vgm".
    // Current must lie within the kept entries: with two of them, 1 is accepted, and 2 becomes -1.
    // The garbage bytes are given with their length because the first one is NUL and would end a
    // plain C string.
    const Case cases[] = {
        { "empty file", "", false, {}, -1 },
        { "binary garbage", QByteArray("\x00\xFF\x13\x37", 4), false, {}, -1 },
        { "truncated", head + R"("current":0,"entries":[{"path":"/a.vgm")", false, {}, -1 },
        { "a JSON array", "[1,2,3]", false, {}, -1 },
        { "someone else's JSON", R"({"entries":[]})", false, {}, -1 },
        { "a later version", R"({"format":"marlinet-playlist","version":2,"entries":[]})", false, {}, -1 },
        { "entries not a list", head + R"("entries":{"path":"/a.vgm"}})", false, {}, -1 },
        { "deep nesting", QByteArray(5000, '['), false, {}, -1 },
        { "entries without a path are left out",
            head + R"("current":0,"entries":[1,"x",{},{"path":7},{"path":""},{"path":"/ok.vgm"}]})", true,
            { "/ok.vgm" }, 0 },
        { "texts and lengths of the wrong type",
            head
                + R"("entries":[{"path":"/a.vgm","title":3,"length":"long"},{"path":"/b.vgm","length":-5},)"
                  R"({"path":"/c.vgm","length":1e300}]})",
            true, { "/a.vgm", "/b.vgm", "/c.vgm" }, -1 },
        { "current beyond the entries", head + R"("current":5,"entries":[{"path":"/a.vgm"}]})", true,
            { "/a.vgm" }, -1 },
        { "current one past the last entry",
            head + R"("current":2,"entries":[{"path":"/a.vgm"},{"path":"/b.vgm"}]})", true,
            { "/a.vgm", "/b.vgm" }, -1 },
        { "current on the last entry",
            head + R"("current":1,"entries":[{"path":"/a.vgm"},{"path":"/b.vgm"}]})", true,
            { "/a.vgm", "/b.vgm" }, 1 },
        { "current negative", head + R"("current":-3,"entries":[{"path":"/a.vgm"}]})", true, { "/a.vgm" },
            -1 },
        { "current not a number", head + R"("current":"0","entries":[{"path":"/a.vgm"}]})", true,
            { "/a.vgm" }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RememberedPlaylist::Contents read;
        // A value no case expects, so a decode that succeeds without setting current shows up as
        // 42 instead of passing by luck with the default.
        read.current = 42;
        QString error;
        EXPECT_EQ(c.usable, RememberedPlaylist::decode(c.bytes, &read, &error));
        // The error text and the return value must agree: a message on each refusal, none on
        // success, even when entries or fields were dropped along the way.
        EXPECT_EQ(c.usable, error.isEmpty());
        if (c.usable) {
            EXPECT_EQ(c.paths, pathsOf(read.entries));
            EXPECT_EQ(c.current, read.current);
            for (const PlaylistItem& item : read.entries) {
                EXPECT_TRUE(item.title().isEmpty() || item.title() == QStringLiteral("A"));
                // No case has a usable length, so all come back as 0: missing, the text "long",
                // the negative -5, and 1e300, which is far beyond an integer's range.
                EXPECT_EQ(0, item.length());
            }
        }
    }
}

TEST(RememberedPlaylistFormat, NewerKeysOfTheWrongKindAreTolerated)
{
    // Stops inside the first entry, after its title. The test adds a case's keys and then closes
    // entry, list and document with "}]}".
    const QByteArray head
        = R"({"format":"marlinet-playlist","version":1,"entries":[{"path":"/a.vgm","title":"A",)";
    struct Case {
        const char* name;
        QByteArray entry;
        QString system;
        QStringList chips;
        PlaylistItem::Language language;
        QString otherTitle; // after a switch to the original language
    };
    // Wrong kinds in these keys never refuse the file or the entry. An unknown or non-text
    // language also discards the other texts: "klingon" with title "B" still shows "A" after the
    // switch. A known language stays even when the other texts are missing or unusable, and the
    // switch then keeps "A". Among chips, elements that are not texts drop out and the rest keep
    // their order, so five elements become two.
    const Case cases[] = {
        { "written before systems and languages", R"("length":1)", {}, {}, PlaylistItem::Language::Unknown,
            "A" },
        { "system not a text, chips not a list", R"("system":5,"chips":"YM2612")", {}, {},
            PlaylistItem::Language::Unknown, "A" },
        { "chips with other things among them", R"("chips":["YM2612",3,null,{},"SN76489"])", {},
            { "YM2612", "SN76489" }, PlaylistItem::Language::Unknown, "A" },
        { "a language we do not know", R"("language":"klingon","other":{"title":"B"})", {}, {},
            PlaylistItem::Language::Unknown, "A" },
        { "language not a text", R"("language":1,"other":{"title":"B"})", {}, {},
            PlaylistItem::Language::Unknown, "A" },
        { "no other texts: the tag has one language", R"("system":"MSX","language":"english")", "MSX", {},
            PlaylistItem::Language::English, "A" },
        { "other texts not an object", R"("language":"english","other":[1])", {}, {},
            PlaylistItem::Language::English, "A" },
        { "other texts of the wrong type", R"("language":"english","other":{"title":7,"album":"G"})", {}, {},
            PlaylistItem::Language::English, "A" },
        { "other texts", R"("language":"english","other":{"title":"B"})", {}, {},
            PlaylistItem::Language::English, "B" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RememberedPlaylist::Contents read;
        QString error;
        ASSERT_TRUE(RememberedPlaylist::decode(head + c.entry + "}]}", &read, &error)) << error.toStdString();
        ASSERT_EQ(1, read.entries.size());
        const PlaylistItem& item = read.entries[0];
        EXPECT_EQ(QStringLiteral("A"), item.title());
        EXPECT_EQ(c.system, item.system());
        EXPECT_EQ(c.chips, item.chips());
        EXPECT_EQ(c.language, item.language());
        EXPECT_EQ(c.otherTitle, item.inLanguage(true).title());
    }
}

// Adds the remembering object to the player fixture. The tests hold it in a local variable, so it
// is gone before the fixture's window is, and an inner scope ends it earlier where a test replaces
// the window itself.
class RememberedPlaylistTest : public PlayerTest {
protected:
    // The same path for each object a test makes, which is how a second one finds what the first
    // wrote.
    QString file() const { return dir.filePath(QStringLiteral("data/playlist.json")); }
    std::unique_ptr<RememberedPlaylist> remember()
    {
        return std::make_unique<RememberedPlaylist>(window.get(), file());
    }
    QString statusText() const { return window->statusBar()->currentMessage(); }
};

TEST_F(RememberedPlaylistTest, ChangesAreWrittenAndComeBackWithoutPlaying)
{
    QStringList paths;
    {
        auto remembered = remember();
        EXPECT_TRUE(remembered->restore());
        EXPECT_EQ(0, rows());
        paths = addEntries(3);
        window->play(2);
        window->stop(); // the current entry is now 0, as the window's Stop sets it
        window->next(); // entry 1
        // Waiting runs the event loop, without which the delayed write could not happen. It proves
        // that changes reach the disk while the player is still running, not just when it ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file()); }, 2000)) << "nothing written";
        window->next(); // entry 2, then gone before the delayed write: the last write catches it
    }
    RememberedPlaylist::Contents saved;
    ASSERT_TRUE(RememberedPlaylist::decode(uitest::readBytes(file()), &saved, nullptr));
    EXPECT_EQ(paths, pathsOf(saved.entries));
    // The file seen during the wait was written before the last next(), so 2 can only come from
    // the write made when the object went away.
    EXPECT_EQ(2, saved.current);

    // A new window, as after a restart.
    window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    // Drops the device calls recorded for the first window's playback, so that the zero play calls
    // expected below speak of the restore alone.
    device()->calls.clear();
    auto remembered = remember();
    EXPECT_TRUE(remembered->restore());
    ASSERT_EQ(3, rows());
    EXPECT_EQ(QStringLiteral("t0"), titleOfRow(0));
    EXPECT_EQ(2, window->currentEntry());
    EXPECT_EQ(2, table()->currentIndex().row());
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(0, playCalls()) << "the restored playlist started by itself";
    window->playPause();
    EXPECT_EQ(2, startedEntry(paths)) << "the play button starts the remembered, selected entry";
}

// "Never started" must not be saved as entry 0: Next would then move on to entry 1, whereas in a
// list that was never started it begins with entry 0.
TEST_F(RememberedPlaylistTest, PlaylistNeverStartedComesBackNeverStarted)
{
    QStringList paths;
    {
        auto remembered = remember();
        remembered->restore();
        paths = addEntries(2);
    }
    window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    auto remembered = remember();
    remembered->restore();
    window->next();
    EXPECT_EQ(0, startedEntry(paths)) << "Next skipped the first entry";
}

TEST_F(RememberedPlaylistTest, DamagedFileGivesAnEmptyPlaylistAMessageAndIsKeptAside)
{
    // Cut off in the middle of a key, as by an interrupted write; format and version are intact,
    // so the refusal comes from the broken JSON.
    const QByteArray damage = R"({"format":"marlinet-playlist","version":1,"entries":[{"pa)";
    uitest::writeBytes(file(), damage);
    auto remembered = remember();
    // False means a file was there but unusable. A missing file gives true, as a first start is no
    // failure.
    EXPECT_FALSE(remembered->restore());
    EXPECT_EQ(0, rows());
    EXPECT_TRUE(statusText().contains(QStringLiteral("could not be read"))) << statusText().toStdString();
    // The bytes must be unchanged under the new name and the old name free, otherwise the next
    // save would overwrite the only copy of the user's list.
    EXPECT_EQ(damage, uitest::readBytes(file() + QStringLiteral(".damaged")));
    EXPECT_FALSE(QFile::exists(file()));

    // Life goes on: the next change is remembered in a fresh file.
    addEntries(1);
    // Calling save() directly writes at once, so the test need not wait for the delayed write.
    ASSERT_TRUE(remembered->save());
    RememberedPlaylist::Contents saved;
    EXPECT_TRUE(RememberedPlaylist::decode(uitest::readBytes(file()), &saved, nullptr));
    EXPECT_EQ(1, saved.entries.size());
}

TEST_F(RememberedPlaylistTest, MissingFileIsAnEmptyPlaylistAndUnwritableFolderAMessage)
{
    auto remembered = remember();
    EXPECT_TRUE(remembered->restore());
    EXPECT_EQ(0, rows());
    EXPECT_FALSE(statusText().isEmpty());

    // A file standing where the folder should be: the write fails, the window says so, nothing
    // crashes.
    uitest::writeBytes(dir.filePath(QStringLiteral("blocked")), "x");
    // A second object on the same window, but with a path whose parent "blocked" is a regular
    // file, so no folder can be made there and the write has to fail.
    RememberedPlaylist blocked(window.get(), dir.filePath(QStringLiteral("blocked/playlist.json")));
    blocked.restore();
    addEntries(1);
    EXPECT_FALSE(blocked.save());
    EXPECT_TRUE(statusText().contains(QStringLiteral("Could not remember"))) << statusText().toStdString();
}

namespace {

// Writes a file whose game and system are tagged in both languages while the titles come from the
// caller; an empty title stands for a tag that lacks that language. The game is what the album
// column shows.
QString writeTagged(const QString& path, const std::u16string& english, const std::u16string& original)
{
    vgmtest::Gd3Tag tag;
    tag.titleEn = english;
    tag.titleJp = original;
    tag.gameEn = u"Sonic";
    tag.gameJp = u"ソニック";
    tag.systemEn = u"Mega Drive";
    tag.systemJp = u"メガドライブ";
    return uitest::writeTaggedVgm(path, tag);
}

} // namespace

TEST_F(RememberedPlaylistTest, RestartShowsTheSameColumnsInTheLanguageChosenSince)
{
    const QStringList paths { writeTagged(
                                  dir.filePath(QStringLiteral("a.vgm")), u"Green Hill", u"グリーンヒル"),
        writeTagged(dir.filePath(QStringLiteral("b.vgm")), u"Only English", u""),
        writeTagged(dir.filePath(QStringLiteral("c.vgm")), u"", u"オリジナルだけ") };
    // Looks up the model through the window at each call, because the window is replaced twice and
    // each new one starts with a model of its own, whose optional columns must be switched on
    // again.
    auto rowTexts = [this](int column) {
        window->findChild<PlaylistTableModel*>()->setOptionalColumns(true);
        QStringList out;
        for (int row = 0; row < rows(); ++row)
            out << table()->model()->index(row, column).data().toString();
        return out;
    };
    // This order gives the indexes used below: 0 title, 1 album, 2 system, 3 chips.
    const int columns[] = { PlaylistTableModel::TitleColumn, PlaylistTableModel::AlbumColumn,
        PlaylistTableModel::SystemColumn, PlaylistTableModel::ChipsColumn };
    auto shown = [&] {
        QList<QStringList> out;
        for (int column : columns)
            out << rowTexts(column);
        return out;
    };
    QList<QStringList> english;
    {
        auto remembered = remember();
        remembered->restore();
        window->openFiles_(paths, false);
        english = shown();
    }
    ASSERT_EQ(QStringLiteral("Green Hill"), english[0].first());
    // Guards the later chips comparison, which would also pass if both sides were empty.
    ASSERT_FALSE(english[3].first().isEmpty()) << "no chips";
    // The music is gone: whatever shows below comes from the remembered file alone.
    for (const QString& path : paths)
        ASSERT_TRUE(QFile::remove(path));

    // A restart with the original language chosen meanwhile.
    qttest::setSetting(Marlinet::TitleLanguageKey, Marlinet::TitlesOriginal);
    window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    {
        auto remembered = remember();
        ASSERT_TRUE(remembered->restore());
        ASSERT_EQ(3, rows());
        const QList<QStringList> original = shown();
        // A title missing in the chosen language falls back to the one that exists: the second row
        // keeps its English title, and the third shows its original one.
        EXPECT_EQ((QStringList { "グリーンヒル", "Only English", "オリジナルだけ" }), original[0]);
        EXPECT_EQ((QStringList { "ソニック", "ソニック", "ソニック" }), original[1]);
        EXPECT_EQ((QStringList { "メガドライブ", "メガドライブ", "メガドライブ" }), original[2]);
        // Chip names belong to no language, so the switch must leave them alone.
        EXPECT_EQ(english[3], original[3]);
        // Written again, now from entries that show the original language.
        ASSERT_TRUE(remembered->save());
        // Proves the file now holds the entries with their roles swapped, the English texts being
        // the other language. Without this the last step might just reread the first file.
        ASSERT_TRUE(uitest::readBytes(file()).contains("\"language\":\"original\""));
    }

    // And back to English for the next start: the rows are as they were before.
    qttest::setSetting(Marlinet::TitleLanguageKey, Marlinet::TitlesEnglish);
    window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    auto remembered = remember();
    ASSERT_TRUE(remembered->restore());
    EXPECT_EQ(english, shown());
}
