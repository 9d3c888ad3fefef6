/*
 * Qt tests for four whole-channel finders, built on synthetic spectra from syntheticpeaks.h.
 * MmSensorFinder picks ranked peaks, hybrid_mmfbg_finder ranks falls, tavriSensorFinder ranks
 * slopes, and DDVOSensorFinder searches trial grids for a cavity length. Static helpers of each
 * finder are tested directly with fixed numbers. Whole-finder tests build per-channel windows with
 * channelParams, register a matching sensor for each window in a shared ConfigurationSensors, and
 * call run, which triggers findSensors and collects the one sensorsFound emission. The resulting
 * SensorDef records are then checked in the order their windows were added.
 */
#include "app/metatypes.h"
#include "finders/ddvosensorfinder.h"
#include "finders/hybridmmfbgfinder.h"
#include "finders/mmsensorfinder.h"
#include "finders/tavrisensorfinder.h"
#include "syntheticpeaks.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace synthetic;
using Values = std::vector<double>;
using Positions = std::vector<int>;
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Positions)

namespace {

// Appends one window per bounds pair and registers a sensor for it in cs. Ids are numbered from
// cs.size() + 1, so several channels sharing one cs get distinct, consecutive ids. The -5.0 passed
// to window is what rankedFinderRecords later reads back as alertThreshold.
SearchParams channelParams(const QVector<QPair<double, double>> &windows, int algorithm,
                           ConfigurationSensors &cs, int intChannelId = 1)
{
    SearchParams sp;
    sp.intChannelId = intChannelId;
    for (const auto &bounds : windows) {
        const RSearchParamsPeak w = window(bounds.first, bounds.second, algorithm, -5.0);
        sp.peaks.push_back(w);
        cs.append(sensor(cs.size() + 1, w, intChannelId));
    }
    return sp;
}

SensorDefVector run(AlgorithmSensorFinder &finder, const ChannelsVector &channels)
{
    // A spy records the signal's arguments; initTestCase registers the metatypes first, so that
    // SensorDefVector can be stored.
    QSignalSpy spy(&finder, &RuntimeSensorFinder::sensorsFound);
    finder.findSensors(channels);
    // Anything other than exactly one emission gives an empty vector, which makes the callers'
    // size checks fail.
    return spy.count() == 1 ? spy.at(0).at(0).value<SensorDefVector>() : SensorDefVector();
}

// Pairs each power with the wavelength of its sample index.
TraceVector toTrace(const QVector<double> &powers)
{
    TraceVector t;
    for (int i = 0; i < powers.size(); ++i)
        t.push_back({wavelengthAt(i), powers[i]});
    return t;
}

} // namespace

class TestWholeSpectrumFinders : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any slot, so every spy and QFETCH can handle the application's types.
    void initTestCase() { registerMetaTypes(); }
    void rankedPicks_data();
    void rankedPicks();
    void shortSpectrumNotSmoothed();
    void rankedFinderRecords();
    void fallPeaks_data();
    void fallPeaks();
    void highestFallPeaks_data();
    void highestFallPeaks();
    void fallFinderRecords();
    void slopeHelpers();
    void slopeAcceptance_data();
    void slopeAcceptance();
    void slopeFinderRecords();
    void slopeWidthsFitChannel_data();
    void slopeWidthsFitChannel();
    void cavityWorkedExample();
    void cavityFastScan_data();
    void cavityFastScan();
    void cavityCalls();
    void cavityNeverFound_data();
    void cavityNeverFound();
};

void TestWholeSpectrumFinders::rankedPicks_data()
{
    QTest::addColumn<QVector<double>>("centres");
    QTest::addColumn<QVector<double>>("heights"); // dB above the -50 dBm floor
    QTest::addColumn<int>("count");
    // Expected wavelengths in ascending order; NaN: any wavelength at least
    // 4 nm away from every peak (a pick from what the blanking left).
    QTest::addColumn<QVector<double>>("expected");
    QTest::addColumn<double>("toleranceNm");

    // NaN in the expected column stands for a pick that only has to lie away from all peaks; the
    // check itself uses 3.9 nm.
    const double any = std::nan("");
    QTest::newRow("two separate peaks")
            << QVector<double>{1530.0, 1570.0} << QVector<double>{30, 40} << 2
            << QVector<double>{1530.0, 1570.0} << 0.03;
    QTest::newRow("6 nm apart stay two")
            << QVector<double>{1547.0, 1553.0} << QVector<double>{40, 30} << 2
            << QVector<double>{1547.0, 1553.0} << 0.03;
    // The two merged peaks give one pick within 1 nm of 1549. The other pick comes from what the
    // blanking left, and ascending order puts it first.
    QTest::newRow("2 nm apart merge into one pick")
            << QVector<double>{1549.0, 1551.0} << QVector<double>{40, 30} << 2
            << QVector<double>{any, 1549.0} << 1.0;
    QTest::newRow("three picks on one peak") << QVector<double>{1550.0} << QVector<double>{40} << 3
                                             << QVector<double>{any, 1550.0, any} << 0.03;
}

