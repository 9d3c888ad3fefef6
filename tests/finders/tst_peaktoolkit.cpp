#include "finders/gaussianfilters.h"
#include "finders/peakfinder.h"
#include "finders/vectorfunctions.h"
#include "finders/whittakersmoother.h"

#include <QtTest>

#include <cmath>
#include <numeric>
#include <vector>

using Values = std::vector<double>;
using Positions = std::vector<int>;
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Positions)

namespace {

// (I + lambda D'D) z = y solved densely, as a reference for the banded solve.
Values denseWhittaker(const Values &y, double lambda)
{
    const int n = int(y.size());
    std::vector<Values> a(size_t(n), Values(size_t(n), 0.0));
    for (int i = 0; i < n; ++i)
        a[i][i] = 1.0;
    for (int r = 0; r + 2 < n; ++r) {
        const double d[3] = {1.0, -2.0, 1.0};
        for (int p = 0; p < 3; ++p) {
            for (int q = 0; q < 3; ++q)
                a[r + p][r + q] += lambda * d[p] * d[q];
        }
    }
    Values b = y;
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
            for (int j = k; j < n; ++j)
                a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    Values z(size_t(n), 0.0);
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j)
            s -= a[i][j] * z[j];
        z[i] = s / a[i][i];
    }
    return z;
}

} // namespace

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
    void whittaker_data();
    void whittaker();
    void whittakerPivots();
};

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
    expected.insert(expected.begin(), 99);
    QCOMPARE(found, expected);
}

void TestPeakToolkit::signChangePeaks_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<Positions>("expected");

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
    Values out{42};
    diff({1, 4, 9}, out);
    QCOMPARE(out, (Values{3, 5}));
    diff({1}, out);
    QVERIFY(out.empty());
    vectorElementsProduct({1, 2}, {3, 4, 5}, out);
    QCOMPARE(out, (Values{3, 8}));
    scalarProduct(-2.0, {1, -3}, out);
    QCOMPARE(out, (Values{-2, 6}));
    selectElementsFromIndices(Values{10, 20, 30}, {2, 0}, out);
    QCOMPARE(out, (Values{-2, 6, 30, 10}));
    Positions ints{7};
    signVector({2, -0.5, 0, std::nan("")}, ints);
    QCOMPARE(ints, (Positions{1, -1, 0, 0}));
    findIndicesLessThan({5, -1, 0}, 0.0, ints);
    QCOMPARE(ints, (Positions{1, -1, 0, 0, 2}));
}

void TestPeakToolkit::gaussianKernel_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("length");
    QTest::newRow("0.1: empty") << 0.1 << 0;
    QTest::newRow("negative: empty") << -2.0 << 0;
    QTest::newRow("1: 8 values") << 1.0 << 8;
    QTest::newRow("3: 24 values") << 3.0 << 24;
}

void TestPeakToolkit::gaussianKernel()
{
    QFETCH(double, sigma);
    QFETCH(int, length);
    const Values k = GaussianFilters::getGaussianKernel(sigma);
    QCOMPARE(int(k.size()), length);
    if (k.empty())
        return;
    QVERIFY(qAbs(std::accumulate(k.begin(), k.end(), 0.0) - 1.0) < 1e-12);
    for (size_t i = 0; i < k.size(); ++i)
        QVERIFY(qAbs(k[i] - k[k.size() - 1 - i]) < 1e-15);
    QVERIFY(k[k.size() / 2] > k.front());
}

void TestPeakToolkit::filters()
{
    // A constant survives the mirrored Gaussian filter.
    const Values constant(20, 2.5);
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
    for (int i = 0; i < 30; ++i) {
        const double expected = (i >= 12 && i <= 16) ? 1.0 : 0.0;
        QVERIFY2(qAbs(mean[size_t(i)] - expected) < 1e-12, qPrintable(QString::number(i)));
    }
    // The noise filter leaves the width-3 smoothing where the mean filter is 0.
    const Values noise = GaussianFilters::noize_filter(Values(30, 1.0), 3);
    QVERIFY(qAbs(noise[0] - 1.0) < 1e-12);
    QVERIFY(qAbs(noise[14]) < 1e-12);
}

void TestPeakToolkit::whittaker_data()
{
    QTest::addColumn<Values>("y");
    QTest::addColumn<double>("lambda");
    QTest::addColumn<bool>("unchanged");
    // Relative; lambda 5e9 amplifies rounding by about lambda * 1e-16 per sweep.
    QTest::addColumn<double>("tolerance");

    QTest::newRow("4 values are not smoothed") << Values{1, 5, 2, 8} << 5e9 << true << 0.0;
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

    const Values z = WhittakerSmoother(int(y.size()), lambda).smooth(y);
    QCOMPARE(z.size(), y.size());
    const Values reference = unchanged ? y : denseWhittaker(y, lambda);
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
    QCOMPARE(smoother.pivots()[0], 5000000001.0);
    QVERIFY(qAbs(smoother.pivots()[1] - 5000000005.0) < 1e-3);
}

QTEST_GUILESS_MAIN(TestPeakToolkit)
#include "tst_peaktoolkit.moc"
