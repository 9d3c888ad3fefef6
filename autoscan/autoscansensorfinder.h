#pragma once

#include "app/channelsensors.h"
#include "app/sensordef.h"
#include "autoscan/asearchparams.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

// Discovery stage of the static autoscan chain: finds every reflection peak
// of each channel spectrum without configured windows, by running a grid of
// 100 trial searches (ten smoothing widths x ten slopes) and keeping the
// positions that enough trials agree on.
//
// Lives in the chain's worker thread; findSensors runs the channels on the
// global thread pool and waits for them. cancel() may be called from any
// thread.
class AutoscanSensorFinder : public QObject
{
    Q_OBJECT
public:
    // Sample i of a channel spectrum lies at firstNm + i * stepNm.
    static constexpr int sampleCount = 20001;
    static constexpr double firstNm = 1500.0;
    static constexpr double stepNm = 0.005;
    // Trial peaks closer than this, in samples, count as one position.
    static constexpr int groupTolerance = 25;

    // threshold: share (0..1) of the largest peak group a group must exceed.
    explicit AutoscanSensorFinder(double threshold, QObject *parent = nullptr);

    double threshold() const { return m_threshold; }

    // Makes a running or later findSensors stop at the next trial and emit
    // nothing; called by the chain's teardown.
    void cancel();
    bool isCancelled() const;

    // The trial grid: widths outer, slopes inner.
    static std::vector<ASearchParams> trialGrid();

    // The peaks of one channel, in ascending position; empty when cancelled.
    std::vector<AFBS> FindSensorsInOpticalSpectrum(const std::vector<double> &spectrum) const;

    // One channel's sensors with their split windows, by ascending wavelength.
    SensorDefVector channelSensors(const ChannelSensors &channel) const;
    // The sensors of a channel's peaks: windows from the peaks' bounds,
    // sorted by wavelength, overlapping or touching windows split.
    static SensorDefVector sensorsFromPeaks(const ChannelSensors &channel,
                                            const std::vector<AFBS> &peaks);
    // The strongest peak of every group of trial peaks that more than
    // threshold x (largest group size) trial peaks fall into, by position.
    static std::vector<AFBS> groupedPeaks(const std::vector<std::vector<AFBS>> &lists,
                                          double threshold);

    // The trial operations; none of them touches the finder's state.
    static std::vector<AFBS> localMaximums(const std::vector<double> &v);
    static std::vector<AFBS> localMinimums(const std::vector<double> &v);
    static std::vector<double> linearInterpolation(std::vector<AFBS> maxima,
                                                   const std::vector<double> &v);
    static std::unique_ptr<double[]> windowLaplas(int n);
    static std::vector<double> slidingAvarage(const std::vector<double> &v,
                                              const ASearchParams &params);
    static std::vector<AFBS> eraseFalsePeaks(const std::vector<AFBS> &maxima,
                                             const std::vector<AFBS> &minima,
                                             std::vector<double> &g, const ASearchParams &params);
    // Returns false when the candidate has no usable position (weights
    // summing to 0 or not finite, or a mean outside the spectrum); then
    // `a` is left unchanged and the caller drops it.
    static bool WeightedMean(const std::vector<double> &s, AFBS &a, double fraction);
    static std::vector<AFBS> FindSensorsInOpticalSpectrum_Param(const std::vector<double> &s,
                                                                ASearchParams params);

public slots:
    void findSensors(ChannelsVector _channels);

signals:
    void sensorsFound(SensorDefVector _sensors);

private:
    // WeightedMean of every peak; peaks without a usable position are dropped.
    static std::vector<AFBS> refinedPeaks(const std::vector<double> &s, std::vector<AFBS> peaks,
                                          double fraction);

    const double m_threshold;
    std::atomic<bool> m_cancelled{false};
};