void TestWholeSpectrumFinders::rankedPicks()
{
    QFETCH(QVector<double>, centres);
    QFETCH(QVector<double>, heights);
    QFETCH(int, count);
    QFETCH(QVector<double>, expected);
    QFETCH(double, toleranceNm);

    QVector<Peak> peaks;
    for (int i = 0; i < centres.size(); ++i)
        peaks.append({centres[i], -50.0 + heights[i], 0.1});
    // None of the windows at 1500 + i contains a peak; they only set how many picks are asked for,
    // since the results are matched by rank, not by window.
    RSearchParams rsp;
    for (int i = 0; i < count; ++i)
        rsp.peaks.push_back(window(1500.0 + i, 1501.0 + i, FinderAlgMm));
    const std::vector<RFBS> results
            = MmSensorFinder::FindSensorsInOpticalSpectrum(toTrace(fbgPowers(peaks)), rsp);

    // Every result must have power -10.0 and the results must be in ascending wavelength, whatever
    // the peak heights.
    QCOMPARE(int(results.size()), count);
    for (int i = 0; i < count; ++i) {
        const RFBS &r = results[size_t(i)];
        QCOMPARE(r.power, -10.0);
        if (i > 0)
            QVERIFY(results[size_t(i - 1)].wavelength <= r.wavelength);
        if (std::isnan(expected[i])) {
            for (double c : centres)
                QVERIFY2(qAbs(r.wavelength - c) >= 3.9, qPrintable(QString::number(r.wavelength)));
        } else {
            QVERIFY2(qAbs(r.wavelength - expected[i]) <= toleranceNm,
                     qPrintable(QString::number(r.wavelength, 'f', 4)));
        }
    }
}

void TestWholeSpectrumFinders::shortSpectrumNotSmoothed()
{
    // Four points, too few to be smoothed: getSmooth must return every power unchanged.
    const TraceVector raw{{1550.0, -30}, {1550.1, -5}, {1550.2, -40}, {1550.3, -20}};
    const TraceVector smooth = MmSensorFinder::getSmooth(raw);
    for (size_t i = 0; i < raw.size(); ++i)
        QCOMPARE(smooth[i].y, raw[i].y);
    // Picked from the raw powers: the top first, then what the blanking left.
    const std::vector<double> picks = MmSensorFinder::findPeaks(raw, 2);
    // The first pick is the highest raw point, -5 at 1550.1.
    QCOMPARE(picks.size(), size_t(2));
    QCOMPARE(picks[0], 1550.1);
}

void TestWholeSpectrumFinders::rankedFinderRecords()
{
    // Channel 1 has no points, channel 2 two peaks whose order disagrees with
    // the windows': the peaks go to the windows by rank all the same, found,
    // with power -10.0 although the alert threshold is -5.0.
    ConfigurationSensors cs;
    SearchParamsVector sp;
    sp.append(channelParams({{1520, 1524}}, FinderAlgMm, cs, 1));
    sp.append(channelParams({{1578, 1582}, {1528, 1532}}, FinderAlgMm, cs, 2));
    // The points container is replaced explicitly, so channel 1 has no samples at all.
    ChannelSensors empty = channel({}, 1);
    empty.points = container({}, {});
    const ChannelsVector channels{
            empty, channel(fbgPowers({{1530.0, -10.0, 0.1}, {1580.0, -15.0, 0.1}}), 2)};

    MmSensorFinder finder(sp, cs);
    const SensorDefVector out = run(finder, channels);
    QCOMPARE(out.size(), 3);
    QCOMPARE(out[0].status, int(SensorDef::NotFound));
    QCOMPARE(out[0].wavelength, out[0].errorValue);
    for (int j : {1, 2}) {
        QCOMPARE(out[j].status, int(SensorDef::Found));
        QVERIFY(out[j].valid);
        QCOMPARE(out[j].power, -10.0);
        QCOMPARE(out[j].alertThreshold, -5.0);
        QCOMPARE(out[j].value, out[j].errorValue);
    }
    QVERIFY(qAbs(out[1].wavelength - 1530.0) < 0.03);
    QVERIFY(qAbs(out[2].wavelength - 1580.0) < 0.03);

    // One NaN power spoils the whole smoothed spectrum: lost, not found at
    // the first wavelength.
    QVector<double> powers = fbgPowers({{1530.0, -10.0, 0.1}, {1580.0, -15.0, 0.1}});
    // Sample 100 is set to NaN; every record, including channel 1's window, must then come back
    // NotFound.
    powers[100] = std::nan("");
    const SensorDefVector spoiled = run(finder, {empty, channel(powers, 2)});
    QCOMPARE(spoiled.size(), 3);
    for (const SensorDef &s : spoiled) {
        QCOMPARE(s.status, int(SensorDef::NotFound));
        QCOMPARE(s.wavelength, s.errorValue);
    }
}

