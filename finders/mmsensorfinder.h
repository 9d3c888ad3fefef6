#pragma once

#include "finders/algorithmsensorfinder.h"
#include "finders/whittakersmoother.h"

#include <QLoggingCategory>

#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logMmSensorFinder)

// Algorithm 6: smooths the whole channel with a strong Whittaker smoother,
// picks as many peaks as the channel has windows, highest first, and hands
// them to the windows by rank of wavelength (the lowest to the first window).
// Searches every channel; reports every window found, with power -10.0.
class MmSensorFinder : public AlgorithmSensorFinder
{
    Q_OBJECT

public:
    // Smoothing strength, in samples.
    static constexpr double lambda = 5e9;
    static constexpr double fixedPowerDb = -10.0;
    // Picks blank at least this much to either side, nm.
    static constexpr double exclusionNm = 4.0;

    MmSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                   QObject *parent = nullptr);

    static TraceVector getSmooth(const TraceVector &spectrum);
    // Exactly `count` wavelengths, in the order picked.
    static std::vector<double> findPeaks(const TraceVector &spectrum, int count);
    // One record per window, in ascending wavelength; NaN wavelengths when
    // the spectrum holds a non-finite power.
    static std::vector<RFBS> FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                          RSearchParams rsp);

protected:
    bool searchesChannel(const SearchParams &) const override { return true; }
    bool testsWindow() const override { return false; }
    WindowResults searchChannel(const TraceVector &spectrum, const RSearchParams &rsp) override;
    bool preparesSpectra() const override { return true; }
    // Smooths the acquisition's channels together, batchLanes at a time.
    void prepareSpectra(const std::vector<const TraceVector *> &spectra,
                        const std::vector<const SearchParams *> &params) override;
    const QLoggingCategory &category() const override { return logMmSensorFinder(); }

private:
    // Scratch of the picks: the top of each block of samples, and the runs
    // of samples already blanked (first, last), sorted and apart.
    struct PickScratch
    {
        std::vector<double> blockTops;
        std::vector<std::pair<int, int>> blanked;
    };

    // The highest samples of h, `count` times, blanking each pick's slopes
    // (at least `exclusion` samples to either side) before the next; h is
    // overwritten.
    static void pickIndices(std::vector<double> &h, int exclusion, int count,
                            std::vector<int> &picks, PickScratch &scratch);
    // The same picks with the block tops already in scratch.blockTops when
    // h holds no NaN (ordered), and none read otherwise.
    static void pickFromTops(std::vector<double> &h, int exclusion, int count, bool ordered,
                             std::vector<int> &picks, PickScratch &scratch);
    // Samples per exclusionNm on this spectrum; 0 when it spans no range.
    static int exclusionSamples(const TraceVector &spectrum);
    // The smoother of channels of n values, factorised on the first channel
    // of that length and kept across acquisitions.
    const WhittakerSmoother &smootherFor(int n);

    // Buffers of searchChannel, sized by the first channel and reused: the
    // acquisition thread owns them.
    std::vector<double> m_y;
    std::vector<double> m_smooth;
    std::vector<double> m_work;
    std::vector<double> m_heights;
    PickScratch m_pickScratch;
    std::vector<int> m_picks;
    std::vector<double> m_wavelengths;
    std::vector<WhittakerSmoother> m_smoothers; // one per channel length met
    // What the searches of this acquisition's spectra need of the smoothed
    // powers, prepared for all of them together and each taken by the search
    // of its spectrum: whether they are all finite and, if so, their heights
    // above the lowest and the heights' block tops.
    struct Prepared
    {
        const TraceVector *spectrum = nullptr;
        bool finite = false;
        std::vector<double> heights;
        std::vector<double> tops;
    };
    std::vector<Prepared> m_prepared;
    std::vector<char> m_batched; // per spectrum of the acquisition
    std::vector<Prepared *> m_lanes; // the entries of one batch
    std::vector<double> m_spareHeights; // of the lanes without a series
    std::vector<double> m_spareTops;
    WhittakerSmoother::Batch m_batch;
};
