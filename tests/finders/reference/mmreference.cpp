/*
 * Smooths a spectrum with a Whittaker smoother, then picks the highest peaks one at a time,
 * blanking a zone around each pick so it is not picked again. The smoother builds I + lambda·DᵀD,
 * where D takes second differences. Its constructor factors this once as L·D·Lᵀ. smooth solves the
 * system, then refines the answer twice with residuals computed in long double. mmFindSensors
 * chains getSmooth, findPeaks and a sort into one record per pick.
 */
#include "mmreference.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reference {

namespace {

// Weight of the second-difference penalty; the larger it is, the smoother the curve.
constexpr double mmLambda = 5e9;
constexpr double mmPowerDb = -10.0;
// Half-width of the zone blanked on each side of a pick, converted to samples in findPeaks.
constexpr double mmExclusionNm = 4.0;

// Entry (i, i) of DᵀD, where row k of D holds 1, -2, 1 at columns k, k+1, k+2 for k up to n-3.
// Each term is the square of one row's coefficient; for n = 6, i = 0, 1, 2 give 1, 5, 6.
double diagonal(int i, int n)
{
    double v = 0.0;
    if (i <= n - 3)
        v += 1.0;
    if (i >= 1 && i - 1 <= n - 3)
        v += 4.0;
    if (i >= 2 && i - 2 <= n - 3)
        v += 1.0;
    return v;
}

// Entry (i, i+1) of DᵀD: -2 from each row that covers both columns, once with the pair at the
// row's start and once at its end.
double firstOff(int i, int n)
{
    double v = 0.0;
    if (i <= n - 3)
        v -= 2.0;
    if (i >= 1 && i - 1 <= n - 3)
        v -= 2.0;
    return v;
}

// Entry (i, i+2) of DᵀD, which only row i covers.
double secondOff(int i, int n)
{
    return i <= n - 3 ? 1.0 : 0.0;
}

TraceVector getSmooth(const TraceVector &spectrum)
{
    std::vector<double> y;
    y.reserve(spectrum.size());
    for (const TracePoint &p : spectrum)
        y.push_back(p.y);
    const std::vector<double> z = WhittakerSmoother(int(y.size()), mmLambda).smooth(y);
    TraceVector out = spectrum;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].y = z[i];
    return out;
}

// Returns up to `count` peak wavelengths, highest first, or none when count is not positive or the
// spectrum is empty.
std::vector<double> findPeaks(const TraceVector &spectrum, int count)
{
    std::vector<double> picked;
    const int n = int(spectrum.size());
    if (count <= 0 || n == 0)
        return picked;
    double lowest = spectrum.front().y;
    for (const TracePoint &p : spectrum)
        lowest = std::min(lowest, p.y);
    // Heights above the lowest sample are never negative, so zeroing a zone takes it out of every
    // later pick.
    std::vector<double> h(spectrum.size());
    for (int i = 0; i < n; ++i)
        h[i] = spectrum[i].y - lowest;
    const double span = spectrum.back().x - spectrum.front().x;
    // Exclusion width in samples: 4 nm over 20001 samples spanning 100 nm gives 800. A zero or
    // non-finite span gives 0, leaving only the downhill walk to size the zone.
    const double samples = mmExclusionNm * n / span;
    const int w = std::isfinite(samples) && samples > 0.0 ? int(std::min(samples, double(n))) : 0;
    for (int pick = 0; pick < count; ++pick) {
        int k = 0;
        // The strict comparison keeps the first sample on ties, so once every height is zero each
        // further pick returns the first sample's wavelength.
        for (int i = 1; i < n; ++i) {
            if (h[i] > h[k])
                k = i;
        }
        // Walks downhill on each side to the foot of the peak, then widens the zone to at least w
        // samples each way, clipped to the spectrum.
        int left = k > 0 ? k - 1 : 0;
        while (left > 0 && h[left - 1] <= h[left])
            --left;
        int right = k;
        while (right < n - 1 && h[right + 1] <= h[right])
            ++right;
        if (k - left < w)
            left = std::max(k - w, 0);
        if (right - k < w)
            right = std::min(k + w, n - 1);
        std::fill(h.begin() + left, h.begin() + right + 1, 0.0);
        picked.push_back(spectrum[k].x);
    }
    return picked;
}

} // namespace

// Factors I + lambda·DᵀD as L·D·Lᵀ: m_d holds D's diagonal, m_c and m_e the first and second
// subdiagonals of the unit lower L. Four or fewer samples are left unfactored, and smooth then
// returns its input unchanged.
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
        // Removes the two preceding columns' contributions, as the pentadiagonal LDLᵀ recurrence
        // requires.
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
    // Guards solveInPlace, which reads z[1] and z[n-2] and needs factored arrays of exactly n
    // entries.
    if (m_n <= 4 || int(y.size()) != m_n)
        return y;
    std::vector<double> z(y);
    solveInPlace(z);
    std::vector<double> correction(y.size());
    // Two rounds of iterative refinement: solving for the long-double residual y − A·z and adding
    // the result cuts the rounding error of the first solve.
    for (int step = 0; step < 2; ++step) {
        residual(y, z, correction);
        solveInPlace(correction);
        for (int i = 0; i < m_n; ++i)
            z[std::size_t(i)] += correction[std::size_t(i)];
    }
    return z;
}

// Solves A·x = b in place: forward substitution with L, division by the diagonal, then back
// substitution with Lᵀ.
void WhittakerSmoother::solveInPlace(std::vector<double> &b) const
{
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

// Computes r = y − (I + lambda·DᵀD)·z without forming the matrix. current is lambda times the
// second difference starting at k, and applying Dᵀ combines it with the two earlier ones using
// weights 1, −2, 1.
void WhittakerSmoother::residual(const std::vector<double> &y, const std::vector<double> &z,
                                 std::vector<double> &r) const
{
    const int n = m_n;
    const long double lambda = m_lambda;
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

// One record per pick, in ascending wavelength. If any smoothed value is not finite, every
// wavelength becomes NaN; power is always mmPowerDb and both flanks are always -1.
std::vector<RFBS> mmFindSensors(const TraceVector &spectrum, int count)
{
    std::vector<RFBS> results;
    const TraceVector smooth = getSmooth(spectrum);
    std::vector<double> peaks = findPeaks(smooth, count);
    std::sort(peaks.begin(), peaks.end());
    const bool usable = std::all_of(smooth.cbegin(), smooth.cend(),
                                    [](const TracePoint &p) { return std::isfinite(p.y); });
    for (double wavelength : peaks) {
        RFBS r;
        r.wavelength = usable ? wavelength : std::numeric_limits<double>::quiet_NaN();
        r.power = mmPowerDb;
        r.leftFlank = -1.0;
        r.rightFlank = -1.0;
        results.push_back(r);
    }
    return results;
}

} // namespace reference