void TestWholeSpectrumFinders::fallPeaks_data()
{
    // Falls at 20 positions, wavelength 1500 + position nm, 0 but for spikes.
    QTest::addColumn<QVector<double>>("spikes"); // position, fall, position, fall ...
    QTest::addColumn<QVector<double>>("windows"); // bottom, top per window
    QTest::addColumn<QVector<double>>("expected"); // wavelength, power per window

    // A window without an accepted fall reports this marker as its wavelength, with power -10.0.
    const double marker = hybrid_mmfbg_finder::noPeakMarkerNm;
    const QVector<double> twoWindows{1504.5, 1505.5, 1509.5, 1510.5};
    // With the reference fall of 2.0 and sigma 1.1, 2.2 / 2.0 = 1.1 passes and 2.1 / 2.0 = 1.05
    // does not.
    QTest::newRow("reference 2.0, sigma 1.1: 2.2 accepted, 2.1 rejected")
            << QVector<double>{5, 2.2, 10, 2.1, 15, 2.0} << twoWindows
            << QVector<double>{1505, 2.2, marker, -10.0};
    // With 20 positions the first tenth is positions 0 and 1, so the 9.0 at position 1 is not used
    // as the reference.
    QTest::newRow("reference in the first tenth is no reference")
            << QVector<double>{1, 9.0, 5, 2.2, 10, 2.1} << twoWindows
            << QVector<double>{1505, 2.2, 1510, 2.1};
    QTest::newRow("equal falls in one window: the lower position")
            << QVector<double>{5, 3.0, 7, 3.0, 10, 1.0}
            << QVector<double>{1504.5, 1507.5, 1509.5, 1510.5}
            << QVector<double>{1505, 3.0, 1510, 1.0};
    QTest::newRow("no peak at all") << QVector<double>{5, -1.0} << twoWindows
                                    << QVector<double>{marker, -10.0, marker, -10.0};
}

void TestWholeSpectrumFinders::fallPeaks()
{
    QFETCH(QVector<double>, spikes);
    QFETCH(QVector<double>, windows);
    QFETCH(QVector<double>, expected);

    Values wavelengths;
    Values falls(20, 0.0);
    for (int i = 0; i < 20; ++i)
        wavelengths.push_back(1500.0 + i);
    // Each (position, fall) pair writes into falls; the position is converted from double to an
    // index.
    for (int k = 0; k + 1 < spikes.size(); k += 2)
        falls[size_t(spikes[k])] = spikes[k + 1];
    RSearchParams rsp; // sigma 1.1
    for (int k = 0; k + 1 < windows.size(); k += 2)
        rsp.peaks.push_back(window(windows[k], windows[k + 1], FinderAlgHybrid));

    hybrid_mmfbg_finder finder({}, {});
    // setWorkingValues takes the same parameters before the search is called, so the order of
    // calls is part of what is tested.
    finder.setWorkingValues(rsp);
    const std::vector<RFBS> results
            = finder.FindSensorsInOpticalSpectrum({}, wavelengths, falls, rsp);
    QCOMPARE(int(results.size()), 2);
    for (int w = 0; w < 2; ++w) {
        QCOMPARE(results[size_t(w)].wavelength, expected[2 * w]);
        QCOMPARE(results[size_t(w)].power, expected[2 * w + 1]);
        // Every result carries leftFlank -1.0, found or not.
        QCOMPARE(results[size_t(w)].leftFlank, -1.0);
    }
}

