/*
 * Tests the two autoscan finders. The spectrum finder takes channels of optical powers, groups the
 * peaks of several trial lists, keeps the groups that pass a share threshold and turns the kept
 * peaks into sensor windows. Its results are checked on synthetic spectra and, bit for bit,
 * against the plain forms in literalautoscan.h. The dynamic finder takes one record of reported
 * peaks per gain step and channel, picks a step by peak count, and emits the sensors together with
 * search parameters per channel. Both finders report through one sensorsFound emission, which
 * QSignalSpy reads.
 */
#include "autoscan/autoscandynamicsensorfinder.h"
#include "autoscan/autoscansensorfinder.h"
#include "tests/autoscan/literalautoscan.h"
#include "tests/finders/syntheticpeaks.h"

#include <QPointF>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

using PeakLists = QVector<QVector<QPointF>>; // per trial: (sample index, value)
using Positions = QVector<int>;
using Doubles = QVector<double>;

namespace {

// Copies into the std::vector form that FindSensorsInOpticalSpectrum takes.
std::vector<double> vec(const QVector<double> &v)
{
    return std::vector<double>(v.begin(), v.end());
}

// Compares object representations, so two NaNs with the same bits are equal and 0.0 differs from
// -0.0, which is stricter than ==.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Order matters: equal lists must match element by element, each double by its bits.
bool sameList(const std::vector<AFBS> &a, const std::vector<AFBS> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].peak != b[i].peak || a[i].left != b[i].left || a[i].length != b[i].length
            || !sameBits(a[i].value, b[i].value))
            return false;
    }
    return true;
}

// Every field listed must match in the same position. Doubles are compared by bits so that no
// rounding difference passes.
bool sameSensors(const SensorDefVector &a, const SensorDefVector &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const SensorDef &x = a[i];
        const SensorDef &y = b[i];
        if (x.switchId != y.switchId || x.switchChannelId != y.switchChannelId
            || x.intChannelId != y.intChannelId || x.useSwitch != y.useSwitch
            || x.status != y.status || x.valid != y.valid || x.sensorId != y.sensorId
            || !sameBits(x.wavelength, y.wavelength) || !sameBits(x.power, y.power)
            || !sameBits(x.top, y.top) || !sameBits(x.bottom, y.bottom)
            || !sameBits(x.wlWindow, y.wlWindow) || !sameBits(x.alertThreshold, y.alertThreshold))
            return false;
    }
    return true;
}

// Isolated peaks of a -70 dBm channel, centres in nm.
QVector<double> fbgChannel(const QVector<double> &centresNm, quint32 seed = 1)
{
    // Each centre becomes a synthetic peak with the same fixed parameters. The seed lets tests
    // build distinct channels.
    QVector<synthetic::Peak> peaks;
    for (double c : centresNm)
        peaks.append(synthetic::Peak{c, -30.0, 0.2});
    return synthetic::fbgPowers(peaks, -70.0, 0.05, seed);
}

SensorDefVector findAll(double threshold, const ChannelsVector &channels)
{
    AutoscanSensorFinder finder(threshold);
    QSignalSpy spy(&finder, &AutoscanSensorFinder::sensorsFound);
    finder.findSensors(channels);
    // Anything but exactly one emission yields a one-element default vector, which fails every
    // emptiness or sameSensors check.
    if (spy.count() != 1)
        return {SensorDef()}; // a marker no test expects
    return spy.at(0).at(0).value<SensorDefVector>();
}

// A reader's peak of a dynamic interrogator.
SensorDef dynPeak(int intChannelId, double wavelength, double power)
{
    // Only channel, wavelength and power are set; switch fields keep their defaults unless a
    // caller sets them.
    SensorDef s;
    s.intChannelId = intChannelId;
    s.wavelength = wavelength;
    s.power = power;
    return s;
}

