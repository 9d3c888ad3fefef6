#pragma once

#include "finders/algorithmsensorfinder.h"

#include <QLoggingCategory>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logFbgCHHSensorFinder)

// Algorithm 2: the midpoint of the two crossings of the level halfway
// between the lowest and the highest power around the window's peak. Powers
// are used as delivered (no smoothing, no dB conversion).
class FbgCHHSensorFinder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    FbgCHHSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                       QObject *parent = nullptr);

    // One record per window in window order; none for a spectrum without samples.
    static std::vector<RFBS> FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                          RSearchParams rsp);
    // Highest sample of every window, with the window's edges as flanks.
    static std::vector<RFBS> RuntimeFindSensorsInOpticalSpectrum_Core(RSearchParams rsp,
                                                                      const TraceVector &spectrum);
    // The half-height refinement of one record; always true.
    static bool RWeightedMean(const TraceVector &spectrum, RFBS &r);

protected:
    WindowResults searchChannel(const TraceVector &spectrum, const RSearchParams &rsp) override;
    // Reads the channel's points in place: no converted spectrum is needed.
    void searchChannelPoints(const ChannelSensors &channel, const SearchParams &params,
                             TraceCache &spectra, WindowResults &results) override;
    const QLoggingCategory &category() const override { return logFbgCHHSensorFinder(); }
};