void TestWholeSpectrumFinders::highestFallPeaks_data()
{
    QTest::addColumn<Positions>("peaks");
    QTest::addColumn<Values>("values");
    QTest::addColumn<uint>("n");
    QTest::addColumn<Values>("expected");

    // Values at positions 0, 5 and 7 are 9, 5 and 7, so the result lists positions by falling
    // value as doubles.
    const Values ten{9, 0, 0, 0, 0, 5, 0, 7, 0, 0};
    QTest::newRow("last place needs position >= 1")
            << Positions{0, 5, 7} << ten << 3u << Values{0, 7, 5};
    // Position 0 holds the lower value and would take the last place, so it is dropped and only
    // one position is returned although n is 2.
    QTest::newRow("position 0 cannot take the last place")
            << Positions{5, 0} << Values{1, 0, 0, 0, 0, 9, 0, 0, 0, 0} << 2u << Values{5};
    QTest::newRow("repeats removed") << Positions{7, 7, 5} << ten << 2u << Values{7, 5};
    QTest::newRow("n = 0") << Positions{5} << ten << 0u << Values{};
}

void TestWholeSpectrumFinders::highestFallPeaks()
{
    QFETCH(Positions, peaks);
    QFETCH(Values, values);
    QFETCH(uint, n);
    QFETCH(Values, expected);
    QCOMPARE(hybrid_mmfbg_finder::getHighestPeaks(peaks, values, n), expected);
}

void TestWholeSpectrumFinders::fallFinderRecords()
{
    // In dB the steepest fall lies low on the long-wavelength flank, where the
    // peak meets the floor (about 0.3 nm out for 0.2 nm FWHM). Channel 1 has
    // a strong peak in its first window and none in its second; channel 2 has
    // no points.
    ConfigurationSensors cs;
    SearchParamsVector sp;
    sp.append(channelParams({{1548, 1552}, {1568, 1572}}, FinderAlgHybrid, cs, 1));
    sp.append(channelParams({{1520, 1524}}, FinderAlgHybrid, cs, 2));
    sp[0].exponent = 1; // light smoothing: lambda 5
    ChannelSensors empty = channel({}, 2);
    empty.points = container({}, {});
    // The channel order is the reverse of the search parameters' order; results still follow the
    // windows, channel 1's two first.
    const ChannelsVector channels{channel(fbgPowers({{1550.0, -10.0, 0.2}}), 1), empty};

    hybrid_mmfbg_finder finder(sp, cs);
    const SensorDefVector out = run(finder, channels);
    QCOMPARE(out.size(), 3);
    QCOMPARE(out[0].status, int(SensorDef::Found));
    QVERIFY2(out[0].wavelength > 1550.0 && out[0].wavelength < 1550.5,
             qPrintable(QString::number(out[0].wavelength, 'f', 4)));
    QVERIFY(out[0].power > 0.0);
    QCOMPARE(finder.exponent(), 8); // the last channel searched set it back
    for (int j : {1, 2}) {
        QCOMPARE(out[j].status, int(SensorDef::NotFound));
        QVERIFY(!out[j].valid);
        QCOMPARE(out[j].wavelength, out[j].errorValue);
        QCOMPARE(out[j].power, -10.0);
    }
}

void TestWholeSpectrumFinders::slopeHelpers()
{
    // diff2 pins minus the slope of the second vector over the first: (10 - 8)/(2 - 1) = 2 and (8
    // - 2)/(4 - 2) = 3.
    QCOMPARE(tavriSensorFinder::diff2({1, 2, 4}, {10, 8, 2}), (Values{2, 3}));
    QVERIFY(tavriSensorFinder::diff2({}, {}).empty());
    // The repeated 3 is removed from peaks in place, and the result is padded with position 0 up
    // to n = 3.
    Positions peaks{3, 3, 1};
    Values values{0, 5, 0, 9};
    QCOMPARE(tavriSensorFinder::getHighestPeaks(peaks, values, 3), (Values{3, 1, 0}));
    QCOMPARE(peaks, (Positions{3, 1}));
}

using Ranked = std::vector<std::pair<std::size_t, double>>;
using Kept = std::vector<std::size_t>;
// Ranked pairs a position with a value; Kept lists the positions that pass.
Q_DECLARE_METATYPE(Ranked)
Q_DECLARE_METATYPE(Kept)

void TestWholeSpectrumFinders::slopeAcceptance_data()
{
    QTest::addColumn<Ranked>("ranked");
    QTest::addColumn<Kept>("kept");

    // Every ranked entry is checked against sigma 1.1, and the rows fix which positions survive,
    // including entries at position 0 like the padding getHighestPeaks adds.
    QTest::newRow("rejected peaks become the reference")
            << Ranked{{40, 4.0}, {30, 3.0}, {25, 2.5}, {20, 2.0}} << Kept{40};
    QTest::newRow("one peak, three paddings")
            << Ranked{{7, 5.0}, {0, 1.0}, {0, 1.0}, {0, 1.0}} << Kept{7};
    QTest::newRow("one peak too low") << Ranked{{7, 1.2}, {0, 1.0}} << Kept{};
    // With the reference at 0.0, 0.0 / 0.0 is NaN and fails a comparison, while 3.0 / 0.0 is +inf
    // and passes.
    QTest::newRow("zero reference: 0/0 rejects, above 0 keeps")
            << Ranked{{9, 3.0}, {0, 0.0}, {0, 0.0}} << Kept{9};
}

