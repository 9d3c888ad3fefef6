#pragma once

#include "finders/algorithmsensorfinder.h"

// The former implementation of the fall finder (algorithm 4) and the slope
// finder (algorithm 7), kept to check the faster one.
namespace reference {

// What the fall finder's searchChannel returned for one channel.
AlgorithmSensorFinder::WindowResults fallSearch(const TraceVector &spectrum,
                                                const RSearchParams &rsp);

// What the slope finder's searchChannel returned for one channel.
AlgorithmSensorFinder::WindowResults slopeSearch(const TraceVector &spectrum,
                                                 const RSearchParams &rsp);

} // namespace reference
