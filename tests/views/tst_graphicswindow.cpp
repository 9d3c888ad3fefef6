/*
 * Tests GraphicsWindow in its two kinds. ZeroReference hosts an AmplitudeTime chart and passes it
 * values with zero offsets subtracted; SavedGraphs hosts a ViewGraphics viewer and has no chart.
 * Every test reads or writes the settings file at settingsFilePath(); init deletes it before each
 * test and cleanupTestCase after the last, so each test starts with nothing stored. The tests
 * check that the viewer's actions join the toolbar and submenu only while the window is shown, and
 * that closing stores state and geometry before emitting closed. They also check that a new chart
 * and window restore check boxes, smoothing, durations and size written by an earlier instance.
 */
#include "app/apppaths.h"
#include "tests/widgettestmain.h"
#include "views/amplitudetime.h"
#include "views/graphicswindow.h"
#include "views/viewgraphics.h"

#include <qcustomplot.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QToolBar>
#include <QtTest>

namespace {

// A widget of the chart's form, by its object name.
template<class Widget>
Widget *part(const QWidget &chart, const char *name)
{
    // findChild searches all descendants by object name. Q_ASSERT disappears in release builds,
    // where a missing name yields nullptr.
    auto *widget = chart.findChild<Widget *>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

// Builds one SensorDef per value, all stamped with the same time; sensor ids keep their default.
SensorDefVector vectorAt(qint64 ms, const QVector<double> &values)
{
    SensorDefVector vector;
    for (double value : values) {
        SensorDef def;
        def.value = value;
        def.measureTime = QDateTime::fromMSecsSinceEpoch(ms);
        vector.append(def);
    }
    return vector;
}

} // namespace

class TestGraphicsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(settingsFilePath()); }
    void cleanupTestCase() { QFile::remove(settingsFilePath()); }

    void zeroWindowFeedsItsChart();
    void savedGraphsKindIgnoresValues();
    void savedGraphsKindHostsTheViewer();
    void closingSavesThenReports_data();
    void closingSavesThenReports();
    void restartRestoresChartAndWindow();
};

// The zero values 1 and 2 are subtracted from the measured 5 and 7, giving 4 and 5. After the call
// with {1}, curve 0 is hidden and curve 1 shown. processSensorDefs is called by hand before each
// check of the chart's records.
void TestGraphicsWindow::zeroWindowFeedsItsChart()
{
    GraphicsWindow window(GraphicsWindow::ZeroReference);
    QCOMPARE(window.objectName(), QStringLiteral("GraphicsWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Graphics Window"));
    AmplitudeTime *chart = window.chart();
    QVERIFY(chart);
    QCOMPARE(window.centralWidget(), chart);
    QCOMPARE(window.toolBar()->actions().size(), 1); // the logo
    QVERIFY(window.submenuAction()->actions().isEmpty());

    QSignalSpy logs(&window, &GraphicsWindow::logMessage);
    window.setZeroValues({1.0, 2.0}, {1});
    window.addValuesRated(vectorAt(1000, {5.0, 7.0}));
    chart->processSensorDefs();
    QCOMPARE(chart->records().size(), 2);
    QCOMPARE(chart->records().at(0).graphData->constBegin()->value, 4.0);
    QCOMPARE(chart->records().at(1).graphData->constBegin()->value, 5.0);
    QVERIFY(!chart->curves().at(0)->visible());
    QVERIFY(chart->curves().at(1)->visible());

    // A second vector appends a second point to each existing record rather than adding records.
    window.addValuesRated(vectorAt(2000, {6.0, 7.0}));
    chart->processSensorDefs();
    QCOMPARE(chart->records().at(0).graphData->size(), 2);

    // The chart's messages leave through the window.
    emit chart->logMessage(QStringLiteral("x"));
    QCOMPARE(logs.count(), 1);
}

// Nothing is asserted: the test passes if feeding values and zeros to a window without a chart
// returns normally.
void TestGraphicsWindow::savedGraphsKindIgnoresValues()
{
    GraphicsWindow window(GraphicsWindow::SavedGraphs);
    QVERIFY(!window.chart());
    window.addValuesRated(vectorAt(1000, {5.0}));
    window.setZeroValues({1.0}, {0});
}

