/*
 * Qt test suite that checks the peak-finding toolkit against small hand-worked cases and against
 * independent reference computations. The anonymous namespace holds three references: a dense
 * Gaussian-elimination Whittaker solve, a long double LDL' solve with iterative refinement, and a
 * tap-by-tap mirrored Gaussian filter. Each `_data` slot fills a table, and QtTest runs the slot
 * of the same name once per row through QFETCH. The slots compare PeakFinder, the free vector
 * helpers, GaussianFilters and WhittakerSmoother either with those references or with fixed
 * expected vectors.
 */
#include "finders/gaussianfilters.h"
#include "finders/peakfinder.h"
#include "finders/searchparams.h"
#include "finders/vectorfunctions.h"
#include "finders/whittakersmoother.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

using Values = std::vector<double>;
using Positions = std::vector<int>;
// Registering the vector aliases as metatypes lets them serve as QTest table columns and be read
// back with QFETCH.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Positions)

namespace {

// (I + lambda D'D) z = y solved densely, as a reference for the banded solve.
Values denseWhittaker(const Values &y, double lambda)
{
    const int n = int(y.size());
    // The full n×n matrix is built, so the cost is O(n³); the rows that use this reference have at
    // most nine values.
    std::vector<Values> a(size_t(n), Values(size_t(n), 0.0));
    for (int i = 0; i < n; ++i)
        a[i][i] = 1.0;
    // Each row r of the second-difference operator D holds (1, -2, 1) at columns r..r+2, so it
    // adds lambda times that outer product to the 3×3 block at (r, r). For n = 3 and lambda = 1
    // the result is [[2,-2,1],[-2,5,-2],[1,-2,2]]. For n < 3 nothing is added, a stays the
    // identity, and z comes back equal to y.
    for (int r = 0; r + 2 < n; ++r) {
        const double d[3] = {1.0, -2.0, 1.0};
        for (int p = 0; p < 3; ++p) {
            for (int q = 0; q < 3; ++q)
                a[r + p][r + q] += lambda * d[p] * d[q];
        }
    }
    Values b = y;
    // Gaussian elimination with partial pivoting: the row with the largest magnitude in column k
    // is swapped up. b is swapped with it so that the right-hand side stays paired with its row.
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i) {
            if (std::abs(a[i][k]) > std::abs(a[pivot][k]))
                pivot = i;
        }
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        for (int i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            // Columns left of k are already zero in the rows below the pivot, so the update starts
            // at column k.
            for (int j = k; j < n; ++j)
                a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    Values z(size_t(n), 0.0);
    // Back substitution on the upper-triangular result, from the last row upwards.
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j)
            s -= a[i][j] * z[j];
        z[i] = s / a[i][i];
    }
    return z;
}

