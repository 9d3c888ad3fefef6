#include "finders/tavrisensorfinder.h"

#include "finders/peakfinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(logtavriSensorFinder, "MmSensorFinder")

namespace {

// The selectivity peak finder keeps peaks rising this fraction of the full
// range of the slope above their surroundings.
constexpr double selectivityDivisor = 15.0;

// The Gaussian kernel spans this many widths.
constexpr std::size_t kernelWidths = 8;

// The widest Gaussian of at most `width` samples whose kernel fits in `count`
// values. A longer kernel only reads the mirrored ends over and over, and a
// huge width from the parameters would cost a kernel of gigabytes; capping
// keeps as much of the smoothing asked for as the channel allows. Widths
// below 1 stay as they are.
int fittingWidth(int width, std::size_t count)
{
    const std::size_t widest = count / kernelWidths;
    return width > 0 && std::size_t(width) > widest ? int(widest) : width;
}

// The record of a window whose chosen position is at (0: none). The frame
// reports a NaN wavelength lost, with the sensor's error value.
RFBS slopeResult(const std::vector<double> &wavelengths, std::size_t at)
{
    RFBS r;
    r.wavelength = at != 0 ? wavelengths[at] : std::numeric_limits<double>::quiet_NaN();
    r.power = tavriSensorFinder::fixedPowerDb;
    r.leftFlank = -1.0;
    r.rightFlank = -1.0;
    return r;
}

bool anyNaN(const std::vector<std::pair<int, double>> &pairs)
{
    return std::any_of(pairs.cbegin(), pairs.cend(),
                       [](const auto &pair) { return std::isnan(pair.second); });
}

// What getHighestPeaks(peaks, values, n) followed by a stable sort of the
// (position, value) pairs, highest first, gives, without allocating once the
// vectors have grown: the n highest peaks (the first position of equal
// values first), padded with position 0, into ranked. A partial sort by
// (value, position) picks the same peaks as the stable sort of all of them,
// and the stable insertion of the paddings keeps the order the stable sort
// gives; both need values that order, so NaN takes the original steps.
void rankHighest(std::vector<int> &peaks, std::vector<double> &values, std::size_t n,
                 std::vector<std::pair<int, double>> &highest,
                 std::vector<std::pair<std::size_t, double>> &ranked)
{
    peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());
    highest.clear();
    for (int p : peaks) {
        if (p >= 0 && std::size_t(p) < values.size())
            highest.emplace_back(p, values[std::size_t(p)]);
    }
    ranked.clear();
    const double padding = values[0];
    if (anyNaN(highest) || std::isnan(padding)) {
        for (double position : tavriSensorFinder::getHighestPeaks(peaks, values, n))
            ranked.emplace_back(std::size_t(position), values[std::size_t(position)]);
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto &l, const auto &r) { return l.second > r.second; });
        return;
    }
    const std::size_t kept = std::min(n, highest.size());
    std::partial_sort(highest.begin(), highest.begin() + std::ptrdiff_t(kept), highest.end(),
                      [](const auto &l, const auto &r) {
                          return l.second > r.second || (l.second == r.second && l.first < r.first);
                      });
    for (std::size_t k = 0; k < kept; ++k)
        ranked.emplace_back(std::size_t(highest[k].first), highest[k].second);
    // Each padding goes after every peak at least as high.
    for (std::size_t k = kept; k < n; ++k) {
        std::size_t at = ranked.size();
        ranked.emplace_back(0, padding);
        for (; at > 0 && ranked[at - 1].second < padding; --at)
            std::swap(ranked[at - 1], ranked[at]);
    }
}

} // namespace

tavriSensorFinder::tavriSensorFinder(const SearchParamsVector &params,
                                     const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgTavri, params, configs, parent)
{ }

void tavriSensorFinder::setWorkingValues(const RSearchParams &params)
{
    m_filterWidth = params.filterSigma;
    m_slopeWidth = params.slopeSigma;
    m_acceptanceRatio = params.sigma;
}

std::vector<double> tavriSensorFinder::diff2(const std::vector<double> &a,
                                             const std::vector<double> &b)
{
    std::vector<double> out;
    out.reserve(b.size());
    for (std::size_t i = 1; i < b.size() && i < a.size(); ++i)
        out.push_back(-(b[i] - b[i - 1]) / (a[i] - a[i - 1]));
    return out;
}

std::vector<double> tavriSensorFinder::getHighestPeaks(std::vector<int> &peaks,
                                                       std::vector<double> &values,
                                                       unsigned long long n)
{
    peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());
    std::vector<std::pair<int, double>> pairs;
    for (int p : peaks) {
        if (p >= 0 && std::size_t(p) < values.size())
            pairs.emplace_back(p, values[std::size_t(p)]);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &l, const auto &r) { return l.second > r.second; });
    std::vector<double> result(std::size_t(n), 0.0);
    for (std::size_t k = 0; k < pairs.size() && k < result.size(); ++k)
        result[k] = pairs[k].first;
    return result;
}

