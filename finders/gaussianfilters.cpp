#include "finders/gaussianfilters.h"

#include "finders/searchparams.h"

#include <algorithm>
#include <cmath>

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

std::vector<double> GaussianFilters::GaussianFilter1D2(const std::vector<double> &x, int sigma)
{
    const std::vector<double> kernel = getGaussianKernel(sigma);
    const long n = long(x.size());
    std::vector<double> y(x.size(), 0.0);
    if (kernel.empty() || n == 0)
        return y;
    const long taps = long(kernel.size());
    const long half = taps / 2;
    const double *k = kernel.data();
    const double *in = x.data();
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
    // Four outputs at a time, each summed on its own in tap order: the adds
    // of neighbouring outputs overlap instead of waiting on one another.
    long i = interiorBegin;
    for (; i + 4 <= interiorEnd; i += 4) {
        const double *window = in + (i - half);
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (long t = 0; t < taps; ++t) {
            const double w = k[t];
            s0 += w * window[t];
            s1 += w * window[t + 1];
            s2 += w * window[t + 2];
            s3 += w * window[t + 3];
        }
        double *out = y.data() + i;
        out[0] = s0;
        out[1] = s1;
        out[2] = s2;
        out[3] = s3;
    }
    for (; i < interiorEnd; ++i) {
        const double *window = in + (i - half);
        double sum = 0.0;
        for (long t = 0; t < taps; ++t)
            sum += k[t] * window[t];
        y[std::size_t(i)] = sum;
    }
    for (long i = interiorEnd; i < n; ++i)
        edge(i);
    return y;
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