// (I + lambda D'D) z = y in long double: LDL' of the pentadiagonal system and
// a few refinement steps whose residuals use the same y - z - lambda D'(D z)
// form. Good to about 1e-18 relative for the systems below (checked once
// against a __float128 solve).
std::vector<long double> longDoubleWhittaker(const Values &y, long double lambda)
{
    using LD = long double;
    const int n = int(y.size());
    // Returns element (i, i + offset) of I + lambda D'D for offset 0..2, as the sum of
    // d[i-r]·d[i+offset-r] over the rows r of D that touch both columns. For example, (0,0) gives
    // 1 + lambda, (1,1) gives 1 + 5·lambda (4 from r = 0, 1 from r = 1) and (0,1) gives -2·lambda.
    const auto entry = [n, lambda](int i, int offset) {
        // Sum over the rows r of D (r = 0 .. n - 3) covering (i, i + offset).
        const LD d[3] = {1.0L, -2.0L, 1.0L};
        LD v = 0.0L;
        for (int r = i - 2; r <= i; ++r) {
            if (r >= 0 && r <= n - 3 && i + offset - r <= 2)
                v += d[i - r] * d[i + offset - r];
        }
        return (offset == 0 ? 1.0L : 0.0L) + lambda * v;
    };
    const size_t size = static_cast<size_t>(n);
    std::vector<LD> d(size), c(size), e(size);
    // LDL' factorisation of the symmetric pentadiagonal matrix. d holds the pivots, and c and e
    // hold the first and second off-diagonals of the unit factor, already divided by the pivot of
    // their row. Each pivot subtracts the contributions of the two rows above it.
    for (int i = 0; i < n; ++i) {
        LD di = entry(i, 0);
        LD ci = i + 1 < n ? entry(i, 1) : 0.0L;
        if (i >= 1) {
            di -= c[i - 1] * c[i - 1] * d[i - 1];
            ci -= d[i - 1] * c[i - 1] * e[i - 1];
        }
        if (i >= 2)
            di -= e[i - 2] * e[i - 2] * d[i - 2];
        d[i] = di;
        c[i] = ci / di;
        e[i] = i + 2 < n ? entry(i, 2) / di : 0.0L;
    }
    // Forward substitution with the unit lower factor, division by the pivots, then back
    // substitution with its transpose. It takes z by value, so the caller's vector is left
    // untouched.
    const auto solve = [&](std::vector<LD> z) {
        for (int i = 1; i < n; ++i)
            z[i] -= c[i - 1] * z[i - 1] + (i >= 2 ? e[i - 2] * z[i - 2] : 0.0L);
        for (int i = 0; i < n; ++i)
            z[i] /= d[i];
        for (int i = n - 2; i >= 0; --i)
            z[i] -= c[i] * z[i + 1] + (i + 2 < n ? e[i] * z[i + 2] : 0.0L);
        return z;
    };
    std::vector<LD> z = solve(std::vector<LD>(y.begin(), y.end()));
    // Four refinement steps. Each one computes the residual y - (I + lambda D'D) z in long double
    // and adds the solve of that residual to z.
    for (int step = 0; step < 4; ++step) {
        std::vector<LD> r(size);
        for (int i = 0; i < n; ++i)
            r[i] = y[size_t(i)] - z[i];
        // Applies lambda D'(D z) without forming the matrix: v is lambda times the k-th second
        // difference, and it is spread back with the column pattern (1, -2, 1) and subtracted.
        for (int k = 0; k + 2 < n; ++k) {
            const LD v = lambda * (z[k] - 2.0L * z[k + 1] + z[k + 2]);
            r[k] -= v;
            r[k + 1] += 2.0L * v;
            r[k + 2] -= v;
        }
        const std::vector<LD> correction = solve(r);
        for (int i = 0; i < n; ++i)
            z[i] += correction[i];
    }
    return z;
}

// The mirrored Gaussian filter tap by tap, every index mirrored and clamped.
Values mirroredFilter(const Values &x, int sigma)
{
    // For the kernel of sigma 1 (8 taps), half is 4, so output i sums x[i-4] .. x[i+3].
    const Values kernel = GaussianFilters::getGaussianKernel(sigma);
    const long n = long(x.size());
    Values y(x.size(), 0.0);
    if (kernel.empty())
        return y;
    const long half = long(kernel.size()) / 2;
    for (long i = 0; i < n; ++i) {
        double sum = 0.0;
        for (long k = 0; k < long(kernel.size()); ++k) {
            long j = i - half + k;
            // The two ends mirror differently: -1 reads 2 and -2 reads 3, while n reads n - 1 and
            // n + 1 reads n - 2. The clamp keeps indices in range when the input is shorter than
            // the kernel and a mirrored index still falls outside.
            j = j < 0 ? 1 - j : (j >= n ? 2 * n - 1 - j : j);
            sum += kernel[size_t(k)] * x[size_t(std::clamp(j, 0L, n - 1))];
        }
        y[size_t(i)] = sum;
    }
    return y;
}

} // namespace

