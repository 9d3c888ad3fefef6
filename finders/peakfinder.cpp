#include "finders/peakfinder.h"

#include "finders/vectorfunctions.h"

#include <algorithm>

namespace {

// A flat stretch counts as falling: the single-precision value of -2.2204e-16.
constexpr double flatDifference = -2.2203999918338061e-16;

} // namespace

void PeakFinder::findPeaks(std::vector<double> values, std::vector<int> &peakIndices, bool withEnds,
                           double direction, double selectivityDivisor)
{
    const int n = int(values.size());
    if (n < 3)
        return;

    int lo = 0;
    int hi = 0;
    for (int i = 1; i < n; ++i) {
        if (values[i] < values[lo])
            lo = i;
        if (values[i] > values[hi])
            hi = i;
    }
    const double selectivity = (values[hi] - values[lo]) / selectivityDivisor;

    std::vector<double> w;
    scalarProduct(direction, values, w);
    std::vector<double> delta;
    diff(w, delta);
    for (double &d : delta) {
        if (d == 0.0)
            d = flatDifference;
    }

    std::vector<double> c; // candidate values
    std::vector<int> p; // their positions
    if (withEnds) {
        c.push_back(w[0]);
        p.push_back(1);
    }
    for (int i = 0; i + 2 < n; ++i) {
        if (delta[i] * delta[i + 1] < 0.0) {
            c.push_back(w[i + 1]);
            p.push_back(i + 1);
        }
    }
    if (withEnds) {
        c.push_back(w[n - 1]);
        p.push_back(n - 1);
    }
    if (c.size() <= 2)
        return;

    double smallest = c[0];
    for (double v : c) {
        if (v < smallest)
            smallest = v;
    }
    double leftMin = withEnds ? smallest : std::min(c[0], w[0]);

    if (withEnds) {
        // Does the tacked-on first value break the alternation?
        std::vector<int> signs;
        signVector({c[1] - c[0], c[2] - c[1]}, signs);
        if (signs[0] <= 0 && signs[0] == signs[1]) {
            c.erase(c.begin() + 1);
            p.erase(p.begin() + 1);
        } else if (signs[0] > 0 && signs[0] == signs[1]) {
            c.erase(c.begin());
            p.erase(p.begin());
        }
    }
    const int len = int(c.size());

    int k = (c[0] >= c[1]) ? 0 : 1;
    double best = smallest;
    int bestAt = 0;
    bool found = false;
    std::vector<int> peaks; // candidate indices
    while (k < len) {
        if (found) {
            best = smallest;
            found = false;
        }
        if (c[k] > best && c[k] > leftMin + selectivity) {
            best = c[k];
            bestAt = k;
        }
        if (k + 1 == len)
            break;
        const double valley = c[k + 1];
        if (best > valley + selectivity) {
            found = true;
            leftMin = valley;
            peaks.push_back(bestAt);
        } else if (valley < leftMin) {
            leftMin = valley;
        }
        k += 2;
    }

    const double last = c[len - 1];
    if (withEnds) {
        if (last > best && last > leftMin + selectivity)
            peaks.push_back(len - 1);
        else if (!found && best > smallest)
            peaks.push_back(bestAt);
    } else if (!found) {
        const double end = std::min(w[n - 1], last);
        if (last > best && last > leftMin + selectivity)
            peaks.push_back(len - 1);
        else if (best > end + selectivity)
            peaks.push_back(bestAt);
    }
    for (int index : peaks)
        peakIndices.push_back(p[index]);
}

void PeakFinder::findPeaks_butBetter(std::vector<double> values, std::vector<int> &peakIndices)
{
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
        if (values[i] - values[i - 1] >= 0.0 && values[i + 1] - values[i] < 0.0 && values[i] > 0.0)
            peakIndices.push_back(int(i));
    }
}
