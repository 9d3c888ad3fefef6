#pragma once

#include "core/coreglobal.h"

#include <QByteArray>
#include <QVector>

// A block of Modbus registers with the raw bytes they came in.
class ZO_CORE_EXPORT ModBusRegsArray
{
public:
    // The Modbus data tables.
    enum RegsType { Coils = 0, DiscreteInputs = 1, InputRegisters = 2, HoldingRegisters = 3 };
    // Whether the block is to be read from or written to the device.
    enum RegsMode { ReadMode = 0, WriteMode = 1 };

    explicit ModBusRegsArray(RegsType type);

    void setType(RegsType type);
    void setMode(RegsMode mode);

    QVector<quint16> registers;
    QByteArray bytes;
    qint32 number = 0; // first register address of the block
    int mode = ReadMode;
    int type;
};