// Gains 0, 3, ..., one record per peak count of the channel; its peaks lie
// 1530 + k nm with power -40 - k.
DynRecognizedMatrix matrixOfCounts(const Positions &counts, int intChannelId = 1)
{
    DynRecognizedMatrix matrix;
    for (int step = 0; step < counts.size(); ++step) {
        DynRecognizedSensors record;
        record.threshold = 200;
        record.gain = 3 * step;
        for (int k = 0; k < counts[step]; ++k)
            record.sensors.append(dynPeak(intChannelId, 1530.0 + k, -40.0 - k));
        matrix.append(record);
    }
    return matrix;
}

} // namespace

// Tests the spectrum finder first, then the dynamic finder. The channel built in initTestCase is
// shared by the spectrum tests.
class AutoscanDiscoveryTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keepRule_data();
    void keepRule();
    void grouping_data();
    void grouping();
    void windows_data();
    void windows();
    void channelLengths_data();
    void channelLengths();
    void channelsInOrder();
    void cancelled();
    void matchesLiteralForm();

    void dynamicChoice_data();
    void dynamicChoice();
    void dynamicWorkedExample();
    void dynamicWindows_data();
    void dynamicWindows();
    void dynamicChannels();
    void dynamicEmpty_data();
    void dynamicEmpty();

private:
    QVector<double> m_centresNm{1510.0, 1525.3, 1550.0, 1575.75, 1590.1};
    // One channel with id 4 carrying m_centresNm, built once in initTestCase.
    ChannelsVector m_channel;
};

void AutoscanDiscoveryTest::initTestCase()
{
    // Registered by name so the spies can unpack the signal arguments with value<>().
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
    qRegisterMetaType<SearchParamsVector>("SearchParamsVector");
    m_channel = {synthetic::channel(fbgChannel(m_centresNm), 4)};
}

// The threshold is (100 - sensitivity) / 100, the same mapping the settings dialog uses.
void AutoscanDiscoveryTest::keepRule_data()
{
    QTest::addColumn<double>("threshold");
    QTest::newRow("sensitivity 0: nothing qualifies") << 1.0;
    QTest::newRow("sensitivity 60") << 0.4;
    QTest::newRow("sensitivity 100: every group") << 0.0;
}

void AutoscanDiscoveryTest::keepRule()
{
    QFETCH(double, threshold);
    const SensorDefVector found = findAll(threshold, m_channel);
    if (threshold == 1.0) {
        QVERIFY(found.isEmpty());
        return;
    }
    // Every isolated peak, once, close to its centre (the trials' flank
    // positions form groups of their own further out).
    for (double centre : m_centresNm) {
        int near = 0;
        for (const SensorDef &s : found) {
            if (std::abs(s.wavelength - centre) < 0.05) {
                ++near;
                QVERIFY(s.bottom < s.wavelength && s.wavelength < s.top);
                QCOMPARE(s.intChannelId, 4);
            }
        }
        QCOMPARE(near, 1);
    }
    // Threshold 0 also keeps the weaker flank groups, so it must find strictly more than 0.4 does.
    if (threshold == 0.0)
        QVERIFY(found.size() > findAll(0.4, m_channel).size());
}

void AutoscanDiscoveryTest::grouping_data()
{
    QTest::addColumn<PeakLists>("lists");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<Positions>("expected");
    // 25 samples apart still join one group and 26 do not, which fixes the grouping distance.
    QTest::newRow("25 samples apart: one group")
            << PeakLists{{{100, -30}}, {{125, -30}}} << 0.0 << Positions{100};
    QTest::newRow("26 samples apart: two groups")
            << PeakLists{{{100, -30}}, {{126, -30}}} << 0.0 << Positions{100, 126};
    // First groups 100 {100, 120} and 140 {140}; the final group centres on
    // 120, the strongest, and takes all three.
    QTest::newRow("recentred on the strongest")
            << PeakLists{{{100, -40}}, {{120, -30}}, {{140, -35}}} << 0.0 << Positions{120};
    // Four trials. The group near 100 has four members, the strongest being 102 at -29. The group
    // near 300 has two members, the stronger being 300 at -30.
    const PeakLists fourAndTwo{
            {{100, -30}, {300, -30}}, {{101, -31}, {302, -31}}, {{99, -32}}, {{102, -29}}};
    // floor(0.5 x 4) = 2: only the four-member group has more than 2 members. At 0.4, floor(1.6) =
    // 1 lets both groups pass. At 1.0, floor(4) = 4 lets none pass.
    QTest::newRow("more than floor(0.5 x 4) members") << fourAndTwo << 0.5 << Positions{102};
    QTest::newRow("more than floor(0.4 x 4) members") << fourAndTwo << 0.4 << Positions{102, 300};
    QTest::newRow("threshold 1: none") << fourAndTwo << 1.0 << Positions{};
    QTest::newRow("no trial peaks") << PeakLists{{}, {}} << 0.0 << Positions{};
}

