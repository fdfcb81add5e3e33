// SPDX-License-Identifier: GPL-3.0-or-later
// What the rows show as files are added: file-name titles, files left out with a word in the status
// bar, folders in natural order, and tags in the language the settings choose.
#include "FileDialogs.h"
#include "MessageLog.h"
#include "PlayerTestSupport.h"

#include "PlaylistSettingsWidget.h"
#include "PlaylistTableModel.h"
#include "SettingsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QStatusBar>

namespace {

QString statusText(Player* window)
{
    return window->findChild<QStatusBar*>()->currentMessage();
}

// Either title may be empty, which is how the tests make files tagged in one language only. The
// system is the same in each file, and the System column test relies on it.
QString writeTagged(const QString& path, const std::u16string& english, const std::u16string& original)
{
    vgmtest::Gd3Tag tag;
    tag.titleEn = english;
    tag.titleJp = original;
    tag.systemEn = u"Mega Drive";
    return uitest::writeTaggedVgm(path, tag);
}

} // namespace

class PlaylistRowsTest : public PlayerTest {
protected:
    // Only builds the name inside the fixture's folder; the file need not exist.
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
};

TEST_F(PlaylistRowsTest, FilesThatCannotPlayAreLeftOutAndTheWindowSaysWhy)
{
    uitest::writeBytes(path("notes.vgm"), "these are my notes");
    // The name ends in .vgm but the content is a PNG signature, so the refusal has to come from
    // the bytes and not from the extension.
    uitest::writeBytes(path("cover.vgm"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    // The length is passed because the last byte is zero, where a plain C string would stop after
    // three. The bytes are the start of a gzip header with no compressed data behind it.
    uitest::writeBytes(path("packed.vgm"), QByteArray("\x1f\x8b\x08\x00", 4));
    // 44100 samples are one second at the VGM rate. No tag is written, so the title has to come
    // from the file name.
    vgmtest::VgmBuilder().wait(44100).end().save(QFile::encodeName(path("untagged song.vgm")).toStdString());
    // A tag written in another encoding (an unpaired surrogate) would show as garbage.
    vgmtest::Gd3Tag garbled;
    // 0xD800 opens a surrogate pair but 0x00E9 cannot close it, so the title is not valid UTF-16
    // and the row must show the file name instead.
    garbled.titleEn = u"\xD800\x00E9t\x00E9";
    uitest::writeTaggedVgm(path("garbled tag.vgm"), garbled);
    window->openFiles_({ path("notes.vgm"), path("untagged song.vgm"), path("cover.vgm"), path("packed.vgm"),
                           path("garbled tag.vgm") },
        false);
    // A gzip stream that does not inflate cannot play: left out as well.
    ASSERT_EQ(2, rows());
    EXPECT_EQ(QStringLiteral("untagged song"), titleOfRow(0));
    EXPECT_EQ(QStringLiteral("garbled tag"), titleOfRow(1));
    // Five files were given and two became rows, which leaves 3. With several refusals the bar
    // gives only the count, and the reasons go to its tool tip and the message log.
    EXPECT_EQ(QStringLiteral("3 files left out: they cannot be played."), statusText(window.get()));
    // Why, file by file, where the full text is kept.
    const QString tip = window->findChild<QStatusBar*>()->toolTip();
    for (const char* line : { "notes.vgm: The file is not a VGM file: it does not begin with a VGM header",
             "cover.vgm: The file is not a VGM file", "packed.vgm: The compressed file cannot be unpacked" })
        EXPECT_TRUE(tip.contains(QString::fromUtf8(line))) << tip.toStdString();
    EXPECT_TRUE(window->messageLog()->text().contains(QStringLiteral("packed.vgm: The compressed file")));

    // With a single refusal the bar has room for the file's name and its reason in place of a
    // count.
    window->openFiles_({ path("notes.vgm") }, false);
    EXPECT_EQ(QStringLiteral(
                  "Cannot add notes.vgm: The file is not a VGM file: it does not begin with a VGM header"),
        statusText(window.get()));
    // An addition that leaves nothing out clears the word.
    window->openFiles_({ path("untagged song.vgm") }, false);
    EXPECT_EQ(QString(), statusText(window.get()));
    // Two rows from the first call plus the untagged song again: a file already in the list is
    // added a second time.
    EXPECT_EQ(3, rows());
}

TEST_F(PlaylistRowsTest, OpenFolderListsTheFilesInNaturalOrder)
{
    // Written out of order, with names that a plain character sort would misplace: 10 before 2,
    // and Bonus before a bonus.
    for (const char* name : { "10 - end.vgm", "2 - middle.vgm", "1 - start.vgm", "Bonus.vgm", "a bonus.vgm" })
        uitest::writeVgm(
            dir.filePath(QStringLiteral("album/") + QString::fromUtf8(name)), QString::fromUtf8(name));
    const QString album = dir.filePath(QStringLiteral("album"));
    qttest::answerNextFileDialog([album](QFileDialog* d) {
        d->setDirectory(album);
        // QFileDialog makes accept() protected while QDialog has it public, hence the cast; the
        // call is virtual and still reaches the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
    window->openFolder();
    QStringList titles;
    for (int row = 0; row < rows(); ++row)
        titles << titleOfRow(row);
    EXPECT_EQ((QStringList { "1 - start.vgm", "2 - middle.vgm", "10 - end.vgm", "a bonus.vgm", "Bonus.vgm" }),
        titles);
}

TEST_F(PlaylistRowsTest, TheTitlesSettingShowsOriginalTagsAndFallsBackToEnglish)
{
    // The three files cover both titles present, the original missing and the English missing.
    writeTagged(path("a.vgm"), u"Green Hill", u"グリーンヒル");
    writeTagged(path("b.vgm"), u"Only English", u"");
    writeTagged(path("c.vgm"), u"", u"オリジナルだけ");
    window->openFiles_({ path("a.vgm"), path("b.vgm"), path("c.vgm") }, false);
    EXPECT_EQ(QStringLiteral("Green Hill"), titleOfRow(0));
    EXPECT_EQ(QStringLiteral("オリジナルだけ"), titleOfRow(2)); // English empty: the original shows

    // Chosen on the settings page; the playlist follows when the dialog is saved.
    window->settingsTriggered();
    auto* dialog = window->findChild<SettingsDialog*>();
    ASSERT_NE(nullptr, dialog);
    auto* titles = dialog->findChild<QComboBox*>(QStringLiteral("titlesComboBox"));
    ASSERT_NE(nullptr, titles);
    EXPECT_EQ(QStringLiteral("English"), titles->currentText());
    titles->setCurrentIndex(titles->findText(QStringLiteral("Original language")));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // The choice has to reach the settings store, not just the open window; the page built at the
    // end reads it from there.
    EXPECT_EQ(Marlinet::TitlesOriginal, qttest::setting(Marlinet::TitleLanguageKey).toString());
    EXPECT_EQ(QStringLiteral("グリーンヒル"), titleOfRow(0));
    // This file has no original title, so the English one stays rather than an empty cell.
    EXPECT_EQ(QStringLiteral("Only English"), titleOfRow(1));
    EXPECT_EQ(QStringLiteral("オリジナルだけ"), titleOfRow(2));

    // New entries take the setting too, and a new page shows it.
    window->openFiles_({ path("a.vgm") }, false);
    EXPECT_EQ(QStringLiteral("グリーンヒル"), titleOfRow(3));
    PlaylistSettingsWidget page;
    EXPECT_EQ(Marlinet::TitlesOriginal, page.titleLanguage());
}

TEST_F(PlaylistRowsTest, RestoredEntriesSwitchLanguageEvenWhenTheirFilesAreGone)
{
    // Entries as a remembered playlist gives them: read once, their files gone since.
    QList<PlaylistItem> items {
        PlaylistItem::fromVgmFile(writeTagged(path("a.vgm"), u"Green Hill", u"グリーンヒル"), false),
        PlaylistItem::fromVgmFile(writeTagged(path("b.vgm"), u"", u"オリジナルだけ"), false),
        // Remembered before entries kept both languages.
        PlaylistItem(path("old.vgm"), QStringLiteral("Old Entry"), QStringLiteral("Someone"), QString(), 61)
    };
    // With the files gone, a switch of language can use only what the items themselves hold;
    // reading the tags again would fail.
    for (const char* name : { "a.vgm", "b.vgm" })
        ASSERT_TRUE(QFile::remove(path(name)));
    window->restorePlaylist(items, 0);
    // Reads the rows anew at each call, so the same lambda serves before and after each switch.
    auto titles = [this] { return QStringList { titleOfRow(0), titleOfRow(1), titleOfRow(2) }; };
    EXPECT_EQ((QStringList { "Green Hill", "オリジナルだけ", "Old Entry" }), titles());

    auto choose = [this](const char* language) {
        window->settingsTriggered();
        // A dialog from an earlier call may still be a child of the window, so the last one, the
        // newest, is taken.
        auto* dialog = window->findChildren<SettingsDialog*>().last();
        auto* box = dialog->findChild<QComboBox*>(QStringLiteral("titlesComboBox"));
        // A failed ASSERT leaves only this lambda; the test itself goes on to the comparisons
        // after the call.
        ASSERT_NE(nullptr, box);
        box->setCurrentIndex(box->findText(QLatin1String(language)));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    choose("Original language");
    // The second entry has no English title and the third holds a single title, so only the first
    // one changes.
    EXPECT_EQ((QStringList { "グリーンヒル", "オリジナルだけ", "Old Entry" }), titles());
    EXPECT_EQ(QStringLiteral("Someone"), table()->model()->index(2, PlaylistTableModel::ArtistColumn).data());
    // Switching back shows that the original title did not overwrite the English one in the entry.
    choose("English");
    EXPECT_EQ((QStringList { "Green Hill", "オリジナルだけ", "Old Entry" }), titles());
}

TEST_F(PlaylistRowsTest, SystemAndChipsColumnsShowTheTagSystemAndTheHeaderChips)
{
    writeTagged(path("fm.vgm"), u"fm", u"");
    window->openFiles_({ path("fm.vgm") }, false);
    auto* model = window->findChild<PlaylistTableModel*>();
    // The System and Chips columns are optional, so they are turned on before they are read.
    model->setOptionalColumns(true);
    EXPECT_EQ(QStringLiteral("System"), model->headerData(PlaylistTableModel::SystemColumn, Qt::Horizontal));
    EXPECT_EQ(QStringLiteral("Mega Drive"), model->index(0, PlaylistTableModel::SystemColumn).data());
    // The tag written above names no chips, so this text cannot come from it.
    EXPECT_EQ(QStringLiteral("SN76489, YM2612"), model->index(0, PlaylistTableModel::ChipsColumn).data());
}
