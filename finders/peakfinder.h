#pragma once

#include <vector>

// Peak finders on plain values; both append positions to peakIndices.
class PeakFinder
{
public:
    // Alternating maxima and minima that rise more than (max - min) /
    // selectivityDivisor above their surroundings. direction 1.0 looks for
    // maxima, -1.0 for minima. With ends, the first and last values take
    // part; a peak on the first value is reported at position 1.
    static void findPeaks(std::vector<double> values, std::vector<int> &peakIndices, bool withEnds,
                          double direction, double selectivityDivisor);

    // Every position where the values stop rising and start to fall, above 0;
    // a flat top is reported at its last sample, the ends never.
    static void findPeaks_butBetter(std::vector<double> values, std::vector<int> &peakIndices);
};
