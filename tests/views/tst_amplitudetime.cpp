/*
 * Exercises the AmplitudeTime chart through its public calls and its form widgets: how the sample
 * rate and duration budget limit the window presets and the spin box, how history is cut to the
 * window, how HistoryPoints grow their room, smoothing, repeated ticks, curve labels and the zero
 * (reference) mode. Each case builds a fresh chart, reaches its widgets by object name through
 * part, and feeds SensorDefVector batches with sensorDefsReceived followed by processSensorDefs
 * before reading back records and curves. The settings file is removed before each case and after
 * the last, so no choice saved by one case reaches the next.
 */
#include "app/apppaths.h"
#include "tests/widgettestmain.h"
#include "views/amplitudetime.h"
#include "views/historypoints.h"
#include "views/timeplot.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

// A widget of the chart's form, by its object name.
template<class Widget>
Widget *part(const QWidget &chart, const char *name)
{
    // Q_ASSERT checks only in debug builds; elsewhere a wrong name returns null.
    auto *widget = chart.findChild<Widget *>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

// A fixed start keeps keys reproducible; point keys are seconds since the epoch, so cases subtract
// startTime.toSecsSinceEpoch().
const QDateTime startTime = QDateTime::fromMSecsSinceEpoch(1700000000000);

// One sensor per value; sensor ids below 1 and no channel keep the graph
// tree away from the database.
SensorDefVector vectorAt(const QDateTime &time, const QVector<double> &values)
{
    SensorDefVector vector;
    for (double value : values) {
        SensorDef def;
        def.value = value;
        def.measureTime = time;
        vector.append(def);
    }
    return vector;
}

// Feeds one vector per second and runs one tick after each.
void feed(AmplitudeTime &chart, const QVector<QVector<double>> &ticks)
{
    // Vector i is stamped startTime + i s, so each tick carries a new measurement.
    for (int i = 0; i < ticks.size(); ++i) {
        chart.sensorDefsReceived(vectorAt(startTime.addSecs(i), ticks.at(i)));
        chart.processSensorDefs();
    }
}

// Values come in container order, which is key order.
QVector<double> values(const QCPGraphDataContainer &points)
{
    QVector<double> result;
    for (auto it = points.constBegin(); it != points.constEnd(); ++it)
        result.append(it->value);
    return result;
}

QVector<double> keys(const QCPGraphDataContainer &points)
{
    QVector<double> result;
    for (auto it = points.constBegin(); it != points.constEnd(); ++it)
        result.append(it->key);
    return result;
}

} // namespace

class TestAmplitudeTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Registered so QSignalSpy can record zeroWindow's vector arguments.
        qRegisterMetaType<QVector<double>>();
        qRegisterMetaType<QVector<int>>();
    }
    void init() { QFile::remove(settingsFilePath()); }
    void cleanupTestCase() { QFile::remove(settingsFilePath()); }

    void rateLimitsPresets_data();
    void rateLimitsPresets();
    void budgetSetsLongestWindow_data();
    void budgetSetsLongestWindow();
    void minutesModeTypesWholeMinutes();
    void cutKeepsNewestPointBeforeWindow_data();
    void cutKeepsNewestPointBeforeWindow();
    void shorterWindowCutsEveryCurveAtOnce();
    void longCurvesGetRoomOneAtATime();

    void smoothing_data();
    void smoothing();
    void repeatedTicksAddOnePoint();
    void labels_data();
    void labels();
    void zeroModePlotsRelativeValues();
    void zeroChartShowsCurvesVisibleInItsCreator();
    void zeroReferenceReportsNewestPoints();
};

void TestAmplitudeTime::rateLimitsPresets_data()
{
    QTest::addColumn<quint64>("rate");
    QTest::addColumn<int>("presets");
    QTest::addColumn<quint64>("longest");

    // Presets longer than the budget holds at the rate are dropped. At 1 kHz the budget holds 1728
    // s, so 1800 goes and 1200 is the longest; at 2 kHz its 864 s leave 600.
    QTest::newRow("10 Hz: all eleven") << quint64(10) << 11 << quint64(7200);
    QTest::newRow("1 kHz: up to 20 min") << quint64(1000) << 8 << quint64(1200);
    QTest::newRow("2 kHz: up to 10 min") << quint64(2000) << 7 << quint64(600);
    QTest::newRow("100 kHz: only 10 s") << quint64(100000) << 1 << quint64(10);
    // At 960 Hz the same budget holds 1728 × 1000 / 960 = 1800 s exactly, and the 1800 s preset
    // still goes: a preset must be strictly shorter.
    QTest::newRow("n = 1800: strictly below") << quint64(960) << 8 << quint64(1200);
    // Rate 0 is taken as 1, where every preset fits up to 172800 s.
    QTest::newRow("rate 0 counts as 1") << quint64(0) << 11 << quint64(172800);
}

