/*
 * Tests AggregatedSensorFinder, which takes a whole acquisition and answers with one merged
 * sensorsFound record per configured sensor. Setup lays out synthetic channels whose windows each
 * hold one peak, and dispatch captures the single emission. The tests check merging across
 * algorithms and channels, lost answers for non-finite windows and re-entrant calls, and
 * TraceCache sharing spectra. They also check the bounds refit done by updateSensorsBounds, with
 * its overlap checks, and its write to an SQLite database named in the settings file. init and
 * cleanup remove the settings, the database file and the default connection, so every test starts
 * from nothing.
 */
#include "app/apppaths.h"
#include "app/metatypes.h"
#include "finders/aggregatedsensorfinder.h"
#include "finders/fbgchhlogsensorfinder.h"
#include "finders/fbgsensorfinder.h"
#include "finders/sensorwindows.h"
#include "finders/tracecache.h"
#include "syntheticpeaks.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace synthetic;

namespace {

// NaN used in data rows for non-finite window bounds and wavelengths.
const double qnan = std::numeric_limits<double>::quiet_NaN();

// A configuration laid out as the configuration provider lays it out: one
// SearchParams per channel, one sensor per window, in the same order.
struct Setup
{
    // One SearchParams per channel, in channel order.
    SearchParamsVector params;
    ConfigurationSensors sensors;
    // One synthetic channel per SearchParams, with intChannelId counting from 1.
    ChannelsVector channels;
    QVector<double> centres; // the peak of each sensor's window

    // `layout` lists the channels separated by '|', each as comma-separated
    // algorithm ids of its windows ("-" for a channel without windows). Every
    // window is 4 nm wide around a peak of its own; the peaks lie 8 nm apart.
    explicit Setup(const QString &layout)
    {
        // The first window centres on 1506 nm, so it spans 1504..1508. For "3,3|2", channel 1 gets
        // windows at 1506 and 1514, and channel 2 gets one at 1530 after the extra 8 nm gap.
        double next = 1506.0;
        int channelId = 0;
        for (const QString &channelText : layout.split('|')) {
            ++channelId;
            SearchParams sp;
            sp.intChannelId = channelId;
            sp.smoothing = 10;
            // Lies 4 nm past the first window's centre, in the gap between neighbouring windows,
            // so a finder that matched it would report a wrong wavelength.
            QVector<Peak> peaks{{next + 4.0, -20.0}}; // a peak outside every window
            if (channelText != "-") {
                for (const QString &id : channelText.split(',')) {
                    const RSearchParamsPeak w = window(next - 2.0, next + 2.0, id.toInt());
                    sp.peaks.push_back(w);
                    // Sensor ids run 1, 2, … across all channels in window order; intChannelNumber
                    // is zero-based.
                    sensors.append(sensor(sensors.size() + 1, w, channelId));
                    sensors.last().intChannelNumber = channelId - 1;
                    centres.append(next);
                    peaks.append({next, -10.0});
                    next += 8.0;
                }
            }
            // A "-" channel still advances the position, so no two channels place windows at the
            // same wavelength.
            next += 8.0;
            params.append(sp);
            channels.append(channel(fbgPowers(peaks), channelId));
        }
    }
};

// Expects findSensors to emit sensorsFound exactly once before it returns. Any other count yields
// an empty vector, which then fails the callers' size checks.
SensorDefVector dispatch(AggregatedSensorFinder &finder, const ChannelsVector &channels)
{
    QSignalSpy spy(&finder, &RuntimeSensorFinder::sensorsFound);
    finder.findSensors(channels);
    if (spy.count() != 1)
        return {};
    return spy.at(0).at(0).value<SensorDefVector>();
}

// A lost sensor reports NotFound, is invalid, and carries its errorValue (-9999.25 from sensor())
// as both wavelength and value.
void verifyLost(const SensorDef &s)
{
    QCOMPARE(s.status, int(SensorDef::NotFound));
    QVERIFY(!s.valid);
    QCOMPARE(s.wavelength, s.errorValue);
    QCOMPARE(s.value, s.errorValue);
}

// Flattens each sensor's bottom and top in order, for comparison with an expected list or with the
// search params.
QVector<double> flatBounds(const ConfigurationSensors &sensors)
{
    QVector<double> out;
    for (const ConfigSensor &s : sensors)
        out << s.bottom << s.top;
    return out;
}

QVector<double> flatBounds(const SearchParamsVector &params)
{
    QVector<double> out;
    for (const SearchParams &sp : params) {
        for (const RSearchParamsPeak &w : sp.peaks)
            out << w.bottom << w.top;
    }
    return out;
}

// The file change counter of an SQLite database header: one step per
// committed write transaction.
quint32 changeCounter(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(28);
    if (header.size() < 28)
        return 0;
    return quint32(quint8(header[24])) << 24 | quint32(quint8(header[25])) << 16
            | quint32(quint8(header[26])) << 8 | quint32(quint8(header[27]));
}

} // namespace

class TestAggregatedSensorFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void merge_data();
    void merge();
    void nonFiniteWindow_data();
    void nonFiniteWindow();
    void busyAnswersLost();
    void spectraSharedPerAcquisition();
    void refitFollowsPeak();
    void refitChecks_data();
    void refitChecks();
    void recordsCarryNewBounds_data();
    void recordsCarryNewBounds();
    void noAdjustableSensor();
    void boundsStored_data();
    void boundsStored();

private:
    void writeSettings(bool rewrite);
    void createDatabase();

    // Absolute path of the test database, in the current directory, named in the settings file for
    // the finder.
    QString m_dbFile;
};

void TestAggregatedSensorFinder::initTestCase()
{
    // Registers SensorDefVector and related types so QSignalSpy can hold them in QVariant.
    registerMetaTypes();
    QLoggingCategory::setFilterRules(QStringLiteral("AggregatedSensorFinder.info=false"));
    m_dbFile = QDir::current().absoluteFilePath(QStringLiteral("bounds.sqlite"));
}

void TestAggregatedSensorFinder::init()
{
    // Each test starts without settings or a database; a test that needs them writes them itself.
    QFile::remove(settingsFilePath());
    QFile::remove(m_dbFile);
}

void TestAggregatedSensorFinder::cleanup()
{
    // Drops the default connection so the next createDatabase adds a fresh one for a new file.
    if (QSqlDatabase::contains(QSqlDatabase::defaultConnection)) {
        QSqlDatabase::database().close();
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    }
    QFile::remove(settingsFilePath());
}

void TestAggregatedSensorFinder::writeSettings(bool rewrite)
{
    // The rewrite flag decides whether refit bounds reach the database; boundsStored checks both
    // values.
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue("/internaldb/rewritesensorbounds", rewrite);
    settings.setValue("/internaldb/name", m_dbFile);
}

void TestAggregatedSensorFinder::createDatabase()
{
    // Opened as the program opens the configuration database: the default
    // connection, which the GUI thread keeps using meanwhile.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(m_dbFile);
    QVERIFY(db.open());
    // Uses the default connection opened above.
    QSqlQuery q;
    QVERIFY(q.exec("CREATE TABLE sensors(idsensor INTEGER PRIMARY KEY, bottom REAL, top REAL, "
                   "name TEXT)"));
    // Rows 1 and 2 match the first two sensor ids with zeroed bounds. Row 99 matches no sensor and
    // must stay unchanged.
    QVERIFY(q.exec("INSERT INTO sensors VALUES (1, 0, 0, 'S1'), (2, 0, 0, 'S2'), "
                   "(99, 7.5, 8.5, 'other')"));
}

void TestAggregatedSensorFinder::merge_data()
{
    QTest::addColumn<QString>("layout");
    // Extra sensors get ids 100 and up on channel 1, with a 1590..1594 window that no SearchParams
    // holds.
    QTest::addColumn<int>("extraSensors"); // negative: sensors removed from the end
    QTest::addColumn<QString>("expected"); // per sensor: F found, L lost
    QTest::addColumn<double>("toleranceNm");

    // Each layout character column is one sensor; "-" adds an empty channel, which must not shift
    // later sensors' results.
    QTest::newRow("algorithms across channels") << "3,3|-|2,2|1" << 0 << "FFFFF" << 0.005;
    QTest::newRow("algorithm 3 after algorithm 1") << "1|3,3" << 0 << "FFF" << 0.005;
    // Only the channel's first window decides its algorithm, so each window whose id differs from
    // it is lost.
    QTest::newRow("mixed channel: later window's algorithm does not search it")
            << "3,2|2,3" << 0 << "FLFL" << 0.005;
    QTest::newRow("id 0, 8 and -1 are none") << "0|3,8|-1" << 0 << "LFLL" << 0.005;
    QTest::newRow("algorithm 5 reports lost") << "5|3" << 0 << "LF" << 0.005;
    // Algorithm 6 picks peaks by height rather than by window, so it gets a looser tolerance.
    QTest::newRow("algorithm 6 hands out peaks by rank") << "3,6|6" << 0 << "FFF" << 0.2;
    QTest::newRow("no windows at all") << "-|-" << 2 << "LL" << 0.005;
    QTest::newRow("sensors beyond the last window") << "3|2" << 2 << "FFLL" << 0.005;
    QTest::newRow("windows beyond the last sensor") << "3,3|2" << -1 << "FF" << 0.005;
}