// Test slots for the toolkit; rows from each `_data` slot are fetched by the slot of the same
// name.
class TestPeakToolkit : public QObject
{
    Q_OBJECT

private slots:
    void findPeaks_data();
    void findPeaks();
    void signChangePeaks_data();
    void signChangePeaks();
    void vectorFunctions();
    void gaussianKernel_data();
    void gaussianKernel();
    void filters();
    void filterEdges_data();
    void filterEdges();
    void whittaker_data();
    void whittaker();
    void whittakerPivots();
    void whittakerRefined_data();
    void whittakerRefined();
};

// Columns: input values, the withEnds flag, the direction (1 finds maxima, -1 minima, as the rows
// show), the divisor, and the expected positions.
void TestPeakToolkit::findPeaks_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<bool>("withEnds");
    QTest::addColumn<double>("direction");
    QTest::addColumn<double>("divisor");
    QTest::addColumn<Positions>("expected");

    QTest::newRow("flat step counts as falling")
            << Values{0, 1, 1, 2, 0} << true << 1.0 << 4.0 << Positions{3};
    QTest::newRow("rising only") << Values{1, 2, 3, 4} << true << 1.0 << 4.0 << Positions{};
    QTest::newRow("first value reported at 1, last by the end rule")
            << Values{3, 1, 2, 1, 3} << true << 1.0 << 15.0 << Positions{1, 2, 4};
    QTest::newRow("minima without ends")
            << Values{3, 1, 2, 1, 3} << false << -1.0 << 15.0 << Positions{1, 3};
    QTest::newRow("too short") << Values{1, 5} << true << 1.0 << 4.0 << Positions{};
    QTest::newRow("small bump below the selectivity")
            << Values{0, 10, 0, 0.5, 0.4, 0} << false << 1.0 << 4.0 << Positions{1};
}

void TestPeakToolkit::findPeaks()
{
    QFETCH(Values, values);
    QFETCH(bool, withEnds);
    QFETCH(double, direction);
    QFETCH(double, divisor);
    QFETCH(Positions, expected);

    Positions found{99}; // appended to, never cleared
    PeakFinder::findPeaks(values, found, withEnds, direction, divisor);
    // The sentinel 99 is put in front of the expected positions, so the comparison also checks
    // that the existing element stays first.
    expected.insert(expected.begin(), 99);
    QCOMPARE(found, expected);
}

void TestPeakToolkit::signChangePeaks_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<Positions>("expected");

    // Rows fix three things: a plateau is reported at its last sample, values that never rise
    // above zero give nothing, and the first and last samples are never reported.
    QTest::newRow("flat top at its last sample") << Values{0, 1, 1, 0} << Positions{2};
    QTest::newRow("below zero never") << Values{0, -1, -2, -1} << Positions{};
    QTest::newRow("ends never") << Values{5, 1, 5} << Positions{};
    QTest::newRow("two peaks") << Values{0, 2, 1, 3, 0} << Positions{1, 3};
}

void TestPeakToolkit::signChangePeaks()
{
    QFETCH(Values, values);
    QFETCH(Positions, expected);
    Positions found;
    PeakFinder::findPeaks_butBetter(values, found);
    QCOMPARE(found, expected);
}

void TestPeakToolkit::vectorFunctions()
{
    // out starts non-empty. The equality that follows shows that diff replaces the contents, and
    // diff of a single value leaves it empty.
    Values out{42};
    diff({1, 4, 9}, out);
    QCOMPARE(out, (Values{3, 5}));
    diff({1}, out);
    QVERIFY(out.empty());
    // With inputs of lengths 2 and 3 the product has the shorter length: 1·3 and 2·4.
    vectorElementsProduct({1, 2}, {3, 4, 5}, out);
    QCOMPARE(out, (Values{3, 8}));
    scalarProduct(-2.0, {1, -3}, out);
    QCOMPARE(out, (Values{-2, 6}));
    // Unlike diff, selection appends: indices {2, 0} add 30 and 10 after the previous {-2, 6}.
    selectElementsFromIndices(Values{10, 20, 30}, {2, 0}, out);
    QCOMPARE(out, (Values{-2, 6, 30, 10}));
    Positions ints{7};
    // The sign of NaN is pinned to 0, and the earlier 7 is replaced.
    signVector({2, -0.5, 0, std::nan("")}, ints);
    QCOMPARE(ints, (Positions{1, -1, 0, 0}));
    // Only -1 is strictly below 0.0, so index 1 is appended; 0 itself does not count.
    findIndicesLessThan({5, -1, 0}, 0.0, ints);
    QCOMPARE(ints, (Positions{1, -1, 0, 0, 2}));
}

