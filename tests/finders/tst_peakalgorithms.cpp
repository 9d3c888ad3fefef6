/*
 * Unit tests for three peak finders and their spectrum helpers. Small traces are built as dB
 * powers on an even wavelength grid. The finders' static search functions are given a single
 * window, and their results are checked against hand-traced flank, midpoint and centroid values.
 * Whole finders are made by makeFinder, run over channels through findSensors, and read back from
 * the sensorsFound signal by runFinder. oneChannel pairs every search window with a configuration
 * sensor, so each scene expects one record per sensor. The last test drives updateSensorsBounds
 * directly and checks the sensor bounds and the search windows together.
 */
#include "app/metatypes.h"
#include "finders/fbgchhlogsensorfinder.h"
#include "finders/fbgchhsensorfinder.h"
#include "finders/fbgsensorfinder.h"
#include "finders/spectrumutils.h"
#include "syntheticpeaks.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace synthetic;

namespace {

const double qnan = std::numeric_limits<double>::quiet_NaN();
const double qinf = std::numeric_limits<double>::infinity();

// Builds one point per power, with x running from x0 in equal steps; with the defaults, sample 4
// lies at 1550.020 nm. Every hand-traced wavelength below uses this grid.
TraceVector trace(const QVector<double> &powers, double x0 = 1550.0, double step = 0.005)
{
    TraceVector t;
    for (int i = 0; i < powers.size(); ++i)
        t.push_back({x0 + i * step, powers[i]});
    return t;
}

// One search window from bottom to top with the given smoothing. The window is always tagged
// FinderAlgFbgCHHLOG, even when it is passed to the other finders' static functions.
RSearchParams params(double bottom, double top, int smoothing = 0)
{
    RSearchParams rsp;
    rsp.smoothing = smoothing;
    rsp.peaks.push_back(window(bottom, top, FinderAlgFbgCHHLOG));
    return rsp;
}

// Any value other than FinderAlgFbg and FinderAlgFbgCHH yields the CHHLOG finder, so an unknown
// number still runs that finder.
std::unique_ptr<AlgorithmSensorFinder> makeFinder(int algorithm, const SearchParamsVector &sp,
                                                  const ConfigurationSensors &cs)
{
    switch (algorithm) {
    case FinderAlgFbg:
        return std::make_unique<FbgSensorFinder>(sp, cs);
    case FinderAlgFbgCHH:
        return std::make_unique<FbgCHHSensorFinder>(sp, cs);
    default:
        return std::make_unique<FbgCHHLOGSensorFinder>(sp, cs);
    }
}

// Runs one finder over the channels and returns its single answer.
SensorDefVector runFinder(int algorithm, const SearchParamsVector &sp,
                          const ConfigurationSensors &cs, const ChannelsVector &channels)
{
    auto finder = makeFinder(algorithm, sp, cs);
    // The spy is attached before findSensors, so an emission made during that call is recorded.
    QSignalSpy spy(finder.get(), &RuntimeSensorFinder::sensorsFound);
    finder->findSensors(channels);
    // No emission and several emissions both give an empty vector, which the callers' size checks
    // then catch.
    if (spy.count() != 1)
        return {};
    // The first argument of the single emission holds the records; converting it needs the
    // metatypes registered in initTestCase.
    return spy.at(0).at(0).value<SensorDefVector>();
}

// One channel with a window of 4 nm around each centre, all of one algorithm.
void oneChannel(const QVector<double> &centres, int algorithm, SearchParamsVector &sp,
                ConfigurationSensors &cs, double alertThreshold = -1000.0)
{
    // Every call appends a separate SearchParams with intChannelId 1, so calling it twice gives
    // two parameter sets for one channel id.
    SearchParams channel;
    channel.intChannelId = 1;
    channel.smoothing = 10;
    for (double c : centres) {
        // The default alert threshold of -1000 lies far below any test peak, so only the threshold
        // scene reports a peak as lost because of its level.
        const RSearchParamsPeak w = window(c - 2.0, c + 2.0, algorithm, alertThreshold);
        channel.peaks.push_back(w);
        // Sensor ids continue from the sensors already in cs, so two calls number them 1, 2, ...
        // without gaps, and each sensor is built from the window just added.
        cs.append(sensor(cs.size() + 1, w, 1));
    }
    sp.append(channel);
}

// A lost sensor is NotFound and invalid, with both wavelength and value set to its own errorValue.
void verifyLost(const SensorDef &s)
{
    QCOMPARE(s.status, int(SensorDef::NotFound));
    QVERIFY(!s.valid);
    QCOMPARE(s.wavelength, s.errorValue);
    QCOMPARE(s.value, s.errorValue);
}

} // namespace

