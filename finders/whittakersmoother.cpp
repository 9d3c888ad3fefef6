#include "finders/whittakersmoother.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VARNEX_WHITTAKER_LANES 1
#endif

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

namespace {

constexpr int lanesPerRow = WhittakerSmoother::batchLanes;

// The factors and series of one batch solve, the series interleaved: value i
// of lane l at [i * lanesPerRow + l].
struct LaneSystem
{
    int n;
    double lambda;
    const double *d;
    const double *c;
    const double *e;
    const double *y;
    double *z;
    double *r;
};

// The residual of row k of lane l exactly as solve() computes it, in long
// double: the batch solve's way for the rows whose long double arithmetic it
// cannot prove exact.
double longDoubleResidual(const LaneSystem &s, int k, int l)
{
    const long double lambda = s.lambda;
    const auto at = [&](const double *v, int i) { return v[i * lanesPerRow + l]; };
    const auto second = [&](int j) {
        if (j < 0 || j + 2 >= s.n)
            return 0.0L;
        return lambda
                * ((static_cast<long double>(at(s.z, j)) - 2.0L * at(s.z, j + 1)) + at(s.z, j + 2));
    };
    const long double dtd = second(k - 2) - 2.0L * second(k - 1) + second(k);
    return double(static_cast<long double>(at(s.y, k)) - at(s.z, k) - dtd);
}

// The lowest power of two that lambda is a multiple of.
double lowestBit(double lambda)
{
    int exponent = 0;
    double m = std::frexp(lambda, &exponent) * 0x1p53; // an integer below 2^53
    int zeros = 0;
    while (std::fmod(m, 2.0) == 0.0 && zeros < 53) {
        m /= 2.0;
        ++zeros;
    }
    return std::ldexp(1.0, exponent - 53 + zeros);
}

// The bounds of the vectorised residual's exactness checks for one lambda,
// explained above residualLanes(): of |v|, |x| and |w| per 2^Ez (exact in
// double and, times lambda, in long double), of a value exact in long double
// per its 2^E, and the quantum of the products per that of z.
struct ResidualBounds
{
    explicit ResidualBounds(double lambda)
        : ql(lowestBit(lambda))
        , second(std::min(2.0, 0x1p11 * ql / lambda * (1.0 - 0x1p-20)))
        , residualScale(std::min(1.0, ql))
    { }

    double ql;
    double second;
    double residualScale;
    static constexpr double longBound = 0x1p11;
    static constexpr double lowest = 0x1p-800;
    static constexpr double highest = 0x1p800;
};

} // namespace

#ifdef VARNEX_WHITTAKER_LANES
// The batch solve keeps 8 lanes in two registers of 4. Its arithmetic is
// that of solve() operation for operation; the file is compiled without
// contraction, so no multiply and subtract are fused into one rounding. Each
// region's functions are compiled for its instruction set: GCC takes it from
// a target pragma, clang (which ignores that pragma) from an attribute pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace {

using Quad = __m256d;
constexpr int halves = lanesPerRow / 4;

inline Quad load(const double *p)
{
    return _mm256_loadu_pd(p);
}

inline void store(double *p, Quad v)
{
    _mm256_storeu_pd(p, v);
}

inline Quad splat(double v)
{
    return _mm256_set1_pd(v);
}

inline Quad absolute(Quad v)
{
    return _mm256_andnot_pd(splat(-0.0), v);
}

// Forward sweep of lanes: to = L^-1 from (in place allowed).
void forwardLanes(const LaneSystem &s, const double *from, double *to)
{
    const int n = s.n;
    Quad before[halves];
    Quad last[halves];
    for (int h = 0; h < halves; ++h) {
        before[h] = load(from + 4 * h);
        last[h] = _mm256_sub_pd(load(from + lanesPerRow + 4 * h),
                                _mm256_mul_pd(splat(s.c[0]), before[h]));
        store(to + 4 * h, before[h]);
        store(to + lanesPerRow + 4 * h, last[h]);
    }
    for (int i = 2; i < n; ++i) {
        const Quad e = splat(s.e[i - 2]);
        const Quad c = splat(s.c[i - 1]);
        for (int h = 0; h < halves; ++h) {
            const Quad v = load(from + i * lanesPerRow + 4 * h);
            const Quad zi = _mm256_sub_pd(_mm256_sub_pd(v, _mm256_mul_pd(e, before[h])),
                                          _mm256_mul_pd(c, last[h]));
            store(to + i * lanesPerRow + 4 * h, zi);
            before[h] = last[h];
            last[h] = zi;
        }
    }
}

