/*
 * Finds the peaks of one channel's spectrum the slow, direct way. The envelope between raw maxima
 * is smoothed. Its maxima are tested for slope and width against the neighbouring minima, and the
 * ones that pass are centred on a weighted mean of the raw powers. trialLists runs this under 100
 * parameter pairs, keep groups the peaks of all trials by position within 25 samples, and sensors
 * turns the kept peaks into sensor definitions. Sample i stands for 1500 + 0.005 i nm throughout,
 * so the 20001 samples span 1500 to 1600 nm.
 */
#include "tests/autoscan/literalautoscan.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace literal {

std::vector<AFBS> extrema(const std::vector<double> &v, bool maxima)
{
    // A flat step while rising keeps the rise. A flat step while falling drops back to idle, so
    // the next rise records no minimum. Positions go into the field read back as `left`. Example:
    // v = {1, 2, 3, 2, 1, 2} records a maximum at 2 and a minimum at 4.
    int state = 0; // 0 idle, 1 rising, 2 falling
    std::vector<AFBS> out;
    for (int i = 0; i + 1 < int(v.size()); ++i) {
        const double x0 = v[i];
        const double x1 = v[i + 1];
        if (state == 0) {
            if (x1 > x0)
                state = 1;
        } else if (state == 1) {
            if (x1 < x0) {
                state = 2;
                if (maxima)
                    out.push_back(AFBS{0, 0.0, i, 0});
            }
        } else {
            if (x1 > x0) {
                state = 1;
                if (!maxima)
                    out.push_back(AFBS{0, 0.0, i, 0});
            } else if (x1 == x0) {
                state = 0;
            }
        }
    }
    return out;
}

std::vector<double> envelope(const std::vector<AFBS> &maxima, const std::vector<double> &s)
{
    std::vector<double> e = s;
    for (std::size_t k = 0; k + 1 < maxima.size(); ++k) {
        const int a = maxima[k].left;
        const int b = maxima[k + 1].left;
        // The slope and each step are rounded to float and only then added back as double, so a
        // faster version must round at the same points to match bit for bit. Samples before the
        // first maximum and after the last one keep their values. Example: s[10] = -30 and s[20] =
        // -40 give e[15] = -35.
        const float slope = (s[b] - s[a]) / (b - a);
        for (int j = a + 1; j < b; ++j) {
            const float step = float(j - a) * slope;
            e[j] = s[a] + double(step);
        }
    }
    return e;
}

std::vector<double> smooth(const std::vector<double> &v, int w)
{
    if (w <= 0)
        return v;
    const int n = int(v.size());
    std::vector<double> r(v.size());
    for (int j = 0; j < n; ++j) {
        // The window is lopsided and holds 2w samples inside the spectrum. With w = 2, j = 5
        // averages v[3..6], while j = 0 averages only v[0..1].
        const int lo = std::max(0, j - w);
        const int hi = std::min(n - 1, j + w - 1);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += v[k];
        r[j] = sum / double(hi - lo + 1);
    }
    return r;
}

std::vector<AFBS> eraseFalsePeaks(const std::vector<AFBS> &maxima, const std::vector<AFBS> &minima,
                                  std::vector<double> &g, const ASearchParams &p)
{
    std::vector<AFBS> out;
    // Without minima no maximum is kept and nothing in `g` is flattened.
    if (minima.empty())
        return out;
    const int n = int(g.size());
    // Converts the minimum width from nm to samples at 0.005 nm each, so 0.5 nm needs an extent of
    // 100 samples.
    const double m = p.minWidth / 0.005;
    for (const AFBS &max : maxima) {
        const int c = max.left;
        const double y = g[c];
        int ri = -1;
        // This is the first minimum at or right of the maximum. It stays -1 when every minimum
        // lies to its left.
        for (int k = 0; k < int(minima.size()); ++k) {
            if (minima[k].left >= c) {
                ri = k;
                break;
            }
        }
        int lo = 0;
        int hi = 0; // flattened range [lo, hi)
        double slope = 0.0;
        int extent = 0;
        AFBS peak{c, 0.0, 0, 0};
        if (ri > 0) {
            const int l = minima[ri - 1].left;
            const int r = minima[ri].left;
            // Height above the mean of both minima, per sample of their distance. Example: y =
            // -30, g[l] = -60, g[r] = -50 and r - l = 200 give 0.125.
            slope = (y - (g[l] + g[r]) / 2) / (r - l);
            extent = r - l;
            lo = l;
            hi = r;
            peak.left = l;
            peak.length = r - l;
        } else if (ri == 0) {
            const int r = minima[0].left;
            slope = (y - g[r]) / (r - c);
            extent = r - c;
            hi = r;
            peak.length = r;
        } else {
            const int l = minima.back().left;
            slope = (y - g[l]) / (c - l);
            extent = c - l;
            lo = l;
            hi = n;
            peak.left = l;
            peak.length = n - 1 - l;
        }
        // A candidate that is too shallow or too narrow has its range overwritten with the floor
        // in the caller's `g`.
        if (p.slope > slope || m > extent) {
            for (int j = lo; j < hi; ++j)
                g[j] = p.floor;
        } else {
            out.push_back(peak);
        }
    }
    return out;
}

