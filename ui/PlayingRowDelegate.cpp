#include "PlayingRowDelegate.h"

#include "PlaylistTableModel.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QStyle>

void PlayingRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The view may show the playlist through a filter: the row is the playlist's.
    QModelIndex entry = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(entry.model()))
        entry = proxy->mapToSource(entry);
    if (entry.isValid() && entry.row() == playingRow_)
        option->font.setBold(true);
    // An entry with a warning (a file cut short) carries the warning sign before its title.
    if (index.column() == PlaylistTableModel::TitleColumn
        && !index.data(PlaylistTableModel::WarningRole).toString().isEmpty()) {
        const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
        option->icon = style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, option->widget);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(12, 12);
    }
}

QFont PlayingRowDelegate::font(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option.font;
}
