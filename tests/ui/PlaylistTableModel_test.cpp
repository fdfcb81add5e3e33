#include "PlaylistTableModel.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

static PlaylistItem item(const QString& path, int length = 0)
{
    return PlaylistItem(path, QStringLiteral("T"), QStringLiteral("Ar"), QStringLiteral("Al"), length);
}

TEST(PlaylistTableModel, LengthColumnShowsMinutesAndTwoDigitSeconds)
{
    QList<PlaylistItem> list;
    PlaylistTableModel model(nullptr, list);
    const std::pair<int, const char*> cases[] = {{0, "0:00"}, {59, "0:59"}, {60, "1:00"}, {185, "3:05"},
                                                 {3600, "60:00"}};
    for (const auto& [seconds, text] : cases)
        model.insertRow(item(QStringLiteral("/a.vgm"), seconds));
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(QString::fromLatin1(cases[row].second), model.data(model.index(row, 3)).toString());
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
    EXPECT_EQ(0, model.rowCount(model.index(0, 0)));
    EXPECT_EQ(0, model.columnCount(model.index(0, 0)));
    EXPECT_EQ(4, model.columnCount());
}

TEST(PlaylistTableModel, HeaderTextsOnlyForHorizontalDisplay)
{
    QList<PlaylistItem> list;
    PlaylistTableModel model(nullptr, list);
    const char* texts[] = {"Title", "Artist", "Album", "Length"};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(QString::fromLatin1(texts[s]), model.headerData(s, Qt::Horizontal).toString());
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

    model.clear();
    EXPECT_EQ(0, removed.count());

    model.insertRow(item("/1.vgm"));
    model.insertRow(item("/2.vgm"));
    inserted.clear();
    model.insertRow(item("/3.vgm"));
    ASSERT_EQ(1, inserted.count());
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
    const QString odd = QStringLiteral("/music/50% #1 é.vgm");
    model.insertRow(item(plain));
    model.insertRow(item(odd));
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(QStringList{"text/uri-list"}, model.mimeTypes());

    QModelIndexList indexes;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            indexes.append(model.index(row, column));
    indexes.append(QModelIndex()); // invalid ones are skipped
    std::unique_ptr<QMimeData> mime(model.mimeData(indexes));
    // QMimeData keeps text/uri-list as a URL list and writes it back CR LF terminated.
    QByteArray data = mime->data(QStringLiteral("text/uri-list"));
    if (data.endsWith("\r\n"))
        data.chop(2);
    const QList<QByteArray> lines = data.split('\n');
    ASSERT_EQ(8, lines.size());
    EXPECT_EQ(8, mime->urls().size());
    for (int i = 0; i < 8; ++i) {
        QByteArray line = lines[i];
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
