#pragma once

#include "services/modbussuperviser.h"

#include <QVector>

// Marks every health flag of the four address lists of a version: a flag is
// valid when its offset is 0 or above and no other flag of any of the lists
// (system flags included) has the same offset. Register tables are not
// compared. Runs in time linear in the number of flags.
void markHealthFlagValidity(QVector<ModbusSuperviser> &sensorFlags,
                            QVector<ModbusSuperviser> &intChannelFlags,
                            QVector<ModbusSuperviser> &swChannelFlags,
                            QVector<ModbusSuperviser> &systemFlags);
