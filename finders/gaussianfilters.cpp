#include "finders/gaussianfilters.h"

#include <algorithm>
#include <cmath>

std::vector<double> GaussianFilters::getGaussianKernel(double sigma)
{
    const int n = 2 * int(std::trunc(4.0 * sigma + 0.5));
    if (n <= 0)
        return {};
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
    const long half = long(kernel.size()) / 2;
    for (long i = 0; i < n; ++i) {
        double sum = 0.0;
        for (long k = 0; k < long(kernel.size()); ++k) {
            long j = i - half + k;
            if (j < 0)
                j = 1 - j;
            else if (j >= n)
                j = 2 * n - 1 - j;
            // Inputs shorter than half a kernel plus two would mirror past the
            // other end; such reads stay on the nearest sample.
            j = std::clamp(j, 0L, n - 1);
            sum += kernel[std::size_t(k)] * x[std::size_t(j)];
        }
        y[std::size_t(i)] = sum;
    }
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
