// Figures of the window's filter box over a playlist of 10,000 entries: each key typed, until the
// table has shown the rows that match (the filter's pass over the entries, the table's relayout and
// its paint), and emptying the box again. Goal: every key under 50 ms, so typing never lags.
#include "AppBench.h"
#include "KorvelProvider.h"
#include "PlaybackCore.h"
#include "Player.h"
#include "PlaylistItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Entries = 10000;

// No device: the window is only typed into.
class NoDevice : public KorvelProvider {
public:
    Korvel* korvel() const override { return nullptr; }
    void rebuildKorvel() override { emit korvelRebuilt(); }
};

double msOfTyping(QLineEdit* box, QWidget* viewport, const QString& text)
{
    QElapsedTimer timer;
    timer.start();
    box->setText(text);
    appbench::untilPainted(*viewport);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    appbench::useOwnStores(home.path(), home.path() + QStringLiteral("/data"));
    QApplication app(argc, argv);
    NoDevice devices;
    PlaybackCore core(&devices);
    QList<PlaylistItem> items;
    items.reserve(Entries);
    for (int i = 0; i < Entries; ++i) {
        // Scrambled numbered titles over a few games and systems, as a large collection gives.
        const int n = (i * 7919) % Entries;
        PlaylistItem item(QStringLiteral("/music/Game %1/%2 - Stage %3.vgm").arg(n % 97).arg(n).arg(n % 37),
            QStringLiteral("Track %1 - Stage %2").arg(n).arg(n % 37),
            QStringLiteral("Composer %1").arg(n % 11), QStringLiteral("Game %1").arg(n % 97), 60 + n % 300,
            n % 2 ? QStringLiteral("Sega Mega Drive") : QStringLiteral("Sega Master System"),
            { QStringLiteral("SN76489") });
        item.setOtherLanguage(PlaylistItem::Language::English,
            { QStringLiteral("トラック %1").arg(n), QString(), QString(), QString() });
        items.append(item);
    }
    core.restore(items, 0);
    Player window(nullptr, &core);
    window.resize(800, 600);
    appbench::showUntilPainted(window);
    auto* box = window.findChild<QLineEdit*>(QStringLiteral("filterLineEdit"));
    QWidget* viewport = window.findChild<QTableView*>(QStringLiteral("playlistTableView"))->viewport();

    // A search typed key by key, narrowing to a few entries, then words that match many.
    const QString typed = QStringLiteral("game 42 stage 3");
    std::vector<double> keys;
    for (int length = 1; length <= typed.size(); ++length)
        keys.push_back(msOfTyping(box, viewport, typed.left(length)));
    const int matching
        = window.findChild<QTableView*>(QStringLiteral("playlistTableView"))->model()->rowCount();
    std::vector<double> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::printf("filter_10000_keys_typed %zu\n", keys.size());
    std::printf("filter_10000_key_median_ms %.1f\n", sorted[sorted.size() / 2]);
    std::printf("filter_10000_key_max_ms %.1f\n", sorted.back());
    std::printf("filter_10000_rows_left %d\n", matching);
    std::printf(
        "filter_10000_other_language_ms %.1f\n", msOfTyping(box, viewport, QStringLiteral("トラック 77")));
    std::printf("filter_10000_no_match_ms %.1f\n", msOfTyping(box, viewport, QStringLiteral("zzzz")));
    std::printf("filter_10000_clear_ms %.1f\n", msOfTyping(box, viewport, QString()));
    return 0;
}
