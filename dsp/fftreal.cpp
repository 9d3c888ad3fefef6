/*
 * Wraps an FFTW real-to-half-complex plan of a fixed power-of-two length and reorders its output
 * into the layout FFTReal declares.
 */
#include "dsp/fftreal.h"

#include "dsp/fftwplanner.h"

#include <fftw3.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace dsp {

template<typename T>
FFTReal<T>::FFTReal(long length)
    : length(length)
{
    static_assert(std::is_same_v<T, double>, "FFTW's double interface only");
    // length & (length - 1) is zero only for powers of two: 8 & 7 = 0 passes, 12 & 11 = 8 throws.
    if (length < 2 || (length & (length - 1)) != 0)
        throw std::invalid_argument("FFTReal: length must be a power of two of at least 2");
    in = fftw_alloc_real(std::size_t(length));
    out = fftw_alloc_real(std::size_t(length));
    std::fill(in, in + length, 0.0);
    std::fill(out, out + length, 0.0);
    // Planning holds the shared planner lock; do_fft executes the plan without it.
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    plan = fftw_plan_r2r_1d(int(length), in, out, FFTW_R2HC, FFTW_ESTIMATE);
}

template<typename T>
FFTReal<T>::~FFTReal()
{
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        fftw_destroy_plan(static_cast<fftw_plan>(plan));
    }
    fftw_free(in);
    fftw_free(out);
}

template<typename T>
void FFTReal<T>::do_fft(T *f, const T *x)
{
    std::copy(x, x + length, in);
    fftw_execute(static_cast<fftw_plan>(plan));
    // FFTW's half-complex order puts i_k at out[N - k]; ours at f[N/2 + k].
    const long half = length / 2;
    // For N = 8: f[0..4] = out[0..4], then f[5] = out[7], f[6] = out[6], f[7] = out[5], that is
    // i1, i2, i3.
    std::copy(out, out + half + 1, f);
    for (long k = 1; k < half; ++k)
        f[half + k] = out[length - k];
}

template class FFTReal<double>;

} // namespace dsp
