#pragma once

#include <cstddef>
#include <vector>

// Gaussian filters shared by the algorithms that work on plain values.
// Widths are in samples. Pure functions, callable from any thread.
class GaussianFilters
{
public:
    // 2 * trunc(4 sigma + 0.5) values (always even, empty for sigma < 0.125
    // or NaN), symmetric about the point between the middle two, summing to 1.
    // A sigma above maxGaussianSigma counts as maxGaussianSigma.
    static std::vector<double> getGaussianKernel(double sigma);

    // Gaussian smoothing with mirrored ends (the two ends mirror differently:
    // x[-1] reads x[2], x[N] reads x[N - 1]). All zeros for an empty kernel.
    static std::vector<double> GaussianFilter1D2(const std::vector<double> &x, int sigma);

    // The same filter of the n values at x with a kernel from
    // getGaussianKernel, into out (resized to n), bit for bit: a caller that
    // filters every acquisition keeps the kernel and out, and nothing is
    // allocated once out has grown.
    static void filterMirrored(const double *x, std::size_t n, const std::vector<double> &kernel,
                               std::vector<double> &out);

    // The same kernel without mirroring: only the positions whose whole kernel
    // lies inside the data are computed, the rest are 0.
    static std::vector<double> meanFilter(const std::vector<double> &x, int sigma);

    // GaussianFilter1D2(x, 3) - meanFilter(x, sigma).
    static std::vector<double> noize_filter(const std::vector<double> &x, int sigma);
};
