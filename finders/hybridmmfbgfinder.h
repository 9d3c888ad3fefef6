#pragma once

#include "finders/algorithmsensorfinder.h"
#include "finders/gaussianfilters.h"
#include "finders/whittakersmoother.h"
#include "finders/windowsearch.h"

#include <QLoggingCategory>

#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(loghybrid_mmfbg_finder)

// Algorithm 4: smooths the spectrum with a Whittaker smoother of the
// channel's strength (mantissa x 10^exponent), takes the sample-to-sample
// fall of the smoothed power and gives every window its highest fall maximum,
// dropping those that do not stand out by `sigma` against the highest maximum
// outside all windows. Reports the wavelength of the chosen sample and, as
// power, the fall there. Searches the channels whose first window names it.
class hybrid_mmfbg_finder : public AlgorithmSensorFinder, public GaussianFilters
{
    Q_OBJECT

public:
    // Wavelength of a window without a peak, nm.
    static constexpr double noPeakMarkerNm = 1450.0;
    static constexpr double noPeakPower = -10.0;

    hybrid_mmfbg_finder(const SearchParamsVector &params, const ConfigurationSensors &configs,
                        QObject *parent = nullptr);

    static std::vector<TracePoint> getSmooth(const std::vector<TracePoint> &spectrum,
                                             double mantissa, int exponent);
    // One record per window of params, in window order; reads wavelengths,
    // falls, the windows and the working sigma.
    std::vector<RFBS> FindSensorsInOpticalSpectrum(const std::vector<TracePoint> &spectrum,
                                                   const std::vector<double> &wavelengths,
                                                   const std::vector<double> &falls,
                                                   RSearchParams params) const;
    // Up to n positions, highest value first; the last place only takes a
    // position in the upper nine tenths of values. Removes consecutive
    // repeats from peaks.
    static std::vector<double> getHighestPeaks(std::vector<int> &peaks, std::vector<double> &values,
                                               unsigned int n);
    // The fall (b[i] - b[i - 1]) * -1000 at i - 1, and 0 for the last value;
    // a is not read.
    static std::vector<double> diff2(const std::vector<double> &a, const std::vector<double> &b);

    // Working values of the channel being searched.
    double mantissa() const { return m_mantissa; }
    int exponent() const { return m_exponent; }
    double sigma() const { return m_sigma; }
    void setWorkingValues(const RSearchParams &params);

protected:
    WindowResults searchChannel(const TraceVector &spectrum, const RSearchParams &rsp) override;
    bool testsWindow() const override { return false; }
    bool preparesPoints() const override { return true; }
    // Smooths the acquisition's channels of equal length and strength
    // together, batchLanes at a time.
    void preparePoints(const std::vector<const ChannelSensors *> &channels,
                       const std::vector<const SearchParams *> &params) override;
    // Searches a prepared channel on its own points; any other through
    // searchChannel().
    void searchChannelPoints(const ChannelSensors &channel, const SearchParams &params,
                             TraceCache &spectra, WindowResults &results) override;
    const QLoggingCategory &category() const override { return loghybrid_mmfbg_finder(); }

private:
    // Everything one search computes, kept from one acquisition to the next
    // so that a search allocates nothing of its own once the vectors have
    // grown.
    struct Buffers
    {
        std::vector<double> wavelengths; // nm
        std::vector<double> powers;
        std::vector<double> falls;
        std::vector<int> peaks; // ascending positions of fall maxima
        std::vector<char> inside; // per peak: inside some window
        std::vector<int> choice; // per window, 0: none
        std::vector<int> chosen;
        std::vector<int> accepted;
        std::vector<int> best; // per window, 0: no peak
        std::vector<double> smoothed; // the smoothed powers
        std::vector<double> smoothWork; // the smoother's scratch
    };

    // The results of the windows from the wavelengths and falls in
    // m_buffers, into `results`.
    void searchFalls(const RSearchParams &params, WindowResults &results);
    // Fills b.best from the wavelengths and falls.
    void chooseFallPeaks(const std::vector<double> &wavelengths, const std::vector<double> &falls,
                         const RSearchParams &params, Buffers &b) const;
    // The smoother of n values and lambda, factorised again only when either
    // changes.
    const WhittakerSmoother &smootherFor(int n, double lambda);

    // The falls of the smoothed powers prepared for this acquisition's
    // channels, each taken by the search of its channel.
    struct Prepared
    {
        const QCPGraphData *points = nullptr; // the channel's, none once taken
        double lambda = 0.0;
        std::vector<double> falls;
    };

    Buffers m_buffers;
    std::vector<Prepared> m_prepared;
    std::vector<WindowSearch::Samples<QCPGraphData>> m_preparedPoints; // of m_prepared
    std::vector<char> m_batched; // per prepared channel: in a batch already
    std::vector<double> m_spareFalls; // the falls of a batch's unused lanes
    WhittakerSmoother::Batch m_batch;
    std::optional<WhittakerSmoother> m_smoother;
    int m_smootherLength = 0;
    double m_smootherLambda = 0.0;
    double m_mantissa = 0.5;
    int m_exponent = 8;
    double m_sigma = 1.1;
};
