#include "autoscan/autoscansensorfinder.h"

#include "autoscan/peakgroups.h"

#include <qcustomplot.h>

#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Extremum machine shared by localMaximums and localMinimums. A comparison
// with NaN is neither greater nor smaller, so NaN keeps the state.
std::vector<AFBS> localExtrema(const std::vector<double> &v, bool maxima)
{
    enum State { Idle, Rising, Falling };
    std::vector<AFBS> result;
    State state = Idle;
    const int n = int(v.size());
    for (int i = 0; i + 1 < n; ++i) {
        const double x0 = v[i];
        const double x1 = v[i + 1];
        switch (state) {
        case Idle:
            if (x1 > x0)
                state = Rising;
            break;
        case Rising:
            if (x1 < x0) {
                state = Falling;
                if (maxima)
                    result.push_back(AFBS{0, 0.0, i, 0});
            }
            break;
        case Falling:
            if (x1 > x0) {
                state = Rising;
                if (!maxima)
                    result.push_back(AFBS{0, 0.0, i, 0});
            } else if (x1 == x0) {
                state = Idle;
            }
            break;
        }
    }
    return result;
}

// Mean of v[lo..hi], summed from lo upwards: the fast smoothing below must
// round exactly like this.
double directMean(const std::vector<double> &v, int lo, int hi)
{
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k)
        sum += v[k];
    return sum / double(hi - lo + 1);
}

} // namespace

AutoscanSensorFinder::AutoscanSensorFinder(double threshold, QObject *parent)
    : QObject(parent)
    , m_threshold(threshold)
{ }

void AutoscanSensorFinder::cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
}

bool AutoscanSensorFinder::isCancelled() const
{
    return m_cancelled.load(std::memory_order_relaxed);
}

std::vector<ASearchParams> AutoscanSensorFinder::trialGrid()
{
    std::vector<ASearchParams> grid;
    for (int k = 0; k < 10; ++k) {
        for (int i = 0; i < 10; ++i)
            grid.push_back(
                    ASearchParams{40 + 22 * k, i * 0.029 / 9 + 0.001, 0.01, -90.0, -100.0, 0.2});
    }
    return grid;
}

std::vector<AFBS> AutoscanSensorFinder::localMaximums(const std::vector<double> &v)
{
    return localExtrema(v, true);
}

std::vector<AFBS> AutoscanSensorFinder::localMinimums(const std::vector<double> &v)
{
    return localExtrema(v, false);
}

std::vector<double> AutoscanSensorFinder::linearInterpolation(std::vector<AFBS> maxima,
                                                              const std::vector<double> &v)
{
    std::vector<double> e = v;
    for (std::size_t k = 1; k < maxima.size(); ++k) {
        const int a = maxima[k - 1].left;
        const int b = maxima[k].left;
        // Single precision on purpose: the extremum machine reacts to exact
        // ties, and these are the steps the envelope has always been made of.
        const float slope = float((v[b] - v[a]) / (b - a));
        for (int j = a + 1; j < b; ++j)
            e[j] = v[a] + double(float(j - a) * slope);
    }
    return e;
}

std::unique_ptr<double[]> AutoscanSensorFinder::windowLaplas(int n)
{
    std::unique_ptr<double[]> weights(new double[std::max(n, 0)]);
    std::fill_n(weights.get(), std::max(n, 0), 1.0);
    return weights;
}

std::vector<double> AutoscanSensorFinder::slidingAvarage(const std::vector<double> &v,
                                                         const ASearchParams &params)
{
    const int w = params.width;
    const int n = int(v.size());
    if (w <= 0)
        return v;
    std::vector<double> r(v.size());
    // Full windows v[j - w .. j + w - 1]: eight outputs at a time, each lane
    // summing its own window in the same order as directMean, so the
    // compiler can vectorise across lanes without changing a single bit.
    constexpr int lanes = 8;
    const int first = w;
    const int last = n - w; // inclusive; its window ends at n - 1
    int j = 0;
    for (; j < std::min(first, n); ++j)
        r[j] = directMean(v, std::max(0, j - w), std::min(n - 1, j + w - 1));
    const double count = 2.0 * w;
    for (; j + lanes - 1 <= last; j += lanes) {
        double acc[lanes] = {};
        const double *base = v.data() + (j - w);
        for (int t = 0; t < 2 * w; ++t) {
            for (int l = 0; l < lanes; ++l)
                acc[l] += base[t + l];
        }
        for (int l = 0; l < lanes; ++l)
            r[j + l] = acc[l] / count;
    }
    for (; j < n; ++j)
        r[j] = directMean(v, std::max(0, j - w), std::min(n - 1, j + w - 1));
    return r;
}

