#include "app/heaptuning.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void tuneHeapForSpectra()
{
#if defined(__GLIBC__)
    constexpr int mmapThresholdBytes = 4 * 1024 * 1024;
    constexpr int trimThresholdBytes = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, mmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, trimThresholdBytes);
#endif
}
