// Figures of the playlist model with 10,000 entries: sorting by title (natural order) and by
// length, moving half the rows by a drag, and deleting half the rows scattered over the list.
// Goal: each well under 100 ms, so a click on a header never stalls the window.
#include "PlaylistTableModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPersistentModelIndex>

#include <cstdio>
#include <functional>

namespace {

constexpr int Entries = 10000;

double msOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<PlaylistItem> list;
    PlaylistTableModel model(nullptr, list);
    for (int i = 0; i < Entries; ++i) {
        // Scrambled numbered titles, as a large folder of numbered tracks gives.
        const int n = (i * 7919) % Entries;
        model.insertRow(PlaylistItem(QStringLiteral("/music/%1.vgm").arg(n),
            QStringLiteral("Track %1 - Stage %2").arg(n).arg(n % 37), QStringLiteral("Artist %1").arg(n % 11),
            QStringLiteral("Album"), n % 300));
    }
    // A persistent index, as the window keeps on the playing entry while rows are reordered.
    const QPersistentModelIndex playing(model.index(1, 0));

    std::printf("sort_10000_by_title_ms %.1f\n", msOf([&] { model.sort(PlaylistTableModel::TitleColumn); }));
    std::printf("sort_10000_by_title_descending_ms %.1f\n",
        msOf([&] { model.sort(PlaylistTableModel::TitleColumn, Qt::DescendingOrder); }));
    std::printf("sort_10000_by_length_ms %.1f\n", msOf([&] { model.sort(PlaylistTableModel::LengthColumn); }));
    QList<int> half;
    for (int i = 0; i < Entries; i += 2)
        half << i;
    std::printf("playing_entry_followed %d\n", playing.isValid() ? 1 : 0);
    std::printf("move_5000_of_10000_ms %.1f\n", msOf([&] { model.moveEntries(half, Entries / 3); }));
    std::printf("remove_5000_scattered_of_10000_ms %.1f\n", msOf([&] { model.removeEntries(half); }));
    std::printf("rows_left %d\n", model.rowCount());
    return 0;
}