// Backward sweep of lanes: the solution of D L' x = from, stored into to or,
// with `add`, added to it.
template<bool add>
void backwardLanes(const LaneSystem &s, const double *from, double *to)
{
    const int n = s.n;
    const auto put = [&](int i, int h, Quad v) {
        double *p = to + i * lanesPerRow + 4 * h;
        store(p, add ? _mm256_add_pd(load(p), v) : v);
    };
    Quad before[halves];
    Quad last[halves];
    for (int h = 0; h < halves; ++h) {
        before[h] = _mm256_div_pd(load(from + (n - 1) * lanesPerRow + 4 * h), splat(s.d[n - 1]));
        last[h] = _mm256_sub_pd(
                _mm256_div_pd(load(from + (n - 2) * lanesPerRow + 4 * h), splat(s.d[n - 2])),
                _mm256_mul_pd(splat(s.c[n - 2]), before[h]));
        put(n - 1, h, before[h]);
        put(n - 2, h, last[h]);
    }
    for (int i = n - 3; i >= 0; --i) {
        const Quad d = splat(s.d[i]);
        const Quad e = splat(s.e[i]);
        const Quad c = splat(s.c[i]);
        for (int h = 0; h < halves; ++h) {
            const Quad q = _mm256_div_pd(load(from + i * lanesPerRow + 4 * h), d);
            const Quad xi = _mm256_sub_pd(_mm256_sub_pd(q, _mm256_mul_pd(e, before[h])),
                                          _mm256_mul_pd(c, last[h]));
            put(i, h, xi);
            before[h] = last[h];
            last[h] = xi;
        }
    }
}