// The viewer's actions follow the logo while it is shown; its check boxes
// live under "/graphwindow/".
void TestGraphicsWindow::savedGraphsKindHostsTheViewer()
{
    // "|" stands for a separator in the texts lambda below; the logo action's text is empty.
    const QStringList viewerActions
            = {"|", "Clear Spectrums", "Maximum Scale", "Aspect Ratio", "Select Rect"};
    const auto texts = [](const QList<QAction *> &actions) {
        QStringList list;
        for (QAction *action : actions)
            list << (action->isSeparator() ? QStringLiteral("|") : action->text());
        return list;
    };
    {
        GraphicsWindow window(GraphicsWindow::SavedGraphs);
        ViewGraphics *viewer = window.viewer();
        QVERIFY(viewer);
        QCOMPARE(window.centralWidget(), viewer);
        QCOMPARE(viewer->hostKind(), int(ViewGraphics::GraphicsWindowHost));
        QCOMPARE(texts(window.toolBar()->actions()), QStringList({""}));
        // The viewer's actions are added once the window is exposed and removed again on close.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(texts(window.toolBar()->actions()), QStringList({""}) + viewerActions);
        QCOMPARE(texts(window.submenuAction()->actions()), viewerActions);
        part<QCheckBox>(*viewer, "checkBoxLegend")->setChecked(true);
        window.close();
        QCOMPARE(texts(window.toolBar()->actions()), QStringList({""}));
        QCOMPARE(texts(window.submenuAction()->actions()), QStringList());
    }
    // Read after the window's scope ends: the legend box is stored under "/graphwindow/" and not
    // under the viewer's own "/view_graphics/" group.
    const QSettings settings(settingsFilePath(), QSettings::IniFormat);
    QVERIFY(settings.value(QStringLiteral("/graphwindow/checkbox_legend")).toBool());
    QVERIFY(!settings.contains(QStringLiteral("/view_graphics/checkbox_legend")));
    GraphicsWindow again(GraphicsWindow::SavedGraphs);
    QVERIFY(part<QCheckBox>(*again.viewer(), "checkBoxLegend")->isChecked());
}

void TestGraphicsWindow::closingSavesThenReports_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("close button") << false;
    QTest::newRow("System > Close") << true;
}

// The lambda is connected to closed and reads the settings file at the moment of emission.
// savedFirst is true only if both state and geometry were already written before closed was
// emitted. The close button and the System > Close action must behave alike, and the window is
// left hidden rather than destroyed.
void TestGraphicsWindow::closingSavesThenReports()
{
    QFETCH(bool, byMenu);

    GraphicsWindow window(GraphicsWindow::ZeroReference);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool savedFirst = false;
    connect(&window, &GraphicsWindow::closed, this, [&savedFirst] {
        const QSettings settings(settingsFilePath(), QSettings::IniFormat);
        savedFirst = settings.contains(QStringLiteral("/graphwindow/state"))
                && settings.contains(QStringLiteral("/graphwindow/geometry"));
    });
    QSignalSpy closed(&window, &GraphicsWindow::closed);
    if (byMenu) {
        auto *close = window.findChild<QAction *>(QStringLiteral("actionClose"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Close"));
        close->trigger();
    } else {
        window.close();
    }
    QCOMPARE(closed.count(), 1);
    QVERIFY(savedFirst);
    QVERIFY(window.isHidden());
}

// A standalone chart and a window are set up and closed in a first scope; the file is then checked
// and edited, and fresh instances must read it back. The edited value is max_duration 3600, which
// the new chart reports as 1800 for both longestOffered and windowBudget.
void TestGraphicsWindow::restartRestoresChartAndWindow()
{
    QRect geometry;
    {
        AmplitudeTime chart(false, {}, {});
        part<QCheckBox>(chart, "checkBoxLegend")->setChecked(true);
        part<QCheckBox>(chart, "checkBoxMarks")->setChecked(true);
        part<QComboBox>(chart, "comboBoxApprox")->setCurrentIndex(1); // 6 pt
        part<QCheckBox>(chart, "checkBoxApprox")->setChecked(true);

        GraphicsWindow window(GraphicsWindow::ZeroReference);
        window.setGeometry(120, 140, 520, 330);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        geometry = window.geometry();
        window.close();
    }
    {
        // Scoped so that QSettings is destroyed, and its change written to the file, before the
        // next chart reads it.
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("/amplitude_widget/approx_value")).toInt(), 6);
        QCOMPARE(settings.value(QStringLiteral("/amplitude_widget/last_duration")).toInt(), 60);
        QVERIFY(!settings.contains(QStringLiteral("/amplitude_widget/max_duration")));
        settings.setValue(QStringLiteral("/amplitude_widget/max_duration"), 3600);
    }

    AmplitudeTime chart(false, {}, {});
    QVERIFY(part<QCheckBox>(chart, "checkBoxLegend")->isChecked());
    QVERIFY(part<QCheckBox>(chart, "checkBoxMarks")->isChecked());
    QVERIFY(part<QCheckBox>(chart, "checkBoxApprox")->isChecked());
    QCOMPARE(chart.smoothingCount(), 6);
    QCOMPARE(chart.longestOffered(), quint64(1800));
    QCOMPARE(chart.windowBudget(), quint64(1800));

    GraphicsWindow window(GraphicsWindow::ZeroReference);
    QCOMPARE(window.chart()->smoothingCount(), 6);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only the size is compared, not the position.
    QCOMPARE(window.geometry().size(), geometry.size());
}

VARNEX_WIDGET_TEST_MAIN(TestGraphicsWindow)
#include "tst_graphicswindow.moc"