void TestPeakToolkit::gaussianKernel_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("length");
    QTest::newRow("0.1: empty") << 0.1 << 0;
    QTest::newRow("negative: empty") << -2.0 << 0;
    // The kernel length is eight times sigma here: sigma 1 gives 8 taps and sigma 3 gives 24.
    QTest::newRow("1: 8 values") << 1.0 << 8;
    QTest::newRow("3: 24 values") << 3.0 << 24;
    QTest::newRow("NaN: empty") << std::nan("") << 0;
    // Wider kernels are capped at the widest width: no int overflow, and no
    // allocation beyond 20000 values.
    QTest::newRow("maxGaussianSigma") << double(maxGaussianSigma) << 20000;
    QTest::newRow("maxGaussianSigma + 1") << double(maxGaussianSigma + 1) << 20000;
    QTest::newRow("1e8") << 1e8 << 20000;
    QTest::newRow("2^28: eight widths pass int max") << 268435456.0 << 20000;
    QTest::newRow("int max") << double(std::numeric_limits<int>::max()) << 20000;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 20000;
}

void TestPeakToolkit::gaussianKernel()
{
    QFETCH(double, sigma);
    QFETCH(int, length);
    // For each non-empty kernel the test checks that the taps sum to 1, that the kernel is
    // symmetric, and that the centre is above the edge.
    const Values k = GaussianFilters::getGaussianKernel(sigma);
    QCOMPARE(int(k.size()), length);
    if (k.empty())
        return;
    QVERIFY(qAbs(std::accumulate(k.begin(), k.end(), 0.0) - 1.0) < 1e-12);
    for (size_t i = 0; i < k.size(); ++i)
        QVERIFY(qAbs(k[i] - k[k.size() - 1 - i]) < 1e-15);
    // For an even length, k.size() / 2 is the right-hand one of the two central taps.
    QVERIFY(k[k.size() / 2] > k.front());
}