void TestAggregatedSensorFinder::merge()
{
    QFETCH(QString, layout);
    QFETCH(int, extraSensors);
    QFETCH(QString, expected);
    QFETCH(double, toleranceNm);

    // Appending extra sensors gives them no window, so they come back lost; a negative count drops
    // sensors from the end, leaving windows without a sensor.
    Setup setup(layout);
    for (int i = 0; i < extraSensors; ++i) {
        ConfigSensor extra = sensor(100 + i, window(1590.0, 1594.0, 3), 1);
        setup.sensors.append(extra);
    }
    if (extraSensors < 0)
        setup.sensors.resize(setup.sensors.size() + extraSensors);

    AggregatedSensorFinder finder(setup.params, setup.sensors);
    const SensorDefVector out = dispatch(finder, setup.channels);
    QCOMPARE(out.size(), expected.size());
    // Output follows the configuration's sensor order, not the order in which algorithms answer.
    for (int j = 0; j < out.size(); ++j) {
        const SensorDef &s = out[j];
        QCOMPARE(s.sensorId, setup.sensors[j].sensorId);
        QCOMPARE(s.name, setup.sensors[j].name);
        if (expected[j] == 'L') {
            verifyLost(s);
            continue;
        }
        QCOMPARE(s.status, int(SensorDef::Found));
        QVERIFY(s.valid);
        // Checks the reported wavelength against the peak placed in the sensor's own window.
        QVERIFY2(qAbs(s.wavelength - setup.centres[j]) < toleranceNm,
                 qPrintable(QString("sensor %1 at %2").arg(j).arg(s.wavelength, 0, 'f', 4)));
        // The record comes from its own channel's spectrum.
        QCOMPARE(s.measureTime, setup.channels[s.intChannelId - 1].time);
    }
}

void TestAggregatedSensorFinder::nonFiniteWindow_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("field"); // empty: the finite control
    QTest::addColumn<double>("value");

    const double inf = std::numeric_limits<double>::infinity();
    // Covers every algorithm id from FinderAlgFbg through FinderAlgTavri, with one finite control
    // and six rows that each make one field non-finite.
    for (int algorithm = FinderAlgFbg; algorithm <= FinderAlgTavri; ++algorithm) {
        QTest::addRow("%d: finite window", algorithm) << algorithm << QString() << 0.0;
        QTest::addRow("%d: NaN bottom", algorithm) << algorithm << "bottom" << qnan;
        QTest::addRow("%d: -inf bottom", algorithm) << algorithm << "bottom" << -inf;
        QTest::addRow("%d: NaN top", algorithm) << algorithm << "top" << qnan;
        QTest::addRow("%d: inf top", algorithm) << algorithm << "top" << inf;
        QTest::addRow("%d: NaN width", algorithm) << algorithm << "width" << qnan;
        QTest::addRow("%d: inf width", algorithm) << algorithm << "width" << inf;
    }
}

