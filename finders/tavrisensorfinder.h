#pragma once

#include "finders/algorithmsensorfinder.h"
#include "finders/gaussianfilters.h"
#include "finders/peakfinder.h"

#include <QLoggingCategory>

#include <cstddef>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logtavriSensorFinder)

// Algorithm 7: the steepest falling slopes of the Gaussian-smoothed power.
// The slope, smoothed again, goes through the selectivity peak finder; the
// highest peaks that stand out against a reference are kept and every window
// gets the best kept peak inside it. Reports a wavelength only, with the
// constant power -10.0. Searches every channel.
class tavriSensorFinder : public AlgorithmSensorFinder, public GaussianFilters
{
    Q_OBJECT

public:
    static constexpr double fixedPowerDb = -10.0;

    tavriSensorFinder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                      QObject *parent = nullptr);

    // One record per window of params, in window order; a window without a
    // kept peak has a NaN wavelength. Reads wavelengths, powers, the windows
    // and the working values. A width whose kernel would be longer than the
    // values it filters is narrowed to the widest that fits.
    std::vector<RFBS> FindSensorsInOpticalSpectrum(const std::vector<TracePoint> &spectrum,
                                                   const std::vector<double> &wavelengths,
                                                   const std::vector<double> &powers,
                                                   RSearchParams params) const;
    // -(b[i] - b[i - 1]) / (a[i] - a[i - 1]) at i - 1: |b| - 1 values.
    static std::vector<double> diff2(const std::vector<double> &a, const std::vector<double> &b);
    // Exactly n values: the positions highest value first, padded with 0.
    // Removes consecutive repeats from peaks.
    static std::vector<double> getHighestPeaks(std::vector<int> &peaks, std::vector<double> &values,
                                               unsigned long long n);

    // Walks (position, value) pairs ranked highest first from the second
    // lowest up against the lowest as reference; a pair is kept when
    // (value + 2 ref) / (3 ref) reaches ratio, else it becomes the reference.
    // Returns the kept positions in the order kept.
    static std::vector<std::size_t> acceptPeaks(
            const std::vector<std::pair<std::size_t, double>> &ranked, double ratio);
    // The same into accepted (its old contents replaced).
    static void acceptPeaks(const std::vector<std::pair<std::size_t, double>> &ranked, double ratio,
                            std::vector<std::size_t> &accepted);

    // Working values of the channel being searched (widths in samples).
    int filterWidth() const { return m_filterWidth; }
    int slopeWidth() const { return m_slopeWidth; }
    double acceptanceRatio() const { return m_acceptanceRatio; }
    void setWorkingValues(const RSearchParams &params);

protected:
    bool searchesChannel(const SearchParams &) const override { return true; }
    bool testsWindow() const override { return false; }
    WindowResults searchChannel(const TraceVector &spectrum, const RSearchParams &rsp) override;
    const QLoggingCategory &category() const override { return logtavriSensorFinder(); }

private:
    // A Gaussian kernel kept for the width it was made for.
    struct Kernel
    {
        int width = 0;
        bool made = false;
        std::vector<double> taps;
        const std::vector<double> &of(int sigma);
    };
    // Everything one search computes, kept from one acquisition to the next
    // so that a search allocates nothing once the vectors have grown.
    struct Buffers
    {
        std::vector<double> wavelengths; // nm, the usable points
        std::vector<double> powers;
        std::vector<double> smoothed;
        std::vector<double> slope;
        std::vector<double> slopeSmoothed;
        Kernel filterKernel;
        Kernel slopeKernel;
        PeakFinder::Buffers peakFinder;
        std::vector<int> peaks;
        std::vector<std::pair<int, double>> highest;
        std::vector<std::pair<std::size_t, double>> ranked;
        std::vector<std::size_t> accepted;
        std::vector<std::size_t> chosen; // per window, 0: no peak
    };

    // Fills b.chosen from the points' wavelengths and powers.
    void chooseSlopePeaks(const std::vector<double> &wavelengths, const std::vector<double> &powers,
                          const RSearchParams &params, Buffers &b) const;

    Buffers m_buffers;
    int m_filterWidth = 5;
    int m_slopeWidth = 5;
    double m_acceptanceRatio = 1.1;
};
