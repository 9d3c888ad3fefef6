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
    const int n = m_n;
    std::vector<double> z(y);
    for (int i = 1; i < n; ++i) {
        z[i] -= m_c[i - 1] * z[i - 1];
        if (i >= 2)
            z[i] -= m_e[i - 2] * z[i - 2];
    }
    for (int i = 0; i < n; ++i)
        z[i] /= m_d[i];
    for (int i = n - 2; i >= 0; --i) {
        z[i] -= m_c[i] * z[i + 1];
        if (i + 2 < n)
            z[i] -= m_e[i] * z[i + 2];
    }
    return z;
}