std::vector<AFBS> AutoscanSensorFinder::eraseFalsePeaks(const std::vector<AFBS> &maxima,
                                                        const std::vector<AFBS> &minima,
                                                        std::vector<double> &g,
                                                        const ASearchParams &params)
{
    std::vector<AFBS> accepted;
    // Without any minimum no peak has a bound: none is kept.
    if (minima.empty())
        return accepted;
    const int n = int(g.size());
    const double s = params.slope;
    const double m = params.minWidth / stepNm;
    const double floor = params.floor;
    const auto byIndex = [](const AFBS &a, int i) { return a.left < i; };
    for (const AFBS &max : maxima) {
        const int c = max.left;
        const double y = g[c];
        const auto it = std::lower_bound(minima.begin(), minima.end(), c, byIndex);
        if (it != minima.end() && it != minima.begin()) {
            const int l = (it - 1)->left;
            const int r = it->left;
            const double slope = (y - (g[l] + g[r]) / 2) / (r - l);
            if (s > slope || m > r - l)
                std::fill(g.begin() + l, g.begin() + r, floor);
            else
                accepted.push_back(AFBS{c, 0.0, l, r - l});
        } else if (it != minima.end()) {
            const int r = it->left;
            const double slope = (y - g[r]) / (r - c);
            if (s > slope || m > r - c)
                std::fill(g.begin(), g.begin() + r, floor);
            else
                accepted.push_back(AFBS{c, 0.0, 0, r});
        } else {
            const int l = minima.back().left;
            const double slope = (y - g[l]) / (c - l);
            if (s > slope || m > c - l)
                std::fill(g.begin() + l, g.end(), floor);
            else
                accepted.push_back(AFBS{c, 0.0, l, n - 1 - l});
        }
    }
    return accepted;
}

bool AutoscanSensorFinder::WeightedMean(const std::vector<double> &s, AFBS &a, double fraction)
{
    const int n = int(s.size());
    const int p = a.peak;
    const int l = a.left;
    const int w = a.length;
    const int r = l + w;
    if (l < 0 || r >= n || p < l || p > r)
        return false;
    const double level = s[p] - fraction * std::abs(s[l] - s[r]);
    int left = l;
    for (int j = p - 1; j > l; --j) {
        if (s[j] < level) {
            left = j;
            break;
        }
    }
    int end = std::min(left + w, n); // the left-only window may reach past the end
    for (int j = p + 1; j < r; ++j) {
        if (s[j] < level) {
            end = j;
            break;
        }
    }
    double moment = 0.0;
    double sum = 0.0;
    for (int j = left; j < end; ++j) {
        moment += j * s[j];
        sum += s[j];
    }
    // Powers of both signs can cancel: no position then, rather than a
    // NaN or a far-away index turned into an int.
    if (sum == 0.0 || !std::isfinite(sum))
        return false;
    const double position = moment / sum;
    if (!(position > -1.0 && position < n))
        return false;
    a.peak = int(position);
    a.value = s[a.peak];
    return true;
}

std::vector<AFBS> AutoscanSensorFinder::FindSensorsInOpticalSpectrum_Param(
        const std::vector<double> &s, ASearchParams params)
{
    const std::vector<double> e = linearInterpolation(localMaximums(s), s);
    std::vector<double> g = slidingAvarage(e, params);
    const std::vector<AFBS> maxima = localMaximums(g);
    const std::vector<AFBS> minima = localMinimums(g);
    if (!g.empty())
        params.floor = *std::min_element(g.begin(), g.end());
    return refinedPeaks(s, eraseFalsePeaks(maxima, minima, g, params), params.fraction);
}

std::vector<AFBS> AutoscanSensorFinder::FindSensorsInOpticalSpectrum(
        const std::vector<double> &spectrum) const
{
    // The trials of one width share the envelope, its smoothing and the
    // extrema; only the false-peak removal, which flattens the curve, needs
    // a fresh copy per slope. The result equals running each trial alone.
    const std::vector<ASearchParams> grid = trialGrid();
    std::vector<std::vector<AFBS>> lists;
    lists.reserve(grid.size());
    const std::vector<double> envelope = linearInterpolation(localMaximums(spectrum), spectrum);
    std::vector<double> smoothed;
    std::vector<double> scratch;
    std::vector<AFBS> maxima;
    std::vector<AFBS> minima;
    double floor = 0.0;
    int smoothedWidth = -1;
    for (ASearchParams params : grid) {
        if (isCancelled())
            return {};
        if (params.width != smoothedWidth) {
            smoothed = slidingAvarage(envelope, params);
            maxima = localMaximums(smoothed);
            minima = localMinimums(smoothed);
            if (!smoothed.empty())
                floor = *std::min_element(smoothed.begin(), smoothed.end());
            smoothedWidth = params.width;
        }
        params.floor = floor;
        scratch = smoothed;
        lists.push_back(refinedPeaks(spectrum, eraseFalsePeaks(maxima, minima, scratch, params),
                                     params.fraction));
    }
    return groupedPeaks(lists, m_threshold);
}