void TestPeakToolkit::filters()
{
    // A constant survives the mirrored Gaussian filter.
    const Values constant(20, 2.5);
    // The taps sum to 1 and every mirrored read of a constant returns the same constant, so each
    // output should be 2.5.
    for (double v : GaussianFilters::GaussianFilter1D2(constant, 3))
        QVERIFY(qAbs(v - 2.5) < 1e-12);
    // An empty kernel gives zeros.
    QCOMPARE(GaussianFilters::GaussianFilter1D2(constant, 0), Values(20, 0.0));
    // The two ends mirror differently: x[-1] reads x[2], x[N] reads x[N - 1].
    const Values ramp{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const Values k = GaussianFilters::getGaussianKernel(1);
    double first = 0.0;
    double last = 0.0;
    const int n = int(ramp.size());
    // Hand-computes the first and last outputs with the 8-tap kernel, reading ramp indices -4..3
    // and n-5..n+2 through the mirror rules. The first output therefore reads 5, 4, 3, 2, 0, 1, 2,
    // 3.
    for (int i = 0; i < 8; ++i) {
        int j = i - 4;
        first += k[size_t(i)] * ramp[size_t(j < 0 ? 1 - j : j)];
        j = n - 1 - 4 + i;
        last += k[size_t(i)] * ramp[size_t(j >= n ? 2 * n - 1 - j : j)];
    }
    const Values smoothed = GaussianFilters::GaussianFilter1D2(ramp, 1);
    QVERIFY(qAbs(smoothed.front() - first) < 1e-12);
    QVERIFY(qAbs(smoothed.back() - last) < 1e-12);
    // Inputs shorter than the kernel read nothing outside the data.
    QCOMPARE(GaussianFilters::GaussianFilter1D2({1, 1, 1}, 3).size(), size_t(3));

    // Mean filter, sigma 3 (h = 12) on 30 values: only 12 .. 16 are computed.
    const Values mean = GaussianFilters::meanFilter(Values(30, 1.0), 3);
    // Positions outside 12..16 are expected to be exactly zero.
    for (int i = 0; i < 30; ++i) {
        const double expected = (i >= 12 && i <= 16) ? 1.0 : 0.0;
        QVERIFY2(qAbs(mean[size_t(i)] - expected) < 1e-12, qPrintable(QString::number(i)));
    }
    // The noise filter leaves the width-3 smoothing where the mean filter is 0.
    const Values noise = GaussianFilters::noize_filter(Values(30, 1.0), 3);
    // At 0 the mean filter is 0, so the output is 1. At 14 the mean filter is 1, so the output is
    // 0.
    QVERIFY(qAbs(noise[0] - 1.0) < 1e-12);
    QVERIFY(qAbs(noise[14]) < 1e-12);
}

void TestPeakToolkit::filterEdges_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("sigma");
    // Kernel of sigma 1: 8 taps, sigma 3: 24, sigma 5: 40.
    QTest::newRow("shorter than half a kernel") << 3 << 3;
    // Judging by the rows, interior positions number length minus taps: 41 with 40 taps gives one,
    // and 46 gives six.
    QTest::newRow("half a kernel plus one") << 13 << 3;
    QTest::newRow("one tap short of a kernel") << 39 << 5;
    QTest::newRow("exactly a kernel") << 40 << 5;
    QTest::newRow("one interior position") << 41 << 5;
    QTest::newRow("interior not a multiple of four") << 46 << 5;
    QTest::newRow("long, narrow kernel") << 1001 << 1;
    QTest::newRow("long, wide kernel") << 2003 << 5;
}

void TestPeakToolkit::filterEdges()
{
    QFETCH(int, length);
    QFETCH(int, sigma);
    // A sine, a quadratic and a spike every seventh sample make the taps distinguishable, so a tap
    // applied to the wrong sample changes the result.
    Values x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        x[size_t(i)] = -40.0 + 7.0 * std::sin(0.37 * i) + 0.01 * i * i + (i % 7 == 3 ? 5.0 : 0.0);
    // Bit for bit: the split into edge and interior loops keeps the sums.
    QCOMPARE(GaussianFilters::GaussianFilter1D2(x, sigma), mirroredFilter(x, sigma));
}

void TestPeakToolkit::whittaker_data()
{
    QTest::addColumn<Values>("y");
    QTest::addColumn<double>("lambda");
    QTest::addColumn<bool>("unchanged");
    // Relative; lambda 5e9 amplifies rounding by about lambda * 1e-16 per sweep.
    QTest::addColumn<double>("tolerance");

    // Tolerance 0 requires the four values back exactly, although the dense solve would smooth
    // them.
    QTest::newRow("4 values are not smoothed") << Values{1, 5, 2, 8} << 5e9 << true << 0.0;
    // Constants and straight lines have zero second difference, so in exact arithmetic the
    // smoother returns them unchanged; the tolerance covers rounding grown by lambda.
    QTest::newRow("constant") << Values(9, -20.0) << 5e9 << true << 1e-5;
    QTest::newRow("straight line") << Values{1, 2, 3, 4, 5, 6, 7} << 1e3 << true << 1e-9;
    QTest::newRow("spike, weak") << Values{0, 0, 0, 10, 0, 0, 0, 0} << 3.0 << false << 1e-12;
    QTest::newRow("zigzag, strong") << Values{1, -1, 2, -2, 3, -3, 1, 0, 4} << 1e4 << false << 1e-9;
}

