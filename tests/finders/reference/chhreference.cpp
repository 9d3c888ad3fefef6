/*
 * For each search window, finds the highest sample between the window's bounds and reports it,
 * then replaces the wavelength with the midpoint of two interpolated crossings of a cut level
 * around that sample. chhFind places the cut halfway between the lowest and highest sample in the
 * range, while chhLogFind places it 3 below the top and first records the peak point, side lobes
 * and half-power points in the optical parameters. Every helper is a pure function of the trace
 * and one RFBS. find first sets the flank fields to the window-edge x values, and refineCrossings
 * then reads them back as its search range, so that order must hold.
 */
#include "chhreference.h"

#include <algorithm>

namespace reference {

namespace {

// Index range of one window: first is the first sample at or above the low bound, last the first
// sample above the high bound, both clamped to at most size-1.
struct Edges
{
    std::size_t first = 0;
    std::size_t last = 0;
};

enum class Level { HalfHeight, ThreeDbBelowTop };

// Binary search that assumes ascending x and a non-empty trace; stopping at cend()-1 means a value
// past every x returns the last index, never size(), so the result can always be indexed.
std::size_t firstAtOrAbove(const TraceVector &spectrum, double value)
{
    const auto end = spectrum.cend() - 1;
    const auto it = std::lower_bound(spectrum.cbegin(), end, value,
                                     [](const TracePoint &p, double v) { return p.x < v; });
    return std::size_t(it - spectrum.cbegin());
}

// Same as firstAtOrAbove but strictly greater: with x values {1,2,3}, value 2 gives index 2 and
// value 5 also gives index 2.
std::size_t firstAbove(const TraceVector &spectrum, double value)
{
    const auto end = spectrum.cend() - 1;
    const auto it = std::upper_bound(spectrum.cbegin(), end, value,
                                     [](double v, const TracePoint &p) { return v < p.x; });
    return std::size_t(it - spectrum.cbegin());
}

// Bounds may arrive in either order and are clamped to the trace's x range; last is raised to
// first, so a window holding no sample gives first == last.
Edges edges(const TraceVector &spectrum, double bottom, double top)
{
    const double lo = std::min(bottom, top);
    const double hi = std::max(bottom, top);
    const double a = std::max(lo, spectrum.front().x);
    const double b = std::min(hi, spectrum.back().x);
    Edges e;
    e.first = firstAtOrAbove(spectrum, a);
    e.last = std::max(e.first, firstAbove(spectrum, b));
    return e;
}

// Scans the half-open range [first, last) and keeps the earliest sample on ties; an empty range
// returns first.
std::size_t highestSample(const TraceVector &spectrum, const Edges &edges)
{
    std::size_t k = edges.first;
    for (std::size_t i = edges.first + 1; i < edges.last; ++i) {
        if (spectrum[i].y > spectrum[k].y)
            k = i;
    }
    return k;
}

void refineCrossings(const TraceVector &spectrum, RFBS &r, Level level)
{
    const std::size_t from = firstAtOrAbove(spectrum, r.leftFlank);
    const std::size_t to = firstAbove(spectrum, r.rightFlank);
    // With fewer than two samples in range there is no segment that can cross the cut, so the
    // flanks are zeroed.
    if (to < from + 2) {
        r.leftFlank = 0.0;
        r.rightFlank = 0.0;
        r.wavelength = spectrum[from].y;
        return;
    }
    double highest = spectrum[from].y;
    double lowest = spectrum[from].y;
    double highestX = spectrum[from].x;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (spectrum[i].y > highest) {
            highest = spectrum[i].y;
            highestX = spectrum[i].x;
        }
        lowest = std::min(lowest, spectrum[i].y);
    }
    // Example: with lowest -40 and highest -10 the half-height cut is -25, and the 3 dB mode cuts
    // at -13.
    const double cut = level == Level::HalfHeight ? (lowest + highest) * 0.5 : highest - 3.0;
    double left = 0.0;
    double right = 0.0;
    // left is a rising crossing and right the next falling crossing after it, and 0.0 doubles as
    // "not yet found"; a pair is kept only if it brackets the highest sample's x, otherwise both
    // reset and the scan goes on.
    for (std::size_t p = from + 1; p < to; ++p) {
        const TracePoint &q = spectrum[p - 1];
        const TracePoint &s = spectrum[p];
        if (left == 0.0 && s.y >= cut && q.y < cut)
            left = (cut - q.y) * (s.x - q.x) / (s.y - q.y) + q.x;
        if (left != 0.0 && right == 0.0 && s.y <= cut && q.y > cut)
            right = (cut - q.y) * (s.x - q.x) / (s.y - q.y) + q.x;
        if (left != 0.0 && right != 0.0) {
            if (left <= highestX && highestX <= right)
                break;
            left = 0.0;
            right = 0.0;
        }
    }
    r.leftFlank = left;
    r.rightFlank = right;
    r.wavelength = (left != 0.0 && right != 0.0) ? (left + right) * 0.5 : highest;
}

// Depth below the peak that the trace must reach before a side lobe is sought.
constexpr double lobeDepthDb = 2.0;
constexpr double halfPowerDb = 3.0;

void setPoint(RFBS &r, RFBS::OpticalParameter wavelength, RFBS::OpticalParameter power,
              const TracePoint &point)
{
    r.optical[wavelength] = point.x;
    r.optical[power] = point.y;
}

// Walks left from the peak to the first sample at least lobeDepthDb below it, then down the
// falling run to a valley (a sample whose left neighbour is higher), then up to a local maximum.
// That maximum is recorded only if the walk stopped before index 0. The right side mirrors this,
// and nothing is recorded when an end is reached. The conditions are written as negations, so a
// NaN sample keeps a walk going.
void findLobes(const TraceVector &y, std::size_t k, RFBS &r)
{
    const std::size_t n = y.size();
    const double peak = y[k].y;

    std::size_t j = k;
    while (j > 0 && !(peak - y[j - 1].y >= lobeDepthDb))
        --j;
    if (j > 1) {
        std::size_t v = j - 1;
        while (v >= 1 && !(y[v].y < y[v - 1].y))
            --v;
        if (v >= 1) {
            std::size_t m = v - 1;
            while (m >= 1 && !(y[m - 1].y < y[m].y))
                --m;
            if (m >= 1)
                setPoint(r, RFBS::LeftLobeWavelength, RFBS::LeftLobePower, y[m]);
        }
    }

    j = k + 1;
    while (j < n && !(peak - y[j].y >= lobeDepthDb))
        ++j;
    if (j < n) {
        std::size_t v = j;
        while (v + 1 < n && !(y[v].y < y[v + 1].y))
            ++v;
        if (v + 1 < n) {
            std::size_t m = v + 1;
            while (m + 1 < n && !(y[m + 1].y < y[m].y))
                ++m;
            if (m + 1 < n)
                setPoint(r, RFBS::RightLobeWavelength, RFBS::RightLobePower, y[m]);
        }
    }
}

// Finds the first sample below peak - 3 on each side and interpolates between it and its neighbour
// towards the peak; a value is written only when that neighbour is strictly higher, so the divisor
// is never zero. Example: lo = (1, -20), hi = (2, -10), level -13 gives 1 + 0.7 = 1.7.
void findHalfPowerPoints(const TraceVector &y, std::size_t k, RFBS &r)
{
    const std::size_t n = y.size();
    const double level = y[k].y - halfPowerDb;

    std::size_t j = k;
    while (j > 0 && !(y[j - 1].y < level))
        --j;
    if (j > 0) {
        const TracePoint &lo = y[j - 1];
        const TracePoint &hi = y[j];
        if (hi.y > lo.y) {
            r.optical[RFBS::LeftHalfWavelength]
                    = lo.x + (hi.x - lo.x) * ((level - lo.y) / (hi.y - lo.y));
            r.optical[RFBS::LeftHalfPower] = level;
        }
    }

    j = k + 1;
    while (j < n && !(y[j].y < level))
        ++j;
    if (j < n) {
        const TracePoint &hi = y[j - 1];
        const TracePoint &lo = y[j];
        if (hi.y > lo.y) {
            r.optical[RFBS::RightHalfWavelength]
                    = hi.x + (lo.x - hi.x) * ((level - hi.y) / (lo.y - hi.y));
            r.optical[RFBS::RightHalfPower] = level;
        }
    }
}

// An empty spectrum yields no records at all rather than one per window.
std::vector<RFBS> find(const TraceVector &spectrum, const RSearchParams &rsp, bool threeDb)
{
    std::vector<RFBS> results;
    if (spectrum.empty())
        return results;
    for (const RSearchParamsPeak &window : rsp.peaks) {
        const Edges e = edges(spectrum, window.bottom, window.top);
        const std::size_t k = highestSample(spectrum, e);
        RFBS r;
        r.wavelength = spectrum[k].x;
        r.power = spectrum[k].y;
        r.leftFlank = spectrum[e.first].x;
        r.rightFlank = spectrum[e.last].x;
        if (threeDb) {
            setPoint(r, RFBS::PeakWavelength, RFBS::PeakPower, spectrum[k]);
            findLobes(spectrum, k, r);
            findHalfPowerPoints(spectrum, k, r);
        }
        // Must run after the flanks are set, because refineCrossings takes its x range from them.
        refineCrossings(spectrum, r, threeDb ? Level::ThreeDbBelowTop : Level::HalfHeight);
        results.push_back(r);
    }
    return results;
}

} // namespace

std::vector<RFBS> chhFind(const TraceVector &spectrum, const RSearchParams &rsp)
{
    return find(spectrum, rsp, false);
}

std::vector<RFBS> chhLogFind(const TraceVector &spectrum, const RSearchParams &rsp)
{
    return find(spectrum, rsp, true);
}

} // namespace reference
