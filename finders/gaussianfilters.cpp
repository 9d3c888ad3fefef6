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

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
// Four doubles a vector: two SSE2 halves by default, one AVX2 register where
// the processor has it (picked at load time). Without FMA in the target list
// no multiply-add is fused, so every clone rounds as the scalar code does.
#define GAUSS_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#define GAUSS_LANES 1
using Lanes = double __attribute__((vector_size(32)));
#else
#define GAUSS_WIDEST_VECTORS
#endif

// Outputs first .. end - 1 of the kernel's taps over in[i - half ..], whose
// reads all lie inside the data. Each output adds its taps one by one in tap
// order, as the mirrored ends do; the outputs side by side share only the
// tap they multiply, so sixteen at a time fill the vector units.
GAUSS_WIDEST_VECTORS void filterInterior(const double *in, const double *k, long taps, long half,
                                         long first, long end, double *out)
{
    long i = first;
#ifdef GAUSS_LANES
    for (; i + 16 <= end; i += 16) {
        const double *window = in + (i - half);
        Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
        for (long t = 0; t < taps; ++t) {
            const double w = k[t];
            Lanes x[4];
            std::memcpy(x, window + t, sizeof x);
            s0 += w * x[0];
            s1 += w * x[1];
            s2 += w * x[2];
            s3 += w * x[3];
        }
        std::memcpy(out + i, &s0, sizeof s0);
        std::memcpy(out + i + 4, &s1, sizeof s1);
        std::memcpy(out + i + 8, &s2, sizeof s2);
        std::memcpy(out + i + 12, &s3, sizeof s3);
    }
#endif
    for (; i < end; ++i) {
        const double *window = in + (i - half);
        double sum = 0.0;
        for (long t = 0; t < taps; ++t)
            sum += k[t] * window[t];
        out[i] = sum;
    }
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
