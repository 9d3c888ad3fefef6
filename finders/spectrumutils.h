#pragma once

#include "finders/tracepoint.h"

// Spectrum transforms of the windowed algorithms. Each returns a new
// spectrum of the same length and wavelengths; only the powers change.
class SpectrumUtils
{
public:
    // Centred moving average over w points (w + 1 when w is even); near the
    // ends the mean is taken over the points that exist. w < 1 changes nothing.
    static TraceVector RSmoothing(const TraceVector &spectrum, int w);

    // Linear power to dB; anything below 1e-10 (and NaN) becomes -100 dB.
    static TraceVector RLin2Log(const TraceVector &spectrum);

    // dB to linear power relative to the spectrum's highest point (1.0).
    static TraceVector RLog2lin(const TraceVector &spectrum);

    // Second difference y[i] - 2 y[i+1] + y[i+2], stored at the lowest of the
    // three points; the last two points are 0.
    static TraceVector RDiffd2(const TraceVector &spectrum);
};
