/*
 * Checks the static building blocks of AutoscanSensorFinder one at a time: local maxima and
 * minima, the line drawn between maxima, the sliding average, the erasing of false peaks and the
 * weighted-mean peak position. It then checks that the whole search finds nothing on degenerate
 * spectra. Each check is a data-driven Qt test whose _data slot adds columns and rows that the
 * slot of the same name fetches. The helpers convert between the test's QVector columns and the
 * std::vector and AFBS lists the finder takes, and sameBits compares results bit for bit.
 */
#include "autoscan/autoscansensorfinder.h"
#include "tests/autoscan/literalautoscan.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

using Samples = QVector<double>;
using Indices = QVector<int>;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Also passed to eraseFalsePeaks through ASearchParams, so flattened samples in the expected
// curves must equal it exactly.
constexpr double floorLevel = -9.0; // the floor discarded peaks are flattened to

std::vector<double> vec(const Samples &v)
{
    return std::vector<double>(v.begin(), v.end());
}

// Extrema come back as AFBS records; only their left field, which holds the sample index, is
// compared.
Indices indicesOf(const std::vector<AFBS> &list)
{
    Indices out;
    for (const AFBS &a : list)
        out << a.left;
    return out;
}

// Builds records whose left field is set to each index and whose other fields are zero, the form
// indicesOf reads back, so hand-picked extrema can be fed to eraseFalsePeaks and
// linearInterpolation.
std::vector<AFBS> extremaAt(const Indices &indices)
{
    std::vector<AFBS> out;
    for (int i : indices)
        out.push_back(AFBS{0, 0.0, i, 0});
    return out;
}

// {peak, left, length} of each accepted peak, flattened.
Indices bounds(const std::vector<AFBS> &peaks)
{
    Indices out;
    for (const AFBS &a : peaks)
        out << a.peak << a.left << a.length;
    return out;
}

// Compares the bytes of the doubles, so a NaN matches a NaN with the same bits where == would
// fail, and -0 does not match 0.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

class AutoscanPrimitivesTest : public QObject
{
    Q_OBJECT
private slots:
    void extrema_data();
    void extrema();
    void envelope();
    void movingMean_data();
    void movingMean();
    void falsePeaks_data();
    void falsePeaks();
    void weightedMean_data();
    void weightedMean();
    void degenerateSpectra_data();
    void degenerateSpectra();
};

void AutoscanPrimitivesTest::extrema_data()
{
    QTest::addColumn<Samples>("v");
    QTest::addColumn<Indices>("maxima");
    QTest::addColumn<Indices>("minima");
    QTest::newRow("rise and fall") << Samples{0, 1, 2, 1, 0} << Indices{2} << Indices{};
    QTest::newRow("flat top: its last sample")
            << Samples{0, 1, 2, 2, 2, 1} << Indices{4} << Indices{};
    QTest::newRow("valley between peaks") << Samples{0, 2, 1, 3, 0} << Indices{1, 3} << Indices{2};
    QTest::newRow("flat-bottom valley: no minimum, fresh rise needed")
            << Samples{0, 2, 1, 1, 3, 0} << Indices{1, 4} << Indices{};
    QTest::newRow("flat step while rising") << Samples{0, 1, 1, 2, 0} << Indices{3} << Indices{};
    // The NaN at index 2 leaves index 1 unreported even though the next number after the NaN is
    // lower; only index 4 counts as a maximum.
    QTest::newRow("NaN keeps the state") << Samples{0, 1, NaN, 0, 1, 0} << Indices{4} << Indices{};
    // One sample or none gives no extremum at all.
    QTest::newRow("one sample") << Samples{5} << Indices{} << Indices{};
    QTest::newRow("empty") << Samples{} << Indices{} << Indices{};
}

