#pragma once

#include <cstddef>

namespace dsp {

// A real forward FFT of any length n >= 1, with FFTPACK's half-complex
// output order: r0, r1, i1, r2, i2, ..., ending with r(n/2) when n is even
// and with i((n-1)/2) when n is odd. X_k = sum x_j e^(-2 pi i jk / n).
// Use: construct (plans for n), forward() any number of times, destroy
// (releases the plan). One object is used by one thread at a time.
class RealFft
{
public:
    // Throws std::invalid_argument when n < 1.
    explicit RealFft(std::size_t n);
    ~RealFft();
    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

    std::size_t size() const { return n; }

    // Transforms the n doubles at `data` in place.
    void forward(double *data);

private:
    std::size_t n;
    double *in = nullptr; // FFTW-aligned work arrays of n doubles
    double *out = nullptr;
    void *plan = nullptr; // fftw_plan
};

} // namespace dsp
