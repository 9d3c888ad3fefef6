#pragma once

#include <cstddef>

namespace dsp {

// A real forward FFT of a power-of-two length N >= 2. do_fft(f, x) reads N
// samples from x and writes N values to f: f[0] .. f[N/2] are the real
// parts of the bins 0 .. N/2, f[N/2 + k] the imaginary part of bin k for
// k = 1 .. N/2 - 1 (bins 0 and N/2 have none), X_k = sum x_j e^(-2 pi i jk/N).
// Built for T = double only. One object is used by one thread at a time.
template<typename T>
class FFTReal
{
public:
    // Throws std::invalid_argument when length is not a power of two >= 2.
    explicit FFTReal(long length);
    ~FFTReal();
    FFTReal(const FFTReal &) = delete;
    FFTReal &operator=(const FFTReal &) = delete;

    long get_length() const { return length; }

    void do_fft(T *f, const T *x);

private:
    long length;
    T *in = nullptr; // FFTW-aligned work arrays of `length` values
    T *out = nullptr;
    void *plan = nullptr; // fftw_plan
};

extern template class FFTReal<double>;

} // namespace dsp