void TestAmplitudeTime::rateLimitsPresets()
{
    QFETCH(quint64, rate);
    QFETCH(int, presets);
    QFETCH(quint64, longest);

    AmplitudeTime chart(false, {}, {});
    chart.setMaxFrequency(rate);
    QCOMPARE(part<QComboBox>(chart, "comboBoxXaxis")->count(), presets);
    QCOMPARE(chart.longestOffered(), longest);
    // The spin box never offers more than 7200 s, however long the longest preset.
    QCOMPARE(part<QSpinBox>(chart, "spinBoxDur")->maximum(), int(qMin(longest, quint64(7200))));
    // Refilling the list makes its first preset current; rate 0 is the
    // initial rate 1 and changes nothing.
    QCOMPARE(chart.windowSeconds(), quint64(rate == 0 ? 60 : 10));
}

void TestAmplitudeTime::budgetSetsLongestWindow_data()
{
    QTest::addColumn<quint64>("budget");
    QTest::addColumn<quint64>("longest");
    QTest::addColumn<quint64>("maxDuration");
    QTest::addColumn<int>("presets");

    // A budget of 3600 offers up to 1800 (nine presets); 5 is raised to the shortest preset, 10;
    // 200000 is capped at the longest, 172800.
    QTest::newRow("3600") << quint64(3600) << quint64(1800) << quint64(1800) << 9;
    QTest::newRow("5") << quint64(5) << quint64(10) << quint64(10) << 1;
    QTest::newRow("200000") << quint64(200000) << quint64(172800) << quint64(172800) << 11;
}

void TestAmplitudeTime::budgetSetsLongestWindow()
{
    QFETCH(quint64, budget);
    QFETCH(quint64, longest);
    QFETCH(quint64, maxDuration);
    QFETCH(int, presets);

    AmplitudeTime chart(false, {}, {});
    chart.setMaxDuration(budget);
    QCOMPARE(chart.longestOffered(), longest);
    QCOMPARE(chart.windowBudget(), maxDuration);
    QCOMPARE(part<QComboBox>(chart, "comboBoxXaxis")->count(), presets);
}

void TestAmplitudeTime::minutesModeTypesWholeMinutes()
{
    AmplitudeTime chart(false, {}, {});
    // At construction the window is the 60 s preset while the spin box
    // still shows its form value.
    QCOMPARE(chart.windowSeconds(), quint64(60));
    QCOMPARE(part<QSpinBox>(chart, "spinBoxDur")->value(), 10);

    // At 1 kHz the budget holds 1728 s, which fixes both spin maxima below.
    chart.setMaxFrequency(1000);
    part<QRadioButton>(chart, "radioButton_min")->click();
    QSpinBox *spin = part<QSpinBox>(chart, "spinBoxDur");
    // Switching to minutes shows the 60 s window as 1 min.
    QCOMPARE(spin->value(), 1);
    QCOMPARE(spin->suffix(), QStringLiteral(" мин"));
    QCOMPARE(chart.windowSeconds(), quint64(60));
    // The budget at 1 kHz holds 1728 s: 28 whole minutes.
    QCOMPARE(spin->maximum(), 28);

    spin->setValue(5);
    // In minutes the spin value counts 60 s each: 5 gives 300 s.
    QCOMPARE(chart.windowSeconds(), quint64(300));
    part<QRadioButton>(chart, "radioButton_sec")->click();
    QCOMPARE(spin->suffix(), QStringLiteral(" сек"));
    // Back in seconds the window returns to 60 s rather than keeping 300.
    QCOMPARE(chart.windowSeconds(), quint64(60));
    QCOMPARE(spin->maximum(), 1728);
}