void TestAggregatedSensorFinder::nonFiniteWindow()
{
    QFETCH(int, algorithm);
    QFETCH(QString, field);
    QFETCH(double, value);

    // One window around a clear peak: an FBG at 1550 nm, or for the cavity
    // algorithm the fringes of a 123.456 um cavity across 1520 .. 1560 nm.
    const bool cavity = algorithm == FinderAlgDDVO;
    // The cavity algorithm gets a 40 nm window over the fringes; every other algorithm gets 4 nm
    // around a peak at 1550 nm.
    RSearchParamsPeak w
            = cavity ? window(1520.0, 1560.0, algorithm) : window(1548.0, 1552.0, algorithm);
    // The sensor below is built from this altered window, so a non-finite bottom or top reaches
    // the sensor too. A non-finite width reaches only the search window, since sensor() computes
    // its own wlWindow.
    if (field == "bottom")
        w.bottom = value;
    else if (field == "top")
        w.top = value;
    else if (field == "width")
        w.wl_window = value;
    SearchParams sp;
    sp.intChannelId = 1;
    sp.smoothing = 10;
    sp.exponent = 1; // algorithm 4: light smoothing keeps the peak's fall
    sp.peaks.push_back(w);
    const ChannelsVector channels{channel(cavity ? cavityPowers() : fbgPowers({{1550.0}}))};

    AggregatedSensorFinder finder({sp}, {sensor(1, w, 1)});
    // The cavity algorithm reports its first length at the 100th call.
    const int calls = cavity ? 100 : 1;
    SensorDefVector out;
    // Every call must return one record, and each call before the last must report NotFound.
    for (int call = 1; call <= calls; ++call) {
        out = dispatch(finder, channels);
        QCOMPARE(out.size(), 1);
        if (call < calls)
            QCOMPARE(out[0].status, int(SensorDef::NotFound));
    }
    // Any non-finite field must end in a lost record, even after the 100 cavity calls.
    if (!field.isEmpty()) {
        verifyLost(out[0]);
        return;
    }
    QCOMPARE(out[0].status, int(SensorDef::Found));
    QVERIFY(out[0].valid);
    if (cavity)
        QCOMPARE(qRound(out[0].wavelength * 1000.0), 123436);
    else
        QVERIFY2(out[0].wavelength > 1549.9 && out[0].wavelength < 1550.5,
                 qPrintable(QString::number(out[0].wavelength, 'f', 4)));
}

void TestAggregatedSensorFinder::spectraSharedPerAcquisition()
{
    // Copies of a channel share their points and so one conversion; equal
    // points in another container are another spectrum.
    const ChannelSensors first = channel(fbgPowers({{1510.0, -10.0}}), 1);
    // A copy shares the points container; the twin has equal points in its own container.
    const ChannelSensors copy = first;
    ChannelSensors twin = channel(fbgPowers({{1510.0, -10.0}}), 1);
    TraceCache cache;
    const auto spectrum = cache.spectrumOf(first);
    QCOMPARE(cache.spectrumOf(copy), spectrum);
    const auto other = cache.spectrumOf(twin);
    QVERIFY(other != spectrum);
    QVERIFY(std::equal(
            other->cbegin(), other->cend(), spectrum->cbegin(), spectrum->cend(),
            [](const TracePoint &a, const TracePoint &b) { return a.x == b.x && a.y == b.y; }));
    QCOMPARE(int(spectrum->size()), first.points->size());
    QCOMPARE(spectrum->back().x, (first.points->constEnd() - 1)->key);
    QCOMPARE(spectrum->back().y, (first.points->constEnd() - 1)->value);
    // One entry per distinct container: the copy added none.
    QCOMPARE(cache.size(), 2);
    // A channel without points yields an empty spectrum and adds no entry.
    QVERIFY(cache.spectrumOf(ChannelSensors())->empty());
    QCOMPARE(cache.size(), 2);
    // A spectrum still held stays intact when the cache is emptied and its
    // buffers serve the next acquisition.
    const TracePoint top = (*spectrum)[size_t(sampleCount / 2)];
    cache.clear();
    QCOMPARE(cache.size(), 0);
    const ChannelSensors next = channel(fbgPowers({{1520.0, -5.0}}), 1);
    const auto nextSpectrum = cache.spectrumOf(next);
    QVERIFY(nextSpectrum != spectrum);
    QCOMPARE(nextSpectrum->size(), size_t(sampleCount));
    QCOMPARE((*nextSpectrum)[size_t(sampleCount / 2)].y,
             (next.points->constBegin() + sampleCount / 2)->value);
    QCOMPARE(spectrum->size(), size_t(sampleCount));
    QCOMPARE((*spectrum)[size_t(sampleCount / 2)].y, top.y);

    // Algorithms 1-3 on one dispatcher over two acquisitions: the second
    // acquisition's spectra, not the first one's, decide the answers.
    Setup setup("2,2|3,3|1");
    AggregatedSensorFinder finder(setup.params, setup.sensors);
    QCOMPARE(dispatch(finder, setup.channels).size(), setup.sensors.size());
    ChannelsVector moved;
    for (int c = 0; c < setup.channels.size(); ++c) {
        // Rebuilds each channel with its sensors' peaks shifted by 0.5 nm and no stray peak, in
        // new containers.
        QVector<Peak> peaks;
        for (int j = 0; j < setup.sensors.size(); ++j) {
            if (setup.sensors[j].intChannelNumber == c)
                peaks.append({setup.centres[j] + 0.5, -10.0});
        }
        moved.append(channel(fbgPowers(peaks), c + 1));
    }
    const SensorDefVector out = dispatch(finder, moved);
    QCOMPARE(out.size(), setup.sensors.size());
    for (int j = 0; j < out.size(); ++j) {
        QCOMPARE(out[j].status, int(SensorDef::Found));
        QVERIFY2(qAbs(out[j].wavelength - (setup.centres[j] + 0.5)) < 0.005,
                 qPrintable(QString("sensor %1 at %2").arg(j).arg(out[j].wavelength, 0, 'f', 4)));
    }
}

