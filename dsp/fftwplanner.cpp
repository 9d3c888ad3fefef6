#include "dsp/fftwplanner.h"

namespace dsp {

std::mutex &fftwPlannerMutex()
{
    // Guards FFTW's planner (fftw_plan_* and fftw_destroy_plan).
    static std::mutex mutex;
    return mutex;
}

} // namespace dsp
