#pragma once

// What the fuzz targets of the Modbus servers share: the alarm flags server
// as they serve it, one system flag at register 0.
#include "services/alarmmodbusserver.h"

// Gives `flags`, its transport's settings already made, one valid system
// flag at register 0, and starts it with the device connected, so that its
// transport answers every request.
inline void startWithOneFlag(AlarmModbusServer *flags)
{
    ModbusSuperviser flag;
    flag.ref = 0;
    flag.data_offset = 0;
    flag.valid = true;
    flags->setSystemSupervisers({flag});
    flags->start();
    flags->setDeviceConnected(true);
}
