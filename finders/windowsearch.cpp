#include "finders/windowsearch.h"

#include <algorithm>

std::size_t WindowSearch::firstAtOrAbove(const TraceVector &spectrum, double value)
{
    const auto end = spectrum.cend() - 1;
    const auto it = std::lower_bound(spectrum.cbegin(), end, value,
                                     [](const TracePoint &p, double v) { return p.x < v; });
    return std::size_t(it - spectrum.cbegin());
}

std::size_t WindowSearch::firstAbove(const TraceVector &spectrum, double value)
{
    const auto end = spectrum.cend() - 1;
    const auto it = std::upper_bound(spectrum.cbegin(), end, value,
                                     [](double v, const TracePoint &p) { return v < p.x; });
    return std::size_t(it - spectrum.cbegin());
}

WindowSearch::Edges WindowSearch::edges(const TraceVector &spectrum, double bottom, double top)
{
    const double lo = std::min(bottom, top);
    const double hi = std::max(bottom, top);
    const double a = std::max(lo, spectrum.front().x);
    const double b = std::min(hi, spectrum.back().x);
    Edges e;
    e.first = firstAtOrAbove(spectrum, a);
    e.last = std::max(e.first, firstAbove(spectrum, b));
    return e;
}

std::size_t WindowSearch::highestSample(const TraceVector &spectrum, const Edges &edges)
{
    std::size_t k = edges.first;
    for (std::size_t i = edges.first + 1; i < edges.last; ++i) {
        if (spectrum[i].y > spectrum[k].y)
            k = i;
    }
    return k;
}

void WindowSearch::refineCrossings(const TraceVector &spectrum, RFBS &r, Level level)
{
    const std::size_t from = firstAtOrAbove(spectrum, r.leftFlank);
    const std::size_t to = firstAbove(spectrum, r.rightFlank); // one past the range
    if (to < from + 2) {
        r.leftFlank = 0.0;
        r.rightFlank = 0.0;
        r.wavelength = spectrum[from].y;
        return;
    }
    double highest = spectrum[from].y;
    double lowest = spectrum[from].y;
    double highestX = spectrum[from].x;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (spectrum[i].y > highest) {
            highest = spectrum[i].y;
            highestX = spectrum[i].x;
        }
        lowest = std::min(lowest, spectrum[i].y);
    }
    const double cut = level == Level::HalfHeight ? (lowest + highest) * 0.5 : highest - 3.0;

    // 0 marks a crossing not yet found.
    double left = 0.0;
    double right = 0.0;
    for (std::size_t p = from + 1; p < to; ++p) {
        const TracePoint &q = spectrum[p - 1];
        const TracePoint &s = spectrum[p];
        if (left == 0.0 && s.y >= cut && q.y < cut)
            left = (cut - q.y) * (s.x - q.x) / (s.y - q.y) + q.x;
        if (left != 0.0 && right == 0.0 && s.y <= cut && q.y > cut)
            right = (cut - q.y) * (s.x - q.x) / (s.y - q.y) + q.x;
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