class TestPeakAlgorithms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Registration lets QSignalSpy store the sensorsFound arguments and lets
        // value<SensorDefVector>() convert them.
        registerMetaTypes();
        // Silences the CHHLOG finder's info and debug categories so they do not fill the test
        // output.
        QLoggingCategory::setFilterRules(QStringLiteral("FbgCHHLOGSensorFinder.info=false\n"
                                                        "FbgCHHLOGSensorFinder.debug=false"));
    }
    void spectrumUtilities_data();
    void spectrumUtilities();
    void midpointRefinement_data();
    void midpointRefinement();
    void opticalParameters_data();
    void opticalParameters();
    void centroidFlanks_data();
    void centroidFlanks();
    void centroidBand_data();
    void centroidBand();
    void centroidWindows_data();
    void centroidWindows();
    void syntheticPeaks_data();
    void syntheticPeaks();
    void frameLostSensors_data();
    void frameLostSensors();
    void nonFiniteSamples_data();
    void nonFiniteSamples();
    void layoutOutOfStep();
    void ownRefit_data();
    void ownRefit();
};

void TestPeakAlgorithms::spectrumUtilities_data()
{
    QTest::addColumn<QString>("utility");
    QTest::addColumn<int>("width");
    QTest::addColumn<QVector<double>>("input");
    QTest::addColumn<QVector<double>>("expected");

    // Smoothing averages a window of width+1 points centred on each point and cut at the ends.
    // With width 4, point 0 averages 1, 2, 3 to 2, point 1 averages 1..4 to 2.5, and point 2
    // averages 1..5 to 3.
    const QVector<double> ramp{1, 2, 3, 4, 5, 6};
    QTest::newRow("smoothing w=4 -> 5 points")
            << "smooth" << 4 << ramp << QVector<double>{2, 2.5, 3, 4, 4.5, 5};
    QTest::newRow("smoothing w=2 -> 3 points")
            << "smooth" << 2 << ramp << QVector<double>{1.5, 2, 3, 4, 5, 5.5};
    // Widths 1 and 0 both leave the trace as it is.
    QTest::newRow("smoothing w=1 unchanged") << "smooth" << 1 << ramp << ramp;
    QTest::newRow("smoothing w=0 unchanged") << "smooth" << 0 << ramp << ramp;
    // The second difference is taken forward, d[i] = y[i+2] - 2y[i+1] + y[i] (4 - 2 + 0 = 2 at
    // point 0), and the last two points are 0.
    QTest::newRow("second difference")
            << "diff2" << 0 << QVector<double>{0, 1, 4, 9} << QVector<double>{2, 2, 0, 0};
    QTest::newRow("second difference, 2 points")
            << "diff2" << 0 << QVector<double>{3, 7} << QVector<double>{0, 0};
    // Linear to dB is 10 log10 with a floor of -100 dB, so 1e-11 (-110 dB), 0 and NaN all come out
    // as -100, while 100 gives 20.
    QTest::newRow("lin to log") << "lin2log" << 0 << QVector<double>{0, 1e-11, 1, 100, qnan}
                                << QVector<double>{-100, -100, 0, 20, -100};
    // dB to linear is taken relative to the greatest sample: -30 against a top of -10 is
    // 10^(-20/10) = 0.01.
    QTest::newRow("log to lin, relative to the top")
            << "log2lin" << 0 << QVector<double>{-30, -10, -20, -10}
            << QVector<double>{0.01, 1, 0.1, 1};
    // A NaN sample stays NaN and is not taken as the top, so -10 still maps to 1.
    QTest::newRow("log to lin skips NaN for the top")
            << "log2lin" << 0 << QVector<double>{qnan, -20, -10} << QVector<double>{qnan, 0.1, 1};
}

