/*
 * Locates one grating reflection per window. The dB trace becomes a linear ratio to its maximum,
 * and the second difference of that is smoothed three times. core takes the linear maximum in each
 * window and widens it into a flank pair using the concave region around it. weightedMean then
 * replaces the wavelength with the power-weighted centroid between the flanks, and any result that
 * is non-finite or lies outside 1500 to 1600 becomes an empty entry. core needs all three traces
 * to have the spectrum's length, and otherwise returns an empty entry for every window.
 */
#include "fbgreference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace reference {

namespace {

constexpr double bandBottomNm = 1500.0;
constexpr double bandTopNm = 1600.0;

// Moving average whose width is rounded up to odd; near the ends the window shrinks instead of
// padding, so w = 4 gives width 5 and output 0 averages samples 0 to 2. Any w below 1 returns the
// input unchanged.
TraceVector smoothing(const TraceVector &spectrum, int w)
{
    if (w < 1)
        return spectrum;
    const int width = (w % 2 == 1) ? w : w + 1;
    const int half = (width - 1) / 2;
    const int n = int(spectrum.size());
    TraceVector out = spectrum;
    for (int k = 0; k < n; ++k) {
        const int from = std::max(0, k - half);
        const int to = std::min(n - 1, k + half);
        double sum = 0.0;
        for (int j = from; j <= to; ++j)
            sum += spectrum[j].y;
        out[k].y = sum / double(to - from + 1);
    }
    return out;
}

// Converts dB to a linear ratio to the highest sample, so the top becomes 1 and a sample 10 below
// it becomes 0.1.
TraceVector log2lin(const TraceVector &spectrum)
{
    TraceVector out = spectrum;
    if (out.empty())
        return out;
    double highest = -std::numeric_limits<double>::infinity();
    for (const TracePoint &point : spectrum) {
        if (point.y > highest)
            highest = point.y;
    }
    for (TracePoint &point : out)
        point.y = std::pow(10.0, (point.y - highest) / 10.0);
    return out;
}

// Forward second difference aligned to the first of its three samples, with the last two entries
// set to 0; y = 1, 4, 9 gives 1 - 8 + 9 = 2.
TraceVector diffd2(const TraceVector &spectrum)
{
    TraceVector out = spectrum;
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i) {
        out[i].y = i + 2 < n ? spectrum[i].y - 2.0 * spectrum[i + 1].y + spectrum[i + 2].y : 0.0;
    }
    return out;
}

// Half-open index range of the samples with lo <= x <= hi in an x-ascending trace; both ends can
// equal size().
std::pair<std::size_t, std::size_t> pointsBetween(const TraceVector &trace, double lo, double hi)
{
    const auto first = std::lower_bound(trace.cbegin(), trace.cend(), lo,
                                        [](const TracePoint &p, double v) { return p.x < v; });
    const auto last = std::upper_bound(first, trace.cend(), hi,
                                       [](double v, const TracePoint &p) { return v < p.x; });
    return {std::size_t(first - trace.cbegin()), std::size_t(last - trace.cbegin())};
}

// Scans count samples starting at from and moving by step, returning the earliest on ties; a count
// of 1 or less returns from. Callers keep every visited index in range.
long greatestFrom(const TraceVector &d, long from, long count, long step)
{
    long best = from;
    for (long i = 1; i < count; ++i) {
        const long at = from + i * step;
        if (d[size_t(at)].y > d[size_t(best)].y)
            best = at;
    }
    return best;
}

WindowResults core(const RSearchParams &params, const TraceVector &spectrum,
                   const TraceVector &linear, const TraceVector &diff2)
{
    WindowResults results;
    const long n = long(spectrum.size());
    if (n == 0 || linear.size() != spectrum.size() || diff2.size() != spectrum.size())
        return WindowResults(params.peaks.size());
    results.reserve(params.peaks.size());
    for (const RSearchParamsPeak &window : params.peaks) {
        const auto [first, last] = pointsBetween(linear, std::min(window.bottom, window.top),
                                                 std::max(window.bottom, window.top));
        long p = long(first);
        // A window that holds no sample uses the first sample above it as its peak, unless there
        // is no such sample.
        if (first == last) {
            if (last >= size_t(n)) {
                results.emplace_back();
                continue;
            }
        } else {
            for (size_t i = first + 1; i < last; ++i) {
                if (linear[i].y > linear[size_t(p)].y)
                    p = long(i);
            }
        }

        RFBS r;
        r.wavelength = spectrum[size_t(p)].x;
        r.power = spectrum[size_t(p)].y;

        long left = p;
        long right = p;
        // Widening happens only when the peak lies where the second difference is negative: left
        // stops no lower than 1 and right no higher than n-2.
        if (diff2[size_t(p)].y < 0.0) {
            if (p > 1) {
                left = p - 1;
                while (diff2[size_t(left)].y < 0.0 && left > 1)
                    --left;
            }
            if (p < n - 2) {
                right = p + 1;
                while (diff2[size_t(right)].y < 0.0 && right < n - 2)
                    ++right;
            }
        }

        // Searches outward for the largest second difference over a span as wide as the concave
        // region. With left 10 and right 14, leftEnd is 7 and indexes 9, 8, 7 are scanned. If a =
        // 8, rightEnd is 19 and indexes 15 to 19 are scanned.
        long a = left - 1;
        const long leftEnd = std::max(2 * left - right + 1, 1L);
        if (left - 1 > 0 && right > left + 1)
            a = greatestFrom(diff2, left - 1, left - 1 - leftEnd + 1, -1);
        long b = right + 1;
        const long rightEnd = std::min(2 * right - a - 1, n - 2);
        if (right + 1 < n - 1 && right + 1 < 2 * right - a)
            b = greatestFrom(diff2, right + 1, rightEnd - (right + 1) + 1, +1);

        // Keeps a strictly left of b and both inside [0, n-1].
        if (a >= b)
            b = a + 1;
        if (a < 0)
            a = 0;
        if (b >= n)
            b = n - 1;
        r.leftFlank = spectrum[size_t(a)].x;
        r.rightFlank = spectrum[size_t(b)].x;
        results.emplace_back(r);
    }
    return results;
}

// Centroid of linear power over the samples between the flanks, ends included; no samples gives
// NaN, which the caller then drops.
void weightedMean(const TraceVector &linear, RFBS &r)
{
    const auto [first, last] = pointsBetween(linear, r.leftFlank, r.rightFlank);
    double weighted = 0.0;
    double total = 0.0;
    for (size_t i = first; i < last; ++i) {
        weighted += linear[i].x * linear[i].y;
        total += linear[i].y;
    }
    r.wavelength = first < last ? weighted / total : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

WindowResults fbgFindSensors(const TraceVector &spectrum, const RSearchParams &rsp)
{
    const TraceVector linear = log2lin(spectrum);
    TraceVector diff2 = diffd2(linear);
    // Integer division: a smoothing of 12 gives width 2, which smoothing rounds up to 3, and
    // values under 5 give 0, which leaves diff2 unsmoothed.
    const int width = rsp.smoothing / 5;
    for (int pass = 0; pass < 3; ++pass)
        diff2 = smoothing(diff2, width);

    WindowResults results = core(rsp, spectrum, linear, diff2);
    for (std::optional<RFBS> &r : results) {
        if (!r)
            continue;
        weightedMean(linear, *r);
        if (!std::isfinite(r->wavelength) || r->wavelength < bandBottomNm
            || r->wavelength > bandTopNm)
            r.reset();
    }
    return results;
}

} // namespace reference
