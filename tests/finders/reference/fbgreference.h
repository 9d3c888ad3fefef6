#pragma once

// The former whole-channel implementation of algorithm 1, kept to check the
// faster one against.
#include "finders/rfbs.h"
#include "finders/rsearchparams.h"
#include "finders/tracepoint.h"

#include <optional>
#include <vector>

namespace reference {

using WindowResults = std::vector<std::optional<RFBS>>;

// One entry per window, as FbgSensorFinder::FindSensorsInOpticalSpectrum.
WindowResults fbgFindSensors(const TraceVector &spectrum, const RSearchParams &rsp);

} // namespace reference