void TestWholeSpectrumFinders::slopeAcceptance()
{
    QFETCH(Ranked, ranked);
    QFETCH(Kept, kept);
    QCOMPARE(tavriSensorFinder::acceptPeaks(ranked, 1.1), kept);
}

void TestWholeSpectrumFinders::slopeFinderRecords()
{
    // Two peaks and three windows on channel 1, whose first points have no
    // usable wavelength; channel 2 has no windows and is passed over.
    ConfigurationSensors cs;
    SearchParamsVector sp;
    sp.append(channelParams({{1528, 1532}, {1548, 1552}, {1568, 1572}}, FinderAlgTavri, cs, 1));
    sp.append(channelParams({}, FinderAlgTavri, cs, 2));
    // The first two samples have wavelength 0.0 and NaN at the -50 floor; the finder must step
    // past them to the real samples.
    QVector<double> keys{0.0, std::nan("")};
    QVector<double> powers{-50.0, -50.0};
    const QVector<double> fbg = fbgPowers({{1530.0, -10.0, 0.2}, {1550.0, -15.0, 0.2}});
    for (int i = 0; i < fbg.size(); ++i) {
        keys.append(wavelengthAt(i));
        powers.append(fbg[i]);
    }
    ChannelSensors c = channel({}, 1);
    c.points = container(keys, powers);

    tavriSensorFinder finder(sp, cs);
    const SensorDefVector out = run(finder, {c, channel(fbg, 2)});
    // Only channel 1's three windows produce records; channel 2's powers are given but it has no
    // windows.
    QCOMPARE(out.size(), 3);
    for (int j : {0, 1}) {
        // The steepest fall lies on the long-wavelength flank.
        const double centre = 1530.0 + 20.0 * j;
        QCOMPARE(out[j].status, int(SensorDef::Found));
        QVERIFY2(out[j].wavelength > centre && out[j].wavelength < centre + 0.5,
                 qPrintable(QString::number(out[j].wavelength, 'f', 4)));
        QCOMPARE(out[j].power, -10.0);
    }
    QCOMPARE(out[2].status, int(SensorDef::NotFound));
    QCOMPARE(out[2].wavelength, out[2].errorValue);
    QCOMPARE(out[2].power, -10.0);
    // The filter width reads 5 after the search, as the assertion pins.
    QCOMPARE(finder.filterWidth(), 5);
}

void TestWholeSpectrumFinders::slopeWidthsFitChannel_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("filterSigma");
    QTest::addColumn<int>("slopeSigma");
    // The widths that should be used: the widest whose kernel of eight widths
    // fits the powers (samples) and the slope (samples - 1).
    QTest::addColumn<int>("filterFits");
    QTest::addColumn<int>("slopeFits");

    // Both widths are cut to fit: 8 × 250 = 2000 fits 2001 powers and 2000 slope values, while 8 ×
    // 251 = 2008 would not. For 401 samples, 8 × 50 = 400 fits both.
    const int intMax = std::numeric_limits<int>::max();
    QTest::newRow("int max, both") << 2001 << intMax << intMax << 250 << 250;
    QTest::newRow("1e8 filter width") << 2001 << 100000000 << 5 << 250 << 5;
    QTest::newRow("1e8 slope width") << 2001 << 5 << 100000000 << 5 << 250;
    QTest::newRow("2^28: eight widths pass int max")
            << 2001 << 268435456 << 268435456 << 250 << 250;
    QTest::newRow("maxGaussianSigma + 1, full channel")
            << sampleCount << maxGaussianSigma + 1 << maxGaussianSigma + 1 << 2500 << 2500;
    QTest::newRow("kernel longer than a short channel") << 401 << 100 << 60 << 50 << 50;
}

