#pragma once

#include "finders/algorithmsensorfinder.h"

#include <QLoggingCategory>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logFbgCHHLOGSensorFinder)

// Algorithm 3, the default of new sensor windows: the midpoint of the two
// crossings 3 dB below the window's peak. Each peak is also described by its
// optical parameters (the peak, its 3 dB points and its side lobes), which go
// into the sensor record. Powers are taken as dB, as delivered.
class FbgCHHLOGSensorFinder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    FbgCHHLOGSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                          QObject *parent = nullptr);

    // One record per window in window order; none for a spectrum without samples.
    static std::vector<RFBS> FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                          RSearchParams rsp);
    // Windows, peaks and edges are found in the search spectrum; stored values
    // and the walks outside a window use the value spectrum at the same samples.
    static std::vector<RFBS> RuntimeFindSensorsInOpticalSpectrum_Core(RSearchParams rsp,
                                                                      const TraceVector &values,
                                                                      const TraceVector &search);
    // The 3 dB refinement of one record; always true.
    static bool RWeightedMean(const TraceVector &spectrum, RFBS &r);

protected:
    WindowResults searchChannel(const TraceVector &spectrum, const RSearchParams &rsp) override;
    // Reads the channel's points in place: no converted spectrum is needed.
    void searchChannelPoints(const ChannelSensors &channel, const SearchParams &params,
                             TraceCache &spectra, WindowResults &results) override;
    bool copiesOpticalParameters() const override { return true; }
    const QLoggingCategory &category() const override { return logFbgCHHLOGSensorFinder(); }
};
