#include "finders/windowsearch.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// The index of the first sample of [begin, end) for which `before` is false,
// searched as std::lower_bound does: the samples are partitioned by `before`.
template<typename Point, typename Before>
std::size_t partitionPoint(const WindowSearch::Samples<Point> &spectrum, std::size_t end,
                           Before before)
{
    std::size_t first = 0;
    std::size_t count = end;
    while (count > 0) {
        const std::size_t step = count / 2;
        const std::size_t middle = first + step;
        if (before(spectrum.x(middle))) {
            first = middle + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    return first;
}

// The greatest and the smallest power among begin .. end - 1 (end > begin),
// as running "power > best" and std::min scans would leave them, except that
// their order among zeros of either sign is not kept: NaNs after begin never
// count, a NaN at begin is both answers. Four lanes of each let the
// comparisons overlap. `topFrom` is where the first sample equal to the
// greatest power is to be looked for: the start of the stretch of samples
// in which the running greatest power last rose.
template<typename Point>
void scanPowers(const WindowSearch::Samples<Point> &spectrum, std::size_t begin, std::size_t end,
                double &highest, double &lowest, std::size_t &topFrom)
{
    // Samples per stretch, a multiple of the four lanes.
    constexpr std::size_t stretch = 32;
    const double start = spectrum.y(begin);
    double hi[4] = {start, start, start, start};
    double lo[4] = {start, start, start, start};
    double best = start;
    topFrom = begin;
    const auto rose = [&](std::size_t from) {
        const double now = std::max({hi[0], hi[1], hi[2], hi[3]});
        if (now > best) {
            best = now;
            topFrom = from;
        }
    };
    std::size_t i = begin + 1;
    while (i + 4 <= end) {
        const std::size_t from = i;
        const std::size_t stop = i + std::min(stretch, (end - i) / 4 * 4);
        for (; i < stop; i += 4) {
            for (std::size_t lane = 0; lane < 4; ++lane) {
                const double y = spectrum.y(i + lane);
                hi[lane] = y > hi[lane] ? y : hi[lane];
                lo[lane] = std::min(lo[lane], y);
            }
        }
        rose(from);
    }
    const std::size_t from = i;
    for (; i < end; ++i) {
        const double y = spectrum.y(i);
        hi[0] = y > hi[0] ? y : hi[0];
        lo[0] = std::min(lo[0], y);
    }
    rose(from);
    highest = std::max({hi[0], hi[1], hi[2], hi[3]});
    lowest = std::min({lo[0], lo[1], lo[2], lo[3]});
}

// The window's extremes exactly as the running scans find them: the first
// sample equal to the greatest power is the one a "power > best" scan keeps
// (also for a zero of either sign); only a zero minimum depends on the order
// of its signed zeros, so that case is scanned again in order.
template<typename Point>
WindowSearch::Extremes scanExtremes(const WindowSearch::Samples<Point> &spectrum, std::size_t begin,
                                    std::size_t end)
{
    double highest = 0.0;
    double lowest = 0.0;
    std::size_t topFrom = begin;
    scanPowers(spectrum, begin, end, highest, lowest, topFrom);
    WindowSearch::Extremes e;
    e.top = begin;
    if (!std::isnan(spectrum.y(begin))) {
        // Every sample before the stretch where the greatest power was
        // last reached is below it.
        e.top = topFrom;
        while (!(spectrum.y(e.top) == highest))
            ++e.top;
    }
    e.lowest = lowest;
    if (lowest == 0.0) {
        e.lowest = spectrum.y(begin);
        for (std::size_t j = begin + 1; j < end; ++j)
            e.lowest = std::min(e.lowest, spectrum.y(j));
    }
    return e;
}

} // namespace

template<typename Point>
std::size_t WindowSearch::firstAtOrAbove(const Samples<Point> &spectrum, double value)
{
    return partitionPoint(spectrum, spectrum.size() - 1, [value](double x) { return x < value; });
}

template<typename Point>
std::size_t WindowSearch::firstAbove(const Samples<Point> &spectrum, double value)
{
    return partitionPoint(spectrum, spectrum.size() - 1,
                          [value](double x) { return !(value < x); });
}

template<typename Point>
WindowSearch::Edges WindowSearch::edges(const Samples<Point> &spectrum, double bottom, double top)
{
    const double lo = std::min(bottom, top);
    const double hi = std::max(bottom, top);
    const double a = std::max(lo, spectrum.x(0));
    const double b = std::min(hi, spectrum.x(spectrum.size() - 1));
    Edges e;
    e.first = firstAtOrAbove(spectrum, a);
    e.last = std::max(e.first, firstAbove(spectrum, b));
    return e;
}

template<typename Point>
std::size_t WindowSearch::highestSample(const Samples<Point> &spectrum, const Edges &edges)
{
    return extremes(spectrum, edges).top;
}

template<typename Point>
WindowSearch::Extremes WindowSearch::extremes(const Samples<Point> &spectrum, const Edges &edges)
{
    if (edges.last <= edges.first) {
        Extremes e;
        e.edges = edges;
        e.top = edges.first;
        e.lowest = spectrum.y(edges.first);
        return e;
    }
    Extremes e = scanExtremes(spectrum, edges.first, edges.last);
    e.edges = edges;
    return e;
}

template<typename Point>
void WindowSearch::refineCrossings(const Samples<Point> &spectrum, RFBS &r, Level level)
{
    refineCrossings(spectrum, r, level, Extremes());
}

template<typename Point>
void WindowSearch::refineCrossings(const Samples<Point> &spectrum, RFBS &r, Level level,
                                   const Extremes &known)
{
    const std::size_t from = firstAtOrAbove(spectrum, r.leftFlank);
    const std::size_t to = firstAbove(spectrum, r.rightFlank); // one past the range
    if (to < from + 2) {
        r.leftFlank = 0.0;
        r.rightFlank = 0.0;
        r.wavelength = spectrum.y(from);
        return;
    }
    Extremes e;
    if (from == known.edges.first && known.edges.first < known.edges.last
        && known.edges.last <= to) {
        // The window's own extremes, carried on over the samples after it.
        e = known;
        double top = spectrum.y(e.top);
        for (std::size_t i = known.edges.last; i < to; ++i) {
            const double y = spectrum.y(i);
            if (y > top) {
                top = y;
                e.top = i;
            }
            e.lowest = std::min(e.lowest, y);
        }
    } else {
        e = scanExtremes(spectrum, from, to);
    }
    const double highest = spectrum.y(e.top);
    const double highestX = spectrum.x(e.top);
    const double lowest = e.lowest;
    const double cut = level == Level::HalfHeight ? (lowest + highest) * 0.5 : highest - 3.0;

    // 0 marks a crossing not yet found. A sample never completes both
    // crossings, so each is looked for on its own: the next rise through the
    // cut while the left one is missing, else the next fall.
    const auto crossing = [&](std::size_t p) {
        const double qx = spectrum.x(p - 1);
        const double qy = spectrum.y(p - 1);
        const double sx = spectrum.x(p);
        const double sy = spectrum.y(p);
        return (cut - qy) * (sx - qx) / (sy - qy) + qx;
    };
    double left = 0.0;
    double right = 0.0;
    for (std::size_t p = from + 1; p < to; ++p) {
        if (left == 0.0) {
            double before = spectrum.y(p - 1);
            for (; p < to; ++p) {
                const double y = spectrum.y(p);
                if (y >= cut && before < cut)
                    break;
                before = y;
            }
            if (p == to)
                break;
            left = crossing(p);
            continue;
        }
        double before = spectrum.y(p - 1);
        for (; p < to; ++p) {
            const double y = spectrum.y(p);
            if (y <= cut && before > cut)
                break;
            before = y;
        }
        if (p == to)
            break;
        right = crossing(p);
        if (right == 0.0)
            continue;
        // Only the pair around the highest sample counts; a smaller peak's
        // pair is dropped and the walk goes on.
        if (left <= highestX && highestX <= right)
            break;
        left = 0.0;
        right = 0.0;
    }
    r.leftFlank = left;
    r.rightFlank = right;
    r.wavelength = (left != 0.0 && right != 0.0) ? (left + right) * 0.5 : highest;
}

WindowSearch::Samples<QCPGraphData> WindowSearch::pointsOf(const ChannelSensors &channel)
{
    if (!channel.points || channel.points->isEmpty())
        return Samples<QCPGraphData>(nullptr, 0);
    return Samples<QCPGraphData>(&*channel.points->constBegin(),
                                 std::size_t(channel.points->size()));
}

RFBS &WindowSearch::freshResult(std::optional<RFBS> &slot)
{
    if (!slot)
        return slot.emplace();
    RFBS &r = *slot;
    static const RFBS blank;
    r.wavelength = blank.wavelength;
    r.power = blank.power;
    r.leftFlank = blank.leftFlank;
    r.rightFlank = blank.rightFlank;
    r.reserved1 = blank.reserved1;
    r.reserved2 = blank.reserved2;
    for (QVariant &parameter : r.optical) {
        if (parameter.isValid())
            parameter.clear();
    }
    return r;
}

#define INSTANTIATE_WINDOWSEARCH(Point) \
    template std::size_t WindowSearch::firstAtOrAbove(const Samples<Point> &, double); \
    template std::size_t WindowSearch::firstAbove(const Samples<Point> &, double); \
    template WindowSearch::Edges WindowSearch::edges(const Samples<Point> &, double, double); \
    template std::size_t WindowSearch::highestSample(const Samples<Point> &, const Edges &); \
    template void WindowSearch::refineCrossings(const Samples<Point> &, RFBS &, Level); \
    template WindowSearch::Extremes WindowSearch::extremes(const Samples<Point> &, const Edges &); \
    template void WindowSearch::refineCrossings(const Samples<Point> &, RFBS &, Level, \
                                                const Extremes &);

INSTANTIATE_WINDOWSEARCH(TracePoint)
INSTANTIATE_WINDOWSEARCH(QCPGraphData)
