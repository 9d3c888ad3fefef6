/*
 * Finds each sensor window's highest sample and refines its position at the half-height level. The
 * static pair works on a converted TraceVector: the core first fills one record per window with
 * the peak and the window edges as flanks, then RWeightedMean refines each record in place.
 * searchChannelPoints runs the same two steps per window on the channel's own points through
 * WindowSearch::searchWindows.
 */
#include "finders/fbgchhsensorfinder.h"

#include "finders/windowsearch.h"

#include <qcustomplot.h>

Q_LOGGING_CATEGORY(logFbgCHHSensorFinder, "FbgCHHSensorFinder")

namespace {

// The highest sample of the window, with the window's edges as flanks.
template<typename Point>
WindowSearch::Extremes findHighest(const WindowSearch::Samples<Point> &spectrum,
                                   const RSearchParamsPeak &window, RFBS &r)
{
    // The top is the highest sample between the edges that WindowSearch::edges finds for
    // window.bottom and window.top.
    const WindowSearch::Extremes e = WindowSearch::extremes(
            spectrum, WindowSearch::edges(spectrum, window.bottom, window.top));
    r.wavelength = spectrum.x(e.top);
    r.power = spectrum.y(e.top);
    r.leftFlank = spectrum.x(e.edges.first);
    r.rightFlank = spectrum.x(e.edges.last);
    return e;
}

} // namespace

FbgCHHSensorFinder::FbgCHHSensorFinder(const SearchParamsVector &params,
                                       const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgFbgCHH, params, configs, parent)
{ }

std::vector<RFBS> FbgCHHSensorFinder::FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                                   RSearchParams rsp)
{
    // Two stages: the core sets peak and flanks, then each record is refined in place using the
    // same spectrum.
    std::vector<RFBS> results = RuntimeFindSensorsInOpticalSpectrum_Core(std::move(rsp), spectrum);
    for (RFBS &r : results)
        RWeightedMean(spectrum, r);
    return results;
}

std::vector<RFBS> FbgCHHSensorFinder::RuntimeFindSensorsInOpticalSpectrum_Core(
        RSearchParams rsp, const TraceVector &spectrum)
{
    std::vector<RFBS> results;
    // With no samples there is nothing to index, so no records are returned even when windows are
    // configured.
    if (spectrum.empty())
        return results;
    const WindowSearch::Samples<TracePoint> samples(spectrum);
    // One record per window, in window order, each default-constructed before findHighest fills
    // it.
    results.resize(rsp.peaks.size());
    for (std::size_t w = 0; w < results.size(); ++w)
        findHighest(samples, rsp.peaks[w], results[w]);
    return results;
}

bool FbgCHHSensorFinder::RWeightedMean(const TraceVector &spectrum, RFBS &r)
{
    // The result is always true, whatever the refinement does.
    WindowSearch::refineCrossings(WindowSearch::Samples<TracePoint>(spectrum), r,
                                  WindowSearch::Level::HalfHeight);
    return true;
}

AlgorithmSensorFinder::WindowResults FbgCHHSensorFinder::searchChannel(const TraceVector &spectrum,
                                                                       const RSearchParams &rsp)
{
    const std::vector<RFBS> found = FindSensorsInOpticalSpectrum(spectrum, rsp);
    return WindowResults(found.cbegin(), found.cend());
}

void FbgCHHSensorFinder::searchChannelPoints(const ChannelSensors &channel,
                                             const SearchParams &params, TraceCache &,
                                             WindowResults &results)
{
    // The spectrum cache goes unused; each window's samples are read from the channel's points
    // directly.
    WindowSearch::searchWindows(
            channel, params.peaks, results,
            [](const WindowSearch::Samples<QCPGraphData> &samples, const RSearchParamsPeak &window,
               RFBS &r) {
                const WindowSearch::Extremes e = findHighest(samples, window, r);
                // The extremes already found for this window are handed on to the refinement.
                WindowSearch::refineCrossings(samples, r, WindowSearch::Level::HalfHeight, e);
            });
}