void TestAmplitudeTime::cutKeepsNewestPointBeforeWindow_data()
{
    QTest::addColumn<QVector<double>>("before");
    QTest::addColumn<double>("window");
    QTest::addColumn<QVector<double>>("after");
    QTest::addColumn<bool>("cut");

    // cutToWindow keeps the points within window seconds of the newest plus the newest point
    // strictly before that edge, and returns how many it removed. Here the span 10 − 0 = 10 equals
    // the window, so nothing goes.
    QTest::newRow("span equals window")
            << QVector<double>{0, 4, 10} << 10.0 << QVector<double>{0, 4, 10} << false;
    // Newest 10 and window 5 put the edge at 5; the newest point before it is 3, so 0 and 1 go.
    QTest::newRow("keeps the point before the edge")
            << QVector<double>{0, 1, 3, 7, 10} << 5.0 << QVector<double>{3, 7, 10} << true;
    // A point exactly at the edge 5 does not count as before it, so 4 is still kept.
    QTest::newRow("point on the edge")
            << QVector<double>{0, 1, 4, 5, 10} << 5.0 << QVector<double>{4, 5, 10} << true;
    QTest::newRow("twins of the kept point stay")
            << QVector<double>{0, 3, 3, 7, 10} << 5.0 << QVector<double>{3, 3, 7, 10} << true;
    // Edge 5; the newest point before it is 0, the first, so nothing goes and the result is 0.
    QTest::newRow("first point is the one kept")
            << QVector<double>{0, 9, 10} << 5.0 << QVector<double>{0, 9, 10} << false;
    QTest::newRow("empty") << QVector<double>{} << 5.0 << QVector<double>{} << false;
}

void TestAmplitudeTime::cutKeepsNewestPointBeforeWindow()
{
    QFETCH(QVector<double>, before);
    QFETCH(double, window);
    QFETCH(QVector<double>, after);
    QFETCH(bool, cut);

    QCPGraphDataContainer points;
    for (double key : before)
        points.add(QCPGraphData(key, key));
    // A positive count means points were removed.
    QCOMPARE(AmplitudeTime::cutToWindow(points, window) > 0, cut);
    QCOMPARE(keys(points), after);
}

void TestAmplitudeTime::shorterWindowCutsEveryCurveAtOnce()
{
    AmplitudeTime chart(false, {}, {});
    QComboBox *presets = part<QComboBox>(chart, "comboBoxXaxis");
    // Presets are chosen by their seconds, stored as item data.
    presets->setCurrentIndex(presets->findData(600));
    // Points at 0, 10, …, 600 s: 61 per curve.
    for (int i = 0; i <= 600; i += 10) {
        chart.sensorDefsReceived(vectorAt(startTime.addSecs(i), {1.0, 2.0}));
        chart.processSensorDefs();
    }
    QCOMPARE(chart.records().at(0).graphData->size(), 61);

    presets->setCurrentIndex(presets->findData(60));
    for (const GraphSensorData &record : chart.records()) {
        // 530 s (the newest before the window's start at 540 s) to 600 s.
        QCOMPARE(record.graphData->size(), 8);
        QCOMPARE(record.graphData->constBegin()->key - startTime.toSecsSinceEpoch(), 530.0);
    }
    // Widening again does not restore cut points: one more tick takes the second curve from 8 to
    // 9.
    presets->setCurrentIndex(presets->findData(600));
    chart.sensorDefsReceived(vectorAt(startTime.addSecs(610), {1.0, 2.0}));
    chart.processSensorDefs();
    QCOMPARE(chart.records().at(1).graphData->size(), 9);
}

void TestAmplitudeTime::longCurvesGetRoomOneAtATime()
{
    // Curves of the same age fill up at the same tick: each tick gives at
    // most one of them its next room, ahead of need, and every curve keeps
    // every point.
    constexpr int curves = 4;
    constexpr int ticks = 7000; // past three quarters of 4096 and of 8192 points
    AmplitudeTime chart(false, {}, {});
    QComboBox *presets = part<QComboBox>(chart, "comboBoxXaxis");
    presets->setCurrentIndex(presets->findData(7200));
    // The last room seen per curve; only a change to above minimumCapacity counts as growth, so
    // the first allocation does not.
    QVector<int> rooms(curves, 0);
    int roomsGiven = 0;
    for (int t = 0; t < ticks; ++t) {
        chart.sensorDefsReceived(vectorAt(startTime.addSecs(t), QVector<double>(curves, t)));
        chart.processSensorDefs();
        int grown = 0;
        for (int c = 0; c < curves; ++c) {
            const auto *points
                    = static_cast<const HistoryPoints *>(chart.records().at(c).graphData.data());
            if (points->room() != rooms[c] && points->room() > HistoryRoom::minimumCapacity)
                ++grown;
            rooms[c] = points->room();
        }
        QVERIFY2(grown <= 1,
                 qPrintable(QStringLiteral("tick %1: %2 curves grew").arg(t).arg(grown)));
        roomsGiven += grown;
    }
    // Each curve grows twice, once past each threshold named above.
    QCOMPARE(roomsGiven, 2 * curves);
    for (const GraphSensorData &record : chart.records()) {
        QCOMPARE(record.graphData->size(), ticks);
        const QVector<double> got = values(*record.graphData);
        // Every value equals its tick, so growing lost or reordered no point.
        for (int t = 0; t < ticks; ++t)
            QCOMPARE(got.at(t), double(t));
    }
}

