#pragma once

#include "dsp/fftreal.h"

#include <memory>
#include <vector>

// The FFT tab's export engine: an N-point power-of-two real transform and
// its work array. transform() gives the amplitude and the unwrapped phase
// of every bin, the upper half mirroring the lower. Built for double only;
// one object is used by one thread at a time.
template<typename T>
class FFTransform
{
public:
    // Throws std::invalid_argument when length is not a power of two >= 2.
    explicit FFTransform(long length);

    long length() const { return fft->get_length(); }
    // The forward transform of `x` (N samples) in the layout of FFTReal;
    // the returned array is the work array, valid until the next call.
    const T *forward(const T *x);
    // amplitude and phase receive N values each; phases in radians.
    void transform(const T *x, T *amplitude, T *phase);

private:
    std::unique_ptr<dsp::FFTReal<T>> fft;
    std::vector<T> work; // N values
};

extern template class FFTransform<double>;
