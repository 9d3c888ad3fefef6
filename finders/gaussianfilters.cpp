#include "finders/gaussianfilters.h"

#include "finders/searchparams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::vector<double> GaussianFilters::getGaussianKernel(double sigma)
{
    // Capped before the length is computed, so that any width, however
    // large, gives at most 8 x maxGaussianSigma values and no int overflow.
    sigma = std::min(sigma, double(maxGaussianSigma));
    const double half = std::trunc(4.0 * sigma + 0.5);
    if (!(half >= 1.0)) // also a NaN width
        return {};
    const int n = 2 * int(half);
    std::vector<double> kernel(std::size_t(n), 0.0);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = i - (n - 1) * 0.5;
        kernel[std::size_t(i)] = std::exp(-0.5 * t * t / (sigma * sigma));
        sum += kernel[std::size_t(i)];
    }
    const double scale = 1.0 / sum;
    for (double &k : kernel)
        k *= scale;
    return kernel;
}

namespace {

// Outputs i .. end - 1 of the kernel's taps over in[i - half ..], whose
// reads all lie inside the data, one by one. Each output adds its taps in
// tap order, as the mirrored ends do.
void filterOneByOne(const double *in, const double *k, long taps, long half, long i, long end,
                    double *out)
{
    for (; i < end; ++i) {
        const double *window = in + (i - half);
        double sum = 0.0;
        for (long t = 0; t < taps; ++t)
            sum += k[t] * window[t];
        out[i] = sum;
    }
}

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
#define GAUSS_LANES 1

// Vectors of doubles. They are loaded from and stored to any double through
// memcpy, which both compilers turn into unaligned vector moves: clang keeps
// a vector type's natural alignment on a dereference whatever alignment its
// typedef states.
using Lanes4 = double __attribute__((vector_size(32)));
using Lanes8 = double __attribute__((vector_size(64)));

// Filled through a reference rather than returned: a vector returned by
// value from code built without AVX would change the calling convention,
// which clang warns about even for a function that is always inlined.
template<typename Lanes>
inline __attribute__((always_inline)) void loadLanes(Lanes &lanes, const double *from)
{
    std::memcpy(&lanes, from, sizeof(Lanes));
}

template<typename Lanes>
inline __attribute__((always_inline)) void storeLanes(double *to, const Lanes &lanes)
{
    std::memcpy(to, &lanes, sizeof(Lanes));
}

// The same outputs, four vectors of them at a time: the outputs side by side
// share only the tap they multiply, and each lane adds its taps in tap order
// with a separate multiply and add (this file is built without contraction
// into fused multiply-adds), so every lane rounds exactly as filterOneByOne
// does.
// Returns where it stopped.
template<typename Lanes>
inline __attribute__((always_inline)) long filterBlocks(const double *in, const double *k,
                                                        long taps, long half, long i, long end,
                                                        double *out)
{
    constexpr long width = long(sizeof(Lanes) / sizeof(double));
    for (; i + 4 * width <= end; i += 4 * width) {
        const double *window = in + (i - half);
        Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
        Lanes x0, x1, x2, x3;
        for (long t = 0; t < taps; ++t) {
            const double w = k[t];
            loadLanes(x0, window + t);
            loadLanes(x1, window + t + width);
            loadLanes(x2, window + t + 2 * width);
            loadLanes(x3, window + t + 3 * width);
            s0 += w * x0;
            s1 += w * x1;
            s2 += w * x2;
            s3 += w * x3;
        }
        storeLanes(out + i, s0);
        storeLanes(out + i + width, s1);
        storeLanes(out + i + 2 * width, s2);
        storeLanes(out + i + 3 * width, s3);
    }
    return i;
}

__attribute__((target("avx512f"))) long filterBlocks512(const double *in, const double *k,
                                                        long taps, long half, long i, long end,
                                                        double *out)
{
    return filterBlocks<Lanes8>(in, k, taps, half, i, end, out);
}

__attribute__((target("avx2"))) long filterBlocks256(const double *in, const double *k, long taps,
                                                     long half, long i, long end, double *out)
{
    return filterBlocks<Lanes4>(in, k, taps, half, i, end, out);
}

// SSE2 halves of the same vectors.
long filterBlocksBase(const double *in, const double *k, long taps, long half, long i, long end,
                      double *out)
{
    return filterBlocks<Lanes4>(in, k, taps, half, i, end, out);
}

using FilterBlocks = long (*)(const double *, const double *, long, long, long, long, double *);

// The widest vectors this processor has, chosen once.
FilterBlocks widestFilterBlocks()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return filterBlocks512;
    if (__builtin_cpu_supports("avx2"))
        return filterBlocks256;
    return filterBlocksBase;
}
#endif

void filterInterior(const double *in, const double *k, long taps, long half, long first, long end,
                    double *out)
{
#ifdef GAUSS_LANES
    static const FilterBlocks blocks = widestFilterBlocks();
    first = blocks(in, k, taps, half, first, end, out);
#endif
    filterOneByOne(in, k, taps, half, first, end, out);
}

} // namespace

std::vector<double> GaussianFilters::GaussianFilter1D2(const std::vector<double> &x, int sigma)
{
    std::vector<double> y;
    filterMirrored(x.data(), x.size(), getGaussianKernel(sigma), y);
    return y;
}

void GaussianFilters::filterMirrored(const double *x, std::size_t count,
                                     const std::vector<double> &kernel, std::vector<double> &y)
{
    const long n = long(count);
    if (kernel.empty() || n == 0) {
        y.assign(count, 0.0);
        return;
    }
    y.resize(count);
    const long taps = long(kernel.size());
    const long half = taps / 2;
    const double *k = kernel.data();
    const double *in = x;
    // Positions whose taps all lie inside the data read x directly; only the
    // ends mirror. Both loops add the taps in the same order, so the split
    // does not change a single bit of the result.
    const long interiorBegin = std::min(half, n);
    const long interiorEnd = std::max(interiorBegin, n - taps + half + 1);
    const auto edge = [&](long i) {
        double sum = 0.0;
        for (long t = 0; t < taps; ++t) {
            long j = i - half + t;
            if (j < 0)
                j = 1 - j;
            else if (j >= n)
                j = 2 * n - 1 - j;
            // Inputs shorter than half a kernel plus two would mirror past the
            // other end; such reads stay on the nearest sample.
            j = std::clamp(j, 0L, n - 1);
            sum += k[t] * in[j];
        }
        y[std::size_t(i)] = sum;
    };
    for (long i = 0; i < interiorBegin; ++i)
        edge(i);
    filterInterior(in, k, taps, half, interiorBegin, interiorEnd, y.data());
    for (long i = interiorEnd; i < n; ++i)
        edge(i);
}

std::vector<double> GaussianFilters::meanFilter(const std::vector<double> &x, int sigma)
{
    const std::vector<double> kernel = getGaussianKernel(sigma);
    const long n = long(x.size());
    std::vector<double> y(x.size(), 0.0);
    const long half = long(kernel.size()) / 2;
    for (long i = half; i < n - half - 1; ++i) {
        double sum = 0.0;
        for (long k = 0; k < long(kernel.size()); ++k)
            sum += x[std::size_t(i - half + k)] * kernel[std::size_t(k)];
        y[std::size_t(i)] = sum;
    }
    return y;
}

std::vector<double> GaussianFilters::noize_filter(const std::vector<double> &x, int sigma)
{
    std::vector<double> y = GaussianFilter1D2(x, 3);
    const std::vector<double> mean = meanFilter(x, sigma);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] -= mean[i];
    return y;
}