// False when the candidate has no usable position.
bool weightedMean(const std::vector<double> &s, AFBS &a, double f)
{
    const int n = int(s.size());
    const int p = a.peak;
    const int l = a.left;
    const int r = l + a.length;
    // The cut level lies a fraction f of the two minima's difference below the peak. Each scan
    // stops at the first sample under it. With none found on the left, the candidate's left end
    // stays. With none found on the right, the range runs `length` samples from left, cut at n.
    const double level = s[p] - f * std::abs(s[l] - s[r]);
    int left = l;
    for (int j = p - 1; j >= l + 1; --j) {
        if (s[j] < level) {
            left = j;
            break;
        }
    }
    int end = -1;
    for (int j = p + 1; j <= r - 1; ++j) {
        if (s[j] < level) {
            end = j;
            break;
        }
    }
    if (end < 0)
        end = std::min(left + a.length, n);
    double num = 0.0;
    double den = 0.0;
    // The weights are the raw powers, which may be negative. The mean can therefore fall outside
    // [left, end), which is why the zero, finiteness and range checks follow.
    for (int j = left; j < end; ++j) {
        num += j * s[j];
        den += s[j];
    }
    if (den == 0.0 || !std::isfinite(den))
        return false;
    const double position = num / den;
    if (!(position > -1.0 && position < n))
        return false;
    // Truncation toward zero maps (-1, n) onto 0..n-1: 1234.7 gives 1234 and -0.5 gives 0.
    a.peak = int(position);
    a.value = s[a.peak];
    return true;
}

std::vector<AFBS> trial(const std::vector<double> &s, ASearchParams p)
{
    std::vector<double> g = smooth(envelope(extrema(s, true), s), p.width);
    const std::vector<AFBS> maxima = extrema(g, true);
    const std::vector<AFBS> minima = extrema(g, false);
    // p is a copy, so the floor taken from this smoothed spectrum replaces the caller's value for
    // this trial only.
    if (!g.empty())
        p.floor = *std::min_element(g.begin(), g.end());
    std::vector<AFBS> out;
    for (AFBS a : eraseFalsePeaks(maxima, minima, g, p)) {
        if (weightedMean(s, a, p.fraction))
            out.push_back(a);
    }
    return out;
}

namespace {

// Holds the peaks whose positions fall within 25 samples (0.125 nm) of key. insertGroup keeps the
// groups in ascending key order.
struct Group
{
    int key;
    std::vector<AFBS> members;
};

// Index of the group with the smallest key >= x - 25 when that key is
// <= x + 25, else -1.
int findGroup(const std::vector<Group> &groups, int x)
{
    for (int i = 0; i < int(groups.size()); ++i) {
        // The keys ascend, so the first key not below x - 25 is the only one that can match. Keys
        // {100, 160} give 0 for x = 120 and -1 for x = 130.
        if (groups[i].key >= x - 25)
            return groups[i].key <= x + 25 ? i : -1;
    }
    return -1;
}

void insertGroup(std::vector<Group> &groups, const Group &g)
{
    auto it = groups.begin();
    while (it != groups.end() && it->key < g.key)
        ++it;
    groups.insert(it, g);
}

// Each peak joins its group or opens one keyed by its position.
void addAll(std::vector<Group> &groups, const std::vector<std::vector<AFBS>> &lists)
{
    for (const auto &list : lists) {
        for (const AFBS &a : list) {
            const int i = findGroup(groups, a.peak);
            if (i >= 0)
                groups[i].members.push_back(a);
            else
                insertGroup(groups, Group{a.peak, {a}});
        }
    }
}

// Needs at least one member. On a tie the earliest member wins.
AFBS strongest(const std::vector<AFBS> &members)
{
    AFBS best = members.front();
    for (const AFBS &m : members) {
        if (m.value > best.value)
            best = m;
    }
    return best;
}

} // namespace