void AutoscanPrimitivesTest::extrema()
{
    QFETCH(Samples, v);
    QFETCH(Indices, maxima);
    QFETCH(Indices, minima);
    // Both scans run on the same samples; rows with no minima check that localMinimums reports
    // none even where maxima exist.
    QCOMPARE(indicesOf(AutoscanSensorFinder::localMaximums(vec(v))), maxima);
    QCOMPARE(indicesOf(AutoscanSensorFinder::localMinimums(vec(v))), minima);
}

void AutoscanPrimitivesTest::envelope()
{
    // Maxima at 1 and 4: the three samples between them lie on a line whose
    // slope and steps are single precision.
    const std::vector<double> s{0, 1, 0.3, -2, 3.1, 0};
    const std::vector<double> e
            = AutoscanSensorFinder::linearInterpolation(AutoscanSensorFinder::localMaximums(s), s);
    // (3.1 - 1) / 3 = 0.7 is rounded to float, and each interpolated step multiplies it in float
    // before widening to double.
    const float slope = float((3.1 - 1.0) / 3);
    const std::vector<double> expected{0,   1, 1 + double(1.0f * slope), 1 + double(2.0f * slope),
                                       3.1, 0};
    QVERIFY(sameBits(e, expected));
    // Guards the expectation itself: 1 + 0.7 in double differs from the float-stepped value, so an
    // interpolation done in double would fail sameBits.
    QVERIFY(e[2] != 1 + (3.1 - 1.0) / 3); // a double slope would differ
    // One maximum: nothing to join.
    QVERIFY(sameBits(AutoscanSensorFinder::linearInterpolation(extremaAt({1}), s), s));
}

void AutoscanPrimitivesTest::movingMean_data()
{
    QTest::addColumn<Samples>("v");
    QTest::addColumn<int>("width");
    QTest::addColumn<Samples>("expected"); // empty: compare with the direct sums
    // The window runs from i - width to i + width - 1, clipped to the vector: index 0 averages 1
    // and 2 to 1.5, index 2 averages 1..4 to 2.5 and index 5 averages 4..6 to 5.
    QTest::newRow("1..6, w 2: one more sample to the left")
            << Samples{1, 2, 3, 4, 5, 6} << 2 << Samples{1.5, 2, 2.5, 3.5, 4.5, 5};
    // A fixed seed makes the 203 noise samples, spread over [-70, -40), the same on every run.
    QRandomGenerator random(3);
    Samples noise(203);
    for (double &x : noise)
        x = -70 + 30 * random.generateDouble();
    // Long enough for the eight-lane blocks, with a ragged tail.
    QTest::newRow("noise, w 7") << noise << 7 << Samples{};
    QTest::newRow("noise, w 40") << noise << 40 << Samples{};
    // A window wider than the data takes every sample at each position: (1 + 2 + 3) / 3 = 2.
    QTest::newRow("window wider than the vector") << Samples{1, 2, 3} << 4 << Samples{2, 2, 2};
}

void AutoscanPrimitivesTest::movingMean()
{
    QFETCH(Samples, v);
    QFETCH(int, width);
    QFETCH(Samples, expected);
    ASearchParams p;
    // Only the width is set for the sliding average.
    p.width = width;
    const std::vector<double> r = AutoscanSensorFinder::slidingAvarage(vec(v), p);
    // Rows without literal expectations are checked bit for bit against literal::smooth, so any
    // change in how slidingAvarage sums shows up.
    if (expected.isEmpty())
        QVERIFY(sameBits(r, literal::smooth(vec(v), width)));
    else
        QCOMPARE(Samples(r.begin(), r.end()), expected);
}

