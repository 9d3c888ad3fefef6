#pragma once

#include <QItemDelegate>

// A cell of the sensor editor that shows a text made from its display value
// (a number with fixed precision, a name, yes or no) over the item's own
// background and focus frame.
class TextItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit TextItemDelegate(QObject *parent = nullptr);

    // What the cell shows for a display value.
    virtual QString cellText(const QVariant &value) const = 0;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    // Replaces the item's own alignment when set.
    Qt::Alignment textAlignment;
};
