/*
 * Stores a register block's Modbus table and read or write direction as given, without checking
 * the value.
 */
#include "core/modbusregsarray.h"

ModBusRegsArray::ModBusRegsArray(RegsType type)
    : type(type)
{ }

void ModBusRegsArray::setType(RegsType type)
{
    this->type = type;
}

void ModBusRegsArray::setMode(RegsMode mode)
{
    this->mode = mode;
}
