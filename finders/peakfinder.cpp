#include "finders/peakfinder.h"

#include <algorithm>

namespace {

// A flat stretch counts as falling: the single-precision value of -2.2204e-16.
constexpr double flatDifference = -2.2203999918338061e-16;

// What a scan from the first value keeping every smaller one ends on: NaN
// only for a NaN first value, since no comparison with NaN holds. Four
// lanes that each start from the first value keep four such scans apart, so
// they do not wait on one another; the smallest of their ends is the scan's
// (among equal zeros it may be the other sign, which no comparison tells).
double lowest(const double *values, int n)
{
    double lane[4] = {values[0], values[0], values[0], values[0]};
    int i = 1;
    for (; i + 4 <= n; i += 4) {
        for (int j = 0; j < 4; ++j)
            lane[j] = values[i + j] < lane[j] ? values[i + j] : lane[j];
    }
    for (; i < n; ++i)
        lane[0] = values[i] < lane[0] ? values[i] : lane[0];
    double m = lane[0];
    for (int j = 1; j < 4; ++j)
        m = lane[j] < m ? lane[j] : m;
    return m;
}

// The same for the largest.
double highest(const double *values, int n)
{
    double lane[4] = {values[0], values[0], values[0], values[0]};
    int i = 1;
    for (; i + 4 <= n; i += 4) {
        for (int j = 0; j < 4; ++j)
            lane[j] = values[i + j] > lane[j] ? values[i + j] : lane[j];
    }
    for (; i < n; ++i)
        lane[0] = values[i] > lane[0] ? values[i] : lane[0];
    double m = lane[0];
    for (int j = 1; j < 4; ++j)
        m = lane[j] > m ? lane[j] : m;
    return m;
}

int signOf(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

} // namespace

void PeakFinder::findPeaks(std::vector<double> values, std::vector<int> &peakIndices, bool withEnds,
                           double direction, double selectivityDivisor)
{
    Buffers buffers;
    findPeaks(values.data(), values.size(), peakIndices, withEnds, direction, selectivityDivisor,
              buffers);
}

void PeakFinder::findPeaks(const double *values, std::size_t count, std::vector<int> &peakIndices,
                           bool withEnds, double direction, double selectivityDivisor,
                           Buffers &buffers)
{
    const int n = int(count);
    if (n < 3)
        return;

    const double selectivity = (highest(values, n) - lowest(values, n)) / selectivityDivisor;

    // w = direction x values and its differences, a zero difference made
    // slightly falling, computed as they are read.
    const auto w = [&](int i) { return values[i] * direction; };
    const auto delta = [&](int i) {
        const double d = w(i + 1) - w(i);
        return d == 0.0 ? flatDifference : d;
    };

    std::vector<double> &c = buffers.candidates;
    std::vector<int> &p = buffers.positions;
    // Every position is written and the count moves on only past a
    // candidate: no branch on the data, whose sign changes come at random.
    p.resize(std::size_t(n) + 1);
    std::size_t kept = 0;
    if (withEnds)
        p[kept++] = 1;
    double next = delta(0);
    for (int i = 0; i + 2 < n; ++i) {
        const double current = next;
        next = delta(i + 1);
        p[kept] = i + 1;
        kept += current * next < 0.0;
    }
    if (withEnds)
        p[kept++] = n - 1;
    p.resize(kept);
    c.resize(kept);
    for (std::size_t k = 0; k < kept; ++k)
        c[k] = w(p[k]);
    if (withEnds)
        c[0] = w(0); // the first value stands at position 1
    if (c.size() <= 2)
        return;

    double smallest = c[0];
    for (double v : c) {
        if (v < smallest)
            smallest = v;
    }
    double leftMin = withEnds ? smallest : std::min(c[0], w(0));

    // The candidates from `first` on take part.
    std::size_t first = 0;
    if (withEnds) {
        // Does the tacked-on first value break the alternation? Dropping the
        // second candidate moves the first into its place.
        const int s0 = signOf(c[1] - c[0]);
        const int s1 = signOf(c[2] - c[1]);
        if (s0 <= 0 && s0 == s1) {
            c[1] = c[0];
            p[1] = p[0];
            first = 1;
        } else if (s0 > 0 && s0 == s1) {
            first = 1;
        }
    }
    const double *cc = c.data() + first;
    const int *pp = p.data() + first;
    const int len = int(c.size() - first);

    int k = (cc[0] >= cc[1]) ? 0 : 1;
    double best = smallest;
    int bestAt = 0;
    bool found = false;
    std::vector<int> &peaks = buffers.picked;
    peaks.clear();
    while (k < len) {
        if (found) {
            best = smallest;
            found = false;
        }
        if (cc[k] > best && cc[k] > leftMin + selectivity) {
            best = cc[k];
            bestAt = k;
        }
        if (k + 1 == len)
            break;
        const double valley = cc[k + 1];
        if (best > valley + selectivity) {
            found = true;
            leftMin = valley;
            peaks.push_back(bestAt);
        } else if (valley < leftMin) {
            leftMin = valley;
        }
        k += 2;
    }

    const double last = cc[len - 1];
    if (withEnds) {
        if (last > best && last > leftMin + selectivity)
            peaks.push_back(len - 1);
        else if (!found && best > smallest)
            peaks.push_back(bestAt);
    } else if (!found) {
        const double end = std::min(w(n - 1), last);
        if (last > best && last > leftMin + selectivity)
            peaks.push_back(len - 1);
        else if (best > end + selectivity)
            peaks.push_back(bestAt);
    }
    for (int index : peaks)
        peakIndices.push_back(pp[index]);
}

void PeakFinder::findPeaks_butBetter(std::vector<double> values, std::vector<int> &peakIndices)
{
    findPeaks_butBetter(values.data(), values.size(), peakIndices);
}

void PeakFinder::findPeaks_butBetter(const double *values, std::size_t n,
                                     std::vector<int> &peakIndices)
{
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (values[i] - values[i - 1] >= 0.0 && values[i + 1] - values[i] < 0.0 && values[i] > 0.0)
            peakIndices.push_back(int(i));
    }
}
