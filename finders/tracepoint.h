#pragma once

#include <vector>

// One spectrum sample as the peak-search algorithms see it.
struct TracePoint
{
    double x = 0.0; // wavelength, nm
    double y = 0.0; // power, in the spectrum's unit (dB for the interrogators)
};

// Samples in ascending wavelength.
using TraceVector = std::vector<TracePoint>;
