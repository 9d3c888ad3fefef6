/*
 * Default bodies for the two methods plug-ins may leave out: no module and no dependencies.
 */
#include "core/zoliblevelinterface.h"

ZoLibLevelInterface::~ZoLibLevelInterface() = default;

QVariant ZoLibLevelInterface::instance(int, QObject *)
{
    return {};
}

QString ZoLibLevelInterface::depends()
{
    return {};
}