std::vector<AFBS> AutoscanSensorFinder::refinedPeaks(const std::vector<double> &s,
                                                     std::vector<AFBS> peaks, double fraction)
{
    std::vector<AFBS> kept;
    kept.reserve(peaks.size());
    for (AFBS &a : peaks) {
        if (WeightedMean(s, a, fraction))
            kept.push_back(a);
    }
    return kept;
}

std::vector<AFBS> AutoscanSensorFinder::groupedPeaks(const std::vector<std::vector<AFBS>> &lists,
                                                     double threshold)
{
    PeakGroups first(groupTolerance);
    for (const auto &list : lists) {
        for (const AFBS &a : list)
            first.add(a);
    }
    // Centre the final groups on the strongest trial peak of each first
    // group, so that a peak seen at slightly different places counts once.
    PeakGroups groups(groupTolerance);
    for (int i = 0; i < first.size(); ++i)
        groups.addKey(PeakGroups::strongest(first.members(i)).peak);
    for (const auto &list : lists) {
        for (const AFBS &a : list)
            groups.add(a);
    }
    std::vector<AFBS> result;
    // Compared in double: a threshold out of range must not reach an int.
    const double least = std::trunc(threshold * groups.largestSize());
    for (int i = 0; i < groups.size(); ++i) {
        if (double(groups.members(i).size()) > least)
            result.push_back(PeakGroups::strongest(groups.members(i)));
    }
    return result;
}

SensorDefVector AutoscanSensorFinder::channelSensors(const ChannelSensors &channel) const
{
    SensorDefVector sensors;
    if (!channel.points || channel.points->isEmpty())
        return sensors;
    // A short channel repeats its last power; points past the grid are unused.
    std::vector<double> spectrum(sampleCount);
    const int available = std::min(channel.points->size(), sampleCount);
    auto point = channel.points->constBegin();
    for (int i = 0; i < available; ++i, ++point)
        spectrum[i] = point->value;
    std::fill(spectrum.begin() + available, spectrum.end(), spectrum[available - 1]);
    return sensorsFromPeaks(channel, FindSensorsInOpticalSpectrum(spectrum));
}

SensorDefVector AutoscanSensorFinder::sensorsFromPeaks(const ChannelSensors &channel,
                                                       const std::vector<AFBS> &peaks)
{
    SensorDefVector sensors;
    for (const AFBS &a : peaks) {
        SensorDef sensor;
        sensor.switchId = channel.switchId;
        sensor.switchChannelId = channel.switchChannelId;
        sensor.intChannelId = channel.intChannelId;
        sensor.useSwitch = channel.useSwitch;
        sensor.wavelength = firstNm + a.peak * stepNm;
        sensor.power = a.value;
        sensor.bottom = firstNm + a.left * stepNm;
        sensor.top = firstNm + (a.left + a.length) * stepNm;
        sensor.wlWindow = 6.0;
        sensor.alertThreshold = a.value - 5.0;
        sensor.status = SensorDef::Found;
        sensor.valid = true;
        sensors.append(sensor);
    }
    if (sensors.size() < 2)
        return sensors;
    std::stable_sort(sensors.begin(), sensors.end(), [](const SensorDef &a, const SensorDef &b) {
        return a.wavelength < b.wavelength;
    });
    // Windows that overlap or touch meet at their midpoint, 0.01 nm apart.
    for (int i = 1; i < sensors.size(); ++i) {
        SensorDef &previous = sensors[i - 1];
        SensorDef &current = sensors[i];
        if (previous.top >= current.bottom) {
            const double m = (previous.top + current.bottom) / 2;
            current.bottom = m;
            previous.top = m - 0.01;
        }
    }
    return sensors;
}

void AutoscanSensorFinder::findSensors(ChannelsVector _channels)
{
    // Channels run in parallel on the global pool; the results keep the
    // channel order.
    QVector<SensorDefVector> perChannel(_channels.size());
    // Read through a const reference: the vector may share its data with the
    // sender's copy, and a non-const operator[] would detach it from every
    // pool thread at once.
    const ChannelsVector &channels = _channels;
    const auto run = [&](int i) { perChannel[i] = channelSensors(channels[i]); };
    if (_channels.size() == 1) {
        run(0);
    } else if (_channels.size() > 1) {
        std::vector<int> indices(_channels.size());
        std::iota(indices.begin(), indices.end(), 0);
        QtConcurrent::blockingMap(indices, run);
    }
    if (isCancelled())
        return;
    SensorDefVector result;
    for (const SensorDefVector &sensors : perChannel)
        result += sensors;
    emit sensorsFound(result);
}
