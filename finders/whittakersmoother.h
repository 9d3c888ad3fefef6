#pragma once

#include <vector>

// Second-order Whittaker smoother: z minimises sum (y - z)^2 plus lambda times
// the sum of squared second differences of z, that is (I + lambda D'D) z = y.
// The symmetric pentadiagonal system is factorised once per length (LDL',
// no pivoting) and then solved by one forward and one backward sweep,
// followed by two steps of iterative refinement whose residuals are computed
// in long double: with lambda in the billions the system's condition reaches
// 1e11 and a plain double solve keeps only about 7 digits.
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
    // Overwrites b with the solution of the factorised system.
    void solveInPlace(std::vector<double> &b) const;
    // r = y - (I + lambda D'D) z, computed in long double and rounded once;
    // all three hold n values.
    void residual(const std::vector<double> &y, const std::vector<double> &z,
                  std::vector<double> &r) const;

    int m_n;
    double m_lambda;
    std::vector<double> m_d; // pivots
    std::vector<double> m_c; // first upper factors
    std::vector<double> m_e; // second upper factors
};