// r = y - (I + lambda D'D) z, to the bit as longDoubleResidual() gives it.
//
// In long double a row takes eight roundings: the second differences u =
// z_j - 2 z_j+1 and v = u + z_j+2 of rows j = k - 2 .. k, their products s_j
// = lambda v_j, x = s_k-2 - 2 s_k-1, dtd = x + s_k, g = y_k - z_k and r = g -
// dtd, then r goes to double. Where every one of them is exact, the long
// double r is the exact value R = g - lambda w (w = v_k-2 - 2 v_k-1 + v_k)
// and its double the correct rounding of R. All these values are multiples
// of q = 2^(E - 52), E the lowest exponent among z_k-2 .. z_k+2 and y_k, or,
// the products and their sums, of q times the lowest power of two in lambda
// (ql). So u, v, x, w and g are exact in double below 2^53 q, and the long
// double steps are exact where the products stay below 2^64 q ql and R below
// 2^64 q min(1, ql). Here lambda w is split exactly into ph + pl by a fused
// multiply-subtract, t = g - ph is exact below 2^53 q min(1, ql), and fl(t -
// pl) is then the correct rounding of R. The bounds keep a factor of 2 in
// hand for their own rounding. A row that fails any of them (a zero, a NaN,
// values across a binade, a large product) is computed in long double.
void residualLanes(const LaneSystem &s)
{
    const int n = s.n;
    const ResidualBounds bounds(s.lambda);
    const Quad lambda = splat(s.lambda);
    const Quad secondBound = splat(bounds.second);
    const Quad longBound = splat(ResidualBounds::longBound);
    const Quad residualScale = splat(bounds.residualScale);
    const Quad exponentMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000LL));
    const Quad lowest = splat(ResidualBounds::lowest);
    const Quad highest = splat(ResidualBounds::highest);

    for (int k : {0, 1, n - 2, n - 1}) {
        for (int l = 0; l < lanesPerRow; ++l)
            s.r[k * lanesPerRow + l] = longDoubleResidual(s, k, l);
    }

    // Row j's second difference v, |u|, |v| and the least magnitude of z_j ..
    // z_j+2.
    struct Second
    {
        Quad v, absU, absV, least;
    };
    const auto second = [&](int j, int h) {
        const Quad a = load(s.z + j * lanesPerRow + 4 * h);
        const Quad b = load(s.z + (j + 1) * lanesPerRow + 4 * h);
        const Quad c = load(s.z + (j + 2) * lanesPerRow + 4 * h);
        const Quad u = _mm256_sub_pd(a, _mm256_add_pd(b, b));
        const Quad v = _mm256_add_pd(u, c);
        return Second{v, absolute(u), absolute(v),
                      _mm256_min_pd(absolute(a), _mm256_min_pd(absolute(b), absolute(c)))};
    };
    // One half of the lanes at a time: the rows' values then stay in
    // registers.
    for (int h = 0; h < halves; ++h) {
        Second before = second(0, h);
        Second last = second(1, h);
        for (int k = 2; k <= n - 3; ++k) {
            const Second now = second(k, h);
            const Quad x = _mm256_sub_pd(before.v, _mm256_add_pd(last.v, last.v));
            const Quad w = _mm256_add_pd(x, now.v);
            const Quad y = load(s.y + k * lanesPerRow + 4 * h);
            const Quad z = load(s.z + k * lanesPerRow + 4 * h);
            // g = y - z split exactly into gh + gl (TwoSum).
            const Quad gh = _mm256_sub_pd(y, z);
            const Quad yPart = _mm256_add_pd(gh, z);
            const Quad zPart = _mm256_sub_pd(gh, yPart);
            const Quad gl = _mm256_sub_pd(_mm256_sub_pd(y, yPart), _mm256_add_pd(z, zPart));
            const Quad ph = _mm256_mul_pd(lambda, w);
            const Quad pl = _mm256_fmsub_pd(lambda, w, ph);
            const Quad t = _mm256_sub_pd(gh, ph);
            const Quad small = _mm256_sub_pd(gl, pl);
            const Quad r = _mm256_add_pd(t, small);
            store(s.r + k * lanesPerRow + 4 * h, r);

            const Quad ez = _mm256_and_pd(_mm256_min_pd(before.least, now.least), exponentMask);
            const Quad eg = _mm256_and_pd(_mm256_min_pd(absolute(y), absolute(z)), exponentMask);
            const Quad e = _mm256_min_pd(eg, _mm256_mul_pd(ez, residualScale));
            const Quad seconds = _mm256_max_pd(
                    _mm256_max_pd(before.absV, last.absV),
                    _mm256_max_pd(now.absV, _mm256_max_pd(absolute(x), absolute(w))));
            const Quad firsts = _mm256_max_pd(_mm256_max_pd(before.absU, last.absU), now.absU);
            Quad ok = _mm256_cmp_pd(seconds, _mm256_mul_pd(ez, secondBound), _CMP_LT_OQ);
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(firsts, _mm256_add_pd(ez, ez), _CMP_LT_OQ));
            ok = _mm256_and_pd(
                    ok, _mm256_cmp_pd(absolute(gh), _mm256_mul_pd(eg, longBound), _CMP_LT_OQ));
            ok = _mm256_and_pd(ok,
                               _mm256_cmp_pd(_mm256_max_pd(absolute(t), absolute(small)),
                                             _mm256_add_pd(e, e), _CMP_LT_OQ));
            ok = _mm256_and_pd(ok,
                               _mm256_cmp_pd(absolute(r), _mm256_mul_pd(e, longBound), _CMP_LT_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_NEQ_OQ));
            const Quad least = _mm256_min_pd(ez, eg);
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(least, lowest, _CMP_GE_OQ));
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(least, highest, _CMP_LE_OQ));
            const int passed = _mm256_movemask_pd(ok);
            if (passed != 0xf) {
                for (int l = 0; l < 4; ++l) {
                    if (!(passed & (1 << l)))
                        s.r[k * lanesPerRow + 4 * h + l] = longDoubleResidual(s, k, 4 * h + l);
                }
            }
            before = last;
            last = now;
        }
    }
}

} // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The same residual with all eight lanes in one register of the AVX-512
// units, and every row forward-swept (as forwardLanes() sweeps r) as soon
// as it is known: the sweep's chain of dependent steps runs in the
// residual's shadow and r is written once.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,fma")
#endif
namespace {

static_assert(lanesPerRow == 8, "one AVX-512 register per row");

using Octo = __m512d;

inline Octo splat8(double v)
{
    return _mm512_set1_pd(v);
}

inline Octo absolute8(Octo v)
{
    return _mm512_andnot_pd(splat8(-0.0), v);
}

// vminpd and vmaxpd, every lane written: the unmasked intrinsics pass an
// undefined source that GCC 12 warns of.
inline Octo min8(Octo a, Octo b)
{
    return _mm512_maskz_min_pd(0xff, a, b);
}

inline Octo max8(Octo a, Octo b)
{
    return _mm512_maskz_max_pd(0xff, a, b);
}

void residualSweptRows(const LaneSystem &s)
{
    const int n = s.n;
    const ResidualBounds bounds(s.lambda);
    const Octo lambda = splat8(s.lambda);
    const Octo secondBound = splat8(bounds.second);
    const Octo longBound = splat8(ResidualBounds::longBound);
    const Octo residualScale = splat8(bounds.residualScale);
    const Octo exponentMask = _mm512_castsi512_pd(_mm512_set1_epi64(0x7ff0000000000000LL));
    const Octo lowest = splat8(ResidualBounds::lowest);
    const Octo highest = splat8(ResidualBounds::highest);
    const auto row = [&](double *v, int k) { return v + k * lanesPerRow; };

    for (int k : {0, 1, n - 2, n - 1}) {
        for (int l = 0; l < lanesPerRow; ++l)
            s.r[k * lanesPerRow + l] = longDoubleResidual(s, k, l);
    }

    struct Second
    {
        Octo v, absU, absV, least;
    };
    const auto second = [&](int j) {
        const Octo a = _mm512_loadu_pd(s.z + j * lanesPerRow);
        const Octo b = _mm512_loadu_pd(s.z + (j + 1) * lanesPerRow);
        const Octo c = _mm512_loadu_pd(s.z + (j + 2) * lanesPerRow);
        const Octo u = _mm512_sub_pd(a, _mm512_add_pd(b, b));
        const Octo v = _mm512_add_pd(u, c);
        return Second{v, absolute8(u), absolute8(v),
                      min8(absolute8(a), min8(absolute8(b), absolute8(c)))};
    };
    // The forward sweep's rows k - 2 and k - 1.
    Octo sweptBefore = _mm512_loadu_pd(row(s.r, 0));
    Octo sweptLast = _mm512_sub_pd(_mm512_loadu_pd(row(s.r, 1)),
                                   _mm512_mul_pd(splat8(s.c[0]), sweptBefore));
    _mm512_storeu_pd(row(s.r, 1), sweptLast);
    const auto sweep = [&](int k, Octo r) {
        const Octo swept
                = _mm512_sub_pd(_mm512_sub_pd(r, _mm512_mul_pd(splat8(s.e[k - 2]), sweptBefore)),
                                _mm512_mul_pd(splat8(s.c[k - 1]), sweptLast));
        _mm512_storeu_pd(row(s.r, k), swept);
        sweptBefore = sweptLast;
        sweptLast = swept;
    };

    Second before = second(0);
    Second last = second(1);
    for (int k = 2; k <= n - 3; ++k) {
        const Second now = second(k);
        const Octo x = _mm512_sub_pd(before.v, _mm512_add_pd(last.v, last.v));
        const Octo w = _mm512_add_pd(x, now.v);
        const Octo y = _mm512_loadu_pd(s.y + k * lanesPerRow);
        const Octo z = _mm512_loadu_pd(s.z + k * lanesPerRow);
        const Octo gh = _mm512_sub_pd(y, z);
        const Octo yPart = _mm512_add_pd(gh, z);
        const Octo zPart = _mm512_sub_pd(gh, yPart);
        const Octo gl = _mm512_sub_pd(_mm512_sub_pd(y, yPart), _mm512_add_pd(z, zPart));
        const Octo ph = _mm512_mul_pd(lambda, w);
        const Octo pl = _mm512_fmsub_pd(lambda, w, ph);
        const Octo t = _mm512_sub_pd(gh, ph);
        const Octo small = _mm512_sub_pd(gl, pl);
        Octo r = _mm512_add_pd(t, small);

        const Octo ez = _mm512_and_pd(min8(before.least, now.least), exponentMask);
        const Octo eg = _mm512_and_pd(min8(absolute8(y), absolute8(z)), exponentMask);
        const Octo e = min8(eg, _mm512_mul_pd(ez, residualScale));
        const Octo seconds = max8(max8(before.absV, last.absV),
                                  max8(now.absV, max8(absolute8(x), absolute8(w))));
        const Octo firsts = max8(max8(before.absU, last.absU), now.absU);
        __mmask8 ok = _mm512_cmp_pd_mask(seconds, _mm512_mul_pd(ez, secondBound), _CMP_LT_OQ);
        ok = _mm512_mask_cmp_pd_mask(ok, firsts, _mm512_add_pd(ez, ez), _CMP_LT_OQ);
        ok = _mm512_mask_cmp_pd_mask(ok, absolute8(gh), _mm512_mul_pd(eg, longBound), _CMP_LT_OQ);
        ok = _mm512_mask_cmp_pd_mask(ok, max8(absolute8(t), absolute8(small)), _mm512_add_pd(e, e),
                                     _CMP_LT_OQ);
        ok = _mm512_mask_cmp_pd_mask(ok, absolute8(r), _mm512_mul_pd(e, longBound), _CMP_LT_OQ);
        ok = _mm512_mask_cmp_pd_mask(ok, r, _mm512_setzero_pd(), _CMP_NEQ_OQ);
        const Octo least = min8(ez, eg);
        ok = _mm512_mask_cmp_pd_mask(ok, least, lowest, _CMP_GE_OQ);
        ok = _mm512_mask_cmp_pd_mask(ok, least, highest, _CMP_LE_OQ);
        if (ok != 0xff) {
            double *at = row(s.r, k);
            _mm512_storeu_pd(at, r);
            for (int l = 0; l < lanesPerRow; ++l) {
                if (!(ok & (1 << l)))
                    at[l] = longDoubleResidual(s, k, l);
            }
            r = _mm512_loadu_pd(at);
        }
        sweep(k, r);
        before = last;
        last = now;
    }
    for (int k = std::max(2, n - 2); k < n; ++k)
        sweep(k, _mm512_loadu_pd(row(s.r, k)));
}

} // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

