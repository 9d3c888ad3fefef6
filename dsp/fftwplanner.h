#pragma once

#include <mutex>

namespace dsp {

// FFTW's planner keeps process-wide tables and is not thread-safe, while
// executing an existing plan is. Every plan creation and destruction in this
// program holds this lock; the calculators of several processing chains and
// the FFT tab may plan at the same time.
std::mutex &fftwPlannerMutex();

} // namespace dsp
