#include "finders/ddvosensorfinder.h"

#include "finders/sensorwindows.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(logDDVOSensorFinder, "DDVOSensorFinder")

namespace {

// The trial scan turns its phasors by multiplication and re-anchors them on
// exact sines and cosines every this many trials, which keeps the sums within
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
    double u = 0.0;
    double v = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double phi = twoPi * x * double(i) / sampleCount;
        u += s[i] * std::cos(phi);
        v += s[i] * std::sin(phi);
    }
    return std::sqrt(u * u + v * v);
}

int DDVOSensorFinder::bestTrial(const std::vector<double> &s, double start, double step)
{
    // Trial j sums s_i e^(i phi_ij) with phi_ij = 2 pi (start + j step) i / N:
    // per sample a phasor that turns by 2 pi step i / N from one trial to the
    // next. Walking the trials with all samples' phasors at once keeps the
    // inner loop free of dependencies; the phasors are re-anchored on exact
    // sines and cosines every anchorEvery trials.
    const std::size_t n = s.size();
    std::vector<double> re(n), im(n), turnCos(n), turnSin(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double turn = twoPi * step * double(i) / sampleCount;
        turnCos[i] = std::cos(turn);
        turnSin[i] = std::sin(turn);
    }
    constexpr int lanes = 8; // partial sums, so that the additions overlap
    int best = 0;
    double bestAmplitude = 0.0;
    for (int j = 0; j < trialCount; ++j) {
        if (j % anchorEvery == 0) {
            const double x = start + j * step;
            for (std::size_t i = 0; i < n; ++i) {
                const double phi = twoPi * x * double(i) / sampleCount;
                re[i] = s[i] * std::cos(phi);
                im[i] = s[i] * std::sin(phi);
            }
        }
        // Sum this trial's phasors and turn them on to the next trial in one
        // pass over the samples.
        double u[lanes] = {};
        double v[lanes] = {};
        for (std::size_t i = 0; i < n; i += lanes) {
            const std::size_t count = std::min<std::size_t>(lanes, n - i);
            for (std::size_t l = 0; l < count; ++l) {
                const std::size_t k = i + l;
                u[l] += re[k];
                v[l] += im[k];
                const double r = re[k] * turnCos[k] - im[k] * turnSin[k];
                im[k] = re[k] * turnSin[k] + im[k] * turnCos[k];
                re[k] = r;
            }
        }
        double uSum = 0.0;
        double vSum = 0.0;
        for (int l = 0; l < lanes; ++l) {
            uSum += u[l];
            vSum += v[l];
        }
        const double a = std::sqrt(uSum * uSum + vSum * vSum);
        if (j == 0 || a > bestAmplitude) {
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
