#pragma once

#include <QMetaType>
#include <QVector>

struct VarsRepresentation;

// Codes of `modbusdatakinds.code`: the quantity a map entry exports. The
// underlying type is fixed because codes outside the list come from the
// database and are carried, measured and skipped, never rejected.
enum ModbusDataKind : int {
    ModbusDataEngineeringValue = 1,
    ModbusDataWavelength = 2,
    ModbusDataMeasureTime = 3,
    ModbusDataSensorId = 4,
    ModbusDataPower = 5,
};

// Codes of `modbustables.code`; 1 and 2 are the bit tables.
enum ModbusRegisterTable : int {
    ModbusTableCoils = 1,
    ModbusTableDiscreteInputs = 2,
    ModbusTableHoldingRegisters = 3,
    ModbusTableInputRegisters = 4,
};

// Entries 0 .. 65534 exist in every table.
inline constexpr int modbusTableEntries = 65535;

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

// Entries one quantity takes in its table: words in the register tables,
// bits (16 per word) in the bit tables. Codes outside the data-kind list
// are measured as integers.
int getModbusLength(const VarsRepresentation &repr, ModbusDataKind kind, ModbusRegisterTable table);

// Marks each entry of a map valid unless it sticks out of its table or
// shares an entry of its table with another entry, valid or not. Entries of
// an unknown table stay valid; they are never written.
void resetSupervisersValidity(QVector<SensorSuperviser> &supervisers,
                              const VarsRepresentation &repr);