void TestPeakAlgorithms::spectrumUtilities()
{
    QFETCH(QString, utility);
    QFETCH(int, width);
    QFETCH(QVector<double>, input);
    QFETCH(QVector<double>, expected);

    const TraceVector in = trace(input);
    TraceVector out;
    // Any name other than the first three runs RLog2lin.
    if (utility == "smooth")
        out = SpectrumUtils::RSmoothing(in, width);
    else if (utility == "diff2")
        out = SpectrumUtils::RDiffd2(in);
    else if (utility == "lin2log")
        out = SpectrumUtils::RLin2Log(in);
    else
        out = SpectrumUtils::RLog2lin(in);

    // The utilities keep one output point per input point and copy each x unchanged; only y is
    // compared with a tolerance.
    QCOMPARE(int(out.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(out[size_t(i)].x, in[size_t(i)].x);
        if (std::isnan(expected[i]))
            QVERIFY(std::isnan(out[size_t(i)].y));
        else
            QVERIFY2(qAbs(out[size_t(i)].y - expected[i]) < 1e-12,
                     qPrintable(QString("point %1: %2").arg(i).arg(out[size_t(i)].y)));
    }
}

void TestPeakAlgorithms::midpointRefinement_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QVector<double>>("powers");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("wavelength"); // the greatest power when no pair is found
    QTest::addColumn<double>("power");
    QTest::addColumn<double>("left"); // 0: no crossing
    QTest::addColumn<double>("right");

    // The top is -10 dB at 1550.010, and algorithm 2 looks for the points 10 dB down. The left one
    // is sample 1 itself (-20 at 1550.005). The right one lies 4/14 of the way from -16 at
    // 1550.015 to -30 at 1550.020. The wavelength is their midpoint.
    const QVector<double> seven{-30, -20, -10, -16, -30, -30, -30};
    const double r2 = 1550.015 + 0.005 * 4.0 / 14.0;
    QTest::newRow("2: seven samples")
            << 2 << seven << 1549.999 << 1550.021 << (1550.005 + r2) / 2 << -10.0 << 1550.005 << r2;
    // Swapping bottom and top gives the same answer.
    QTest::newRow("2: reversed window")
            << 2 << seven << 1550.021 << 1549.999 << (1550.005 + r2) / 2 << -10.0 << 1550.005 << r2;
    // The right crossing falls between the last two samples, which are not searched, so no pair
    // forms and the right flank stays 0.
    QTest::newRow("2: last sample never counts")
            << 2 << QVector<double>{-30, -20, -10, -16, -30} << 1549.999 << 1550.021 << -10.0
            << -10.0 << 1550.005 << 0.0;
    // The top is sample 3 (-10), and the -12 peak to its left plays no part. Both -20 crossings
    // lie halfway between the top and its -30 neighbours: 1550.0125 and 1550.0175.
    QTest::newRow("2: smaller peak left of the top")
            << 2 << QVector<double>{-30, -12, -30, -10, -30, -30, -30} << 1549.999 << 1550.021
            << 1550.015 << -10.0 << 1550.01 + 0.005 * 10 / 20 << 1550.015 + 0.005 * 10 / 20;
    QTest::newRow("2: rising through the window")
            << 2 << QVector<double>{-30, -25, -20, -15, -10, -5, -30} << 1549.999 << 1550.021
            << -5.0 << -10.0 << 1550.0125 << 0.0;
    // A flat trace has no crossing on either side.
    QTest::newRow("2: flat") << 2 << QVector<double>(7, -20.0) << 1549.999 << 1550.021 << -20.0
                             << -20.0 << 0.0 << 0.0;
    // No sample lies inside 1550.011..1550.012; the power reported is -16, the sample at 1550.015
    // just above the window.
    QTest::newRow("2: narrow window without samples")
            << 2 << seven << 1550.011 << 1550.012 << -16.0 << -16.0 << 0.0 << 0.0;
    // A window that starts at the last sample yields that sample's -30 but no flanks.
    QTest::newRow("2: window at the last sample")
            << 2 << seven << 1550.0 + 6 * 0.005 << 1550.04 << -30.0 << -30.0 << 0.0 << 0.0;
    // Algorithm 3 uses the 3 dB points at -13. The left one lies 7/10 of the way from -20 at
    // 1550.005 to -10 (1550.0085), and the right one lies halfway to -16 (1550.0125). Their
    // midpoint is 1550.0105.
    QTest::newRow("3: five samples") << 3 << QVector<double>{-30, -20, -10, -16, -30} << 1549.999
                                     << 1550.021 << 1550.0105 << -10.0 << 1550.0085 << 1550.0125;
    // Here the -13 crossings lie 17/20 and 3/20 of a step from the top, which gives 1550.01425 and
    // 1550.01575.
    QTest::newRow("3: smaller peak left of the top")
            << 3 << QVector<double>{-30, -12, -30, -10, -30, -30, -30} << 1549.999 << 1550.021
            << 1550.015 << -10.0 << 1550.01425 << 1550.01575;
    // The window ends at sample 4, where the top of -9 sits, so no right crossing lies inside it.
    // The left flank is sample 2, exactly 3 dB down at -12.
    QTest::newRow("3: peak cut by the window edge")
            << 3 << QVector<double>{-30, -20, -12, -10, -9, -9.5, -30} << 1549.999 << 1550.021
            << -9.0 << -9.0 << 1550.01 << 0.0;
    QTest::newRow("3: rising through the window")
            << 3 << QVector<double>{-30, -25, -20, -15, -10, -5, -30} << 1549.999 << 1550.021
            << -5.0 << -10.0 << 1550.022 << 0.0;
    QTest::newRow("3: narrow window without samples")
            << 3 << seven << 1550.011 << 1550.012 << -16.0 << -16.0 << 0.0 << 0.0;
    QTest::newRow("3: window at the last sample")
            << 3 << seven << 1550.0 + 6 * 0.005 << 1550.04 << -30.0 << -30.0 << 0.0 << 0.0;
}

