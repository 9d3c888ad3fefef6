#include "finders/windowsearch.h"

#include <qcustomplot.h>

#include <algorithm>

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
    std::size_t k = edges.first;
    double highest = spectrum.y(k);
    for (std::size_t i = edges.first + 1; i < edges.last; ++i) {
        const double y = spectrum.y(i);
        if (y > highest) {
            highest = y;
            k = i;
        }
    }
    return k;
}

template<typename Point>
void WindowSearch::refineCrossings(const Samples<Point> &spectrum, RFBS &r, Level level)
{
    const std::size_t from = firstAtOrAbove(spectrum, r.leftFlank);
    const std::size_t to = firstAbove(spectrum, r.rightFlank); // one past the range
    if (to < from + 2) {
        r.leftFlank = 0.0;
        r.rightFlank = 0.0;
        r.wavelength = spectrum.y(from);
        return;
    }
    double highest = spectrum.y(from);
    double lowest = spectrum.y(from);
    double highestX = spectrum.x(from);
    for (std::size_t i = from + 1; i < to; ++i) {
        const double y = spectrum.y(i);
        if (y > highest) {
            highest = y;
            highestX = spectrum.x(i);
        }
        lowest = std::min(lowest, y);
    }
    const double cut = level == Level::HalfHeight ? (lowest + highest) * 0.5 : highest - 3.0;

    // 0 marks a crossing not yet found.
    double left = 0.0;
    double right = 0.0;
    for (std::size_t p = from + 1; p < to; ++p) {
        const double qx = spectrum.x(p - 1);
        const double qy = spectrum.y(p - 1);
        const double sx = spectrum.x(p);
        const double sy = spectrum.y(p);
        if (left == 0.0 && sy >= cut && qy < cut)
            left = (cut - qy) * (sx - qx) / (sy - qy) + qx;
        if (left != 0.0 && right == 0.0 && sy <= cut && qy > cut)
            right = (cut - qy) * (sx - qx) / (sy - qy) + qx;
        if (left != 0.0 && right != 0.0) {
            // Only the pair around the highest sample counts; a smaller peak's
            // pair is dropped and the walk goes on.
            if (left <= highestX && highestX <= right)
                break;
            left = 0.0;
            right = 0.0;
        }
    }
    r.leftFlank = left;
    r.rightFlank = right;
    r.wavelength = (left != 0.0 && right != 0.0) ? (left + right) * 0.5 : highest;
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
    template void WindowSearch::refineCrossings(const Samples<Point> &, RFBS &, Level);

INSTANTIATE_WINDOWSEARCH(TracePoint)
INSTANTIATE_WINDOWSEARCH(QCPGraphData)