std::vector<std::size_t> tavriSensorFinder::acceptPeaks(
        const std::vector<std::pair<std::size_t, double>> &ranked, double ratio)
{
    std::vector<std::size_t> accepted;
    acceptPeaks(ranked, ratio, accepted);
    return accepted;
}

void tavriSensorFinder::acceptPeaks(const std::vector<std::pair<std::size_t, double>> &ranked,
                                    double ratio, std::vector<std::size_t> &accepted)
{
    accepted.clear();
    if (ranked.empty())
        return;
    // A rejected peak becomes the reference of those above it.
    double reference = ranked.back().second;
    for (std::size_t k = ranked.size() - 1; k-- > 0;) {
        if ((ranked[k].second + 2.0 * reference) / (3.0 * reference) >= ratio)
            accepted.push_back(ranked[k].first);
        else
            reference = ranked[k].second;
    }
}

const std::vector<double> &tavriSensorFinder::Kernel::of(int w)
{
    if (!made || w != width) {
        taps = getGaussianKernel(w);
        width = w;
        made = true;
    }
    return taps;
}

void tavriSensorFinder::chooseSlopePeaks(const std::vector<double> &wavelengths,
                                         const std::vector<double> &powers,
                                         const RSearchParams &params, Buffers &b) const
{
    const std::size_t windowCount = params.peaks.size();
    b.chosen.assign(windowCount, 0);

    const std::size_t n = powers.size();
    filterMirrored(powers.data(), n, b.filterKernel.of(fittingWidth(m_filterWidth, n)), b.smoothed);
    // The slope as diff2 computes it, over the points that have both.
    const std::size_t m = std::min(n, wavelengths.size());
    b.slope.resize(m > 0 ? m - 1 : 0);
    for (std::size_t i = 1; i < m; ++i)
        b.slope[i - 1]
                = -(b.smoothed[i] - b.smoothed[i - 1]) / (wavelengths[i] - wavelengths[i - 1]);
    filterMirrored(b.slope.data(), b.slope.size(),
                   b.slopeKernel.of(fittingWidth(m_slopeWidth, b.slope.size())), b.slopeSmoothed);
    std::vector<double> &a = b.slopeSmoothed;
    // Fewer than three slope values hold no peak.
    if (a.size() < 3 || wavelengths.size() != powers.size())
        return;

    b.peaks.clear();
    PeakFinder::findPeaks(a.data(), a.size(), b.peaks, true, 1.0, selectivityDivisor, b.peakFinder);
    rankHighest(b.peaks, a, windowCount + 1, b.highest, b.ranked);
    acceptPeaks(b.ranked, m_acceptanceRatio, b.accepted);

    for (std::size_t w = 0; w < windowCount; ++w) {
        const RSearchParamsPeak &window = params.peaks[w];
        std::size_t &chosen = b.chosen[w];
        for (std::size_t at : b.accepted) {
            if (!(window.bottom <= wavelengths[at] && wavelengths[at] <= window.top))
                continue;
            if (a[at] >= a[chosen])
                chosen = at;
            else if (chosen == 0)
                chosen = at;
        }
    }
}

std::vector<RFBS> tavriSensorFinder::FindSensorsInOpticalSpectrum(
        const std::vector<TracePoint> &spectrum, const std::vector<double> &wavelengths,
        const std::vector<double> &powers, RSearchParams params) const
{
    Q_UNUSED(spectrum)
    Buffers b;
    chooseSlopePeaks(wavelengths, powers, params, b);
    std::vector<RFBS> results;
    for (std::size_t at : b.chosen)
        results.push_back(slopeResult(wavelengths, at));
    return results;
}

AlgorithmSensorFinder::WindowResults tavriSensorFinder::searchChannel(const TraceVector &spectrum,
                                                                      const RSearchParams &rsp)
{
    // Points without a usable wavelength take no part.
    Buffers &b = m_buffers;
    b.wavelengths.resize(spectrum.size());
    b.powers.resize(spectrum.size());
    std::size_t usable = 0;
    for (const TracePoint &p : spectrum) {
        b.wavelengths[usable] = p.x;
        b.powers[usable] = p.y;
        usable += !std::isnan(p.x) && p.x > 0.0;
    }
    b.wavelengths.resize(usable);
    b.powers.resize(usable);
    setWorkingValues(rsp);
    chooseSlopePeaks(b.wavelengths, b.powers, rsp, b);
    WindowResults results;
    results.reserve(b.chosen.size());
    for (std::size_t at : b.chosen)
        results.emplace_back(slopeResult(b.wavelengths, at));
    return results;
}