void TestPeakAlgorithms::midpointRefinement()
{
    QFETCH(int, algorithm);
    QFETCH(QVector<double>, powers);
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(double, wavelength);
    QFETCH(double, power);
    QFETCH(double, left);
    QFETCH(double, right);

    const TraceVector spectrum = trace(powers);
    // The number 2 selects the CHH finder; any other value here runs the CHHLOG one.
    const std::vector<RFBS> results = algorithm == 2
            ? FbgCHHSensorFinder::FindSensorsInOpticalSpectrum(spectrum, params(bottom, top))
            : FbgCHHLOGSensorFinder::FindSensorsInOpticalSpectrum(spectrum, params(bottom, top));
    // The single window yields a single result in every row.
    QCOMPARE(int(results.size()), 1);
    const RFBS &r = results.front();
    QVERIFY2(qAbs(r.wavelength - wavelength) < 1e-9,
             qPrintable(QString::number(r.wavelength, 'g', 15)));
    QCOMPARE(r.power, power);
    QVERIFY2(qAbs(r.leftFlank - left) < 1e-9, qPrintable(QString::number(r.leftFlank, 'g', 15)));
    QVERIFY2(qAbs(r.rightFlank - right) < 1e-9, qPrintable(QString::number(r.rightFlank, 'g', 15)));
    // Both reserved fields hold -1 for either algorithm, and the CHH finder leaves every optical
    // parameter unset.
    QCOMPARE(r.reserved1, -1.0);
    QCOMPARE(r.reserved2, -1.0);
    if (algorithm == 2) {
        for (const QVariant &v : r.optical)
            QVERIFY(v.isNull());
    }
}

void TestPeakAlgorithms::opticalParameters_data()
{
    QTest::addColumn<QVector<double>>("powers");
    QTest::addColumn<int>("peak");
    // In the order of SensorDef's ten fields; NaN stands for a parameter not set.
    QTest::addColumn<QVector<double>>("expected");

    // x(i) is the wavelength of sample i on the default grid.
    const auto x = [](int i) { return 1550.0 + i * 0.005; };
    // With no lobes, only the 3 dB points and their -13 levels are set; they match the five-sample
    // midpoint case.
    QTest::newRow("3 dB points, no lobes")
            << QVector<double>{-30, -20, -10, -16, -30} << 2
            << QVector<double>{x(2), -10, 1550.0085, 1550.0125, -13, -13, qnan, qnan, qnan, qnan};
    // The -13 points lie 7/10 of a step past the -20 at sample 3 and 3/10 of a step past the top
    // toward the -20 at sample 5. The lobes are the local maxima beyond them: -30 at sample 1 and
    // -28 at sample 7.
    QTest::newRow("side lobes") << QVector<double>{-40, -30, -35, -20, -10, -20, -35, -28, -40} << 4
                                << QVector<double>{x(4), -10,  x(3) + 0.0035, x(4) + 0.0015, -13,
                                                   -13,  x(1), x(7),          -30,           -28};
    // A peak on the first sample has nothing to its left, so the left 3 dB point, its level and
    // the left lobe stay unset.
    QTest::newRow("peak at the first sample")
            << QVector<double>{-10, -20, -30, -25, -40} << 0
            << QVector<double>{x(0), -10, qnan, x(0) + 0.0015, qnan, -13, qnan, x(3), qnan, -25};
}

