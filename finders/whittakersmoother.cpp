#include "finders/whittakersmoother.h"

#include <algorithm>

struct WhittakerSmoother::Factors
{
    std::vector<double> d; // pivots
    std::vector<double> c; // first upper factors
    std::vector<double> e; // second upper factors
};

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

std::shared_ptr<const WhittakerSmoother::Factors> WhittakerSmoother::factorise(int n, double lambda)
{
    auto f = std::make_shared<Factors>();
    f->d.assign(std::size_t(n), 0.0);
    f->c.assign(std::size_t(n), 0.0);
    f->e.assign(std::size_t(n), 0.0);
    double *fd = f->d.data();
    double *fc = f->c.data();
    double *fe = f->e.data();
    for (int i = 0; i < n; ++i) {
        double d = 1.0 + lambda * diagonal(i, n);
        double c = i + 1 < n ? lambda * firstOff(i, n) : 0.0;
        if (i >= 1) {
            d -= fc[i - 1] * fc[i - 1] * fd[i - 1];
            c -= fd[i - 1] * fc[i - 1] * fe[i - 1];
        }
        if (i >= 2)
            d -= fe[i - 2] * fe[i - 2] * fd[i - 2];
        fd[i] = d;
        fc[i] = c / d;
        fe[i] = i + 2 < n ? lambda * secondOff(i, n) / d : 0.0;
    }

    return f;
}

WhittakerSmoother::WhittakerSmoother(int n, double lambda)
    : m_n(n)
    , m_lambda(lambda)
{
    if (n > 4)
        m_factors = factorise(n, lambda);
}

const std::vector<double> &WhittakerSmoother::pivots() const
{
    static const std::vector<double> none;
    return m_factors ? m_factors->d : none;
}

std::vector<double> WhittakerSmoother::smooth(const std::vector<double> &y) const
{
    if (m_n <= 4 || int(y.size()) != m_n)
        return y;
    std::vector<double> z(y.size());
    std::vector<double> work(y.size());
    solve(y.data(), z.data(), work.data());
    return z;
}

void WhittakerSmoother::smooth(const std::vector<double> &y, std::vector<double> &z,
                               std::vector<double> &work) const
{
    if (m_n <= 4 || int(y.size()) != m_n) {
        z = y;
        return;
    }
    z.resize(y.size());
    work.resize(y.size());
    solve(y.data(), z.data(), work.data());
}

void WhittakerSmoother::solve(const double *y, double *z, double *r) const
{
    // Every sweep is bound by its chain of dependent multiply-subtracts, one
    // per row, so the last two rows ride in registers rather than through
    // memory, and the independent work of each step (the division by the
    // pivot, the long double residual, adding the correction) is folded into
    // the sweeps to run in the chain's shadow. Each row subtracts the term two
    // rows back first: only the last multiply-subtract waits on the row just
    // computed. The operations and their order per value are those of a plain
    // solve followed by separate passes, so the results are the same to the
    // bit.
    const int n = m_n;
    const double *d = m_factors->d.data();
    const double *c = m_factors->c.data();
    const double *e = m_factors->e.data();

    // Plain solve of y.
    double before = y[0]; // row i - 2
    double last = y[1] - c[0] * before; // row i - 1
    z[0] = before;
    z[1] = last;
    for (int i = 2; i < n; ++i) {
        const double zi = (y[i] - e[i - 2] * before) - c[i - 1] * last;
        z[i] = zi;
        before = last;
        last = zi;
    }
    before = z[n - 1] / d[n - 1]; // row i + 2
    last = z[n - 2] / d[n - 2] - c[n - 2] * before; // row i + 1
    z[n - 1] = before;
    z[n - 2] = last;
    for (int i = n - 3; i >= 0; --i) {
        const double zi = (z[i] / d[i] - e[i] * before) - c[i] * last;
        z[i] = zi;
        before = last;
        last = zi;
    }

    // Each refinement gains about as many digits as the plain solve keeps, as
    // long as the residual is accurate: two steps reach double precision.
    const long double lambda = m_lambda;
    for (int step = 0; step < 2; ++step) {
        // r = y - (I + lambda D'D) z, forward-swept as it is computed. Written
        // as y - z - lambda D'(D z) rather than with the matrix entries: the
        // second differences of a smooth z are exact in long double, so the
        // only rounding is relative to lambda |D z|, not to lambda |z|.
        // lambda times the second differences at k - 2, k - 1 and k (0
        // outside 0 .. n - 3).
        long double secondBefore = 0.0L;
        long double secondLast = 0.0L;
        before = 0.0;
        last = 0.0;
        for (int k = 0; k < n; ++k) {
            long double second = 0.0L;
            if (k + 2 < n)
                second = lambda * ((static_cast<long double>(z[k]) - 2.0L * z[k + 1]) + z[k + 2]);
            const long double dtd = secondBefore - 2.0L * secondLast + second;
            const double rk = double(static_cast<long double>(y[k]) - z[k] - dtd);
            secondBefore = secondLast;
            secondLast = second;
            double swept = rk;
            if (k >= 2)
                swept = (rk - e[k - 2] * before) - c[k - 1] * last;
            else if (k == 1)
                swept = rk - c[0] * last;
            r[k] = swept;
            before = last;
            last = swept;
        }
        // Back-substitution of the correction, added to z as it comes.
        before = r[n - 1] / d[n - 1];
        last = r[n - 2] / d[n - 2] - c[n - 2] * before;
        z[n - 1] += before;
        z[n - 2] += last;
        for (int i = n - 3; i >= 0; --i) {
            const double ri = (r[i] / d[i] - e[i] * before) - c[i] * last;
            z[i] += ri;
            before = last;
            last = ri;
        }
    }
}
