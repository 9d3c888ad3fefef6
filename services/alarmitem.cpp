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

QBrush AlarmItem::brushOf(int state)
{
    switch (state) {
    case 0:
        return QBrush(Qt::red);
    case 1:
        return QBrush(Qt::darkGreen);
    default:
        return QBrush(Qt::lightGray);
    }
}
