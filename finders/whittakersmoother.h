#pragma once

#include <vector>

// Second-order Whittaker smoother: z minimises sum (y - z)^2 plus lambda times
// the sum of squared second differences of z, that is (I + lambda D'D) z = y.
// The symmetric pentadiagonal system is factorised once per length (LDL',
// no pivoting) and then solved by one forward and one backward sweep.
// lambda is counted in samples.
class WhittakerSmoother
{
public:
    // Factorises the system for n values; n <= 4 leaves the smoother an identity.
    WhittakerSmoother(int n, double lambda);

    // The smoothed values; y must hold the n values of construction, anything
    // else is returned unchanged.
    std::vector<double> smooth(const std::vector<double> &y) const;

    // The pivots of the forward sweep (the D of LDL'), one per row.
    const std::vector<double> &pivots() const { return m_d; }

private:
    int m_n;
    std::vector<double> m_d; // pivots
    std::vector<double> m_c; // first upper factors
    std::vector<double> m_e; // second upper factors
};
