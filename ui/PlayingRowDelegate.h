// Draws the playing row of the playlist in bold, whatever is selected, and a warning sign before the
// title of an entry that has a warning.
#ifndef PLAYINGROWDELEGATE_H
#define PLAYINGROWDELEGATE_H

#include <QStyledItemDelegate>

class PlayingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The playlist's row (whatever a filter between it and the view hides); -1: no row plays.
    void setPlayingRow(int row) { playingRow_ = row; }
    int playingRow() const { return playingRow_; }
    // The font a cell of the view is drawn with.
    QFont font(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int playingRow_ = -1;
};

#endif
