#pragma once

#include <memory>
#include <vector>

// Second-order Whittaker smoother: z minimises sum (y - z)^2 plus lambda times
// the sum of squared second differences of z, that is (I + lambda D'D) z = y.
// The symmetric pentadiagonal system is factorised (LDL', no pivoting) and
// then solved by one forward and one backward sweep, followed by two steps of
// iterative refinement whose residuals are computed in long double: with
// lambda in the billions the system's condition reaches 1e11 and a plain
// double solve keeps only about 7 digits.
// The factorisation depends only on (n, lambda): a finder keeps its smoother
// from one acquisition to the next and factorises again only when either
// changes. A smoother is immutable (copies share the factors); the work
// buffers belong to the caller.
// lambda is counted in samples.
class WhittakerSmoother
{
public:
    // Factorises the system for n values; n <= 4 leaves the smoother an
    // identity.
    WhittakerSmoother(int n, double lambda);

    // The smoothed values; y must hold the n values of construction, anything
    // else is returned unchanged.
    std::vector<double> smooth(const std::vector<double> &y) const;
    // The same values into z, with `work` as scratch; both are resized to n,
    // so buffers kept by the caller are not reallocated after the first call.
    void smooth(const std::vector<double> &y, std::vector<double> &z,
                std::vector<double> &work) const;

    // The pivots of the forward sweep (the D of LDL'), one per row.
    const std::vector<double> &pivots() const;

    int size() const { return m_n; }
    double lambda() const { return m_lambda; }

private:
    struct Factors;
    static std::shared_ptr<const Factors> factorise(int n, double lambda);

    // z = the smoothed y, all three holding n values; r is scratch.
    void solve(const double *y, double *z, double *r) const;

    int m_n;
    double m_lambda;
    std::shared_ptr<const Factors> m_factors; // null for n <= 4
};
