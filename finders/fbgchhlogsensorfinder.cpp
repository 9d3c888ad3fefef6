#include "finders/fbgchhlogsensorfinder.h"

#include "finders/windowsearch.h"

#include <utility>

Q_LOGGING_CATEGORY(logFbgCHHLOGSensorFinder, "FbgCHHLOGSensorFinder")

namespace {

// A side lobe must lie at least this far below the peak before its valley
// is looked for, dB.
constexpr double lobeDepthDb = 2.0;
constexpr double halfPowerDb = 3.0;

void setPoint(RFBS &r, RFBS::OpticalParameter wavelength, RFBS::OpticalParameter power,
              const TracePoint &point)
{
    r.optical[wavelength] = point.x;
    r.optical[power] = point.y;
}

// Walking away from the peak k: the first sample at least lobeDepthDb down,
// then the valley after it, then the top of the rise beyond. Samples 0 and
// n - 1 only ever serve as neighbours.
void findLobes(const TraceVector &y, std::size_t k, RFBS &r)
{
    const std::size_t n = y.size();
    const double peak = y[k].y;

    std::size_t j = k;
    while (j > 0 && !(peak - y[j - 1].y >= lobeDepthDb))
        --j;
    if (j > 1) {
        std::size_t v = j - 1; // the sample found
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

// The 3 dB points of the peak k over the whole spectrum.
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
    results.reserve(rsp.peaks.size());
    for (const RSearchParamsPeak &window : rsp.peaks) {
        const WindowSearch::Edges edges = WindowSearch::edges(search, window.bottom, window.top);
        const std::size_t k = WindowSearch::highestSample(search, edges);
        RFBS r;
        r.wavelength = values[k].x;
        r.power = values[k].y;
        r.leftFlank = values[edges.first].x;
        r.rightFlank = values[edges.last].x;
        setPoint(r, RFBS::PeakWavelength, RFBS::PeakPower, values[k]);
        findLobes(values, k, r);
        findHalfPowerPoints(values, k, r);
        results.push_back(r);
    }
    return results;
}

bool FbgCHHLOGSensorFinder::RWeightedMean(const TraceVector &spectrum, RFBS &r)
{
    WindowSearch::refineCrossings(spectrum, r, WindowSearch::Level::ThreeDbBelowTop);
    return true;
}

AlgorithmSensorFinder::WindowResults FbgCHHLOGSensorFinder::searchChannel(
        const TraceVector &spectrum, const RSearchParams &rsp)
{
    const std::vector<RFBS> found = FindSensorsInOpticalSpectrum(spectrum, rsp);
    return WindowResults(found.cbegin(), found.cend());
}
