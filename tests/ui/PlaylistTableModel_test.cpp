/*
 * Checks the playlist's table model without a window: cell and header texts, row signals, drag
 * data, natural order, moving, sorting and removing. Each model works on a list that the test owns
 * and passes in, and it changes that list in place, so the tests can read the result straight from
 * the list. The list is declared before its model and so outlives it. Signal spies and a
 * persistent index check what an attached view would be told.
 */
#include "PlaylistTableModel.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

// The three texts differ, so a test can tell which column a value came from. Only the path and the
// length vary.
static PlaylistItem item(const QString& path, int length = 0)
{
    return PlaylistItem(path, QStringLiteral("T"), QStringLiteral("Ar"), QStringLiteral("Al"), length);
}

TEST(PlaylistTableModel, LengthColumnShowsMinutesAndTwoDigitSeconds)
{
    QList<PlaylistItem> list;
    PlaylistTableModel model(nullptr, list);
    // 185 seconds are 3 times 60 plus 5, shown as 3:05 with the seconds padded to two digits. An
    // hour stays 60:00, since minutes are not carried into hours.
    const std::pair<int, const char*> cases[] = {{0, "0:00"}, {59, "0:59"}, {60, "1:00"}, {185, "3:05"},
                                                 {3600, "60:00"}};
    for (const auto& [seconds, text] : cases)
        model.insertRow(item(QStringLiteral("/a.vgm"), seconds));
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(QString::fromLatin1(cases[row].second), model.data(model.index(row, 3)).toString());
        // Going through QVariant turns the alignment flags into a plain int, the same form in
        // which the model's answer is compared.
        EXPECT_EQ(QVariant(Qt::AlignRight | Qt::AlignVCenter).toInt(),
                  model.data(model.index(row, 3), Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(QVariant(Qt::AlignLeft | Qt::AlignVCenter).toInt(),
                  model.data(model.index(row, 0), Qt::TextAlignmentRole).toInt());
    }
    EXPECT_EQ("T", model.data(model.index(0, 0)).toString());
    EXPECT_EQ("Ar", model.data(model.index(0, 1)).toString());
    EXPECT_EQ("Al", model.data(model.index(0, 2)).toString());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    // A table has no tree below its cells, so a valid parent must report no rows and no columns.
    EXPECT_EQ(0, model.rowCount(model.index(0, 0)));
    EXPECT_EQ(0, model.columnCount(model.index(0, 0)));
    // Four is the count while the optional columns are off.
    EXPECT_EQ(4, model.columnCount());
}

TEST(PlaylistTableModel, HeaderTextsOnlyForHorizontalDisplay)
{
    QList<PlaylistItem> list;
    PlaylistTableModel model(nullptr, list);
    const char* texts[] = {"Title", "Artist", "Album", "Length"};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(QString::fromLatin1(texts[s]), model.headerData(s, Qt::Horizontal).toString());
    // One past the last of the four columns gives a valid but empty text, unlike the vertical
    // header, which gives no value at all.
    const QVariant beyond = model.headerData(4, Qt::Horizontal);
    EXPECT_TRUE(beyond.isValid());
    EXPECT_TRUE(beyond.toString().isEmpty());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

TEST(PlaylistTableModel, InsertAndClearAnnounceExactlyTheirRows)
{
    QList<PlaylistItem> list;
    PlaylistTableModel model(nullptr, list);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);

    // An empty list has no row range to announce, as its last row would be -1, so clearing it must
    // stay silent.
    model.clear();
    EXPECT_EQ(0, removed.count());

    model.insertRow(item("/1.vgm"));
    model.insertRow(item("/2.vgm"));
    // Forgets the first two insertions, so exactly one signal must follow from the third.
    inserted.clear();
    model.insertRow(item("/3.vgm"));
    ASSERT_EQ(1, inserted.count());
    // Arguments 1 and 2 of the signal are the first and last new row; the third entry lands on row
    // 2, so both are 2.
    EXPECT_EQ(2, inserted.at(0).at(1).toInt());
    EXPECT_EQ(2, inserted.at(0).at(2).toInt());
    EXPECT_EQ(3, list.size());

    model.clear();
    ASSERT_EQ(1, removed.count());
    EXPECT_EQ(0, removed.at(0).at(1).toInt());
    EXPECT_EQ(2, removed.at(0).at(2).toInt());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(0, model.rowCount());
}

TEST(PlaylistTableModel, DragDataOfTwoRowsIsEightEncodedFileUris)
{
    QList<PlaylistItem> list;
    PlaylistTableModel model(nullptr, list);
    const QString plain = QStringLiteral("/music/My Song.vgm");
    // Left unencoded in a URI, # would start a fragment and % an escape, and the path would not
    // come back whole.
    const QString odd = QStringLiteral("/music/50% #1 é.vgm");
    model.insertRow(item(plain));
    model.insertRow(item(odd));
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(QStringList{"text/uri-list"}, model.mimeTypes());

    // Views pass one index per selected cell, so two rows of four columns give eight, and each
    // yields the address of its row's file.
    QModelIndexList indexes;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            indexes.append(model.index(row, column));
    indexes.append(QModelIndex()); // invalid ones are skipped
    // The caller owns what mimeData returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(model.mimeData(indexes));
    // QMimeData keeps text/uri-list as a URL list and writes it back CR LF terminated.
    QByteArray data = mime->data(QStringLiteral("text/uri-list"));
    // Without this the split below would give an empty ninth piece after the last line end.
    if (data.endsWith("\r\n"))
        data.chop(2);
    const QList<QByteArray> lines = data.split('\n');
    ASSERT_EQ(8, lines.size());
    EXPECT_EQ(8, mime->urls().size());
    for (int i = 0; i < 8; ++i) {
        QByteArray line = lines[i];
        // Splitting at the line feed leaves a carriage return on each line but the last, whose
        // line end was cut off above.
        if (i < 7) {
            ASSERT_TRUE(line.endsWith('\r'));
            line.chop(1);
        }
        EXPECT_TRUE(line.startsWith("file:///")) << line.constData();
        EXPECT_EQ(i < 4 ? plain : odd, QUrl::fromEncoded(line).toLocalFile());
    }
    EXPECT_TRUE(lines[0].startsWith("file:///music/My%20Song.vgm"));
    EXPECT_FALSE(lines[4].contains('#'));
}

TEST(PlaylistTableModel, NaturalOrderComparesNumbersByValue)
{
    // The last pair does not fit in 64 bits, so digits have to be compared without converting them
    // to such an integer. In the pair 007 and 8, leading zeros do not count: 7 is less than 8.
    const std::pair<const char*, const char*> ascending[] = {
        { "1.vgm", "2.vgm" }, { "2.vgm", "10.vgm" }, { "track 9", "Track 10" }, { "a", "B" },
        { "Intro", "intro 2" }, { "007", "8" }, { "x1y2", "x1y10" }, { "", "a" },
        { "99999999999999999999", "100000000000000000000" },
    };
    for (const auto& [a, b] : ascending) {
        SCOPED_TRACE(std::string(a) + " < " + b);
        EXPECT_TRUE(PlaylistTableModel::naturalLess(QString::fromUtf8(a), QString::fromUtf8(b)));
        EXPECT_FALSE(PlaylistTableModel::naturalLess(QString::fromUtf8(b), QString::fromUtf8(a)));
    }
    // Equal but for case or leading zeros: still a strict order.
    EXPECT_NE(PlaylistTableModel::naturalLess("A", "a"), PlaylistTableModel::naturalLess("a", "A"));
    // Exactly one of the two directions has to hold, whichever it is. If neither did, the two
    // names would count as equal and their order would depend on where they stood before.
    EXPECT_NE(PlaylistTableModel::naturalLess("01", "1"), PlaylistTableModel::naturalLess("1", "01"));
    EXPECT_FALSE(PlaylistTableModel::naturalLess("same", "same"));
}

TEST(PlaylistTableModel, MovingRowsKeepsTheirOrderAndPersistentIndexesFollow)
{
    struct Case {
        QList<int> rows;
        // A row number as it was before the move; -1 or a number past the end means the end of the
        // list.
        int before;
        QString order;
    };
    // In the case { 3, 1 } before 2, b and d go in front of c in list order, not in the order
    // given: abdc. Rows 7 and -1 do not exist and are ignored, and the repeated 0 in the last case
    // moves a only once.
    const Case cases[] = {
        { { 0 }, 3, "bcad" }, { { 0, 1 }, -1, "cdab" }, { { 3 }, 0, "dabc" }, { { 1, 3 }, 0, "bdac" },
        { { 3, 1 }, 2, "abdc" }, { { 2 }, 2, "abcd" }, { { 2 }, 3, "abcd" }, { { 7, -1 }, 0, "abcd" },
        { { 0, 0, 2 }, 99, "bdac" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.toStdString());
        QList<PlaylistItem> list;
        PlaylistTableModel model(nullptr, list);
        for (const char* name : { "a", "b", "c", "d" })
            model.insertRow(PlaylistItem(name, name, {}, {}, 0));
        // Stands for the selection or current row that a view holds. A move that rearranged the
        // list without updating persistent indexes would leave it on row 2, while c goes to row 1
        // in the first case.
        const QPersistentModelIndex c2(model.index(2, 0));
        model.moveEntries(c.rows, c.before);
        QString order;
        for (const PlaylistItem& item : list)
            order += item.title();
        EXPECT_EQ(c.order, order);
        EXPECT_EQ(order.indexOf('c'), c2.row());
    }
}

TEST(PlaylistTableModel, OnlyItsOwnDraggedRowsAreTakenAsAMove)
{
    QList<PlaylistItem> list, otherList;
    // Both models hold the same paths, so a drag from the other one cannot be told apart by its
    // content.
    PlaylistTableModel model(nullptr, list), other(nullptr, otherList);
    for (const char* name : { "/a.vgm", "/b.vgm", "/c.vgm" }) {
        model.insertRow(item(name));
        other.insertRow(item(name));
    }
    std::unique_ptr<QMimeData> foreign(other.mimeData({ other.index(0, 0) }));
    EXPECT_FALSE(model.canDropMimeData(foreign.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    // The drop itself has to refuse too, not only the question asked beforehand.
    EXPECT_FALSE(model.dropMimeData(foreign.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile("/a.vgm") });
    EXPECT_FALSE(model.canDropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    QMimeData forged;
    // The format name is the right one but the content is not what the model writes, so the name
    // alone must not be enough.
    forged.setData(QStringLiteral("application/x-marlinet-playlist-rows"), QByteArray("\x01\x02garbage"));
    EXPECT_FALSE(model.canDropMimeData(&forged, Qt::CopyAction, -1, -1, QModelIndex()));

    // Two cells of the same row stand for one entry, which must move once.
    std::unique_ptr<QMimeData> own(model.mimeData({ model.index(0, 0), model.index(0, 3) }));
    // Row and column -1 with no parent mean a drop on no particular row, which puts the entry at
    // the end. Although the action says copy, the list keeps its three entries.
    EXPECT_TRUE(model.dropMimeData(own.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_EQ(QStringLiteral("/a.vgm"), list.last().path());
    EXPECT_EQ(3, list.size());
}

TEST(PlaylistTableModel, SortingIsStableAndRemovingTakesRunsFromTheBottom)
{
    QList<PlaylistItem> list;
    PlaylistTableModel model(nullptr, list);
    // Turned on so that the System column exists to sort by.
    model.setOptionalColumns(true);
    const std::tuple<const char*, int, const char*> entries[] = { { "b", 2, "s2" }, { "a", 1, "s10" },
        { "c", 2, "s1" }, { "d", 1, "S10" } };
    for (const auto& [title, length, system] : entries)
        model.insertRow(PlaylistItem(title, title, {}, {}, length, system, {}));
    auto titles = [&list] {
        QString t;
        for (const PlaylistItem& i : list)
            t += i.title();
        return t;
    };
    model.sort(PlaylistTableModel::LengthColumn);
    EXPECT_EQ("adbc", titles()); // equal lengths keep their order
    model.sort(PlaylistTableModel::LengthColumn, Qt::DescendingOrder);
    // Descending is not the ascending result reversed, which would be cbda: b stays before c and a
    // before d.
    EXPECT_EQ("bcad", titles());
    model.sort(PlaylistTableModel::SystemColumn);
    EXPECT_EQ("cbda", titles()); // s1, s2, then S10 and s10 told apart by case
    // There is no such column, so the order must stay as it was.
    model.sort(17);
    EXPECT_EQ("cbda", titles());

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Of these only 0, 2 and 3 are rows, and the second 3 counts once. Rows 2 to 3 go first as one
    // run, then row 0; starting from the bottom keeps the numbers of the rows still to go valid.
    // Row 1, b, is left.
    model.removeEntries({ 3, 0, 2, 9, -4, 3 });
    EXPECT_EQ("b", titles());
    ASSERT_EQ(2, removed.count());
    EXPECT_EQ(2, removed.at(0).at(1).toInt());
    EXPECT_EQ(3, removed.at(0).at(2).toInt());
    EXPECT_EQ(0, removed.at(1).at(1).toInt());
}
