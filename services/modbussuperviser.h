#pragma once

#include "services/sensorsuperviser.h"

#include <QMetaType>

// The address of one health flag.
struct ModbusSuperviser
{
    int id = -1;
    // Sensor, interrogator channel or switch channel id, or the system
    // flag code 0 to 15.
    int ref = -1;
    int table = ModbusTableDiscreteInputs;
    int data_offset = -1;
    bool valid = false;
};

Q_DECLARE_METATYPE(ModbusSuperviser)
