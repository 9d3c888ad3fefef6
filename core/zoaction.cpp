/*
 * Each setValue overload stores its argument as the action's data and emits the matching
 * valueChanged only when it differs from the value already held.
 */
#include "core/zoaction.h"

ZoAction::ZoAction(QObject *parent)
    : QAction(parent)
{ }

ZoAction::~ZoAction() = default;

void ZoAction::setValue(int value)
{
    if (data().toInt() == value)
        return;
    setData(value);
    emit valueChanged(value);
}

void ZoAction::setValue(double value)
{
    if (data().toDouble() == value)
        return;
    setData(value);
    emit valueChanged(value);
}

void ZoAction::setValue(QVariant value)
{
    if (data() == value)
        return;
    setData(value);
    emit valueChanged(value);
}