void AutoscanDiscoveryTest::grouping()
{
    QFETCH(PeakLists, lists);
    QFETCH(double, threshold);
    QFETCH(Positions, expected);
    std::vector<std::vector<AFBS>> trials;
    for (const auto &list : lists) {
        trials.emplace_back();
        for (const QPointF &p : list)
            trials.back().push_back(AFBS{int(p.x()), p.y(), int(p.x()) - 10, 20});
    }
    Positions got;
    for (const AFBS &a : AutoscanSensorFinder::groupedPeaks(trials, threshold))
        got << a.peak;
    QCOMPARE(got, expected);
    // The same input must also give exactly the literal keep() result, not just the same
    // positions.
    QVERIFY(sameList(AutoscanSensorFinder::groupedPeaks(trials, threshold),
                     literal::keep(trials, threshold)));
}

void AutoscanDiscoveryTest::windows_data()
{
    // Peaks as {peak, left, length}; per sensor {wavelength, bottom, top}.
    QTest::addColumn<Positions>("peaks");
    QTest::addColumn<Doubles>("expected");
    // The sample index maps linearly from 0 at 1500 nm to 20000 at 1600 nm, 0.005 nm per sample.
    // The window runs from left to left + length: 19990..20000 gives 1599.95..1600.0.
    QTest::newRow("indices 0 and 20000")
            << Positions{0, 0, 10, 20000, 19990, 10}
            << Doubles{1500.0, 1500.0, 1500.05, 1600.0, 1599.95, 1600.0};
    QTest::newRow("one sensor is left alone")
            << Positions{100, 50, 100} << Doubles{1500.5, 1500.25, 1500.75};
    // Windows 1500.25..1500.75 and 1500.65..1501.25 overlap. The midpoint 1500.70 becomes the
    // upper bottom, the lower top takes 0.01 less, and the output is sorted by wavelength.
    QTest::newRow("overlap split at the midpoint, unsorted input")
            << Positions{200, 130, 120, 100, 50, 100}
            << Doubles{1500.5, 1500.25, 1500.69, 1501.0, 1500.7, 1501.25};
    // Windows meeting at 1500.75 are split the same way: 1500.74 and 1500.75.
    QTest::newRow("touching windows are split")
            << Positions{100, 50, 100, 250, 150, 150}
            << Doubles{1500.5, 1500.25, 1500.74, 1501.25, 1500.75, 1501.5};
    // The middle window loses its bottom to the first pair, its top to the
    // second.
    QTest::newRow("chained split") << Positions{100, 0, 200, 200, 150, 100, 300, 240, 100}
                                   << Doubles{1500.5,   1500.0, 1500.865, 1501.0, 1500.875,
                                              1501.215, 1501.5, 1501.225, 1501.7};
}

void AutoscanDiscoveryTest::windows()
{
    QFETCH(Positions, peaks);
    QFETCH(Doubles, expected);
    ChannelSensors channel;
    channel.switchId = 7;
    channel.switchChannelId = 8;
    channel.useSwitch = true;
    std::vector<AFBS> list;
    for (int i = 0; i < peaks.size(); i += 3)
        list.push_back(AFBS{peaks[i], -30.0 - i, peaks[i + 1], peaks[i + 2]});
    const SensorDefVector sensors = AutoscanSensorFinder::sensorsFromPeaks(channel, list);
    QCOMPARE(sensors.size() * 3, expected.size());
    for (int i = 0; i < sensors.size(); ++i) {
        const SensorDef &s = sensors[i];
        QCOMPARE(s.wavelength, expected[3 * i]);
        QCOMPARE(s.bottom, expected[3 * i + 1]);
        QCOMPARE(s.top, expected[3 * i + 2]);
        QCOMPARE(s.alertThreshold, s.power - 5.0);
        QCOMPARE(s.wlWindow, 6.0);
        QCOMPARE(s.status, 0);
        QVERIFY(s.valid);
        QCOMPARE(s.sensorId, -1);
        // The switch fields come from the ChannelSensors, not from the peaks.
        QVERIFY(s.useSwitch && s.switchId == 7 && s.switchChannelId == 8);
    }
}

