/*
 * Marks health flags that have a negative offset, or an offset shared anywhere in the four lists,
 * as invalid, using two passes over the same lists.
 */
#include "config/healthflagcheck.h"

#include <QHash>

void markHealthFlagValidity(QVector<ModbusSuperviser> &sensorFlags,
                            QVector<ModbusSuperviser> &intChannelFlags,
                            QVector<ModbusSuperviser> &swChannelFlags,
                            QVector<ModbusSuperviser> &systemFlags)
{
    QVector<ModbusSuperviser> *const lists[]
            = {&sensorFlags, &intChannelFlags, &swChannelFlags, &systemFlags};
    // Counts every offset, negative ones too, so the second pass can test for exactly one use; for
    // example, two flags at offset 5 in different lists both end up invalid.
    QHash<int, int> usesPerOffset;
    for (const QVector<ModbusSuperviser> *list : lists) {
        for (const ModbusSuperviser &flag : *list)
            ++usesPerOffset[flag.data_offset];
    }
    for (QVector<ModbusSuperviser> *list : lists) {
        for (ModbusSuperviser &flag : *list)
            flag.valid = flag.data_offset >= 0 && usesPerOffset.value(flag.data_offset) == 1;
    }
}