void TestPeakToolkit::whittaker()
{
    QFETCH(Values, y);
    QFETCH(double, lambda);
    QFETCH(bool, unchanged);
    QFETCH(double, tolerance);

    // Each row builds a fresh smoother sized to its input.
    const Values z = WhittakerSmoother(int(y.size()), lambda).smooth(y);
    QCOMPARE(z.size(), y.size());
    const Values reference = unchanged ? y : denseWhittaker(y, lambda);
    // The bound is relative with an added 1, so entries near zero get an absolute tolerance
    // instead of one that shrinks to nothing.
    for (size_t i = 0; i < y.size(); ++i)
        QVERIFY2(qAbs(z[i] - reference[i]) <= tolerance * (1.0 + qAbs(reference[i])),
                 qPrintable(QString("%1: %2 vs %3")
                                    .arg(i)
                                    .arg(z[i], 0, 'g', 17)
                                    .arg(reference[i], 0, 'g', 17)));
}

void TestPeakToolkit::whittakerPivots()
{
    const WhittakerSmoother smoother(20001, 5e9);
    // These are the first two pivots of the LDL' recurrence in longDoubleWhittaker for lambda =
    // 5e9. The first is 1 + lambda = 5000000001. The second is 1 + 5·lambda - 4·lambda²/(1 +
    // lambda), which is about lambda + 5 = 5000000005; the 1e-3 allows rounding.
    QCOMPARE(smoother.pivots()[0], 5000000001.0);
    QVERIFY(qAbs(smoother.pivots()[1] - 5000000005.0) < 1e-3);
}

void TestPeakToolkit::whittakerRefined_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("lambda");
    QTest::addColumn<int>("shape");

    // A plain double solve of these misses the reference by 1e-8 to 1e-7.
    QTest::newRow("smooth, lambda 5e9") << 200 << 5e9 << 0;
    // Shape 0 is a slow sine, shape 1 adds a fast cosine and a slope, and shape 2 repeats a
    // Gaussian of 4-sample width, 40 dB above a -50 floor, every 150 samples.
    QTest::newRow("wiggle and slope, lambda 5e9") << 1000 << 5e9 << 1;
    QTest::newRow("peaks in dBm, lambda 5e9") << 600 << 5e9 << 2;
    QTest::newRow("peaks in dBm, lambda 1e6") << 300 << 1e6 << 2;
}

void TestPeakToolkit::whittakerRefined()
{
    QFETCH(int, n);
    QFETCH(double, lambda);
    QFETCH(int, shape);

    Values y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v = std::sin(0.01 * i);
        if (shape == 1)
            v = std::sin(0.05 * i) + 0.3 * std::cos(1.7 * i) + 0.01 * i;
        else if (shape == 2)
            v = -50.0 + 40.0 * std::exp(-0.5 * std::pow((i % 150 - 75) / 4.0, 2));
        y[size_t(i)] = v;
    }
    const Values z = WhittakerSmoother(n, lambda).smooth(y);
    // The reference is computed in long double from the same double inputs, so any difference
    // comes from the library's solve.
    const std::vector<long double> reference = longDoubleWhittaker(y, lambda);
    long double scale = 0.0L;
    long double error = 0.0L;
    // The error is measured in the max norm, relative to the largest reference magnitude; a
    // per-entry relative bound would blow up where the smoothed curve crosses zero.
    for (int i = 0; i < n; ++i) {
        scale = std::max(scale, std::fabs(reference[size_t(i)]));
        error = std::max(error, std::fabs(z[size_t(i)] - reference[size_t(i)]));
    }
    QVERIFY2(error <= 1e-12L * scale,
             qPrintable(QString("relative error %1").arg(double(error / scale), 0, 'g', 3)));
}

QTEST_GUILESS_MAIN(TestPeakToolkit)
#include "tst_peaktoolkit.moc"
