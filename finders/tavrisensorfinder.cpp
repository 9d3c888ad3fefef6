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
    if (ranked.empty())
        return accepted;
    // A rejected peak becomes the reference of those above it.
    double reference = ranked.back().second;
    for (std::size_t k = ranked.size() - 1; k-- > 0;) {
        if ((ranked[k].second + 2.0 * reference) / (3.0 * reference) >= ratio)
            accepted.push_back(ranked[k].first);
        else
            reference = ranked[k].second;
    }
    return accepted;
}

std::vector<RFBS> tavriSensorFinder::FindSensorsInOpticalSpectrum(
        const std::vector<TracePoint> &spectrum, const std::vector<double> &wavelengths,
        const std::vector<double> &powers, RSearchParams params) const
{
    Q_UNUSED(spectrum)
    const std::size_t windowCount = params.peaks.size();
    std::vector<std::size_t> chosen(windowCount, 0); // 0: no peak

    const std::vector<double> smoothed
            = GaussianFilter1D2(powers, fittingWidth(m_filterWidth, powers.size()));
    const std::vector<double> slope = diff2(wavelengths, smoothed);
    std::vector<double> a = GaussianFilter1D2(slope, fittingWidth(m_slopeWidth, slope.size()));
    // Fewer than three slope values hold no peak.
    if (a.size() >= 3 && wavelengths.size() == powers.size()) {
        std::vector<int> peaks;
        PeakFinder::findPeaks(a, peaks, true, 1.0, selectivityDivisor);
        const std::vector<double> highest = getHighestPeaks(peaks, a, windowCount + 1);

        std::vector<std::pair<std::size_t, double>> ranked;
        for (double position : highest)
            ranked.emplace_back(std::size_t(position), a[std::size_t(position)]);
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto &l, const auto &r) { return l.second > r.second; });

        const std::vector<std::size_t> accepted = acceptPeaks(ranked, m_acceptanceRatio);

        for (std::size_t w = 0; w < windowCount; ++w) {
            const RSearchParamsPeak &window = params.peaks[w];
            for (std::size_t at : accepted) {
                if (!(window.bottom <= wavelengths[at] && wavelengths[at] <= window.top))
                    continue;
                if (a[at] >= a[chosen[w]])
                    chosen[w] = at;
                else if (chosen[w] == 0)
                    chosen[w] = at;
            }
        }
    }

    std::vector<RFBS> results;
    for (std::size_t at : chosen) {
        RFBS r;
        // The frame reports a NaN wavelength lost, with the sensor's error value.
        r.wavelength = at != 0 ? wavelengths[at] : std::numeric_limits<double>::quiet_NaN();
        r.power = fixedPowerDb;
        r.leftFlank = -1.0;
        r.rightFlank = -1.0;
        results.push_back(r);
    }
    return results;
}

AlgorithmSensorFinder::WindowResults tavriSensorFinder::searchChannel(const TraceVector &spectrum,
                                                                      const RSearchParams &rsp)
{
    // Points without a usable wavelength take no part.
    std::vector<double> wavelengths;
    std::vector<double> powers;
    wavelengths.reserve(spectrum.size());
    powers.reserve(spectrum.size());
    for (const TracePoint &p : spectrum) {
        if (!std::isnan(p.x) && p.x > 0.0) {
            wavelengths.push_back(p.x);
            powers.push_back(p.y);
        }
    }
    setWorkingValues(rsp);
    const std::vector<RFBS> found
            = FindSensorsInOpticalSpectrum(spectrum, wavelengths, powers, rsp);
    return WindowResults(found.cbegin(), found.cend());
}