void AutoscanDiscoveryTest::channelLengths_data()
{
    // A channel must give what its first 20001 powers, the last repeated up
    // to 20001, give.
    QTest::addColumn<ChannelsVector>("channel");
    QTest::addColumn<ChannelsVector>("reference"); // empty: no sensors at all
    const QVector<double> full = fbgChannel({1520.0, 1560.0});
    // The short channel keeps 12001 samples; the reference repeats sample 12000 up to sampleCount.
    QVector<double> padded = full.mid(0, 12001);
    padded.resize(synthetic::sampleCount);
    std::fill(padded.begin() + 12001, padded.end(), full[12000]);
    QTest::newRow("short") << ChannelsVector{synthetic::channel(full.mid(0, 12001))}
                           << ChannelsVector{synthetic::channel(padded)};
    // The extra points hold a peak that must not count.
    QTest::newRow("long") << ChannelsVector{synthetic::channel(full + full.mid(3000, 2000))}
                          << ChannelsVector{synthetic::channel(full)};
    ChannelSensors empty;
    empty.points = synthetic::container({}, {});
    // An empty container and a default ChannelSensors both give no sensors, yet still one
    // emission.
    QTest::newRow("empty") << ChannelsVector{empty} << ChannelsVector{};
    QTest::newRow("no container") << ChannelsVector{ChannelSensors()} << ChannelsVector{};
}

void AutoscanDiscoveryTest::channelLengths()
{
    QFETCH(ChannelsVector, channel);
    QFETCH(ChannelsVector, reference);
    const SensorDefVector found = findAll(0.4, channel);
    if (reference.isEmpty()) {
        QVERIFY(found.isEmpty());
        return;
    }
    QVERIFY(!found.isEmpty());
    QVERIFY(sameSensors(found, findAll(0.4, reference)));
}

void AutoscanDiscoveryTest::channelsInOrder()
{
    const ChannelsVector channels{synthetic::channel(fbgChannel({1580.0, 1520.0}, 5), 3),
                                  synthetic::channel(fbgChannel({}, 6), 1),
                                  synthetic::channel(fbgChannel({1540.0}, 7), 2)};
    const SensorDefVector found = findAll(0.4, channels);
    AutoscanSensorFinder finder(0.4);
    SensorDefVector expected;
    // findSensors must equal the concatenation of channelSensors over the channels in input order.
    // Channel 1 has no peaks and adds nothing.
    for (const ChannelSensors &c : channels)
        expected += finder.channelSensors(c);
    QVERIFY(sameSensors(found, expected));
    // Channel 3's sensors, then channel 2's, each by wavelength.
    QVERIFY(!found.isEmpty() && found.first().intChannelId == 3 && found.last().intChannelId == 2);
    for (int i = 1; i < found.size(); ++i) {
        QVERIFY(found[i].intChannelId != 1);
        if (found[i].intChannelId == found[i - 1].intChannelId)
            QVERIFY(found[i - 1].wavelength <= found[i].wavelength);
        else
            QVERIFY(found[i - 1].intChannelId == 3 && found[i].intChannelId == 2);
    }
    // findAll returns its marker when nothing is emitted, so an empty result shows that one
    // emission happened.
    QVERIFY(findAll(0.4, {}).isEmpty()); // still emitted once
}

