#include "finders/fbgsensorfinder.h"

#include "finders/fbgchannelcurves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(logFbgSensorFinder, "FbgSensorFinder")

namespace {

// Points with lo <= x <= hi: [first, last).
std::pair<std::size_t, std::size_t> pointsBetween(const TraceVector &trace, double lo, double hi)
{
    const auto first = std::lower_bound(trace.cbegin(), trace.cend(), lo,
                                        [](const TracePoint &p, double v) { return p.x < v; });
    const auto last = std::upper_bound(first, trace.cend(), hi,
                                       [](double v, const TracePoint &p) { return v < p.x; });
    return {std::size_t(first - trace.cbegin()), std::size_t(last - trace.cbegin())};
}

// Index of the greatest diff2 among the points walked from `from` by `step`
// (+1 or -1) `count` times; the first one met wins a tie.
template<class Curves>
long greatestFrom(Curves &curves, long from, long count, long step)
{
    long best = from;
    double bestValue = curves.diff2(from);
    for (long i = 1; i < count; ++i) {
        const long at = from + i * step;
        const double value = curves.diff2(at);
        if (value > bestValue) {
            best = at;
            bestValue = value;
        }
    }
    return best;
}

// The linear spectrum and smoothed second difference already computed over
// the whole channel, as RuntimeFindSensorsInOpticalSpectrum_Core receives them.
struct WholeCurves
{
    const TraceVector &linear;
    const TraceVector &d2;

    const TraceVector &points() const { return linear; }
    double diff2(long i) const { return d2[size_t(i)].y; }
    long peakBetween(long first, long last) const
    {
        long p = first;
        for (long i = first + 1; i < last; ++i) {
            if (linear[size_t(i)].y > linear[size_t(p)].y)
                p = i;
        }
        return p;
    }
};

// The peak of one window with the flanks bounding it; empty when the window
// holds no point and none lies above it.
template<class Curves>
std::optional<RFBS> windowPeak(const RSearchParamsPeak &window, const TraceVector &spectrum,
                               Curves &curves)
{
    const long n = long(spectrum.size());
    const auto [first, last] = pointsBetween(curves.points(), std::min(window.bottom, window.top),
                                             std::max(window.bottom, window.top));
    long p = long(first);
    if (first == last) {
        // No point in the window: the first point above it, if any.
        if (last >= size_t(n))
            return std::nullopt;
    } else {
        p = curves.peakBetween(long(first), long(last));
    }

    RFBS r;
    r.wavelength = spectrum[size_t(p)].x;
    r.power = spectrum[size_t(p)].y;

    // The peak's core: where the smoothed second difference stays negative.
    long left = p;
    long right = p;
    if (curves.diff2(p) < 0.0) {
        if (p > 1) {
            left = p - 1;
            while (curves.diff2(left) < 0.0 && left > 1)
                --left;
        }
        if (p < n - 2) {
            right = p + 1;
            while (curves.diff2(right) < 0.0 && right < n - 2)
                ++right;
        }
    }

    // Flanks: the strongest curvature just outside the core; the right
    // search reaches as far beyond the core as the left flank lies before it.
    long a = left - 1;
    const long leftEnd = std::max(2 * left - right + 1, 1L);
    if (left - 1 > 0 && right > left + 1)
        a = greatestFrom(curves, left - 1, left - 1 - leftEnd + 1, -1);
    long b = right + 1;
    const long rightEnd = std::min(2 * right - a - 1, n - 2);
    if (right + 1 < n - 1 && right + 1 < 2 * right - a)
        b = greatestFrom(curves, right + 1, rightEnd - (right + 1) + 1, +1);

    if (a >= b)
        b = a + 1;
    if (a < 0)
        a = 0;
    if (b >= n)
        b = n - 1;
    r.leftFlank = spectrum[size_t(a)].x;
    r.rightFlank = spectrum[size_t(b)].x;
    return r;
}

// Replaces r's wavelength by the centroid of the linear powers between its
// flanks, and drops r when that is not a number inside the band.
void centroidInBand(FbgChannelCurves &curves, std::optional<RFBS> &r)
{
    const TraceVector &spectrum = curves.points();
    const auto [first, last] = pointsBetween(spectrum, r->leftFlank, r->rightFlank);
    const double *linear = curves.linearRange(long(first), long(last));
    double weighted = 0.0;
    double total = 0.0;
    for (size_t i = first; i < last; ++i) {
        weighted += spectrum[i].x * linear[i];
        total += linear[i];
    }
    r->wavelength = first < last ? weighted / total : std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(r->wavelength) || r->wavelength < FbgSensorFinder::bandBottomNm
        || r->wavelength > FbgSensorFinder::bandTopNm)
        r.reset();
}

} // namespace

FbgSensorFinder::FbgSensorFinder(const SearchParamsVector &params,
                                 const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgFbg, params, configs, parent)
{ }

AlgorithmSensorFinder::WindowResults FbgSensorFinder::FindSensorsInOpticalSpectrum(
        const TraceVector &spectrum, RSearchParams rsp)
{
    FbgChannelCurves curves;
    WindowResults results;
    search(spectrum, rsp, curves, results);
    return results;
}

void FbgSensorFinder::search(const TraceVector &spectrum, const RSearchParams &rsp,
                             FbgChannelCurves &curves, WindowResults &results)
{
    results.clear();
    if (spectrum.empty()) {
        results.resize(rsp.peaks.size());
        return;
    }
    curves.reset(spectrum, rsp.smoothing / 5);
    for (const RSearchParamsPeak &window : rsp.peaks) {
        results.push_back(windowPeak(window, spectrum, curves));
        if (results.back())
            centroidInBand(curves, results.back());
    }
}

AlgorithmSensorFinder::WindowResults FbgSensorFinder::RuntimeFindSensorsInOpticalSpectrum_Core(
        RSearchParams rsp, const TraceVector &spectrum, const TraceVector &linear,
        const TraceVector &diff2)
{
    const long n = long(spectrum.size());
    if (n == 0 || linear.size() != spectrum.size() || diff2.size() != spectrum.size())
        return WindowResults(rsp.peaks.size());
    WindowResults results;
    results.reserve(rsp.peaks.size());
    WholeCurves curves{linear, diff2};
    for (const RSearchParamsPeak &window : rsp.peaks)
        results.push_back(windowPeak(window, spectrum, curves));
    return results;
}

bool FbgSensorFinder::RWeightedMean(const TraceVector &linear, RFBS &r)
{
    const auto [first, last] = pointsBetween(linear, r.leftFlank, r.rightFlank);
    double weighted = 0.0;
    double total = 0.0;
    for (size_t i = first; i < last; ++i) {
        weighted += linear[i].x * linear[i].y;
        total += linear[i].y;
    }
    r.wavelength = first < last ? weighted / total : std::numeric_limits<double>::quiet_NaN();
    return true;
}

AlgorithmSensorFinder::WindowResults FbgSensorFinder::searchChannel(const TraceVector &spectrum,
                                                                    const RSearchParams &rsp)
{
    WindowResults results;
    results.reserve(rsp.peaks.size());
    search(spectrum, rsp, m_curves, results);
    return results;
}
