#include "finders/fbgchannelcurves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The highest power that is not NaN, -inf when there is none. Four running
// maxima rather than one break the compare chain; the maximum is the same.
double highestOf(const TraceVector &spectrum)
{
    constexpr double none = -std::numeric_limits<double>::infinity();
    double h[4] = {none, none, none, none};
    const std::size_t n = spectrum.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const double y = spectrum[i + std::size_t(k)].y;
            h[k] = y > h[k] ? y : h[k];
        }
    }
    for (; i < n; ++i)
        h[0] = spectrum[i].y > h[0] ? spectrum[i].y : h[0];
    double highest = none;
    for (double v : h)
        highest = v > highest ? v : highest;
    return highest;
}

} // namespace

void FbgChannelCurves::reset(const TraceVector &spectrum, int smoothingWidth)
{
    m_spectrum = &spectrum;
    m_n = long(spectrum.size());
    // The moving average covers an odd number of points.
    const int width = smoothingWidth % 2 == 1 ? smoothingWidth : smoothingWidth + 1;
    m_half = smoothingWidth < 1 ? -1 : (width - 1) / 2;
    m_highest = highestOf(spectrum);
    m_linear.resize(size_t(m_n));
    m_diff2.resize(size_t(m_n));
    const size_t blocks = size_t((m_n + blockSize - 1) / blockSize);
    m_linearReady.assign(blocks, 0);
    m_diff2Ready.assign(blocks, 0);
}

void FbgChannelCurves::computeLinearBlock(long block)
{
    const long to = std::min(m_n, (block + 1) * blockSize);
    for (long i = block * blockSize; i < to; ++i)
        m_linear[size_t(i)] = std::pow(10.0, ((*m_spectrum)[size_t(i)].y - m_highest) / 10.0);
    m_linearReady[size_t(block)] = 1;
}

const double *FbgChannelCurves::linearRange(long from, long to)
{
    for (long block = from / blockSize; block * blockSize < to; ++block) {
        if (!m_linearReady[size_t(block)])
            computeLinearBlock(block);
    }
    return m_linear.data();
}

void FbgChannelCurves::computeDiff2Block(long block)
{
    const long from = block * blockSize;
    const long to = std::min(m_n, from + blockSize);
    const long half = std::max(m_half, 0);
    const long passes = m_half < 0 ? 0 : 3;
    // Each pass widens what it needs by `half` on both sides; the channel's
    // ends clip the averages exactly as over the whole channel.
    const long lo = std::max(0L, from - passes * half);
    const long hi = std::min(m_n, to + passes * half);
    const double *linear = linearRange(lo, std::min(m_n, hi + 2));

    std::vector<double> &d = m_stage[0];
    d.resize(size_t(hi - lo));
    for (long i = lo; i < hi; ++i) {
        d[size_t(i - lo)] = i + 2 < m_n ? linear[i] - 2.0 * linear[i + 1] + linear[i + 2] : 0.0;
    }
    // Pass k yields [lo_k, hi_k) from the previous stage; both stages are
    // indexed from lo.
    for (long pass = 1; pass <= passes; ++pass) {
        const long outLo = std::max(0L, from - (passes - pass) * half);
        const long outHi = std::min(m_n, to + (passes - pass) * half);
        const std::vector<double> &in = m_stage[(pass - 1) % 2];
        std::vector<double> &out = m_stage[pass % 2];
        out.resize(size_t(hi - lo));
        // Away from the channel's ends every average spans 2 half + 1 points.
        const long innerLo = std::max(outLo, half);
        const long innerHi = std::max(innerLo, std::min(outHi, m_n - half));
        const double width = double(2 * half + 1);
        for (long k = innerLo; k < innerHi; ++k) {
            // A plain sum per point, as over the whole channel.
            const double *at = in.data() + (k - half - lo);
            double sum = 0.0;
            for (long j = 0; j <= 2 * half; ++j)
                sum += at[j];
            out[size_t(k - lo)] = sum / width;
        }
        for (long k = outLo; k < outHi; ++k) {
            if (k == innerLo)
                k = innerHi;
            if (k >= outHi)
                break;
            const long first = std::max(0L, k - half);
            const long last = std::min(m_n - 1, k + half);
            double sum = 0.0;
            for (long j = first; j <= last; ++j)
                sum += in[size_t(j - lo)];
            out[size_t(k - lo)] = sum / double(last - first + 1);
        }
    }
    const std::vector<double> &result = m_stage[passes % 2];
    std::copy(result.begin() + (from - lo), result.begin() + (to - lo), m_diff2.begin() + from);
    m_diff2Ready[size_t(block)] = 1;
}

long FbgChannelCurves::peakBetween(long first, long last)
{
    const TraceVector &s = *m_spectrum;
    // Four running maxima break the compare chain; `odd` counts the
    // non-finite powers.
    constexpr double none = -std::numeric_limits<double>::infinity();
    double tops[4] = {none, none, none, none};
    long odd = 0;
    long i = first;
    for (; i + 4 <= last; i += 4) {
        for (long k = 0; k < 4; ++k) {
            const double y = s[size_t(i + k)].y;
            odd += !(std::abs(y) <= std::numeric_limits<double>::max());
            tops[k] = y > tops[k] ? y : tops[k];
        }
    }
    for (; i < last; ++i) {
        const double y = s[size_t(i)].y;
        odd += !(std::abs(y) <= std::numeric_limits<double>::max());
        tops[0] = y > tops[0] ? y : tops[0];
    }
    const bool finite = odd == 0;
    double top = none;
    for (double t : tops)
        top = t > top ? t : top;
    // Where the dB values are finite and the top converts to a normal
    // number, a point more than bandDb below the top converts to a linear
    // power smaller by a factor of at least 1 + 2e-7 (the differences stay
    // under 3000 dB, so rounding moves them by less than 1e-12 dB): only the
    // points within the band can hold the greatest linear power.
    constexpr double bandDb = 1e-6;
    if (finite && std::isfinite(m_highest) && (top - m_highest) / 10.0 >= -300.0) {
        long p = -1;
        double best = 0.0;
        for (i = first; i < last; ++i) {
            if (s[size_t(i)].y < top - bandDb)
                continue;
            const double v = linear(i);
            if (p < 0 || v > best) {
                p = i;
                best = v;
            }
        }
        return p;
    }
    // Otherwise every point, as the whole-channel scan did.
    const double *linear = linearRange(first, last);
    long p = first;
    for (i = first + 1; i < last; ++i) {
        if (linear[i] > linear[p])
            p = i;
    }
    return p;
}
