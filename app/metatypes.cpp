/*
 * Registers the records that cross queued connections with Qt's meta-type system. Each is
 * registered under the spelled name that signature-based connections look up.
 */
#include "app/metatypes.h"

#include "app/channelsensors.h"
#include "app/sensordef.h"
#include "app/varnmodule.h"
#include "finders/searchparams.h"
#include "services/sensorsuperviser.h"
#include "services/varsrepresentation.h"

#include <QModbusDevice>

void registerMetaTypes()
{
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QVector<SensorSuperviser>>("QVector<SensorSuperviser>");
    qRegisterMetaType<VarsRepresentation>("VarsRepresentation");
    qRegisterMetaType<QModbusDevice::State>("QModbusDevice::State");
    qRegisterMetaType<SearchParamsVector>("SearchParamsVector");
    qRegisterMetaType<MODULE_STATUS>("MODULE_STATUS");
}