void AutoscanDiscoveryTest::cancelled()
{
    AutoscanSensorFinder finder(0.4);
    QSignalSpy spy(&finder, &AutoscanSensorFinder::sensorsFound);
    // The cancel happens before the search. It suppresses the emission and leaves later spectrum
    // calls on the same finder empty.
    finder.cancel();
    finder.findSensors(m_channel + m_channel);
    QCOMPARE(spy.count(), 0);
    QVERIFY(finder.FindSensorsInOpticalSpectrum(vec(fbgChannel(m_centresNm))).empty());
}

// The fast finder against the plain form on short spectra of every kind
// and on full synthetic channels: the same peaks and sensors, bit for bit.
void AutoscanDiscoveryTest::matchesLiteralForm()
{
    const double thresholds[] = {1.0, 0.4, 0.0};
    // A fixed seed keeps every spectrum reproducible, so a failing message names one exact
    // spectrum.
    QRandomGenerator random(33);
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    for (int n = 0; n < 210; ++n) {
        // kind cycles: 0 gives uniform noise, 1 gives a stepped walk with ties, and 2 gives
        // uniform noise with NaN runs.
        const int kind = n % 3;
        std::vector<double> s(500 + random.bounded(700));
        double level = -50.0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (kind == 1) {
                // Plateaus and exact ties: a random walk in 0.5 dB steps.
                if (random.bounded(4) == 0)
                    level += 0.5 * (int(random.bounded(5)) - 2);
                s[i] = level;
            } else {
                s[i] = -70.0 + 40.0 * random.generateDouble();
            }
        }
        if (kind == 2) {
            for (int run = 0; run < 3; ++run) {
                // The start stays below size - 30 and the run length is at most 25, so every NaN
                // run ends inside the spectrum.
                const int at = random.bounded(int(s.size()) - 30);
                std::fill_n(s.begin() + at, 1 + random.bounded(25), NaN);
            }
        }
        const auto lists = literal::trialLists(s);
        for (double t : thresholds) {
            AutoscanSensorFinder finder(t);
            QVERIFY2(sameList(finder.FindSensorsInOpticalSpectrum(s), literal::keep(lists, t)),
                     qPrintable(QStringLiteral("spectrum %1, threshold %2").arg(n).arg(t)));
        }
    }
    for (quint32 seed = 1; seed <= 2; ++seed) {
        QVector<double> centres;
        // Twelve centres about 8 nm apart from 1502, each shifted by less than 1 nm.
        for (int k = 0; k < 12; ++k)
            centres << 1502.0 + 8.0 * k + random.generateDouble();
        centres << centres.last() + 0.15; // a close pair
        const ChannelSensors channel = synthetic::channel(fbgChannel(centres, seed), int(seed));
        const auto lists = literal::trialLists(literal::spectrumOf(channel));
        for (double t : thresholds) {
            AutoscanSensorFinder finder(t);
            QVERIFY(sameSensors(finder.channelSensors(channel),
                                literal::sensors(channel, literal::keep(lists, t))));
        }
    }
}

void AutoscanDiscoveryTest::dynamicChoice_data()
{
    QTest::addColumn<Positions>("counts"); // peaks of the channel per gain step 0, 3, ...
    QTest::addColumn<int>("gain"); // recommended
    QTest::addColumn<int>("sensors");
    // Steps holding no peaks are not counted: in the last row count 0 occurs four times, yet 4
    // wins. In each row the recommended gain is 3 above the step picked. Count 2 first appears at
    // step 2 (gain 6) and 9 is reported; count 1 at step 1 gives 6; step 3 gives 12.
    QTest::newRow("most frequent count, first step with it")
            << Positions{0, 1, 2, 2, 3, 3, 3, 2, 2, 2, 2} << 9 << 2;
    QTest::newRow("tie: the smaller count") << Positions{2, 1, 2, 1, 2, 1} << 6 << 1;
    QTest::newRow("peaks at one step only") << Positions{0, 0, 0, 4, 0} << 12 << 4;
}

