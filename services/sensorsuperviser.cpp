#include "services/sensorsuperviser.h"

#include "services/varsrepresentation.h"

#include <algorithm>
#include <vector>

namespace {

bool isBitTable(int table)
{
    return table == ModbusTableCoils || table == ModbusTableDiscreteInputs;
}

// One pass of the overlap count over the supervisers of `table`, in the
// order `indices` gives; clears the flag of each one that sticks out or
// meets an entry already counted.
template<class Indices>
void markOverlaps(QVector<SensorSuperviser> &supervisers, const VarsRepresentation &repr, int table,
                  Indices indices)
{
    std::vector<int> counts(modbusTableEntries, 0);
    for (int index : indices) {
        SensorSuperviser &superviser = supervisers[index];
        if (superviser.table != table)
            continue;
        const qint64 length = getModbusLength(repr, ModbusDataKind(superviser.dataKind),
                                              ModbusRegisterTable(table));
        const qint64 first = superviser.offset;
        const qint64 last = first + length - 1;
        if (first < 0 || last >= modbusTableEntries)
            superviser.valid = false;
        // One that sticks out still occupies what lies inside the table.
        for (qint64 entry = std::max<qint64>(first, 0);
             entry <= std::min<qint64>(last, modbusTableEntries - 1); ++entry) {
            if (++counts[entry] > 1)
                superviser.valid = false;
        }
    }
}

} // namespace

int getModbusLength(const VarsRepresentation &repr, ModbusDataKind kind, ModbusRegisterTable table)
{
    int words = 0;
    switch (kind) {
    case ModbusDataEngineeringValue:
    case ModbusDataWavelength:
    case ModbusDataPower:
        words = repr.floatRepresentation == 0 ? 2 : 4;
        break;
    case ModbusDataMeasureTime:
        words = repr.timeRepresentation == 0 ? 2 : 4;
        break;
    default:
        words = repr.intRepresentation == 0 ? 1 : 2;
        break;
    }
    return isBitTable(table) ? words * 16 : words;
}

void resetSupervisersValidity(QVector<SensorSuperviser> &supervisers,
                              const VarsRepresentation &repr)
{
    for (SensorSuperviser &superviser : supervisers)
        superviser.valid = true;

    std::vector<int> forward(supervisers.size());
    for (int i = 0; i < supervisers.size(); ++i)
        forward[i] = i;
    const std::vector<int> backward(forward.rbegin(), forward.rend());
    // Each pass sees an overlap only at the later member of a pair; the
    // backward pass marks the earlier one.
    for (int table = ModbusTableCoils; table <= ModbusTableInputRegisters; ++table) {
        markOverlaps(supervisers, repr, table, forward);
        markOverlaps(supervisers, repr, table, backward);
    }
}