void solveLanesWithVectors(const LaneSystem &s, bool wide)
{
    forwardLanes(s, s.y, s.z);
    backwardLanes<false>(s, s.z, s.z);
    for (int step = 0; step < 2; ++step) {
        if (wide) {
            residualSweptRows(s);
        } else {
            residualLanes(s);
            forwardLanes(s, s.r, s.r);
        }
        backwardLanes<true>(s, s.r, s.z);
    }
}

} // namespace
#endif

void WhittakerSmoother::limitVectors(Vectors widest)
{
    m_widest = widest;
}

bool WhittakerSmoother::solveRows(Batch &work) const
{
#ifdef VARNEX_WHITTAKER_LANES
    static const bool vectors = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    static const bool wideVectors
            = vectors && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    const int widest = int(m_widest);
    // The exactness bounds of the residual assume a lambda of moderate size.
    if (!vectors || widest < int(Vectors::Avx2) || !(m_lambda >= 0x1p-100 && m_lambda <= 0x1p100))
        return false;
    work.r.resize(std::size_t(m_n) * lanesPerRow);
    const LaneSystem s{m_n,
                       m_lambda,
                       m_factors->d.data(),
                       m_factors->c.data(),
                       m_factors->e.data(),
                       work.y.data(),
                       work.z.data(),
                       work.r.data()};
    solveLanesWithVectors(s, wideVectors && widest >= int(Vectors::Avx512));
    return true;
#else
    (void)work;
    return false;
#endif
}

