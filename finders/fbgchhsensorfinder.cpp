#include "finders/fbgchhsensorfinder.h"

#include "finders/windowsearch.h"

Q_LOGGING_CATEGORY(logFbgCHHSensorFinder, "FbgCHHSensorFinder")

FbgCHHSensorFinder::FbgCHHSensorFinder(const SearchParamsVector &params,
                                       const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgFbgCHH, params, configs, parent)
{ }

std::vector<RFBS> FbgCHHSensorFinder::FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                                   RSearchParams rsp)
{
    std::vector<RFBS> results = RuntimeFindSensorsInOpticalSpectrum_Core(std::move(rsp), spectrum);
    for (RFBS &r : results)
        RWeightedMean(spectrum, r);
    return results;
}

std::vector<RFBS> FbgCHHSensorFinder::RuntimeFindSensorsInOpticalSpectrum_Core(
        RSearchParams rsp, const TraceVector &spectrum)
{
    std::vector<RFBS> results;
    if (spectrum.empty())
        return results;
    results.reserve(rsp.peaks.size());
    for (const RSearchParamsPeak &window : rsp.peaks) {
        const WindowSearch::Edges edges = WindowSearch::edges(spectrum, window.bottom, window.top);
        const std::size_t k = WindowSearch::highestSample(spectrum, edges);
        RFBS r;
        r.wavelength = spectrum[k].x;
        r.power = spectrum[k].y;
        r.leftFlank = spectrum[edges.first].x;
        r.rightFlank = spectrum[edges.last].x;
        results.push_back(r);
    }
    return results;
}

bool FbgCHHSensorFinder::RWeightedMean(const TraceVector &spectrum, RFBS &r)
{
    WindowSearch::refineCrossings(spectrum, r, WindowSearch::Level::HalfHeight);
    return true;
}

AlgorithmSensorFinder::WindowResults FbgCHHSensorFinder::searchChannel(const TraceVector &spectrum,
                                                                       const RSearchParams &rsp)
{
    const std::vector<RFBS> found = FindSensorsInOpticalSpectrum(spectrum, rsp);
    return WindowResults(found.cbegin(), found.cend());
}
