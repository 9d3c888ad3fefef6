#pragma once

// Every acquisition allocates a few fresh buffers of some hundred kilobytes
// (a spectrum's points, a stream frame) and frees them once the last
// consumer is done. glibc's default heap maps each such block anew and gives
// it back to the system on free, so its pages are faulted in again on every
// spectrum, which costs more than decoding it. Keeping blocks of up to 4 MiB
// on the heap, and trimming the heap only past 64 MiB of free space, lets the
// next spectrum reuse warm memory. Does nothing where the C library is not
// glibc. Call once at the start of the process.
void tuneHeapForSpectra();