void TestPeakAlgorithms::opticalParameters()
{
    QFETCH(QVector<double>, powers);
    QFETCH(int, peak);
    QFETCH(QVector<double>, expected);

    // The window of plus or minus 1 pm holds only the peak sample.
    const double centre = 1550.0 + peak * 0.005;
    const std::vector<RFBS> results = FbgCHHLOGSensorFinder::FindSensorsInOpticalSpectrum(
            trace(powers), params(centre - 0.001, centre + 0.001));
    QCOMPARE(int(results.size()), 1);
    for (int i = 0; i < RFBS::OpticalParameterCount; ++i) {
        const QVariant &v = results.front().optical[size_t(i)];
        if (std::isnan(expected[i])) {
            QVERIFY2(v.isNull(), qPrintable(QString("parameter %1 is set").arg(i)));
        } else {
            QVERIFY2(!v.isNull(), qPrintable(QString("parameter %1 is not set").arg(i)));
            QVERIFY2(qAbs(v.toDouble() - expected[i]) < 1e-9,
                     qPrintable(QString("parameter %1: %2").arg(i).arg(v.toDouble(), 0, 'g', 15)));
        }
    }
}

void TestPeakAlgorithms::centroidFlanks_data()
{
    QTest::addColumn<int>("smoothing");
    QTest::addColumn<int>("peak");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");

    // A one-sample spike on a floor far enough down to be exactly 0 in linear
    // power: unsmoothed, its second difference is >= 0 at the spike.
    QTest::newRow("smoothing 0") << 0 << 10 << 9 << 11;
    // Width 9/5 = 1 leaves the second difference as it is, so the flanks stay on the spike's
    // neighbours.
    QTest::newRow("smoothing 9: width 1, unsmoothed") << 9 << 10 << 9 << 11;
    // Smoothing widens the flanks to samples 6 and 12, and it does so alike for widths 2 and 3.
    QTest::newRow("smoothing 10: width 2, 3 points") << 10 << 10 << 6 << 12;
    QTest::newRow("smoothing 14") << 14 << 10 << 6 << 12;
    QTest::newRow("smoothing 15: width 3, 3 points") << 15 << 10 << 6 << 12;
    QTest::newRow("smoothing 19") << 19 << 10 << 6 << 12;
    // At sample 0 the left flank cannot move below the first point.
    QTest::newRow("peak at the first point") << 0 << 0 << 0 << 1;
}

void TestPeakAlgorithms::centroidFlanks()
{
    QFETCH(int, smoothing);
    QFETCH(int, peak);
    QFETCH(int, left);
    QFETCH(int, right);

    // 21 samples 0.25 nm apart; -4000 dB becomes exactly 0 in linear power, so the spike is the
    // only non-zero sample.
    QVector<double> powers(21, -4000.0);
    powers[peak] = -10.0;
    const TraceVector spectrum = trace(powers, 1550.0, 0.25);
    const double x = spectrum[size_t(peak)].x;
    // The plus or minus 0.1 nm window holds the spike alone.
    const RSearchParams rsp = params(x - 0.1, x + 0.1, smoothing);

    // The preprocessing is built here by hand so that the core function's flanks can be checked on
    // their own.
    const TraceVector linear = SpectrumUtils::RLog2lin(spectrum);
    TraceVector d2 = SpectrumUtils::RDiffd2(linear);
    // Width is smoothing/5 in integer steps, so 10 and 14 give 2, while 15 and 19 give 3.
    for (int i = 0; i < 3; ++i)
        d2 = SpectrumUtils::RSmoothing(d2, smoothing / 5);
    const auto core
            = FbgSensorFinder::RuntimeFindSensorsInOpticalSpectrum_Core(rsp, spectrum, linear, d2);
    QCOMPARE(int(core.size()), 1);
    QVERIFY(core.front().has_value());
    QCOMPARE(core.front()->leftFlank, spectrum[size_t(left)].x);
    QCOMPARE(core.front()->rightFlank, spectrum[size_t(right)].x);

    // Whatever the flanks, the spike carries the only non-zero linear power, so the full search
    // lands exactly on its wavelength and power.
    const auto results = FbgSensorFinder::FindSensorsInOpticalSpectrum(spectrum, rsp);
    QVERIFY(results.front().has_value());
    QCOMPARE(results.front()->wavelength, x);
    QCOMPARE(results.front()->power, -10.0);
}

