#include "dsp/realfft.h"

#include "dsp/fftwplanner.h"

#include <fftw3.h>

#include <algorithm>
#include <stdexcept>

namespace dsp {

RealFft::RealFft(std::size_t n)
    : n(n)
{
    if (n < 1)
        throw std::invalid_argument("RealFft: length must be at least 1");
    in = fftw_alloc_real(n);
    out = fftw_alloc_real(n);
    std::fill(in, in + n, 0.0);
    std::fill(out, out + n, 0.0);
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    // FFTW_ESTIMATE plans without running trial transforms, so a plan for a
    // new length costs microseconds and leaves the arrays alone.
    plan = fftw_plan_r2r_1d(int(n), in, out, FFTW_R2HC, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        fftw_destroy_plan(static_cast<fftw_plan>(plan));
    }
    fftw_free(in);
    fftw_free(out);
}

void RealFft::forward(double *data)
{
    std::copy(data, data + n, in);
    fftw_execute(static_cast<fftw_plan>(plan));
    // FFTW's half-complex order is r0, r1, ..., r(n/2), i((n+1)/2 - 1), ...,
    // i1: out[k] = r_k for k <= n/2 and out[n - k] = i_k for 0 < k < (n+1)/2.
    data[0] = out[0];
    const std::size_t half = (n + 1) / 2; // bins 1 .. half-1 have both parts
    for (std::size_t k = 1; k < half; ++k) {
        data[2 * k - 1] = out[k];
        data[2 * k] = out[n - k];
    }
    if (n % 2 == 0)
        data[n - 1] = out[n / 2];
}

} // namespace dsp