void TestAggregatedSensorFinder::busyAnswersLost()
{
    // A dispatch that has not completed yet (algorithm 1 has answered,
    // algorithm 3 has not) meets a new acquisition.
    Setup setup("1|3");
    AggregatedSensorFinder finder(setup.params, setup.sensors);
    QSignalSpy found(&finder, &RuntimeSensorFinder::sensorsFound);
    QSignalSpy log(&finder, &RuntimeSensorFinder::logMessage);
    auto *fbg = finder.findChild<FbgSensorFinder *>();
    QVERIFY(fbg);
    bool reentered = false;
    // The child emits within the outer findSensors, so this call re-enters the dispatcher while it
    // still waits for algorithm 3. The flag allows only one re-entry.
    connect(fbg, &RuntimeSensorFinder::sensorsFound, &finder, [&] {
        if (reentered)
            return;
        reentered = true;
        finder.findSensors(setup.channels);
    });

    finder.findSensors(setup.channels);
    // The re-entrant call's all-lost placeholders are emitted first, then the outer dispatch's
    // merged result.
    QCOMPARE(found.count(), 2);
    const SensorDefVector placeholders = found.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(placeholders.size(), 2);
    for (const SensorDef &s : placeholders)
        verifyLost(s);
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(), QString("AggregatedSensorFinder: new data while busy"));

    // The dispatch in progress was left alone and completed.
    const SensorDefVector merged = found.at(1).at(0).value<SensorDefVector>();
    QCOMPARE(merged.size(), 2);
    QCOMPARE(merged[0].status, int(SensorDef::Found));
    QCOMPARE(merged[1].status, int(SensorDef::Found));

    // And the next acquisition is dispatched normally.
    finder.findSensors(setup.channels);
    QCOMPARE(found.count(), 3);
    QCOMPARE(found.at(2).at(0).value<SensorDefVector>()[1].status, int(SensorDef::Found));
}

void TestAggregatedSensorFinder::refitFollowsPeak()
{
    // Three windows on one channel at 1506, 1514 and 1522 nm, each 4 nm wide.
    Setup setup("3,3,3");
    setup.sensors[0].adjustableBounds = true; // found, follows its peak
    setup.sensors[2].adjustableBounds = true; // its peak is missing: keeps its window
    AggregatedSensorFinder finder(setup.params, setup.sensors);
    const auto *child = finder.findChild<FbgCHHLOGSensorFinder *>();
    QVERIFY(child);

    const auto acquire = [&](double firstPeakNm) {
        // The second sensor's peak stays put and the third's is absent.
        const QVector<double> powers = fbgPowers({{firstPeakNm, -10.0}, {setup.centres[1], -10.0}});
        return dispatch(finder, {channel(powers, 1)});
    };
    // The second drift ends beyond what the original window can hold.
    const double drifted = setup.centres[0] + 1.95;
    AggregatedSensorFinder fixed(setup.params, setup.sensors);
    verifyLost(dispatch(fixed, {channel(fbgPowers({{drifted, -10.0}}), 1)})[0]);

    // The first acquisition moves window 1 to 1504.3..1508.3, which holds 1507.95. The second then
    // moves it to 1505.95..1509.95, still clear of window 2 at 1512.
    for (double peak : {setup.centres[0] + 0.3, drifted}) {
        const SensorDefVector out = acquire(peak);
        QCOMPARE(out.size(), 3);
        QCOMPARE(out[0].status, int(SensorDef::Found));
        verifyLost(out[2]);
        // Refits from this acquisition, so the next pass searches the moved window.
        finder.updateSensorsBounds(out);

        const double wl = out[0].wavelength;
        QVERIFY(qAbs(wl - peak) < 0.005);
        // A refit window keeps the 4 nm width, centred on the found wavelength. setup.sensors is a
        // copy the finder never changes, so it still holds the other two windows' original bounds.
        const QVector<double> expected{wl - 2.0,
                                       wl + 2.0,
                                       setup.sensors[1].bottom,
                                       setup.sensors[1].top,
                                       setup.sensors[2].bottom,
                                       setup.sensors[2].top};
        // The dispatcher, its search params and its algorithm child must all hold the same new
        // bounds.
        QCOMPARE(flatBounds(finder.configurationSensors()), expected);
        QCOMPARE(flatBounds(finder.searchParams()), expected);
        QCOMPARE(flatBounds(child->configurationSensors()), expected);
        QCOMPARE(flatBounds(child->searchParams()), expected);
    }
}

