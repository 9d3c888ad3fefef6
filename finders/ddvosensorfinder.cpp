#include "finders/ddvosensorfinder.h"

#include "finders/sensorwindows.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(logDDVOSensorFinder, "DDVOSensorFinder")

namespace {

// The Fourier sums advance their phasor by multiplication and re-anchor it on
// exact sines and cosines every this many samples, which keeps the sums within
// a few ulp of direct evaluation at a small fraction of its cost.
constexpr int anchorEvery = 64;
constexpr double twoPi = 6.283185307179586476925286766559;

} // namespace

DDVOSensorFinder::DDVOSensorFinder(const SearchParamsVector &params,
                                   const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgDDVO, params, configs, parent)
{ }

AlgorithmSensorFinder::WindowResults DDVOSensorFinder::searchChannel(TraceVector &,
                                                                     const RSearchParams &)
{
    // findSensors walks the windows itself.
    return {};
}

std::vector<double> DDVOSensorFinder::resample(const std::vector<double> &x,
                                               const std::vector<double> &y, double bottom,
                                               double top)
{
    std::vector<double> s;
    if (x.size() < 2 || x.size() != y.size())
        return s;
    const double span = 1.0 / bottom - 1.0 / top;
    const double step = span * (1.0 / sampleCount);
    s.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        const double lambda = 1.0 / (i * step + 1.0 / top);
        const auto above = std::upper_bound(x.cbegin(), x.cend(), lambda);
        if (above == x.cbegin() || !(lambda <= x.back()))
            return {}; // outside the usable samples
        const std::size_t lo = std::size_t(above - x.cbegin()) - 1;
        if (x[lo] == lambda || above == x.cend()) {
            s.push_back(y[lo]);
            continue;
        }
        const std::size_t hi = lo + 1;
        s.push_back(y[lo] + (y[hi] - y[lo]) * (lambda - x[lo]) / (x[hi] - x[lo]));
    }
    double mean = 0.0;
    for (double v : s)
        mean += v;
    mean /= sampleCount;
    const int half = sampleCount / 2;
    for (int i = 0; i < sampleCount; ++i) {
        const double weight = i < half ? double(i) / half : double(sampleCount - 1 - i) / half;
        s[std::size_t(i)] = (s[std::size_t(i)] - mean) * weight;
    }
    return s;
}

double DDVOSensorFinder::amplitude(const std::vector<double> &s, double x)
{
    const double theta = twoPi * x / sampleCount;
    const double stepCos = std::cos(theta);
    const double stepSin = std::sin(theta);
    double u = 0.0;
    double v = 0.0;
    for (std::size_t block = 0; block < s.size(); block += anchorEvery) {
        double c = std::cos(theta * double(block));
        double sn = std::sin(theta * double(block));
        const std::size_t end = std::min(s.size(), block + anchorEvery);
        for (std::size_t i = block; i < end; ++i) {
            u += s[i] * c;
            v += s[i] * sn;
            const double next = c * stepCos - sn * stepSin;
            sn = sn * stepCos + c * stepSin;
            c = next;
        }
    }
    return std::sqrt(u * u + v * v);
}

int DDVOSensorFinder::bestTrial(const std::vector<double> &s, double start, double step)
{
    int best = 0;
    double bestAmplitude = amplitude(s, start);
    for (int j = 1; j < trialCount; ++j) {
        const double a = amplitude(s, start + j * step);
        if (a > bestAmplitude) {
            best = j;
            bestAmplitude = a;
        }
    }
    return best;
}

std::optional<double> DDVOSensorFinder::measure(const std::vector<double> &x,
                                                const std::vector<double> &y,
                                                const RSearchParamsPeak &window)
{
    const double bottom = window.bottom;
    const double top = window.top;
    if (!(bottom < top) || !(bottom > 0.0))
        return std::nullopt;
    const std::vector<double> s = resample(x, y, bottom, top);
    if (s.empty())
        return std::nullopt;
    const double span = 1.0 / bottom - 1.0 / top;
    const double low = 2.0 * m_minCavityLength * span;
    const double high = 2.0 * m_maxCavityLength * span;
    const double coarseStep = (high - low) / trialCount;
    const double width = top - bottom;

    // A fine call before any coarse scan has no start: it scans coarsely.
    if (m_coarseMode || !m_fineStart) {
        const double best = low + bestTrial(s, low, coarseStep) * coarseStep;
        m_fineStart = best - width * 0.0025;
        return m_heldLength;
    }
    const double step = coarseStep * width / 100.0;
    const double best = *m_fineStart + bestTrial(s, *m_fineStart, step) * step;
    m_heldLength = best * 0.5 / span / 1000.0;
    return m_heldLength;
}

void DDVOSensorFinder::findSensors(ChannelsVector _channels)
{
    SensorDefVector result = SensorWindows::notFoundSensors(m_configs);
    m_callCounter = m_callCounter >= 99 ? 0 : m_callCounter + 1;
    m_coarseMode = m_callCounter != 0;

    int cursor = 0;
    const int channelCount = qMin(_channels.size(), m_params.size());
    for (int i = 0; i < channelCount && cursor < result.size(); ++i) {
        const SearchParams &sp = m_params.at(i);
        if (sp.peaks.empty())
            continue;
        const ChannelSensors &channel = _channels.at(i);
        std::vector<double> x;
        std::vector<double> y;
        if (channel.points) {
            for (auto it = channel.points->constBegin(); it != channel.points->constEnd(); ++it) {
                if (!std::isnan(it->key) && it->key > 0.0) {
                    x.push_back(it->key);
                    y.push_back(it->value);
                }
            }
        }
        for (std::size_t k = 0; k < sp.peaks.size() && cursor < result.size(); ++k, ++cursor) {
            const RSearchParamsPeak &window = sp.peaks[k];
            if (window.finderAlgId != FinderAlgDDVO)
                continue;
            SensorDef &s = result[cursor];
            s.power = fixedPowerDb;
            s.measureTime = channel.time;
            s.alertThreshold = window.alertthreshold;
            s.wlWindow = window.wl_window;
            const std::optional<double> length = measure(x, y, window);
            // Lost until a fine result exists, and for a window that cannot
            // be measured (bounds not ascending, not inside the samples).
            if (length && std::isfinite(*length)) {
                s.wavelength = *length;
                s.valid = true;
                s.status = SensorDef::Found;
                s.value = s.errorValue;
            } else {
                SensorWindows::markNotFound(s);
            }
        }
    }
    emit sensorsFound(result);
}
