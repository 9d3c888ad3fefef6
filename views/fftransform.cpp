/*
 * Converts N real samples to the amplitude and unwrapped phase of each bin: FFTReal's result holds
 * real parts in its first half and imaginary parts in its second, bins 1 to N/2-1 go to polar
 * form, and bins past N/2 reuse their mirror bin m = N - j.
 */
#include "views/fftransform.h"

#include <cmath>
#include <limits>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double fftTwoPi = 6.283185307179586;

// A zero real part is replaced by the smallest normal double, so that the
// phase of a purely imaginary bin keeps the sign of its imaginary part.
template<typename T>
void polar(T &re, T im, T &amplitude, T &phase)
{
    amplitude = std::hypot(re, im);
    if (re == 0)
        re = std::numeric_limits<double>::min();
    phase = std::atan2(im, re);
    if (re < 0)
        phase += im < 0 ? -pi : pi;
}

} // namespace

template<typename T>
FFTransform<T>::FFTransform(long length)
    : fft(std::make_unique<dsp::FFTReal<T>>(length))
    , work(std::size_t(length), T(0))
{ }

template<typename T>
const T *FFTransform<T>::forward(const T *x)
{
    fft->do_fft(work.data(), x);
    return work.data();
}

template<typename T>
void FFTransform<T>::transform(const T *x, T *amplitude, T *phase)
{
    const long n = length();
    const long h = n / 2;
    T *f = work.data();
    fft->do_fft(f, x);
    amplitude[0] = std::abs(f[0]);
    for (long k = 1; k < h; ++k)
        polar(f[k], f[h + k], amplitude[k], phase[k]);
    amplitude[h] = std::abs(f[h]);
    if (f[h] == 0)
        f[h] = std::numeric_limits<double>::min();
    phase[h] = std::atan2(T(0), f[h]);
    if (f[h] < 0)
        phase[h] += pi;
    for (long j = h + 1; j < n; ++j) {
        const long m = n - j;
        polar(f[m], f[h + m], amplitude[j], phase[j]);
    }
    phase[0] = 0;
    // Each phase moves by whole turns toward the one before; e.g. 7.0 then 0.5: (6.5 / 2π)
    // truncates to 1, giving 0.5 + 2π ≈ 6.78.
    for (long j = 1; j < n; ++j)
        phase[j] += fftTwoPi * std::trunc((phase[j - 1] - phase[j]) / fftTwoPi);
}

template class FFTransform<double>;
