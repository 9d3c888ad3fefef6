#pragma once

#include "finders/algorithmsensorfinder.h"

#include <QLoggingCategory>

#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logDDVOSensorFinder)

// Algorithm 5: the length of an optical cavity whose interference fringes
// fill a window. The window's spectrum is resampled evenly in wavenumber and
// the fringe count is searched with Fourier sums over a grid of trials;
// 99 calls in 100 scan coarsely and only prepare the start of the next fine
// scan, which gives the reported length (um, in the wavelength field).
// Searches every channel but computes only the windows whose own id is 5.
class DDVOSensorFinder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    static constexpr int sampleCount = 4096;
    static constexpr int trialCount = 1000;
    static constexpr double fixedPowerDb = -10.0;

    DDVOSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                     QObject *parent = nullptr);

    // The window's powers at sampleCount wavenumbers from 1/top up to one
    // step short of 1/bottom, centred on their mean and weighted by a
    // triangle; empty when some wavenumber falls outside the usable samples
    // or a power read is not finite.
    static std::vector<double> resample(const std::vector<double> &x, const std::vector<double> &y,
                                        double bottom, double top);
    // Fringe amplitude of the trial count x (fringe periods across the
    // window), summed directly.
    static double amplitude(const std::vector<double> &s, double x);
    // amplitude() of the trialCount trials start + j * step, all at once by a
    // chirp-z transform (agrees with the direct sums to about 1e-13 of the sum of |s|).
    static std::vector<double> trialAmplitudes(const std::vector<double> &s, double start,
                                               double step);
    // The first of trialCount trials start + j * step with the largest
    // amplitude; the same trial as comparing amplitude() of each, near-ties
    // of the fast amplitudes being settled by direct sums.
    static int bestTrial(const std::vector<double> &s, double start, double step);

    int callCounter() const { return m_callCounter; }
    bool coarseMode() const { return m_coarseMode; }
    std::optional<double> fineStart() const { return m_fineStart; }
    std::optional<double> heldLength() const { return m_heldLength; }

public slots:
    void findSensors(ChannelsVector _channels) override;

protected:
    WindowResults searchChannel(const TraceVector &spectrum, const RSearchParams &rsp) override;
    const QLoggingCategory &category() const override { return logDDVOSensorFinder(); }

private:
    double m_minCavityLength = 50000.0; // nm
    double m_maxCavityLength = 300000.0; // nm
    int m_callCounter = 0; // 0 .. 99; the call that sets it to 0 is fine
    bool m_coarseMode = true;
    // Shared by every window of this algorithm, in all channels.
    std::optional<double> m_fineStart; // fringe count where the next fine scan starts
    std::optional<double> m_heldLength; // last fine result, um

    // The length to report for one window: none while there is no fine result
    // yet, and none for a window that cannot be measured, which leaves the
    // state as it was.
    std::optional<double> measure(const std::vector<double> &x, const std::vector<double> &y,
                                  const RSearchParamsPeak &window);
};
