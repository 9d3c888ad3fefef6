#include "finders/fbgsensorfinder.h"

#include "finders/spectrumutils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(logFbgSensorFinder, "FbgSensorFinder")

namespace {

// Points with lo <= x <= hi: [first, last).
std::pair<std::size_t, std::size_t> pointsBetween(const TraceVector &spectrum, double lo, double hi)
{
    const auto first = std::lower_bound(spectrum.cbegin(), spectrum.cend(), lo,
                                        [](const TracePoint &p, double v) { return p.x < v; });
    const auto last = std::upper_bound(first, spectrum.cend(), hi,
                                       [](double v, const TracePoint &p) { return v < p.x; });
    return {std::size_t(first - spectrum.cbegin()), std::size_t(last - spectrum.cbegin())};
}

// Index of the greatest d among the points walked from `from` by `step`
// (+1 or -1) `count` times; the first one met wins a tie.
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

} // namespace

FbgSensorFinder::FbgSensorFinder(const SearchParamsVector &params,
                                 const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgFbg, params, configs, parent)
{ }

AlgorithmSensorFinder::WindowResults FbgSensorFinder::FindSensorsInOpticalSpectrum(
        const TraceVector &spectrum, RSearchParams rsp)
{
    const TraceVector linear = SpectrumUtils::RLog2lin(spectrum);
    TraceVector diff2 = SpectrumUtils::RDiffd2(linear);
    const int width = rsp.smoothing / 5;
    for (int pass = 0; pass < 3; ++pass)
        diff2 = SpectrumUtils::RSmoothing(diff2, width);

    WindowResults results
            = RuntimeFindSensorsInOpticalSpectrum_Core(std::move(rsp), spectrum, linear, diff2);
    for (std::optional<RFBS> &r : results) {
        if (!r)
            continue;
        RWeightedMean(linear, *r);
        if (!std::isfinite(r->wavelength) || r->wavelength < bandBottomNm
            || r->wavelength > bandTopNm)
            r.reset();
    }
    return results;
}

AlgorithmSensorFinder::WindowResults FbgSensorFinder::RuntimeFindSensorsInOpticalSpectrum_Core(
        RSearchParams rsp, const TraceVector &spectrum, const TraceVector &linear,
        const TraceVector &diff2)
{
    WindowResults results;
    const long n = long(spectrum.size());
    if (n == 0 || linear.size() != spectrum.size() || diff2.size() != spectrum.size())
        return WindowResults(rsp.peaks.size());
    results.reserve(rsp.peaks.size());
    for (const RSearchParamsPeak &window : rsp.peaks) {
        const auto [first, last] = pointsBetween(linear, std::min(window.bottom, window.top),
                                                 std::max(window.bottom, window.top));
        long p = long(first);
        if (first == last) {
            // No point in the window: the first point above it, if any.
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

        // The peak's core: where the smoothed second difference stays negative.
        long left = p;
        long right = p;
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

        // Flanks: the strongest curvature just outside the core; the right
        // search reaches as far beyond the core as the left flank lies before it.
        long a = left - 1;
        const long leftEnd = std::max(2 * left - right + 1, 1L);
        if (left - 1 > 0 && right > left + 1)
            a = greatestFrom(diff2, left - 1, left - 1 - leftEnd + 1, -1);
        long b = right + 1;
        const long rightEnd = std::min(2 * right - a - 1, n - 2);
        if (right + 1 < n - 1 && right + 1 < 2 * right - a)
            b = greatestFrom(diff2, right + 1, rightEnd - (right + 1) + 1, +1);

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
    return FindSensorsInOpticalSpectrum(spectrum, rsp);
}
