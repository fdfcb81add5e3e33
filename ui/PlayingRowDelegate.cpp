#include "PlayingRowDelegate.h"

void PlayingRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.row() == playingRow_)
        option->font.setBold(true);
}

QFont PlayingRowDelegate::font(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option.font;
}
