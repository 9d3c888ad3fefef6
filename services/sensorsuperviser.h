#pragma once

#include <QMetaType>

// Codes of `modbusdatakinds.code`: the quantity a map entry exports.
enum ModbusDataKind {
    ModbusDataEngineeringValue = 1,
    ModbusDataWavelength = 2,
    ModbusDataMeasureTime = 3,
    ModbusDataSensorId = 4,
    ModbusDataPower = 5,
};

// Codes of `modbustables.code`.
enum ModbusRegisterTable {
    ModbusTableCoils = 1,
    ModbusTableDiscreteInputs = 2,
    ModbusTableHoldingRegisters = 3,
    ModbusTableInputRegisters = 4,
};

// One entry of the value-export map: where one quantity of one sensor goes.
struct SensorSuperviser
{
    int id = -1;
    int fk_sensor = -1;
    int dataKind = ModbusDataEngineeringValue;
    int table = ModbusTableInputRegisters;
    int offset = -1;
    bool valid = false;
};

Q_DECLARE_METATYPE(SensorSuperviser)