void WhittakerSmoother::prepareRows(Batch &work) const
{
    const std::size_t values = std::size_t(std::max(m_n, 0)) * lanesPerRow;
    work.y.resize(values);
    work.z.resize(values);
}

void WhittakerSmoother::smoothRows(int lanes, Batch &work) const
{
    const std::size_t n = std::size_t(std::max(m_n, 0));
    lanes = std::clamp(lanes, 1, lanesPerRow);
    if (m_n <= 4) {
        work.z = work.y;
        return;
    }
    if (lanes > 1) {
        // Lanes without a series repeat the first one.
        if (lanes < lanesPerRow) {
            for (std::size_t i = 0; i < n; ++i) {
                double *row = work.y.data() + i * lanesPerRow;
                std::fill(row + lanes, row + lanesPerRow, row[0]);
            }
        }
        if (solveRows(work))
            return;
    }
    // One series at a time: its values, the scratch and its solution side by
    // side in r.
    work.r.resize(3 * n);
    double *y = work.r.data();
    double *r = y + n;
    double *z = r + n;
    for (int l = 0; l < lanes; ++l) {
        for (std::size_t i = 0; i < n; ++i)
            y[i] = work.y[i * lanesPerRow + std::size_t(l)];
        solve(y, z, r);
        for (std::size_t i = 0; i < n; ++i)
            work.z[i * lanesPerRow + std::size_t(l)] = z[i];
    }
}

void WhittakerSmoother::smooth(const double *const *y, double *const *z, int count,
                               Batch &work) const
{
    const std::size_t n = std::size_t(std::max(m_n, 0));
    if (m_n <= 4) {
        for (int k = 0; k < count; ++k)
            std::copy(y[k], y[k] + n, z[k]);
        return;
    }
    for (int first = 0; first < count; first += batchLanes) {
        const int lanes = std::min(batchLanes, count - first);
        if (lanes == 1) {
            work.r.resize(n);
            solve(y[first], z[first], work.r.data());
            continue;
        }
        // Row by row, so that each row of the interleaved buffer is written
        // whole.
        prepareRows(work);
        for (std::size_t i = 0; i < n; ++i) {
            double *row = work.y.data() + i * lanesPerRow;
            for (int l = 0; l < lanes; ++l)
                row[l] = y[first + l][i];
        }
        smoothRows(lanes, work);
        for (std::size_t i = 0; i < n; ++i) {
            const double *row = work.z.data() + i * lanesPerRow;
            for (int l = 0; l < lanes; ++l)
                z[first + l][i] = row[l];
        }
    }
}