// The 100 trials' peak lists, widths outer, slopes inner.
std::vector<std::vector<AFBS>> trialLists(const std::vector<double> &s)
{
    std::vector<std::vector<AFBS>> lists;
    // Widths run from 40 to 238 in steps of 22, and slopes from 0.001 to 0.030 in steps of
    // 0.029/9.
    for (int k = 0; k < 10; ++k) {
        for (int i = 0; i < 10; ++i)
            lists.push_back(trial(
                    s,
                    ASearchParams{40 + 22 * k, i * 0.029 / 9 + 0.001, 0.01, -90.0, -100.0, 0.2}));
    }
    return lists;
}

std::vector<AFBS> keep(const std::vector<std::vector<AFBS>> &lists, double threshold)
{
    std::vector<Group> g1;
    addAll(g1, lists);
    std::vector<Group> g2;
    // Second pass: each first-pass group is re-keyed on its strongest peak, skipping keys within
    // 25 samples of one already taken. Every peak is then grouped again around these keys.
    for (const Group &g : g1) {
        const int key = strongest(g.members).peak;
        if (findGroup(g2, key) < 0)
            insertGroup(g2, Group{key, {}});
    }
    addAll(g2, lists);
    std::size_t nMax = 0;
    for (const Group &g : g2)
        nMax = std::max(nMax, g.members.size());
    // A group's count must exceed the truncated product. Example: threshold 0.4 with nMax 7 gives
    // t = 2, so a group needs 3 peaks.
    const double t = std::trunc(threshold * double(nMax));
    std::vector<AFBS> out;
    for (const Group &g : g2) {
        if (double(g.members.size()) > t)
            out.push_back(strongest(g.members));
    }
    return out;
}

// The channel's 20001 powers; empty for a channel without points.
std::vector<double> spectrumOf(const ChannelSensors &channel)
{
    std::vector<double> s;
    if (!channel.points || channel.points->isEmpty())
        return s;
    // A shorter point list repeats its last value, and a longer one is cut after 20001 points.
    for (int i = 0; i < 20001; ++i)
        s.push_back(channel.points->at(std::min(i, channel.points->size() - 1))->value);
    return s;
}

SensorDefVector sensors(const ChannelSensors &channel, const std::vector<AFBS> &peaks)
{
    SensorDefVector sensors;
    for (const AFBS &a : peaks) {
        SensorDef d;
        d.switchId = channel.switchId;
        d.switchChannelId = channel.switchChannelId;
        d.intChannelId = channel.intChannelId;
        d.useSwitch = channel.useSwitch;
        d.wavelength = 1500 + a.peak * 0.005;
        d.power = a.value;
        d.bottom = 1500 + a.left * 0.005;
        d.top = 1500 + (a.left + a.length) * 0.005;
        d.wlWindow = 6.0;
        d.alertThreshold = a.value - 5.0;
        d.status = 0;
        d.valid = true;
        sensors.append(d);
    }
    const auto byWavelength
            = [](const SensorDef &a, const SensorDef &b) { return a.wavelength < b.wavelength; };
    if (sensors.size() >= 2) {
        std::stable_sort(sensors.begin(), sensors.end(), byWavelength);
        for (int i = 1; i < sensors.size(); ++i) {
            // After the sort, overlapping neighbours are split at their midpoint, with the lower
            // window ending 0.01 nm under it. Example: top 1530.4 and bottom 1530.2 become 1530.29
            // and 1530.3.
            if (sensors[i - 1].top >= sensors[i].bottom) {
                const double m = (sensors[i - 1].top + sensors[i].bottom) / 2;
                sensors[i].bottom = m;
                sensors[i - 1].top = m - 0.01;
            }
        }
    }
    return sensors;
}

SensorDefVector channelSensors(const ChannelSensors &channel, double threshold)
{
    const std::vector<double> s = spectrumOf(channel);
    // A channel without points gives no sensors and runs no trials.
    if (s.empty())
        return {};
    return sensors(channel, keep(trialLists(s), threshold));
}

} // namespace literal