void TestPeakAlgorithms::centroidBand_data()
{
    QTest::addColumn<double>("centre");
    QTest::addColumn<bool>("kept");

    // The band is inclusive at 1500 and 1600 nm. A peak 0.1 pm outside either edge gives an empty
    // result in its slot, and the vector keeps its one entry.
    QTest::newRow("1600.0 kept") << 1600.0 << true;
    QTest::newRow("1600.0001 discarded") << 1600.0001 << false;
    QTest::newRow("1500.0 kept") << 1500.0 << true;
    QTest::newRow("1499.9999 discarded") << 1499.9999 << false;
}

void TestPeakAlgorithms::centroidBand()
{
    QFETCH(double, centre);
    QFETCH(bool, kept);

    // Three samples 0.25 nm apart with the spike in the middle.
    const TraceVector spectrum{{centre - 0.25, -4000.0}, {centre, -10.0}, {centre + 0.25, -4000.0}};
    const auto results = FbgSensorFinder::FindSensorsInOpticalSpectrum(
            spectrum, params(centre - 0.1, centre + 0.1));
    QCOMPARE(int(results.size()), 1);
    QCOMPARE(results.front().has_value(), kept);
    if (kept)
        QCOMPARE(results.front()->wavelength, centre);
}

void TestPeakAlgorithms::centroidWindows_data()
{
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("power");

    // Spike of -10 dB at 1550.5 nm, neighbours at -4000 dB, every 0.25 nm up to 1555.0.
    QTest::newRow("around the spike") << 1550.4 << 1550.6 << true << -10.0;
    QTest::newRow("reversed") << 1550.6 << 1550.4 << true << -10.0;
    // 1550.3..1550.4 holds no sample, so the search takes the next one above it, the spike at
    // 1550.5.
    QTest::newRow("no sample: the next one above") << 1550.3 << 1550.4 << true << -10.0;
    // A window beyond the last sample at 1555.0 has no sample above it and yields an empty result.
    QTest::newRow("above the last sample") << 1556.0 << 1557.0 << false << 0.0;
}

void TestPeakAlgorithms::centroidWindows()
{
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(bool, found);
    QFETCH(double, power);

    QVector<double> powers(21, -4000.0);
    // Sample 2 on this grid is 1550.5 nm.
    powers[2] = -10.0;
    const auto results = FbgSensorFinder::FindSensorsInOpticalSpectrum(trace(powers, 1550.0, 0.25),
                                                                       params(bottom, top));
    QCOMPARE(int(results.size()), 1);
    QCOMPARE(results.front().has_value(), found);
    if (found) {
        QCOMPARE(results.front()->wavelength, 1550.5);
        QCOMPARE(results.front()->power, power);
    }
}

void TestPeakAlgorithms::syntheticPeaks_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<double>("noiseDb");
    QTest::addColumn<double>("toleranceNm");

    for (int algorithm : {1, 2, 3}) {
        for (double noise : {0.0, 0.05, 0.2}) {
            // Algorithm 1's centroid runs over flanks that need not lie
            // symmetrically around the peak, which costs it a few pm.
            const double tolerance = algorithm == 1 ? 0.004 + noise * 0.15 : 0.0005 + noise * 0.01;
            // At 0.2 dB noise, this allows 0.034 nm for algorithm 1 and 0.0025 nm for the others.
            QTest::addRow("algorithm %d, noise %.2f dB", algorithm, noise)
                    << algorithm << noise << tolerance;
        }
    }
}

