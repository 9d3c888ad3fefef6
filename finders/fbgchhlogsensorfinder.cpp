#include "finders/fbgchhlogsensorfinder.h"

#include "finders/windowsearch.h"

#include <qcustomplot.h>

#include <utility>

Q_LOGGING_CATEGORY(logFbgCHHLOGSensorFinder, "FbgCHHLOGSensorFinder")

namespace {

// A side lobe must lie at least this far below the peak before its valley
// is looked for, dB.
constexpr double lobeDepthDb = 2.0;
constexpr double halfPowerDb = 3.0;

template<typename Point>
using Samples = WindowSearch::Samples<Point>;

// Sets the parameter in place: a parameter already holding a number takes
// the new one without a new QVariant.
void setParameter(RFBS &r, RFBS::OpticalParameter parameter, double value)
{
    r.optical[parameter].setValue(value);
}

template<typename Point>
void setPoint(RFBS &r, RFBS::OpticalParameter wavelength, RFBS::OpticalParameter power,
              const Samples<Point> &y, std::size_t i)
{
    setParameter(r, wavelength, y.x(i));
    setParameter(r, power, y.y(i));
}

// Walking away from the peak k: the first sample at least lobeDepthDb down,
// then the valley after it, then the top of the rise beyond. Samples 0 and
// n - 1 only ever serve as neighbours.
template<typename Point>
void findLobes(const Samples<Point> &y, std::size_t k, RFBS &r)
{
    const std::size_t n = y.size();
    const double peak = y.y(k);

    std::size_t j = k;
    while (j > 0 && !(peak - y.y(j - 1) >= lobeDepthDb))
        --j;
    if (j > 1) {
        std::size_t v = j - 1; // the sample found
        while (v >= 1 && !(y.y(v) < y.y(v - 1)))
            --v;
        if (v >= 1) {
            std::size_t m = v - 1;
            while (m >= 1 && !(y.y(m - 1) < y.y(m)))
                --m;
            if (m >= 1)
                setPoint(r, RFBS::LeftLobeWavelength, RFBS::LeftLobePower, y, m);
        }
    }

    j = k + 1;
    while (j < n && !(peak - y.y(j) >= lobeDepthDb))
        ++j;
    if (j < n) {
        std::size_t v = j;
        while (v + 1 < n && !(y.y(v) < y.y(v + 1)))
            ++v;
        if (v + 1 < n) {
            std::size_t m = v + 1;
            while (m + 1 < n && !(y.y(m + 1) < y.y(m)))
                ++m;
            if (m + 1 < n)
                setPoint(r, RFBS::RightLobeWavelength, RFBS::RightLobePower, y, m);
        }
    }
}

// The 3 dB points of the peak k over the whole spectrum.
template<typename Point>
void findHalfPowerPoints(const Samples<Point> &y, std::size_t k, RFBS &r)
{
    const std::size_t n = y.size();
    const double level = y.y(k) - halfPowerDb;

    std::size_t j = k;
    while (j > 0 && !(y.y(j - 1) < level))
        --j;
    if (j > 0) {
        const double loX = y.x(j - 1);
        const double loY = y.y(j - 1);
        const double hiX = y.x(j);
        const double hiY = y.y(j);
        if (hiY > loY) {
            setParameter(r, RFBS::LeftHalfWavelength,
                         loX + (hiX - loX) * ((level - loY) / (hiY - loY)));
            setParameter(r, RFBS::LeftHalfPower, level);
        }
    }

    j = k + 1;
    while (j < n && !(y.y(j) < level))
        ++j;
    if (j < n) {
        const double hiX = y.x(j - 1);
        const double hiY = y.y(j - 1);
        const double loX = y.x(j);
        const double loY = y.y(j);
        if (hiY > loY) {
            setParameter(r, RFBS::RightHalfWavelength,
                         hiX + (loX - hiX) * ((level - hiY) / (loY - hiY)));
            setParameter(r, RFBS::RightHalfPower, level);
        }
    }
}

// The window's highest sample in `search` with its optical parameters, which
// are read from `values` at the same samples; flanks are the window's edges.
template<typename Point>
WindowSearch::Extremes describePeak(const Samples<Point> &values, const Samples<Point> &search,
                                    const RSearchParamsPeak &window, RFBS &r)
{
    const WindowSearch::Extremes e = WindowSearch::extremes(
            search, WindowSearch::edges(search, window.bottom, window.top));
    const std::size_t k = e.top;
    r.wavelength = values.x(k);
    r.power = values.y(k);
    r.leftFlank = values.x(e.edges.first);
    r.rightFlank = values.x(e.edges.last);
    setPoint(r, RFBS::PeakWavelength, RFBS::PeakPower, values, k);
    findLobes(values, k, r);
    findHalfPowerPoints(values, k, r);
    return e;
}

} // namespace

FbgCHHLOGSensorFinder::FbgCHHLOGSensorFinder(const SearchParamsVector &params,
                                             const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgFbgCHHLOG, params, configs, parent)
{ }

std::vector<RFBS> FbgCHHLOGSensorFinder::FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                                      RSearchParams rsp)
{
    // The search runs on the spectrum itself, shared with the other algorithms.
    std::vector<RFBS> results
            = RuntimeFindSensorsInOpticalSpectrum_Core(std::move(rsp), spectrum, spectrum);
    for (RFBS &r : results)
        RWeightedMean(spectrum, r);
    return results;
}

std::vector<RFBS> FbgCHHLOGSensorFinder::RuntimeFindSensorsInOpticalSpectrum_Core(
        RSearchParams rsp, const TraceVector &values, const TraceVector &search)
{
    std::vector<RFBS> results;
    if (search.empty() || values.size() != search.size())
        return results;
    const Samples<TracePoint> valueSamples(values);
    const Samples<TracePoint> searchSamples(search);
    results.resize(rsp.peaks.size());
    for (std::size_t w = 0; w < results.size(); ++w)
        describePeak(valueSamples, searchSamples, rsp.peaks[w], results[w]);
    return results;
}

bool FbgCHHLOGSensorFinder::RWeightedMean(const TraceVector &spectrum, RFBS &r)
{
    WindowSearch::refineCrossings(Samples<TracePoint>(spectrum), r,
                                  WindowSearch::Level::ThreeDbBelowTop);
    return true;
}

AlgorithmSensorFinder::WindowResults FbgCHHLOGSensorFinder::searchChannel(
        const TraceVector &spectrum, const RSearchParams &rsp)
{
    const std::vector<RFBS> found = FindSensorsInOpticalSpectrum(spectrum, rsp);
    return WindowResults(found.cbegin(), found.cend());
}

void FbgCHHLOGSensorFinder::searchChannelPoints(const ChannelSensors &channel,
                                                const SearchParams &params, TraceCache &,
                                                WindowResults &results)
{
    WindowSearch::searchWindows(
            channel, params.peaks, results,
            [](const Samples<QCPGraphData> &samples, const RSearchParamsPeak &window, RFBS &r) {
                const WindowSearch::Extremes e = describePeak(samples, samples, window, r);
                WindowSearch::refineCrossings(samples, r, WindowSearch::Level::ThreeDbBelowTop, e);
            });
}
