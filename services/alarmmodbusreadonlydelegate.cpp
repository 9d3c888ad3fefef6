/*
 * Builds on QSqlReadonlyDelegate and returns a null editor for every index, whatever the parent
 * widget or style option.
 */
#include "services/alarmmodbusreadonlydelegate.h"

AlarmModbusReadonlyDelegate::AlarmModbusReadonlyDelegate(QObject *parent)
    : QSqlReadonlyDelegate(parent)
{ }

QWidget *AlarmModbusReadonlyDelegate::createEditor(QWidget *, const QStyleOptionViewItem &,
                                                   const QModelIndex &) const
{
    return nullptr;
}
