#include "finders/spectrumutils.h"

#include <algorithm>
#include <cmath>
#include <limits>

TraceVector SpectrumUtils::RSmoothing(const TraceVector &spectrum, int w)
{
    if (w < 1)
        return spectrum;
    const int width = (w % 2 == 1) ? w : w + 1;
    const int half = (width - 1) / 2;
    const int n = int(spectrum.size());
    TraceVector out = spectrum;
    // A plain sum per point rather than a running sum: one non-finite power
    // then spoils only the points whose window holds it.
    for (int k = 0; k < n; ++k) {
        const int from = std::max(0, k - half);
        const int to = std::min(n - 1, k + half);
        double sum = 0.0;
        for (int j = from; j <= to; ++j)
            sum += spectrum[j].y;
        out[k].y = sum / double(to - from + 1);
    }
    return out;
}

TraceVector SpectrumUtils::RLin2Log(const TraceVector &spectrum)
{
    TraceVector out = spectrum;
    for (TracePoint &point : out)
        point.y = point.y >= 1e-10 ? 10.0 * std::log10(point.y) : -100.0;
    return out;
}

TraceVector SpectrumUtils::RLog2lin(const TraceVector &spectrum)
{
    TraceVector out = spectrum;
    if (out.empty())
        return out;
    // NaN powers are passed over; they stay NaN in the result.
    double highest = -std::numeric_limits<double>::infinity();
    for (const TracePoint &point : spectrum) {
        if (point.y > highest)
            highest = point.y;
    }
    for (TracePoint &point : out)
        point.y = std::pow(10.0, (point.y - highest) / 10.0);
    return out;
}

TraceVector SpectrumUtils::RDiffd2(const TraceVector &spectrum)
{
    TraceVector out = spectrum;
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i) {
        out[i].y = i + 2 < n ? spectrum[i].y - 2.0 * spectrum[i + 1].y + spectrum[i + 2].y : 0.0;
    }
    return out;
}