void TestAmplitudeTime::smoothing_data()
{
    QTest::addColumn<int>("points"); // 1: smoothing off
    QTest::addColumn<QVector<double>>("input");
    QTest::addColumn<QVector<double>>("plotted");

    QTest::newRow("off") << 1 << QVector<double>{1, 2, 3} << QVector<double>{1, 2, 3};
    // Filling gives running means 1, (1+2)/2, (1+2+3)/3; then the fourth and fifth points, 2 and
    // 3, come from the values 1–3 and 2–4, not from the newest input. For six points the seventh
    // is (1·1 + 2·2 + 3·3 + 3·4 + 2·5 + 1·6) / 12 = 42 / 12 = 3.5.
    QTest::newRow("3 pt") << 3 << QVector<double>{1, 2, 3, 4, 5}
                          << QVector<double>{1, 1.5, 2, 2, 3};
    // Running means while filling, then weights 1 2 3 3 2 1 / 12 over the
    // six oldest of the seven queued values.
    QTest::newRow("6 pt") << 6 << QVector<double>{1, 2, 3, 4, 5, 6, 7}
                          << QVector<double>{1, 1.5, 2, 2.5, 3, 3.5, 3.5};
}

void TestAmplitudeTime::smoothing()
{
    QFETCH(int, points);
    QFETCH(QVector<double>, input);
    QFETCH(QVector<double>, plotted);

    AmplitudeTime chart(false, {}, {});
    // Smoothing needs both a count chosen by its item data and the check box on.
    if (points > 1) {
        part<QComboBox>(chart, "comboBoxApprox")
                ->setCurrentIndex(part<QComboBox>(chart, "comboBoxApprox")->findData(points));
        part<QCheckBox>(chart, "checkBoxApprox")->setChecked(true);
    }
    // smoothingCount reports 1 while smoothing is off.
    QCOMPARE(chart.smoothingCount(), points);
    QVector<QVector<double>> ticks;
    for (double value : input)
        ticks.append(QVector<double>{value});
    feed(chart, ticks);
    QCOMPARE(values(*chart.records().at(0).graphData), plotted);

    // Switching smoothing off plots the next raw value at once.
    part<QCheckBox>(chart, "checkBoxApprox")->setChecked(false);
    QCOMPARE(chart.smoothingCount(), 1);
    chart.sensorDefsReceived(vectorAt(startTime.addSecs(100), {42.0}));
    chart.processSensorDefs();
    QCOMPARE((chart.records().at(0).graphData->constEnd() - 1)->value, 42.0);
}

void TestAmplitudeTime::repeatedTicksAddOnePoint()
{
    AmplitudeTime chart(false, {}, {});
    // Counts redraws: five ticks on one vector redraw once.
    QSignalSpy redraws(&chart, &AmplitudeTime::updateGraphs);
    chart.sensorDefsReceived(vectorAt(startTime, {1.0, 2.0}));
    // Ticks without a new measurement add no point.
    for (int i = 0; i < 5; ++i)
        chart.processSensorDefs();
    QCOMPARE(chart.records().at(0).graphData->size(), 1);
    QCOMPARE(redraws.count(), 1);

    chart.sensorDefsReceived(vectorAt(startTime.addSecs(1), {1.0, 2.0}));
    chart.processSensorDefs();
    // Each value has its own record; the second now holds two points.
    QCOMPARE(chart.records().at(1).graphData->size(), 2);

    // A restart plots the same measurement again on fresh curves.
    chart.restart(QDateTime());
    // restart drops every record, so the measurement seen before is plotted again.
    QVERIFY(chart.records().isEmpty());
    chart.sensorDefsReceived(vectorAt(startTime.addSecs(1), {1.0, 2.0}));
    chart.processSensorDefs();
    QCOMPARE(chart.records().at(0).graphData->size(), 1);
}

void TestAmplitudeTime::labels_data()
{
    QTest::addColumn<bool>("useSwitch");
    QTest::addColumn<QString>("label");

    // Labels read 'name [switch : switch channel] = value units' through a switch and 'name
    // [channel] = value units' otherwise.
    QTest::newRow("through a switch") << true << QStringLiteral("T1 [S1 : 4] = 21.5 mm");
    QTest::newRow("on a channel") << false << QStringLiteral("T1 [2] = 21.5 mm");
}

