#include "PlayingRowDelegate.h"

#include <QAbstractProxyModel>

void PlayingRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The view may show the playlist through a filter: the row is the playlist's.
    QModelIndex entry = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(entry.model()))
        entry = proxy->mapToSource(entry);
    if (entry.isValid() && entry.row() == playingRow_)
        option->font.setBold(true);
}

QFont PlayingRowDelegate::font(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option.font;
}