void TestPeakAlgorithms::syntheticPeaks()
{
    QFETCH(int, algorithm);
    QFETCH(double, noiseDb);
    QFETCH(double, toleranceNm);

    // Four peaks spread across the band, with powers -10, -13, -16 and -19 dB.
    const QVector<double> centres{1510.1234, 1530.5, 1550.0071, 1589.9};
    QVector<Peak> peaks;
    for (int i = 0; i < centres.size(); ++i)
        peaks.append({centres[i], -10.0 - 3 * i, 0.2});
    SearchParamsVector sp;
    ConfigurationSensors cs;
    // All four windows carry the running finder's own algorithm, so every sensor should be found.
    oneChannel(centres, algorithm, sp, cs);
    const ChannelsVector channels{channel(fbgPowers(peaks, -50.0, noiseDb, 7))};

    const SensorDefVector found = runFinder(algorithm, sp, cs, channels);
    QCOMPARE(found.size(), centres.size());
    for (int i = 0; i < centres.size(); ++i) {
        const SensorDef &s = found[i];
        // Records come back in sensor order, with ids 1 to 4 as oneChannel numbered them.
        QCOMPARE(s.sensorId, i + 1);
        QCOMPARE(s.status, int(SensorDef::Found));
        QVERIFY(s.valid);
        QVERIFY2(qAbs(s.wavelength - centres[i]) < toleranceNm,
                 qPrintable(QString("sensor %1 at %2").arg(i).arg(s.wavelength, 0, 'f', 6)));
        // Power is allowed 0.5 dB plus the noise amplitude.
        QVERIFY(qAbs(s.power - peaks[i].powerDbm) < 0.5 + noiseDb);
        // The value stays at errorValue, the measure time is copied from the channel, and only the
        // CHHLOG finder sets peakWavelength.
        QCOMPARE(s.value, s.errorValue);
        QCOMPARE(s.measureTime, channels.front().time);
        QCOMPARE(s.peakWavelength.isNull(), algorithm != 3);
    }
}

void TestPeakAlgorithms::frameLostSensors_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("scene");

    for (int algorithm : {1, 2, 3}) {
        for (const char *scene : {"alert threshold", "other algorithm", "no channels",
                                  "more params than channels", "empty spectrum"})
            QTest::addRow("%d: %s", algorithm, scene) << algorithm << QString(scene);
    }
}

void TestPeakAlgorithms::frameLostSensors()
{
    QFETCH(int, algorithm);
    QFETCH(QString, scene);

    SearchParamsVector sp;
    ConfigurationSensors cs;
    // A -5 dB threshold sits above the -10 dB peak.
    const double threshold = scene == "alert threshold" ? -5.0 : -1000.0;
    // (algorithm % 3) + 1 names another of 1, 2, 3 (1 gives 2, 2 gives 3, 3 gives 1), so the
    // window never belongs to the running finder.
    const int named = scene == "other algorithm" ? (algorithm % 3) + 1 : algorithm;
    oneChannel({1550.0}, named, sp, cs, threshold);
    // A single peak at 1550 nm and -10 dB.
    ChannelsVector channels{channel(fbgPowers({{1550.0, -10.0, 0.2}}))};
    if (scene == "no channels")
        channels.clear();
    if (scene == "more params than channels")
        oneChannel({1560.0}, algorithm, sp, cs);
    if (scene == "empty spectrum")
        channels.front().points = container({}, {});

    const SensorDefVector found = runFinder(algorithm, sp, cs, channels);
    // Every scene returns one record per configured sensor, even with no channels at all.
    QCOMPARE(found.size(), cs.size());
    if (scene == "more params than channels") {
        // The first sensor still has its spectrum, so only the second one is lost.
        QCOMPARE(found.front().status, int(SensorDef::Found));
        verifyLost(found.back());
        return;
    }
    for (const SensorDef &s : found)
        verifyLost(s);
    if (scene == "alert threshold") {
        // The power found stays, and so do the optical parameters of algorithm 3.
        QVERIFY(qAbs(found.front().power + 10.0) < 0.1);
        QCOMPARE(found.front().alertThreshold, -5.0);
        QCOMPARE(found.front().peakPower.isNull(), algorithm != 3);
    }
}

void TestPeakAlgorithms::nonFiniteSamples_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<double>("sampleNm");
    QTest::addColumn<double>("power");
    QTest::addColumn<bool>("found");

    for (int algorithm : {1, 2, 3}) {
        // Algorithms 2 and 3 pass over a NaN when they look for the top.
        QTest::addRow("%d: NaN at the top", algorithm)
                << algorithm << 1550.0 << qnan << (algorithm != 1);
        // Unlike NaN, +inf at the top loses the sensor in every finder.
        QTest::addRow("%d: +qinf at the top", algorithm) << algorithm << 1550.0 << qinf << false;
        // The window runs from 1548 to 1552. A bad value on its first sample loses the sensor for
        // all three finders, while bad samples 30 nm away change nothing.
        QTest::addRow("%d: NaN at the window's first sample", algorithm)
                << algorithm << 1548.0 << qnan << false;
        QTest::addRow("%d: NaN far from the window", algorithm)
                << algorithm << 1520.0 << qnan << true;
        QTest::addRow("%d: -qinf far from the window", algorithm)
                << algorithm << 1580.0 << -qinf << true;
    }
}

