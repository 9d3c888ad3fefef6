#include "finders/mmsensorfinder.h"

#include "finders/whittakersmoother.h"

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(logMmSensorFinder, "MmSensorFinder")

MmSensorFinder::MmSensorFinder(const SearchParamsVector &params,
                               const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgMm, params, configs, parent)
{ }

TraceVector MmSensorFinder::getSmooth(const TraceVector &spectrum)
{
    std::vector<double> y;
    y.reserve(spectrum.size());
    for (const TracePoint &p : spectrum)
        y.push_back(p.y);
    const std::vector<double> z = WhittakerSmoother(int(y.size()), lambda).smooth(y);
    TraceVector out = spectrum;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].y = z[i];
    return out;
}

std::vector<double> MmSensorFinder::findPeaks(const TraceVector &spectrum, int count)
{
    std::vector<double> picked;
    const int n = int(spectrum.size());
    if (count <= 0 || n == 0)
        return picked;
    double lowest = spectrum.front().y;
    for (const TracePoint &p : spectrum)
        lowest = std::min(lowest, p.y);
    std::vector<double> h(spectrum.size());
    for (int i = 0; i < n; ++i)
        h[i] = spectrum[i].y - lowest;

    // About exclusionNm worth of samples; 0 when the spectrum spans no range.
    const double span = spectrum.back().x - spectrum.front().x;
    const double samples = exclusionNm * n / span;
    const int w = std::isfinite(samples) && samples > 0.0 ? int(std::min(samples, double(n))) : 0;

    for (int pick = 0; pick < count; ++pick) {
        int k = 0;
        for (int i = 1; i < n; ++i) {
            if (h[i] > h[k])
                k = i;
        }
        int left = k > 0 ? k - 1 : 0;
        while (left > 0 && h[left - 1] <= h[left])
            --left;
        int right = k;
        while (right < n - 1 && h[right + 1] <= h[right])
            ++right;
        if (k - left < w)
            left = std::max(k - w, 0);
        if (right - k < w)
            right = std::min(k + w, n - 1);
        std::fill(h.begin() + left, h.begin() + right + 1, 0.0);
        picked.push_back(spectrum[k].x);
    }
    return picked;
}

std::vector<RFBS> MmSensorFinder::FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                               RSearchParams rsp)
{
    std::vector<RFBS> results;
    const TraceVector smooth = getSmooth(spectrum);
    std::vector<double> peaks = findPeaks(smooth, int(rsp.peaks.size()));
    std::sort(peaks.begin(), peaks.end());
    // One non-finite power spreads over the whole smoothed spectrum, and the
    // picks would then all land on its first sample: no peak can be told.
    const bool usable = std::all_of(smooth.cbegin(), smooth.cend(),
                                    [](const TracePoint &p) { return std::isfinite(p.y); });
    for (double wavelength : peaks) {
        RFBS r;
        r.wavelength = usable ? wavelength : std::numeric_limits<double>::quiet_NaN();
        r.power = fixedPowerDb;
        r.leftFlank = -1.0;
        r.rightFlank = -1.0;
        results.push_back(r);
    }
    return results;
}

AlgorithmSensorFinder::WindowResults MmSensorFinder::searchChannel(const TraceVector &spectrum,
                                                                   const RSearchParams &rsp)
{
    const std::vector<RFBS> found = FindSensorsInOpticalSpectrum(spectrum, rsp);
    return WindowResults(found.cbegin(), found.cend());
}