void TestAggregatedSensorFinder::refitChecks_data()
{
    // One sensor per entry: its fibre ('a', 'b': interrogator channels 1 and
    // 2; 's': a switch position), whether it adjusts ('y'/'n'), its status
    // ('F'/'L'), the wavelength found, its stored window and the window expected.
    QTest::addColumn<QString>("fibres");
    QTest::addColumn<QString>("adjustable");
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<QVector<double>>("wavelengths");
    QTest::addColumn<QVector<double>>("stored");
    QTest::addColumn<QVector<double>>("expected");
    QTest::addColumn<int>("warnings");

    // New windows 1547..1551 and 1551..1555 share an endpoint, which counts as an intersection, so
    // both keep their stored windows. The third moves to 1560.5..1564.5.
    QTest::newRow("touching windows keep their old ones")
            << "aaa"
            << "yyy"
            << "FFF" << QVector<double>{1549, 1553, 1562.5}
            << QVector<double>{1546, 1550, 1551.5, 1555.5, 1560, 1564}
            << QVector<double>{1546, 1550, 1551.5, 1555.5, 1560.5, 1564.5} << 1;
    // The adjustable sensor's new 1551..1555 window touches the fixed 1555..1559, so it is
    // refused.
    QTest::newRow("a fixed neighbour counts as well")
            << "aa"
            << "yn"
            << "FF" << QVector<double>{1553, 1556} << QVector<double>{1546, 1550, 1555, 1559}
            << QVector<double>{1546, 1550, 1555, 1559} << 1;
    // The three windows overlap each other but lie on different fibres, so all move and none
    // warns.
    QTest::newRow("other fibres are never compared")
            << "asb"
            << "yyy"
            << "FFF" << QVector<double>{1550, 1551, 1552}
            << QVector<double>{1540, 1544, 1550, 1554, 1560, 1564}
            << QVector<double>{1548, 1552, 1549, 1553, 1550, 1554} << 0;
    // New windows 2 (1550..1554) and 3 (1553..1557) overlap and are restored. New window 1
    // (1544.5..1548.5) then overlaps restored window 2 (1548..1552), so it is refused too: two
    // warnings.
    QTest::newRow("a restored window refused again")
            << "aaa"
            << "yyy"
            << "FFF" << QVector<double>{1546.5, 1552, 1555}
            << QVector<double>{1540, 1544, 1548, 1552, 1556, 1560}
            << QVector<double>{1540, 1544, 1548, 1552, 1556, 1560} << 2;
    // New windows 1547.9..1551.9 and 1551.2..1555.2 overlap, so both stay on their stored, already
    // overlapping, windows.
    QTest::newRow("stored windows that already overlap")
            << "aa"
            << "yy"
            << "FF" << QVector<double>{1549.9, 1553.2} << QVector<double>{1548, 1552, 1551, 1555}
            << QVector<double>{1548, 1552, 1551, 1555} << 1;
    // A lost status, the error value and NaN each leave a window unchanged without a warning.
    QTest::newRow("lost, error-valued and NaN keep their windows")
            << "aaa"
            << "yyy"
            << "LFF" << QVector<double>{1551, -9999.25, qnan}
            << QVector<double>{1540, 1544, 1550, 1554, 1560, 1564}
            << QVector<double>{1540, 1544, 1550, 1554, 1560, 1564} << 0;
}