void AutoscanPrimitivesTest::falsePeaks_data()
{
    QTest::addColumn<Samples>("g");
    QTest::addColumn<Indices>("maxima");
    QTest::addColumn<Indices>("minima");
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("minWidth");
    QTest::addColumn<Indices>("accepted"); // peak, left, length of each
    QTest::addColumn<Samples>("after");
    const double F = floorLevel;
    // Worked row: maximum 4 lies between minima 2 and 6, giving left 2 and length 6 - 2 = 4; the
    // narrow maxima 1 and 7 are discarded, and their samples, including minimum 6, are set to
    // floorLevel.
    const Samples g{0, 1, 0, 2, 4, 2, 0, 1, 0};
    // Maximum 1 has its right minimum on the next sample, maximum 7 its left
    // one on the previous sample: both are narrower than two samples.
    QTest::newRow("two-sided kept, narrow ends flattened")
            << g << Indices{1, 4, 7} << Indices{2, 6} << 0.5 << 0.01 << Indices{4, 2, 4}
            << Samples{F, F, 0, 2, 4, 2, F, F, F};
    // A slope threshold of 1.5 rejects maximum 4 as well, so its samples join the flattened ones
    // and the whole curve ends at floorLevel.
    QTest::newRow("two-sided too shallow: flattened up to its right minimum")
            << g << Indices{1, 4, 7} << Indices{2, 6} << 1.5 << 0.01 << Indices{}
            << Samples{F, F, F, F, F, F, F, F, F};
    // With no minimum to its left, maximum 4 is bounded by index 0 and its right minimum 7, so its
    // length is 7; the curve is untouched.
    QTest::newRow("right-only: left bound 0")
            << Samples{1, 0, 1, 2, 3, 2, 1, 0, 1} << Indices{4} << Indices{7} << 0.5 << 0.01
            << Indices{4, 0, 7} << Samples{1, 0, 1, 2, 3, 2, 1, 0, 1};
    // Discarding this peak flattens indices 0 to 6; the minimum at 7 and the sample after it stay.
    QTest::newRow("right-only discarded: flattened from 0")
            << Samples{1, 0, 1, 2, 3, 2, 1, 0, 1} << Indices{4} << Indices{7} << 2.0 << 0.01
            << Indices{} << Samples{F, F, F, F, F, F, F, 0, 1};
    // With only the minimum at 2 on its left, maximum 5 runs to the last index 6: left 2, length 6
    // - 2 = 4.
    QTest::newRow("left-only: right bound N - 1")
            << Samples{0, 1, 0, 1, 2, 3, 2} << Indices{5} << Indices{2} << 0.5 << 0.01
            << Indices{5, 2, 4} << Samples{0, 1, 0, 1, 2, 3, 2};
    // Even zero slope and width thresholds keep no peak when there is no minimum at all, and
    // nothing is flattened.
    QTest::newRow("no minimum at all: nothing kept")
            << Samples{0, 1, 2, 1, 0} << Indices{2} << Indices{} << 0.0 << 0.0 << Indices{}
            << Samples{0, 1, 2, 1, 0};
    // The NaN at the maximum makes its slope NaN, yet the peak is kept with left 0 and length 2,
    // and the NaN stays in the curve, which sameBits can verify.
    QTest::newRow("NaN slope does not discard")
            << Samples{0, NaN, 0, 1, 0} << Indices{1} << Indices{2} << 0.5 << 0.0
            << Indices{1, 0, 2} << Samples{0, NaN, 0, 1, 0};
}

void AutoscanPrimitivesTest::falsePeaks()
{
    QFETCH(Samples, g);
    QFETCH(Indices, maxima);
    QFETCH(Indices, minima);
    QFETCH(double, slope);
    QFETCH(double, minWidth);
    QFETCH(Indices, accepted);
    QFETCH(Samples, after);
    // Positional parameters: the row's slope and minimum width come second and third, floorLevel
    // fifth; the other values are the same for every row.
    ASearchParams p{0, slope, minWidth, -90.0, floorLevel, 0.2};
    std::vector<double> curve = vec(g);
    using Finder = AutoscanSensorFinder;
    const std::vector<AFBS> peaks
            = Finder::eraseFalsePeaks(extremaAt(maxima), extremaAt(minima), curve, p);
    QCOMPARE(bounds(peaks), accepted);
    QVERIFY(sameBits(curve, vec(after)));
}

