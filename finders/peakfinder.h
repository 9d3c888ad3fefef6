#pragma once

#include <cstddef>
#include <vector>

// Peak finders on plain values; both append positions to peakIndices.
class PeakFinder
{
public:
    // Scratch space of findPeaks. A caller that searches every acquisition
    // keeps one, so that no search allocates once the vectors have grown.
    struct Buffers
    {
        std::vector<double> candidates; // alternating extremum values
        std::vector<int> positions; // their positions
        std::vector<int> picked; // indices into candidates
    };

    // Alternating maxima and minima that rise more than (max - min) /
    // selectivityDivisor above their surroundings. direction 1.0 looks for
    // maxima, -1.0 for minima. With ends, the first and last values take
    // part; a peak on the first value is reported at position 1.
    static void findPeaks(std::vector<double> values, std::vector<int> &peakIndices, bool withEnds,
                          double direction, double selectivityDivisor);
    // The same over the n values at values, with the caller's scratch space.
    static void findPeaks(const double *values, std::size_t n, std::vector<int> &peakIndices,
                          bool withEnds, double direction, double selectivityDivisor,
                          Buffers &buffers);

    // Every position where the values stop rising and start to fall, above 0;
    // a flat top is reported at its last sample, the ends never.
    static void findPeaks_butBetter(std::vector<double> values, std::vector<int> &peakIndices);
    // The same over the n values at values.
    static void findPeaks_butBetter(const double *values, std::size_t n,
                                    std::vector<int> &peakIndices);
};