void AutoscanDiscoveryTest::dynamicChoice()
{
    QFETCH(Positions, counts);
    QFETCH(int, gain);
    QFETCH(int, sensors);
    AutoscanDynamicSensorFinder finder;
    QSignalSpy spy(&finder, &AutoscanDynamicSensorFinder::sensorsFound);
    finder.findSensors(matrixOfCounts(counts));
    QCOMPARE(spy.count(), 1);
    const auto found = spy.at(0).at(0).value<SensorDefVector>();
    const auto params = spy.at(0).at(1).value<SearchParamsVector>();
    QCOMPARE(params.size(), 1);
    QCOMPARE(params[0].gain, gain);
    QCOMPARE(params[0].threshold, 200);
    QCOMPARE(int(params[0].peaks.size()), sensors);
    QCOMPARE(found.size(), sensors);
}

void AutoscanDiscoveryTest::dynamicWorkedExample()
{
    DynRecognizedMatrix matrix = matrixOfCounts({0, 1, 2, 2, 3, 3, 3, 2, 2, 2, 2});
    // Step 2 is the step whose peaks are taken, so replacing them shows which record supplies the
    // sensors.
    matrix[2].sensors = {dynPeak(1, 1541.4, -32.0), dynPeak(1, 1540.2, -30.0)};
    AutoscanDynamicSensorFinder finder;
    QSignalSpy spy(&finder, &AutoscanDynamicSensorFinder::sensorsFound);
    finder.findSensors(matrix);
    QCOMPARE(spy.count(), 1);
    const auto found = spy.at(0).at(0).value<SensorDefVector>();
    const auto params = spy.at(0).at(1).value<SearchParamsVector>();
    QCOMPARE(params.size(), 1);
    const SearchParams &p = params[0];
    QCOMPARE(p.intChannelId, 1);
    QVERIFY(!p.useSwitch && !p.invertion && !p.use_smoothing);
    QCOMPARE(p.smoothing, 60);
    QCOMPARE(p.threshold, 200);
    QCOMPARE(p.gain, 9);
    QCOMPARE(p.wloffset, 0);
    QCOMPARE(int(p.peaks.size()), 2);
    // Sorted by wavelength: 1540.2 and 1541.4. The outer edges lie 1.0 nm away. The midpoint
    // 1540.8 splits them into 1540.795 and 1540.805. Each alert threshold is the power minus 100:
    // -30 gives -130 and -32 gives -132.
    const double bottoms[] = {1539.2, 1540.805};
    const double tops[] = {1540.795, 1542.4};
    const double alerts[] = {-130.0, -132.0};
    QCOMPARE(found.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(p.peaks[i].bottom, bottoms[i]);
        QCOMPARE(p.peaks[i].top, tops[i]);
        QCOMPARE(p.peaks[i].wl_window, 6.0);
        QCOMPARE(p.peaks[i].alertthreshold, alerts[i]);
        QCOMPARE(p.peaks[i].finderAlgId, int(FinderAlgFbgCHHLOG));
        QCOMPARE(found[i].bottom, bottoms[i]);
        QCOMPARE(found[i].top, tops[i]);
        QCOMPARE(found[i].wlWindow, 6.0);
        QCOMPARE(found[i].alertThreshold, alerts[i]);
    }
    QCOMPARE(found[0].wavelength, 1540.2);
    QCOMPARE(found[0].power, -30.0);
}

void AutoscanDiscoveryTest::dynamicWindows_data()
{
    QTest::addColumn<Doubles>("peaks"); // wavelength, power of each, in reply order
    QTest::addColumn<Doubles>("windows"); // bottom, top, alert threshold, in wavelength order
    // 1500.4 - 1.0 is clipped up to 1500.0, and 1599.5 + 1.0 is clipped down to 1600.0. The output
    // is in wavelength order, not reply order.
    QTest::newRow("clipped to the band") << Doubles{1599.5, -30, 1500.4, -31}
                                         << Doubles{1500.0, 1501.4, -131, 1598.5, 1600.0, -130};
    // The midpoint 1550.2 gives 1550.195 and 1550.205, a 0.005 margin on each side. This differs
    // from the spectrum finder's 0.01 on the lower side only.
    QTest::newRow("0.4 nm apart") << Doubles{1550.0, -30, 1550.4, -30}
                                  << Doubles{1549.0, 1550.195, -130, 1550.205, 1551.4, -130};
    // Equal wavelengths keep their reply order (told apart by the power).
    QTest::newRow("equal wavelengths") << Doubles{1550.0, -31, 1550.0, -32}
                                       << Doubles{1549.0, 1549.995, -131, 1550.005, 1551.0, -132};
    // Powers above zero follow the same rule: 4100 - 100 gives 4000.
    QTest::newRow("WaveDynamic powers")
            << Doubles{1530.0, 4100.0} << Doubles{1529.0, 1531.0, 4000.0};
}

