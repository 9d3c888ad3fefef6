#pragma once

#include "finders/rfbs.h"
#include "finders/tracepoint.h"

#include <cstddef>

// Window edges and the level-crossing refinement shared by the midpoint
// algorithms. The spectrum's last sample never belongs to a window, so all
// edges are searched among samples 0 .. n - 2 and n - 1 stands for "none".
// Every function needs a spectrum of at least one sample.
class WindowSearch
{
public:
    // Samples first .. last - 1 of a window; first == last when it holds none.
    struct Edges
    {
        std::size_t first = 0;
        std::size_t last = 0;
    };

    // First sample with x >= value, or n - 1.
    static std::size_t firstAtOrAbove(const TraceVector &spectrum, double value);
    // First sample with x > value, or n - 1.
    static std::size_t firstAbove(const TraceVector &spectrum, double value);

    // Edges of the window between bottom and top, in either order.
    static Edges edges(const TraceVector &spectrum, double bottom, double top);

    // First sample of greatest power among first .. last - 1; first when the
    // range is empty.
    static std::size_t highestSample(const TraceVector &spectrum, const Edges &edges);

    // How the crossing level follows from the range's smallest and greatest power.
    enum class Level { HalfHeight, ThreeDbBelowTop };

    // Looks among the samples between r's flanks for the pair of level
    // crossings around the range's highest sample. Sets r's flanks to the
    // crossings and its wavelength to their midpoint; without such a pair the
    // flanks become 0 and the wavelength holds the range's greatest power,
    // which no window in nm accepts.
    static void refineCrossings(const TraceVector &spectrum, RFBS &r, Level level);
};
