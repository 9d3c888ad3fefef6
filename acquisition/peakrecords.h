#pragma once

#include "app/channelsensors.h"
#include "app/sensordef.h"

#include <vector>

// Power given to every peak of the interrogators that report peaks only
// (Modbus, WebSocket peak mode): they send no power.
constexpr double reportedPeakPower = 4100.0;

// Appends one channel's peaks, sorted here in ascending wavelength (nm), as a
// point list to `channels` and as one sensor record per peak to `sensors`.
// Adds nothing when `peaksNm` is empty.
void appendPeakChannel(int intChannelId, std::vector<double> peaksNm, ChannelsVector &channels,
                       SensorDefVector &sensors);