void AutoscanDiscoveryTest::dynamicWindows()
{
    QFETCH(Doubles, peaks);
    QFETCH(Doubles, windows);
    // Threshold 200, gain 0, and the peaks added below.
    DynRecognizedSensors record{200, 0, {}};
    for (int i = 0; i < peaks.size(); i += 2)
        record.sensors.append(dynPeak(1, peaks[i], peaks[i + 1]));
    AutoscanDynamicSensorFinder finder;
    QSignalSpy spy(&finder, &AutoscanDynamicSensorFinder::sensorsFound);
    finder.findSensors({record});
    const auto found = spy.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(found.size() * 3, windows.size());
    for (int i = 0; i < found.size(); ++i) {
        QCOMPARE(found[i].bottom, windows[3 * i]);
        QCOMPARE(found[i].top, windows[3 * i + 1]);
        QCOMPARE(found[i].alertThreshold, windows[3 * i + 2]);
    }
}

void AutoscanDiscoveryTest::dynamicChannels()
{
    // Channel 2 appears first and is chosen at gain 0; the switch channel
    // (same int channel id, told apart by its switch) at gain 3.
    SensorDef onSwitch = dynPeak(2, 1560.0, -35.0);
    onSwitch.useSwitch = true;
    onSwitch.switchId = 5;
    onSwitch.switchChannelId = 6;
    DynRecognizedMatrix matrix{{200, 0, {dynPeak(2, 1531.0, -40.0)}},
                               {200, 3, {dynPeak(2, 1531.0, -40.0), onSwitch}},
                               {200, 6, {onSwitch, onSwitch, dynPeak(2, 1531.0, -39.0)}},
                               {200, 9, {onSwitch}}};
    AutoscanDynamicSensorFinder finder;
    QSignalSpy spy(&finder, &AutoscanDynamicSensorFinder::sensorsFound);
    finder.findSensors(matrix);
    const auto found = spy.at(0).at(0).value<SensorDefVector>();
    const auto params = spy.at(0).at(1).value<SearchParamsVector>();
    QCOMPARE(params.size(), 2);
    QVERIFY(!params[0].useSwitch && params[0].intChannelId == 2 && params[0].gain == 3);
    QVERIFY(params[1].useSwitch && params[1].switchId == 5 && params[1].switchChannelId == 6);
    QCOMPARE(params[1].gain, 6);
    QCOMPARE(found.size(), 2);
    QVERIFY(!found[0].useSwitch && found[1].useSwitch);
}

void AutoscanDiscoveryTest::dynamicEmpty_data()
{
    QTest::addColumn<DynRecognizedMatrix>("matrix");
    QTest::newRow("no records") << DynRecognizedMatrix{};
    QTest::newRow("records without peaks") << matrixOfCounts({0, 0, 0});
}

void AutoscanDiscoveryTest::dynamicEmpty()
{
    QFETCH(DynRecognizedMatrix, matrix);
    AutoscanDynamicSensorFinder finder;
    QSignalSpy spy(&finder, &AutoscanDynamicSensorFinder::sensorsFound);
    // Even with nothing found, both vectors arrive empty in a single emission.
    finder.findSensors(matrix);
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).value<SensorDefVector>().isEmpty());
    QVERIFY(spy.at(0).at(1).value<SearchParamsVector>().isEmpty());
}

// No widgets are built, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(AutoscanDiscoveryTest)
#include "tst_autoscandiscovery.moc"