void TestWholeSpectrumFinders::slopeWidthsFitChannel()
{
    QFETCH(int, samples);
    QFETCH(int, filterSigma);
    QFETCH(int, slopeSigma);
    QFETCH(int, filterFits);
    QFETCH(int, slopeFits);

    // One peak in the middle of the channel, one window over the whole channel.
    // Every ranked peak is kept (an acceptance ratio below any), so the
    // answer is the steepest fall of the smoothed spectrum, which moves with
    // the widths.
    const double centre = wavelengthAt(samples / 2);
    // mid truncates the synthetic channel to the requested number of samples, with the peak placed
    // at its middle.
    const ChannelSensors c = channel(fbgPowers({{centre, -10.0, 0.2}}).mid(0, samples), 1);
    ConfigurationSensors cs;
    SearchParamsVector sp;
    sp.append(channelParams({{firstNm, wavelengthAt(samples - 1)}}, FinderAlgTavri, cs, 1));
    // A hugely negative sigma makes every ranked peak pass the acceptance ratio.
    sp[0].sigma = -1e9;

    // A fresh finder is built for each width pair, so no state carries over from the previous
    // answer.
    const auto answer = [&](int filter, int slope) {
        sp[0].filterSigma = filter;
        sp[0].slopeSigma = slope;
        tavriSensorFinder finder(sp, cs);
        return run(finder, {c});
    };
    const SensorDefVector fitting = answer(filterFits, slopeFits);
    QCOMPARE(fitting.size(), 1);
    // The steepest fall of a peak smoothed twice lies about the combined
    // width of both Gaussians beyond it.
    QCOMPARE(fitting[0].status, int(SensorDef::Found));
    // For 250 and 250 the expected offset is about 353.6 samples; the tolerance is 10 % of it plus
    // 0.05 nm.
    const double beyondNm = stepNm * std::hypot(filterFits, slopeFits);
    QVERIFY2(qAbs(fitting[0].wavelength - (centre + beyondNm)) < 0.1 * beyondNm + 0.05,
             qPrintable(QString::number(fitting[0].wavelength, 'f', 4)));

    // The oversized widths must give exactly the same wavelength as the fitting ones, which shows
    // they were cut to those widths.
    const SensorDefVector out = answer(filterSigma, slopeSigma);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].status, fitting[0].status);
    QCOMPARE(out[0].wavelength, fitting[0].wavelength);
}

void TestWholeSpectrumFinders::cavityWorkedExample()
{
    // The synthetic cavity channel is resampled over 1520..1560 nm into
    // DDVOSensorFinder::sampleCount points.
    const QVector<double> powers = cavityPowers();
    Values x;
    for (int i = 0; i < sampleCount; ++i)
        x.push_back(wavelengthAt(i));
    const Values y(powers.cbegin(), powers.cend());
    const Values s = DDVOSensorFinder::resample(x, y, 1520.0, 1560.0);
    QCOMPARE(int(s.size()), DDVOSensorFinder::sampleCount);
    QCOMPARE(s.front(), 0.0); // the triangle is 0 at both ends
    QCOMPARE(s.back(), 0.0);

    // span is the window width in inverse nm; a trial value t stands for a length of t / (2·span)
    // nm.
    const double span = 1.0 / 1520.0 - 1.0 / 1560.0;
    // 2 × 50000 × span = 1.6869..., the trial value for 50000 nm, where the coarse search begins.
    const double low = 2.0 * 50000.0 * span;
    // The coarse grid runs from 50000 nm to 300000 nm in 1000 steps of about 0.0084345.
    const double step = (2.0 * 300000.0 * span - low) / 1000.0;
    QVERIFY(qAbs(low - 1.686909582) < 1e-9);
    QVERIFY(qAbs(step - 0.008434547908) < 1e-12);
    const int coarse = DDVOSensorFinder::bestTrial(s, low, step);
    QCOMPARE(coarse, 294);
    // The fine grid starts 0.1 below the coarse winner and uses 100 steps spanning 40 coarse
    // steps.
    const double fineStart = low + coarse * step - 0.1;
    const double fineStep = step * 40.0 / 100.0;
    QVERIFY(qAbs(fineStep - 0.003373819163) < 1e-12);
    const int fine = DDVOSensorFinder::bestTrial(s, fineStart, fineStep);
    QCOMPARE(fine, 29);
    // The fine winner 29 gives t = 4.16667 - 0.1 + 29 × 0.0033738 ≈ 4.16451. Dividing by 2·span
    // and by 1000 gives about 123.436, which the next check rounds to 123436.
    const double length = (fineStart + fine * fineStep) * 0.5 / span / 1000.0;
    QCOMPARE(qRound(length * 1000.0), 123436);

    // Outside the samples there is nothing to resample.
    QVERIFY(DDVOSensorFinder::resample(x, y, 1590.0, 1610.0).empty());
    // A single sample gives nothing to resample, even though it lies inside the window.
    QVERIFY(DDVOSensorFinder::resample({1550.0}, {1.0}, 1540.0, 1560.0).empty());
}