void AutoscanPrimitivesTest::weightedMean_data()
{
    QTest::addColumn<Samples>("s");
    QTest::addColumn<Indices>("candidate"); // peak, left, length
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("peak"); // -1: dropped
    // Level s[P]: both scans stop next to the top; the window takes the
    // left crossing sample but not the right one.
    QTest::newRow("symmetric") << Samples{0, 1, 2, 5, 2, 1, 0} << Indices{3, 0, 6} << 0.2 << 2;
    // With fraction 10 no sample crosses the level, so the window keeps the candidate's full
    // length; the peak lands on 2.
    QTest::newRow("no crossing: window keeps its length")
            << Samples{1, 2, 3, 4, 3, 2, 0} << Indices{3, 0, 6} << 10.0 << 2;
    // Left-only bounds: L' + W passes the end and is clamped.
    QTest::newRow("window end clamped")
            << Samples{0, 1, 2, 3, 9, 9, 9} << Indices{4, 1, 5} << 0.2 << 4;
    // The last four rows return false: the three that differ only in s[2] move the weighted mean
    // from a zero weight sum to past either end, and a NaN inside the window also drops the
    // candidate.
    QTest::newRow("weights sum to 0")
            << Samples{-2, -1, 3, 0, -1} << Indices{2, 0, 4} << 10.0 << -1;
    QTest::newRow("mean past the end")
            << Samples{-2, -1, 3.1, 0, -1} << Indices{2, 0, 4} << 10.0 << -1;
    QTest::newRow("mean before the start")
            << Samples{-2, -1, 2.9, 0, -1} << Indices{2, 0, 4} << 10.0 << -1;
    QTest::newRow("NaN in the window")
            << Samples{1, NaN, 3, 1, 1} << Indices{2, 0, 4} << 10.0 << -1;
}

void AutoscanPrimitivesTest::weightedMean()
{
    QFETCH(Samples, s);
    QFETCH(Indices, candidate);
    QFETCH(double, fraction);
    QFETCH(int, peak);
    AFBS a{candidate[0], 0.0, candidate[1], candidate[2]};
    // WeightedMean updates the candidate in place and returns whether it is kept.
    const bool kept = AutoscanSensorFinder::WeightedMean(vec(s), a, fraction);
    QCOMPARE(kept, peak >= 0);
    // Only a kept candidate is checked: its peak moves to the mean, its value is re-read from the
    // samples at that index, and left and length stay as they were.
    if (kept) {
        QCOMPARE(a.peak, peak);
        QCOMPARE(a.value, s[peak]);
        QCOMPARE(a.left, candidate[1]);
        QCOMPARE(a.length, candidate[2]);
    }
}

void AutoscanPrimitivesTest::degenerateSpectra_data()
{
    QTest::addColumn<Samples>("s");
    // Each row holds 1000 samples, or none.
    QTest::newRow("constant") << Samples(1000, -70.0);
    QTest::newRow("all NaN") << Samples(1000, NaN);
    Samples ramp(1000);
    for (int i = 0; i < ramp.size(); ++i)
        ramp[i] = -70.0 + i * 0.01;
    QTest::newRow("only rising") << ramp;
    Samples single(1000, -70.0);
    single[500] = -30.0;
    // A single spike 40 above a flat floor; by the row name, smoothing leaves it with no minimum.
    QTest::newRow("one peak, no minimum after smoothing") << single;
    QTest::newRow("empty") << Samples{};
}

void AutoscanPrimitivesTest::degenerateSpectra()
{
    QFETCH(Samples, s);
    AutoscanSensorFinder finder(0.0);
    // Every parameter set of trialGrid must find nothing, and so must the full search through an
    // instance.
    for (const ASearchParams &p : AutoscanSensorFinder::trialGrid())
        QVERIFY(AutoscanSensorFinder::FindSensorsInOpticalSpectrum_Param(vec(s), p).empty());
    QVERIFY(finder.FindSensorsInOpticalSpectrum(vec(s)).empty());
}

QTEST_GUILESS_MAIN(AutoscanPrimitivesTest)
#include "tst_autoscanprimitives.moc"
