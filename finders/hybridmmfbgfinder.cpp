#include "finders/hybridmmfbgfinder.h"

#include "finders/peakfinder.h"
#include "finders/whittakersmoother.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(loghybrid_mmfbg_finder, "MmSensorFinder")

hybrid_mmfbg_finder::hybrid_mmfbg_finder(const SearchParamsVector &params,
                                         const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgHybrid, params, configs, parent)
{ }

void hybrid_mmfbg_finder::setWorkingValues(const RSearchParams &params)
{
    m_mantissa = params.mantissa;
    m_exponent = params.exponent;
    m_sigma = params.sigma;
}

std::vector<TracePoint> hybrid_mmfbg_finder::getSmooth(const std::vector<TracePoint> &spectrum,
                                                       double mantissa, int exponent)
{
    std::vector<double> y;
    y.reserve(spectrum.size());
    for (const TracePoint &p : spectrum)
        y.push_back(p.y);
    const double lambda = mantissa * std::pow(10.0, exponent);
    const std::vector<double> z = WhittakerSmoother(int(y.size()), lambda).smooth(y);
    std::vector<TracePoint> out = spectrum;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].y = z[i];
    return out;
}

std::vector<double> hybrid_mmfbg_finder::diff2(const std::vector<double> &a,
                                               const std::vector<double> &b)
{
    Q_UNUSED(a)
    std::vector<double> out(b.size(), 0.0);
    for (std::size_t i = 1; i < b.size(); ++i)
        out[i - 1] = (b[i] - b[i - 1]) * -1000.0;
    return out;
}

std::vector<double> hybrid_mmfbg_finder::getHighestPeaks(std::vector<int> &peaks,
                                                         std::vector<double> &values,
                                                         unsigned int n)
{
    peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());
    std::vector<std::pair<int, double>> pairs;
    for (int p : peaks) {
        if (p >= 0 && std::size_t(p) < values.size())
            pairs.emplace_back(p, values[std::size_t(p)]);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &l, const auto &r) { return l.second > r.second; });
    std::vector<double> result;
    if (n == 0)
        return result;
    // Peaks in the first tenth (the short-wavelength end) never take the last place.
    const std::size_t lowestLast = values.size() / 10;
    for (const auto &pair : pairs) {
        if (result.size() == n)
            break;
        if (result.size() + 1 < n || std::size_t(pair.first) >= lowestLast)
            result.push_back(pair.first);
    }
    return result;
}

std::vector<RFBS> hybrid_mmfbg_finder::FindSensorsInOpticalSpectrum(
        const std::vector<TracePoint> &spectrum, const std::vector<double> &wavelengths,
        const std::vector<double> &falls, RSearchParams params) const
{
    Q_UNUSED(spectrum)
    const std::vector<double> &y = falls;
    const std::size_t windowCount = params.peaks.size();
    std::vector<int> best(windowCount, 0); // 0: no peak
    const auto inWindow = [&](const RSearchParamsPeak &w, int position) {
        return w.bottom <= wavelengths[std::size_t(position)]
                && wavelengths[std::size_t(position)] <= w.top;
    };

    std::vector<int> peaks;
    if (wavelengths.size() == falls.size())
        PeakFinder::findPeaks_butBetter(falls, peaks);
    if (!peaks.empty()) {
        std::vector<int> choice(windowCount, 0);
        std::vector<int> outside = peaks;
        for (int p : peaks) {
            for (std::size_t w = 0; w < windowCount; ++w) {
                if (!inWindow(params.peaks[w], p))
                    continue;
                const auto it = std::find(outside.begin(), outside.end(), p);
                if (it != outside.end())
                    outside.erase(it);
                if (choice[w] == 0 || y[std::size_t(p)] > y[std::size_t(choice[w])])
                    choice[w] = p;
            }
        }
        std::vector<double> values = falls;
        const std::vector<double> reference = getHighestPeaks(outside, values, 1);

        std::vector<int> chosen;
        for (int c : choice) {
            if (c != 0)
                chosen.push_back(c);
        }
        std::stable_sort(chosen.begin(), chosen.end(),
                         [&](int l, int r) { return y[std::size_t(l)] > y[std::size_t(r)]; });
        std::vector<int> accepted;
        if (reference.empty()) {
            accepted = chosen;
        } else {
            const double referenceFall = y[std::size_t(reference.front())];
            for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
                if (y[std::size_t(*it)] / referenceFall >= m_sigma)
                    accepted.push_back(*it);
            }
        }
        for (std::size_t w = 0; w < windowCount; ++w) {
            for (int a : accepted) {
                if (!inWindow(params.peaks[w], a))
                    continue;
                if (y[std::size_t(a)] >= y[std::size_t(best[w])])
                    best[w] = a;
                else if (best[w] == 0)
                    best[w] = a;
            }
        }
    }

    std::vector<RFBS> results;
    for (int b : best) {
        RFBS r;
        r.wavelength = b != 0 ? wavelengths[std::size_t(b)] : noPeakMarkerNm;
        r.power = b != 0 ? y[std::size_t(b)] : noPeakPower;
        r.leftFlank = -1.0;
        r.rightFlank = -1.0;
        results.push_back(r);
    }
    return results;
}

AlgorithmSensorFinder::WindowResults hybrid_mmfbg_finder::searchChannel(const TraceVector &spectrum,
                                                                        const RSearchParams &rsp)
{
    setWorkingValues(rsp);
    std::vector<RFBS> found;
    if (!spectrum.empty()) {
        const std::vector<TracePoint> smooth = getSmooth(spectrum, m_mantissa, m_exponent);
        std::vector<double> wavelengths;
        std::vector<double> powers;
        wavelengths.reserve(smooth.size());
        powers.reserve(smooth.size());
        for (const TracePoint &p : smooth) {
            wavelengths.push_back(p.x);
            powers.push_back(p.y);
        }
        const std::vector<double> falls = diff2(wavelengths, powers);
        std::vector<TracePoint> pairs;
        pairs.reserve(falls.size());
        for (std::size_t i = 0; i < falls.size(); ++i)
            pairs.push_back({wavelengths[i], falls[i]});
        found = FindSensorsInOpticalSpectrum(pairs, wavelengths, falls, rsp);
    } else {
        found.assign(rsp.peaks.size(), RFBS());
        for (RFBS &r : found) {
            r.wavelength = noPeakMarkerNm;
            r.power = noPeakPower;
        }
    }
    // A window without a peak is reported lost (with the no-peak power), not
    // found at its error value: a formula would otherwise publish it as valid.
    WindowResults results;
    for (RFBS &r : found) {
        if (r.wavelength == noPeakMarkerNm)
            r.wavelength = std::numeric_limits<double>::quiet_NaN();
        results.emplace_back(r);
    }
    return results;
}