void TestWholeSpectrumFinders::cavityFastScan_data()
{
    // The worked example's window, its coarse and fine trial grids, and the
    // same window under heavy noise.
    Values x;
    for (int i = 0; i < sampleCount; ++i)
        x.push_back(wavelengthAt(i));
    const QVector<double> powers = cavityPowers();
    const Values y(powers.cbegin(), powers.cend());
    const Values s = DDVOSensorFinder::resample(x, y, 1520.0, 1560.0);
    Values noisy = s;
    // A fixed seed makes the noisy rows the same on every run.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (double &v : noisy)
        v += noise(random);
    const double span = 1.0 / 1520.0 - 1.0 / 1560.0;
    const double low = 2.0 * 50000.0 * span;
    const double step = (2.0 * 300000.0 * span - low) / 1000.0;
    const double fineStart = low + 294 * step - 0.1;
    const double fineStep = step * 40.0 / 100.0;

    QTest::addColumn<Values>("signal");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("expected"); // -1: whatever the direct sums pick
    QTest::newRow("worked coarse") << s << low << step << 294;
    QTest::newRow("worked fine") << s << fineStart << fineStep << 29;
    QTest::newRow("noisy coarse") << noisy << low << step << -1;
    QTest::newRow("noisy fine") << noisy << fineStart << fineStep << -1;
    // With all amplitudes equal, the strict comparison keeps trial 0.
    QTest::newRow("silence") << Values(s.size(), 0.0) << low << step << 0;
    // A single sample has the same amplitude at every trial: the tie is
    // settled exactly as the direct sums' rounding settles it.
    Values single(s.size(), 0.0);
    single[5] = 1.0;
    // A single nonzero sample gives every trial the same amplitude up to rounding, so the winner
    // must match the one the direct sums pick.
    QTest::newRow("all trials tie") << single << low << step << -1;
}

void TestWholeSpectrumFinders::cavityFastScan()
{
    QFETCH(Values, signal);
    QFETCH(double, start);
    QFETCH(double, step);
    QFETCH(int, expected);

    // Every trial summed directly, the first of the strongest winning.
    Values direct;
    // Comparing with a strict > keeps the first of equal maxima.
    int directBest = 0;
    for (int j = 0; j < DDVOSensorFinder::trialCount; ++j) {
        direct.push_back(DDVOSensorFinder::amplitude(signal, start + j * step));
        if (direct.back() > direct[std::size_t(directBest)])
            directBest = j;
    }
    // The sum of absolute values bounds every amplitude, so the tolerance scales with the signal.
    // The 1e-300 still allows the silent row, whose bound is 0.
    double bound = 0.0;
    for (double v : signal)
        bound += std::abs(v);

    const Values fast = DDVOSensorFinder::trialAmplitudes(signal, start, step);
    QCOMPARE(int(fast.size()), DDVOSensorFinder::trialCount);
    for (std::size_t j = 0; j < fast.size(); ++j) {
        if (std::abs(fast[j] - direct[j]) > 1e-12 * bound + 1e-300)
            QFAIL(qPrintable(QStringLiteral("trial %1: %2 instead of %3")
                                     .arg(j)
                                     .arg(fast[j], 0, 'g', 17)
                                     .arg(direct[j], 0, 'g', 17)));
    }
    // The fast scan must pick the same trial as the direct sums, ties included.
    const int best = DDVOSensorFinder::bestTrial(signal, start, step);
    QCOMPARE(best, directBest);
    if (expected >= 0)
        QCOMPARE(best, expected);
}

