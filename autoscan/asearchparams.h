#pragma once

// The parameter set of one trial peak search over a channel spectrum whose
// samples lie 0.005 nm apart.
struct ASearchParams
{
    int width = 0; // half-width of the smoothing window, samples
    double slope = 0.0; // least slope towards the peak's minima, power per sample
    double minWidth = 0.0; // least extent of a peak, nm
    double level = 0.0; // carried with the set; no step reads it
    double floor = 0.0; // level of discarded peaks; a trial sets it to the curve's least value
    double fraction = 0.0; // share of the edge-level difference below the top (weighted mean)
};

// One peak candidate; in the lists of extrema only `left` (the extremum's
// index) is set.
struct AFBS
{
    int peak = 0; // sample index of the peak
    double value = 0.0; // raw power at `peak` once the weighted mean is taken
    int left = 0; // left bound, sample index
    int length = 0; // samples from the left to the right bound
};

inline bool operator==(const AFBS &a, const AFBS &b)
{
    return a.peak == b.peak && a.value == b.value && a.left == b.left && a.length == b.length;
}