void TestPeakAlgorithms::nonFiniteSamples()
{
    QFETCH(int, algorithm);
    QFETCH(double, sampleNm);
    QFETCH(double, power);
    QFETCH(bool, found);

    SearchParamsVector sp;
    ConfigurationSensors cs;
    oneChannel({1550.0}, algorithm, sp, cs);
    QVector<double> powers = fbgPowers({{1550.0, -10.0, 0.2}});
    // Overwrites the sample nearest sampleNm, using the grid constants from syntheticpeaks.h.
    powers[qRound((sampleNm - firstNm) / stepNm)] = power;

    const SensorDefVector result = runFinder(algorithm, sp, cs, {channel(powers)});
    QCOMPARE(result.size(), 1);
    if (found) {
        QCOMPARE(result.front().status, int(SensorDef::Found));
        QVERIFY(qAbs(result.front().wavelength - 1550.0) < 0.005);
    } else {
        verifyLost(result.front());
    }
}

void TestPeakAlgorithms::layoutOutOfStep()
{
    // More channels than parameters and more windows than sensors: every
    // sensor still gets exactly one record, nothing is read past the vectors.
    for (int algorithm : {1, 2, 3}) {
        SearchParamsVector sp;
        ConfigurationSensors cs;
        // Three windows but only two sensors after the resize, and three copies of one channel
        // against a single parameter set.
        oneChannel({1530.0, 1550.0, 1570.0}, algorithm, sp, cs);
        cs.resize(2);
        const ChannelSensors c = channel(fbgPowers({{1530.0}, {1550.0}, {1570.0}}));
        const SensorDefVector result = runFinder(algorithm, sp, cs, {c, c, c});
        QCOMPARE(result.size(), 2);
        QVERIFY(qAbs(result[0].wavelength - 1530.0) < 0.005);
        QVERIFY(qAbs(result[1].wavelength - 1550.0) < 0.005);
    }
}

void TestPeakAlgorithms::ownRefit_data()
{
    QTest::addColumn<double>("secondPeak");
    QTest::addColumn<QVector<double>>("expected");
    QTest::addColumn<int>("warnings");

    // Windows 1546..1550 (width 4, wlWindow 2) and 1556..1560; both adjust.
    QTest::newRow("moved by the half width in use")
            << 1557.0 << QVector<double>{1547, 1551, 1555, 1559} << 0;
    // 1553 plus or minus 2 gives 1551..1555, whose bottom meets the first window's new top of
    // 1551. Even that contact keeps all bounds as they were and logs one warning.
    QTest::newRow("any overlap discards the whole update")
            << 1553.0 << QVector<double>{1546, 1550, 1556, 1560} << 1;
}

void TestPeakAlgorithms::ownRefit()
{
    QFETCH(double, secondPeak);
    QFETCH(QVector<double>, expected);
    QFETCH(int, warnings);

    SearchParamsVector sp;
    ConfigurationSensors cs;
    oneChannel({1548.0, 1558.0}, FinderAlgFbgCHHLOG, sp, cs);
    SensorDefVector results;
    for (ConfigSensor &c : cs) {
        // Only adjustable sensors move; each new window is centred on the found wavelength with
        // half-width 2, so 1549 gives 1547..1551.
        c.adjustableBounds = true;
        c.wlWindow = 2.0;
        // Records start from each configured sensor; only the wavelength is then set by hand.
        results.append(SensorDef(c));
    }
    results[0].wavelength = 1549.0;
    results[1].wavelength = secondPeak;

    FbgCHHLOGSensorFinder finder(sp, cs);
    QSignalSpy log(&finder, &RuntimeSensorFinder::logMessage);
    // The outcome is read back from the finder itself, both its configuration sensors and its
    // search windows.
    finder.updateSensorsBounds(results);
    QVector<double> bounds;
    for (const ConfigSensor &c : finder.configurationSensors())
        bounds << c.bottom << c.top;
    QCOMPARE(bounds, expected);
    const std::vector<RSearchParamsPeak> &windows = finder.searchParams().front().peaks;
    // The second search window must follow its sensor's bounds, whether they moved or not.
    QCOMPARE(windows[1].bottom, expected[2]);
    QCOMPARE(windows[1].top, expected[3]);
    // The count separates the accepted update, with no message, from the discarded one.
    QCOMPARE(log.count(), warnings);
}

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestPeakAlgorithms)
#include "tst_peakalgorithms.moc"
