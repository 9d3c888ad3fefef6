/*
 * Paints a cell with the text from the subclass's cellText() in place of the raw display value,
 * over the background and focus frame that QItemDelegate draws. No check box or decoration is
 * drawn.
 */
#include "textitemdelegate.h"

#include <QPainter>

TextItemDelegate::TextItemDelegate(QObject *parent)
    : QItemDelegate(parent)
{ }

void TextItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem opt = setOptions(index, option);
    // A zero alignment means none was set, and the item's own alignment is kept.
    if (textAlignment)
        opt.displayAlignment = textAlignment;
    // The painter is saved and restored so that the cell's settings do not carry over to the next
    // cell.
    painter->save();
    drawBackground(painter, opt, index);
    drawDisplay(painter, opt, opt.rect, cellText(index.data(Qt::DisplayRole)));
    drawFocus(painter, opt, opt.rect);
    painter->restore();
}
