#include "finders/whittakersmoother.h"

namespace {

// Entries of D'D for n values, where D has rows (1, -2, 1) at columns
// r, r + 1, r + 2 for r = 0 .. n - 3.
double diagonal(int i, int n)
{
    double v = 0.0;
    if (i <= n - 3)
        v += 1.0; // row i
    if (i >= 1 && i - 1 <= n - 3)
        v += 4.0; // row i - 1
    if (i >= 2 && i - 2 <= n - 3)
        v += 1.0; // row i - 2
    return v;
}

double firstOff(int i, int n) // (i, i + 1)
{
    double v = 0.0;
    if (i <= n - 3)
        v -= 2.0;
    if (i >= 1 && i - 1 <= n - 3)
        v -= 2.0;
    return v;
}

double secondOff(int i, int n) // (i, i + 2)
{
    return i <= n - 3 ? 1.0 : 0.0;
}

} // namespace

WhittakerSmoother::WhittakerSmoother(int n, double lambda)
    : m_n(n)
    , m_lambda(lambda)
{
    if (n <= 4)
        return;
    m_d.assign(std::size_t(n), 0.0);
    m_c.assign(std::size_t(n), 0.0);
    m_e.assign(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double d = 1.0 + lambda * diagonal(i, n);
        double c = i + 1 < n ? lambda * firstOff(i, n) : 0.0;
        if (i >= 1) {
            d -= m_c[i - 1] * m_c[i - 1] * m_d[i - 1];
            c -= m_d[i - 1] * m_c[i - 1] * m_e[i - 1];
        }
        if (i >= 2)
            d -= m_e[i - 2] * m_e[i - 2] * m_d[i - 2];
        m_d[i] = d;
        m_c[i] = c / d;
        m_e[i] = i + 2 < n ? lambda * secondOff(i, n) / d : 0.0;
    }
}

std::vector<double> WhittakerSmoother::smooth(const std::vector<double> &y) const
{
    if (m_n <= 4 || int(y.size()) != m_n)
        return y;
    std::vector<double> z(y);
    solveInPlace(z);
    // Each step gains about as many digits as the plain solve keeps, as long
    // as the residual is accurate: two steps reach double precision.
    std::vector<double> correction(y.size());
    for (int step = 0; step < 2; ++step) {
        residual(y, z, correction);
        solveInPlace(correction);
        for (int i = 0; i < m_n; ++i)
            z[std::size_t(i)] += correction[std::size_t(i)];
    }
    return z;
}

void WhittakerSmoother::solveInPlace(std::vector<double> &b) const
{
    // Each row subtracts the term two rows back first: only the last
    // multiply-subtract waits on the row just computed, which halves the
    // sweeps' dependency chain.
    const int n = m_n;
    double *z = b.data();
    const double *c = m_c.data();
    const double *e = m_e.data();
    z[1] -= c[0] * z[0];
    for (int i = 2; i < n; ++i)
        z[i] = (z[i] - e[i - 2] * z[i - 2]) - c[i - 1] * z[i - 1];
    for (int i = 0; i < n; ++i)
        z[i] /= m_d[std::size_t(i)];
    z[n - 2] -= c[n - 2] * z[n - 1];
    for (int i = n - 3; i >= 0; --i)
        z[i] = (z[i] - e[i] * z[i + 2]) - c[i] * z[i + 1];
}

void WhittakerSmoother::residual(const std::vector<double> &y, const std::vector<double> &z,
                                 std::vector<double> &r) const
{
    // Written as y - z - lambda D'(D z) rather than with the matrix entries:
    // the second differences of a smooth z are exact in long double, so the
    // only rounding is relative to lambda |D z|, not to lambda |z|.
    const int n = m_n;
    const long double lambda = m_lambda;
    // lambda times the second differences at k - 2, k - 1 and k (0 outside 0 .. n - 3).
    long double before = 0.0L;
    long double previous = 0.0L;
    for (int k = 0; k < n; ++k) {
        long double current = 0.0L;
        if (k + 2 < n)
            current = lambda
                    * ((static_cast<long double>(z[std::size_t(k)]) - 2.0L * z[std::size_t(k + 1)])
                       + z[std::size_t(k + 2)]);
        const long double dtd = before - 2.0L * previous + current;
        r[std::size_t(k)]
                = double(static_cast<long double>(y[std::size_t(k)]) - z[std::size_t(k)] - dtd);
        before = previous;
        previous = current;
    }
}
