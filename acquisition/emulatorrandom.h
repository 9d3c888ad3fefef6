#pragma once

#include <random>

// The random numbers of the synthetic emulators: a minimal-standard linear
// congruential engine (multiplier 16807, modulus 2^31 - 1) seeded with 1, so
// that two emulators made alike produce the same acquisitions. Not thread
// safe: each worker owns one and uses it in its own thread.
class EmulatorRandom
{
public:
    // A uniform number in [0, 1) from two draws d1, d2:
    // ((d2 - 1) * 2147483646 + (d1 - 1)) / 2147483646^2.
    double uniform();
    // A uniform integer in [low, high], both included, from the same engine.
    int uniformInt(int low, int high);

private:
    std::minstd_rand0 engine{1};
};
