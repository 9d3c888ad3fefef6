#include "services/alarmitem.h"

AlarmItem::AlarmItem(int state, const QString &toolTip)
    : QTableWidgetItem(itemType)
    , cellState(state)
{
    setFlags(Qt::NoItemFlags);
    if (!toolTip.isEmpty())
        setToolTip(toolTip);
    setBackground(brushOf(state));
}

AlarmItem::~AlarmItem() = default;

QTableWidgetItem *AlarmItem::clone() const
{
    return new AlarmItem(*this);
}

void AlarmItem::setState(int state)
{
    // A supervisor tick repeats most states; an unchanged cell then costs
    // no model signal and no repaint.
    if (state == cellState)
        return;
    cellState = state;
    setBackground(brushOf(state));
}

const QBrush &AlarmItem::brushOf(int state)
{
    // Shared: a tick recolours thousands of cells, and a brush made per cell
    // costs an allocation each.
    static const QBrush grey(Qt::lightGray);
    static const QBrush red(Qt::red);
    static const QBrush green(Qt::darkGreen);
    switch (state) {
    case 0:
        return red;
    case 1:
        return green;
    default:
        return grey;
    }
}