void TestAmplitudeTime::labels()
{
    QFETCH(bool, useSwitch);
    QFETCH(QString, label);

    SensorDef def;
    def.name = QStringLiteral("T1");
    def.useSwitch = useSwitch;
    def.switchName = QStringLiteral("S1");
    def.switchChannelNumber = 4;
    def.intChannelNumber = 2;
    def.value = 21.5;
    def.units = QStringLiteral("mm");
    def.measureTime = startTime;

    AmplitudeTime chart(false, {}, {});
    chart.sensorDefsReceived(SensorDefVector{def});
    chart.processSensorDefs();
    QCOMPARE(chart.curves().at(0)->name(), label);
}

void TestAmplitudeTime::zeroModePlotsRelativeValues()
{
    // true selects zero mode: each curve plots its value minus its reference, 12 − 10 = 2 and 17 −
    // 20 = −3.
    AmplitudeTime chart(true, {}, {});
    chart.setZeroValues({10, 20}, {});
    feed(chart, {{12, 17}});
    QCOMPARE(values(*chart.records().at(0).graphData), QVector<double>{2});
    QCOMPARE(values(*chart.records().at(1).graphData), QVector<double>{-3});
    // The label shows the relative value; the units are empty, hence the trailing space.
    QVERIFY(chart.curves().at(1)->name().endsWith(QLatin1String("= -3 ")));

    // New references rebuild the curves. A reference list shorter than the
    // vector leaves the rest absolute; a vector longer than the curves
    // feeds only the curves.
    chart.setZeroValues({10}, {});
    // The curves are dropped and come back on the next tick.
    QVERIFY(chart.curves().isEmpty());
    feed(chart, {{12, 17}});
    chart.sensorDefsReceived(vectorAt(startTime.addSecs(5), {12, 17, 99}));
    chart.processSensorDefs();
    QCOMPARE(chart.curves().size(), 2);
    // 12 − 10 = 2 relative; 17 has no reference and stays absolute; the 99 finds no curve.
    QCOMPARE(values(*chart.records().at(0).graphData), (QVector<double>{2, 2}));
    QCOMPARE(values(*chart.records().at(1).graphData), (QVector<double>{17, 17}));
}

void TestAmplitudeTime::zeroChartShowsCurvesVisibleInItsCreator()
{
    // The last list names the curves shown, 0 and 2, so curve 1 starts hidden.
    AmplitudeTime chart(true, {0, 0, 0}, {0, 2});
    feed(chart, {{1, 2, 3}});
    const QVector<QCPGraph *> &curves = chart.curves();
    QCOMPARE(curves.size(), 3);
    QVERIFY(curves.at(0)->visible());
    QVERIFY(!curves.at(1)->visible());
    QVERIFY(curves.at(2)->visible());

    // Later ticks keep what the operator sets.
    part<Spectrum>(chart, "widgetPlot")->setChecked(curves.at(1), true);
    feed(chart, {{1, 2, 3}, {4, 5, 6}});
    QVERIFY(curves.at(1)->visible());
}

void TestAmplitudeTime::zeroReferenceReportsNewestPoints()
{
    AmplitudeTime chart(false, {}, {});
    feed(chart, {{1, 2, 3}, {4, 5, 6}});
    // Curve 1 is hidden and record 2 emptied before the zero button is pressed.
    part<Spectrum>(chart, "widgetPlot")->setChecked(chart.curves().at(1), false);
    chart.records().at(2).graphData->clear();

    QSignalSpy spy(&chart, &AmplitudeTime::zeroWindow);
    part<QToolButton>(chart, "toolButtonZero")->click();
    QCOMPARE(spy.count(), 1);
    // The signal carries true, the newest value of every record (hidden ones included, NaN for the
    // empty one) and the indexes of the shown curves, 0 and 2.
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    const auto references = spy.at(0).at(1).value<QVector<double>>();
    QCOMPARE(references.size(), 3);
    QCOMPARE(references.at(0), 4.0);
    QCOMPARE(references.at(1), 5.0);
    QVERIFY(std::isnan(references.at(2)));
    QCOMPARE(spy.at(0).at(2).value<QVector<int>>(), (QVector<int>{0, 2}));
}

VARNEX_WIDGET_TEST_MAIN(TestAmplitudeTime)
#include "tst_amplitudetime.moc"
