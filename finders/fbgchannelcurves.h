#pragma once

#include "finders/tracepoint.h"

#include <cstddef>
#include <vector>

// Algorithm 1's view of one channel: the powers in linear units relative to
// the channel's highest point, and their second difference smoothed three
// times by a moving average. Both are computed in blocks on first use rather
// than over the whole channel, since a window's peak, core and flanks span a
// small part of it and every linear power costs a pow(). The values are bit
// for bit those of SpectrumUtils::RLog2lin, RDiffd2 and three RSmoothing
// passes over the whole channel. Owned by one finder and used in its thread;
// the buffers keep their capacity from one channel to the next.
class FbgChannelCurves
{
public:
    // Starts on a channel. `smoothingWidth` is the width RSmoothing takes
    // (< 1: no smoothing). The spectrum must stay unchanged while in use.
    void reset(const TraceVector &spectrum, int smoothingWidth);

    long size() const { return m_n; }
    const TraceVector &points() const { return *m_spectrum; }

    double linear(long i)
    {
        if (!m_linearReady[size_t(i / blockSize)])
            computeLinearBlock(i / blockSize);
        return m_linear[size_t(i)];
    }
    double diff2(long i)
    {
        if (!m_diff2Ready[size_t(i / blockSize)])
            computeDiff2Block(i / blockSize);
        return m_diff2[size_t(i)];
    }

    // The linear powers of [from, to), computed where missing.
    const double *linearRange(long from, long to);

    // Index of the greatest linear power in [first, last), first < last; the
    // first one met wins a tie and a NaN at `first` keeps it. Only the points
    // within a hair of the highest power in dB are converted.
    long peakBetween(long first, long last);

private:
    // Points per block (a few times the filters' reach at common smoothing).
    static constexpr long blockSize = 16;

    void computeLinearBlock(long block);
    void computeDiff2Block(long block);

    const TraceVector *m_spectrum = nullptr;
    long m_n = 0;
    int m_half = -1; // half width of the moving average; -1 without smoothing
    double m_highest = 0.0; // dB
    std::vector<double> m_linear;
    std::vector<double> m_diff2;
    std::vector<unsigned char> m_linearReady; // per block
    std::vector<unsigned char> m_diff2Ready; // per block
    std::vector<double> m_stage[2]; // one block and its reach, between passes
};
