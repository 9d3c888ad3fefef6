#pragma once

#include "finders/algorithmsensorfinder.h"
#include "finders/fbgchannelcurves.h"

#include <QLoggingCategory>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logFbgSensorFinder)

// Algorithm 1: bounds each window's peak by the sign and shape of the
// smoothed second difference of the linear spectrum and reports the
// power-weighted mean wavelength between the bounds. Uses the windows and
// `smoothing` of the search parameters.
class FbgSensorFinder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    // Centroids outside this band (nm) are discarded.
    static constexpr double bandBottomNm = 1500.0;
    static constexpr double bandTopNm = 1600.0;

    FbgSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                    QObject *parent = nullptr);

    // One entry per window in window order; empty for a window without a
    // usable peak or with a centroid outside the band.
    static WindowResults FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                      RSearchParams rsp);
    // The peak of every window with the flanks bounding it.
    static WindowResults RuntimeFindSensorsInOpticalSpectrum_Core(RSearchParams rsp,
                                                                  const TraceVector &spectrum,
                                                                  const TraceVector &linear,
                                                                  const TraceVector &diff2);
    // Sets r's wavelength to the centroid of the linear spectrum between its
    // flanks (NaN when no point lies there); always true.
    static bool RWeightedMean(const TraceVector &linear, RFBS &r);

protected:
    WindowResults searchChannel(const TraceVector &spectrum, const RSearchParams &rsp) override;
    const QLoggingCategory &category() const override { return logFbgSensorFinder(); }

private:
    // Every window of one channel into `results` (emptied first), computing
    // the curves only where the windows need them.
    static void search(const TraceVector &spectrum, const RSearchParams &rsp,
                       FbgChannelCurves &curves, WindowResults &results);

    FbgChannelCurves m_curves; // reused from channel to channel
};
