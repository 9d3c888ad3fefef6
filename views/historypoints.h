#pragma once

#include "views/sensordata.h"

#include <qcustomplot.h>

#include <algorithm>

// A curve's points with their room in reach, so that a growing history
// gets its next room ahead of need (HistoryRoom), one curve per tick.
class HistoryPoints : public QCPGraphDataContainer
{
public:
    // Points the container holds room for, from its start on.
    int room() const { return mData.capacity() - mPreallocSize; }
    void reserveRoom(int count) { mData.reserve(mPreallocSize + count); }
    // Gives the points twice their room once due (HistoryRoom::due, with
    // room counted from the minimum capacity on); true if given.
    bool giveRoomIfDue()
    {
        const int counted = std::max(room(), HistoryRoom::minimumCapacity);
        if (!HistoryRoom::due(size(), counted))
            return false;
        reserveRoom(2 * counted);
        return true;
    }
};