void TestAggregatedSensorFinder::refitChecks()
{
    QFETCH(QString, fibres);
    QFETCH(QString, adjustable);
    QFETCH(QString, statuses);
    QFETCH(QVector<double>, wavelengths);
    QFETCH(QVector<double>, stored);
    QFETCH(QVector<double>, expected);
    QFETCH(int, warnings);

    // The windows of one fibre sit in one SearchParams, in sensor order.
    SearchParamsVector params;
    ConfigurationSensors sensors;
    SensorDefVector results;
    for (int j = 0; j < fibres.size(); ++j) {
        const QChar fibre = fibres[j];
        // Starts a new SearchParams whenever the fibre letter changes, so adjacent sensors on one
        // fibre share one.
        if (j == 0 || fibre != fibres[j - 1]) {
            SearchParams sp;
            sp.useSwitch = fibre == 's';
            params.append(sp);
        }
        const RSearchParamsPeak w = window(stored[2 * j], stored[2 * j + 1], FinderAlgFbgCHHLOG);
        params.last().peaks.push_back(w);
        // 'b' is interrogator channel 2; 'a' and 's' use channel 1, and 's' also sets switch ids
        // to 1.
        ConfigSensor s = sensor(j + 1, w, fibre == 'b' ? 2 : 1);
        s.useSwitch = fibre == 's';
        s.switchId = s.useSwitch ? 1 : -1;
        s.switchChannelId = s.useSwitch ? 1 : -1;
        s.adjustableBounds = adjustable[j] == 'y';
        sensors.append(s);
        SensorDef found(s);
        found.status = statuses[j] == 'F' ? SensorDef::Found : SensorDef::NotFound;
        found.wavelength = wavelengths[j];
        results.append(found);
    }

    // No spectra are searched: updateSensorsBounds gets the prepared results directly.
    AggregatedSensorFinder finder(params, sensors);
    QSignalSpy log(&finder, &RuntimeSensorFinder::logMessage);
    finder.updateSensorsBounds(results);

    QCOMPARE(flatBounds(finder.configurationSensors()), expected);
    QCOMPARE(flatBounds(finder.searchParams()), expected);
    QCOMPARE(log.count(), warnings);
    for (const QList<QVariant> &message : log)
        QCOMPARE(message.at(0).toString(), QString("Bounds refit warning: intersection"));
}

void TestAggregatedSensorFinder::recordsCarryNewBounds_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the dispatcher's refit") << "dispatcher refit";
    QTest::newRow("the algorithm's own refit") << "algorithm refit";
    QTest::newRow("a new configuration") << "configuration";
}

// Once the windows have moved, every record carries the new bounds, a lost
// sensor's as well as a found one's.
void TestAggregatedSensorFinder::recordsCarryNewBounds()
{
    QFETCH(QString, change);
    Setup setup("3,3");
    for (ConfigSensor &s : setup.sensors)
        s.adjustableBounds = true;
    AggregatedSensorFinder dispatcher(setup.params, setup.sensors);
    FbgCHHLOGSensorFinder alone(setup.params, setup.sensors);
    const bool onItsOwn = change == "algorithm refit";
    // The cast gives the ternary a common type, so the same code drives either the dispatcher or
    // the lone algorithm.
    RuntimeSensorFinder &finder = onItsOwn ? static_cast<RuntimeSensorFinder &>(alone) : dispatcher;
    const auto acquire = [&](const QVector<Peak> &peaks) {
        QSignalSpy spy(&finder, &RuntimeSensorFinder::sensorsFound);
        finder.findSensors({channel(fbgPowers(peaks), 1)});
        return spy.count() == 1 ? spy.at(0).at(0).value<SensorDefVector>() : SensorDefVector();
    };

    // Every path moves both windows by this amount: the refit paths through peaks shifted by it,
    // the configuration path directly.
    const double shift = 0.6;
    if (change == "configuration") {
        ConfigurationSensors moved = setup.sensors;
        for (ConfigSensor &s : moved) {
            s.bottom += shift;
            s.top += shift;
        }
        SearchParamsVector params = setup.params;
        // Brings the search windows in line with the moved sensors before both are handed to the
        // finder.
        SensorWindows::applyBounds(params, moved);
        finder.setSearchParams(params);
        finder.setConfigurationSensors(moved);
    } else {
        const SensorDefVector out
                = acquire({{setup.centres[0] + shift, -10.0}, {setup.centres[1] + shift, -10.0}});
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].status, int(SensorDef::Found));
        QCOMPARE(out[1].status, int(SensorDef::Found));
        finder.updateSensorsBounds(out);
    }
    const ConfigurationSensors now
            = onItsOwn ? alone.configurationSensors() : dispatcher.configurationSensors();
    // The refit centres on a found wavelength that may be a few thousandths off the peak, hence
    // the tolerance.
    QVERIFY(qAbs(now[0].bottom - (setup.sensors[0].bottom + shift)) < 0.01);
    QVERIFY(qAbs(now[1].top - (setup.sensors[1].top + shift)) < 0.01);

    // The first peak sits in its new window only, the second is missing.
    const SensorDefVector out = acquire({{now[0].top - 0.3, -10.0}});
    QCOMPARE(out.size(), 2);
    QCOMPARE(out[0].status, int(SensorDef::Found));
    verifyLost(out[1]);
    // The lost record must carry the new bounds as well as the found one.
    for (int j = 0; j < out.size(); ++j) {
        QCOMPARE(out[j].bottom, now[j].bottom);
        QCOMPARE(out[j].top, now[j].top);
    }
}

