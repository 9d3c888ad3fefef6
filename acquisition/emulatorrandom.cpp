/*
 * Draws the emulators' uniform reals and integers from the one seeded engine.
 */
#include "acquisition/emulatorrandom.h"

#include <cmath>

double EmulatorRandom::uniform()
{
    constexpr double range = 2147483646.0; // values an engine draw can take
    // minstd_rand0 draws lie in 1..2147483646, so each d lies in 0..2147483645.
    const double d1 = double(engine()) - 1.0;
    const double d2 = double(engine()) - 1.0;
    const double u = (d2 * range + d1) / (range * range);
    // With both draws at their maximum, the exact quotient (range² − 1)/range² rounds to 1.0 in
    // double; this line keeps the result below 1.
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

int EmulatorRandom::uniformInt(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(engine);
}