void TestWholeSpectrumFinders::cavityCalls()
{
    // Channel 1: a window of algorithm 3 first, then the cavity window;
    // channel 2: a cavity window with bottom above top.
    ConfigurationSensors cs;
    SearchParamsVector sp;
    sp.append(channelParams({{1510, 1514}, {1520, 1560}}, FinderAlgDDVO, cs, 1));
    // The first window on channel 1 is switched to another algorithm, so the cavity finder must
    // leave it NotFound.
    sp[0].peaks[0].finderAlgId = FinderAlgFbgCHHLOG;
    // Bottom 1560 above top 1520: this reversed window must stay NotFound.
    sp.append(channelParams({{1560, 1520}}, FinderAlgDDVO, cs, 2));
    const ChannelSensors fringes = channel(cavityPowers(), 1);
    const ChannelsVector channels{fringes, channel(cavityPowers(), 2)};

    DDVOSensorFinder finder(sp, cs);
    for (int call = 1; call <= 101; ++call) {
        // Call 50 passes no channels at all, yet three records still come back.
        const SensorDefVector out = run(finder, call == 50 ? ChannelsVector() : channels);
        QCOMPARE(out.size(), 3);
        // The assertion pins coarse mode on every call except the 100th.
        QCOMPARE(finder.coarseMode(), call != 100);
        // The window of algorithm 3 and the reversed window stay lost.
        QCOMPARE(out[0].status, int(SensorDef::NotFound));
        QCOMPARE(out[2].status, int(SensorDef::NotFound));
        if (call < 100) {
            // No fine result yet: lost, not found at a made-up length.
            QCOMPARE(out[1].status, int(SensorDef::NotFound));
            QCOMPARE(out[1].wavelength, out[1].errorValue);
            continue;
        }
        QCOMPARE(out[1].status, int(SensorDef::Found));
        QVERIFY(out[1].valid);
        QCOMPARE(out[1].power, -10.0);
        QCOMPARE(out[1].value, out[1].errorValue);
        QCOMPARE(out[1].measureTime, fringes.time);
        // 123436 nm is the length of the worked example.
        QCOMPARE(qRound(out[1].wavelength * 1000.0), 123436);
    }
    QVERIFY(finder.heldLength().has_value());
    // After 101 calls the counter reads 1, as the assertion requires.
    QCOMPARE(finder.callCounter(), 1);
}

void TestWholeSpectrumFinders::cavityNeverFound_data()
{
    QTest::addColumn<QVector<double>>("powers");
    QTest::addColumn<int>("lengthNm"); // reported from the 100th call on; 0: never found
    QTest::addColumn<bool>("spoiled"); // no scan may run, nor leave state

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("NaN channel") << QVector<double>(sampleCount, std::nan("")) << 0 << true;
    QTest::newRow("+inf channel") << QVector<double>(sampleCount, inf) << 0 << true;
    QTest::newRow("-inf channel") << QVector<double>(sampleCount, -inf) << 0 << true;
    QVector<double> spoiled = cavityPowers();
    // The index of the sample at 1540 nm, the middle of the 1520..1560 window.
    spoiled[qRound((1540.0 - firstNm) / stepNm)] = inf;
    QTest::newRow("one inf inside the window") << spoiled << 0 << true;
    // A 45 um cavity: the fine scan, which starts below the coarse grid,
    // ends below the 50 um where the search begins.
    QTest::newRow("cavity shorter than the search") << cavityPowers(45000.0) << 0 << false;

    QTest::newRow("good cavity") << cavityPowers() << 123436 << false;
    QVector<double> outside = cavityPowers();
    // 1580 nm lies outside the window, so this NaN must not stop the length from being found.
    outside[qRound((1580.0 - firstNm) / stepNm)] = std::nan("");
    QTest::newRow("NaN outside the window") << outside << 123436 << false;
}

void TestWholeSpectrumFinders::cavityNeverFound()
{
    QFETCH(QVector<double>, powers);
    QFETCH(int, lengthNm);
    QFETCH(bool, spoiled);

    ConfigurationSensors cs;
    SearchParamsVector sp;
    sp.append(channelParams({{1520, 1560}}, FinderAlgDDVO, cs, 1));
    const ChannelsVector channels{channel(powers, 1)};
    DDVOSensorFinder finder(sp, cs);
    for (int call = 1; call <= 101; ++call) {
        const SensorDefVector out = run(finder, channels);
        QCOMPARE(out.size(), 1);
        // Every call before the 100th, and every call in rows with no length, must report NotFound
        // with the error value.
        if (lengthNm == 0 || call < 100) {
            QCOMPARE(out[0].status, int(SensorDef::NotFound));
            QVERIFY(!out[0].valid);
            QCOMPARE(out[0].wavelength, out[0].errorValue);
            continue;
        }
        QCOMPARE(out[0].status, int(SensorDef::Found));
        QCOMPARE(qRound(out[0].wavelength * 1000.0), lengthNm);
    }
    // A spoiled channel must leave no fine start and no held length after all 101 calls; any other
    // channel leaves a held length.
    if (spoiled) {
        QVERIFY(!finder.fineStart());
        QVERIFY(!finder.heldLength());
    } else {
        QVERIFY(finder.heldLength().has_value());
        // The short cavity was measured, below the 50 um where the search begins.
        if (lengthNm == 0)
            QVERIFY2(*finder.heldLength() < 50.0,
                     qPrintable(QString::number(*finder.heldLength())));
    }
}

QTEST_GUILESS_MAIN(TestWholeSpectrumFinders)
#include "tst_wholechannelfinders.moc"