void TestAggregatedSensorFinder::noAdjustableSensor()
{
    writeSettings(true);
    createDatabase();
    // The change counter shows whether any write transaction was committed.
    const quint32 before = changeCounter(m_dbFile);

    Setup setup("3,3");
    AggregatedSensorFinder finder(setup.params, setup.sensors);
    SensorDefVector results = sensorDefsFromConfig(setup.sensors);
    results[0].wavelength = setup.centres[0] + 0.5;
    // Rewrite is on, but no sensor is adjustable, so neither the bounds nor the database may
    // change.
    finder.updateSensorsBounds(results);

    QCOMPARE(flatBounds(finder.configurationSensors()), flatBounds(setup.sensors));
    QCOMPARE(changeCounter(m_dbFile), before);
}

void TestAggregatedSensorFinder::boundsStored_data()
{
    QTest::addColumn<bool>("rewrite");
    QTest::newRow("rewrite on") << true;
    QTest::newRow("rewrite off") << false;
}

void TestAggregatedSensorFinder::boundsStored()
{
    QFETCH(bool, rewrite);
    writeSettings(rewrite);
    createDatabase();
    const quint32 before = changeCounter(m_dbFile);

    // Sensor 1 follows its peak, sensor 2 is fixed, sensor 3 has no row.
    Setup setup("3,3,3");
    setup.sensors[0].adjustableBounds = true;
    // Gives sensor 3 an id with no database row.
    setup.sensors[2].sensorId = 42;
    // Many significant digits, so the exact comparison below catches any loss in the stored REAL
    // values.
    const double wavelength = 1506.123456789012;
    SensorDefVector results = sensorDefsFromConfig(setup.sensors);
    results[0].wavelength = wavelength;

    // As in the program: the finder works in the processing chain's thread
    // while the default connection stays open in this one.
    QThread worker;
    // Deleted by deleteLater when the worker finishes, not by this function.
    auto *finder = new AggregatedSensorFinder(setup.params, setup.sensors);
    finder->moveToThread(&worker);
    connect(&worker, &QThread::finished, finder, &QObject::deleteLater);
    worker.start();
    // Blocks until the call returns in the worker thread, so the captured references stay valid
    // throughout.
    QMetaObject::invokeMethod(
            finder, [&] { finder->updateSensorsBounds(results); }, Qt::BlockingQueuedConnection);
    worker.quit();
    QVERIFY(worker.wait(5000));

    QSqlQuery q;
    QVERIFY(q.exec("SELECT idsensor, bottom, top FROM sensors ORDER BY idsensor"));
    QVector<double> stored;
    while (q.next())
        stored << q.value(0).toInt() << q.value(1).toDouble() << q.value(2).toDouble();
    const double half = setup.sensors[0].wlWindow * 0.5;
    // With rewrite on, row 1 holds the refit window (wavelength ± 2) and row 2 the fixed sensor's
    // current bounds. Row 99 and the missing id 42 add nothing; with rewrite off, every row keeps
    // its initial values.
    const QVector<double> expected = rewrite ? QVector<double>{1,
                                                               wavelength - half,
                                                               wavelength + half,
                                                               2,
                                                               setup.sensors[1].bottom,
                                                               setup.sensors[1].top,
                                                               99,
                                                               7.5,
                                                               8.5}
                                             : QVector<double>{1, 0, 0, 2, 0, 0, 99, 7.5, 8.5};
    QCOMPARE(stored, expected);
    // All bounds of one acquisition in one transaction.
    QCOMPARE(changeCounter(m_dbFile), before + (rewrite ? 1 : 0));
    // Only the default connection may remain registered once the worker has finished.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList{QSqlDatabase::defaultConnection});
}

QTEST_GUILESS_MAIN(TestAggregatedSensorFinder)
#include "tst_aggregatedsensorfinder.moc"
