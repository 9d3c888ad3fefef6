/*
 * Tests the bar chart on its own. It checks the value-axis range chosen from the visible bars,
 * wheel zoom kept until reset, fixed-aspect rectangle zoom, and how a click or a drag in rectangle
 * mode affects live updates. The interactive tests show the chart offscreen at 600 by 400 and wait
 * for exposure, so pixelToCoord and event positions convert as on screen. The drag helper sends a
 * press, one move and a release to the plot as mouse events.
 */
#include "channelpoints.h"
#include "tests/widgettestmain.h"
#include "views/dynamictracer.h"

#include <QtTest>

// The bar chart alone, shown offscreen at a fixed size so that pixel and
// axis coordinates convert as on screen.
class TestDynamicTracer : public QObject
{
    Q_OBJECT

private slots:
    void valueRange_data();
    void valueRange();
    void wheelStepKeepsTheAxesUntilReset();
    void fixedAspectSelection_data();
    void fixedAspectSelection();
    void clickInRectModeKeepsTheViewLive();

private:
    static void drag(QCustomPlot *plot, QPoint from, QPoint to);
};

void TestDynamicTracer::drag(QCustomPlot *plot, QPoint from, QPoint to)
{
    // The move event is built by hand so that its buttons include the held left button, which
    // makes it part of a drag rather than a hover.
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, plot->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, to);
}

void TestDynamicTracer::valueRange_data()
{
    QTest::addColumn<QVector<double>>("first");
    QTest::addColumn<QVector<double>>("second");
    QTest::addColumn<bool>("secondVisible");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");

    // The y range covers 0 and the bars plus 5 % of the span: -40 to 0 spans 40, so the top is 0 +
    // 2 = 2.
    QTest::newRow("all negative: 5 % of the span above 0")
            << QVector<double>{-40, -20} << QVector<double>{-30} << true << -40.0 << 2.0;
    // 0 to 40 spans 40, and 40 + 2 gives 42.
    QTest::newRow("all positive: from 0")
            << QVector<double>{10, 20} << QVector<double>{40} << true << 0.0 << 42.0;
    // Only the visible first set counts: 20 + 5 % of 20 = 21.
    QTest::newRow("a hidden set does not count")
            << QVector<double>{10, 20} << QVector<double>{400, -400} << false << 0.0 << 21.0;
    QTest::newRow("NaN skipped") << QVector<double>{qQNaN(), 20} << QVector<double>{} << true << 0.0
                                 << 21.0;
}

void TestDynamicTracer::valueRange()
{
    QFETCH(QVector<double>, first);
    QFETCH(QVector<double>, second);
    QFETCH(bool, secondVisible);
    QFETCH(double, lower);
    QFETCH(double, upper);

    DynamicTracer chart;
    // Both sets are created in one call and returned in the order given.
    const QVector<QCPBars *> bars = chart.add({channelOf(first), channelOf(second)}, false);
    QCOMPARE(bars.size(), 2);
    bars.at(1)->setVisible(secondVisible);
    chart.update();
    QCOMPARE(chart.plot->yAxis->range().lower, lower);
    QCOMPARE(chart.plot->yAxis->range().upper, upper);
    // The wavelength axis keeps 1500 to 1600 whatever the data.
    QCOMPARE(chart.plot->xAxis->range(), QCPRange(1500, 1600));
}

void TestDynamicTracer::wheelStepKeepsTheAxesUntilReset()
{
    DynamicTracer chart;
    chart.resize(600, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.add(0, channelOf({10, 20}), true);
    chart.plot->replot();

    const QPoint centre = chart.plot->axisRect()->rect().center();
    QWheelEvent wheel(centre, chart.plot->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // One forward wheel notch of 120 zooms in around the centre, narrowing the x span below its
    // home 100 nm.
    QApplication::sendEvent(chart.plot, &wheel);
    const QCPRange zoomed = chart.plot->xAxis->range();
    QVERIFY(zoomed.size() < 100.0);

    chart.add(0, channelOf({100, 200}), true); // refilled in place, axes stay
    QCOMPARE(chart.plot->xAxis->range(), zoomed);
    // Adding at the same index 0 reuses the one plottable.
    QCOMPARE(chart.plot->plottableCount(), 1);

    chart.resetScalling();
    QCOMPARE(chart.plot->xAxis->range(), QCPRange(1500, 1600));
    // Reset applies the home ranges for the current data: 200 + 5 % = 210.
    QCOMPARE(chart.plot->yAxis->range(), QCPRange(0, 210));
}

void TestDynamicTracer::fixedAspectSelection_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("tall");

    // A 40 by 200 pixel drag: the height governs, and the x width follows as the y span divided by
    // a.
    QTest::newRow("tall") << QPoint(100, 60) << QPoint(140, 260) << true;
    // A 300 by 30 pixel drag: the width governs, and the y height becomes a times the x span.
    QTest::newRow("wide") << QPoint(100, 100) << QPoint(400, 130) << false;
}

// Home ranges 1500 .. 1600 nm and 0 .. 105 make a = 1.05 (power per nm).
void TestDynamicTracer::fixedAspectSelection()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, tall);

    DynamicTracer chart;
    chart.resize(600, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.add(0, channelOf({100, 50}), true);
    chart.plot->replot();
    chart.setMouseToRectScale(true);
    chart.setFixAspectRatio(true);

    QCPAxis *x = chart.plot->xAxis;
    QCPAxis *y = chart.plot->yAxis;
    // Coordinates are read before the drag, while the home ranges still hold.
    const double x1 = x->pixelToCoord(from.x());
    const double x2 = x->pixelToCoord(to.x());
    // Screen rows grow downward, so the starting row gives the upper value and the ending row the
    // lower one.
    const double yTop = y->pixelToCoord(from.y());
    const double yBottom = y->pixelToCoord(to.y());
    const double a = 105.0 / 100.0;
    drag(chart.plot, from, to);

    if (tall) {
        QCOMPARE(x->range().lower, x1);
        QVERIFY(qFuzzyCompare(x->range().upper, x1 + (yTop - yBottom) / a));
        QCOMPARE(y->range(), QCPRange(yBottom, yTop));
    } else {
        QCOMPARE(x->range(), QCPRange(x1, x2));
        QCOMPARE(y->range().lower, yBottom);
        QVERIFY(qFuzzyCompare(y->range().upper, yBottom + a * (x2 - x1)));
    }
    QCOMPARE(chart.plot->itemCount(), 0); // the selection rectangle is gone
}

void TestDynamicTracer::clickInRectModeKeepsTheViewLive()
{
    DynamicTracer chart;
    chart.resize(600, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.setMouseToRectScale(true);
    chart.add(0, channelOf({10}), true);
    const QPoint centre = chart.plot->axisRect()->rect().center();
    // A click with no drag leaves neither a selection rectangle nor a zoom.
    QTest::mouseClick(chart.plot, Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(chart.plot->itemCount(), 0);

    chart.add(0, channelOf({100}), true);
    // The view is still live: the range follows the new peak, 100 + 5 = 105.
    QCOMPARE(chart.plot->yAxis->range(), QCPRange(0, 105));
    chart.clear();
    QCOMPARE(chart.plot->plottableCount(), 0);

    // While a drag is under way, neither new data nor clear() change the chart.
    chart.add(0, channelOf({100}), true);
    QTest::mousePress(chart.plot, Qt::LeftButton, Qt::NoModifier, centre);
    // A peak of 1000 would set 0 to 1050, but the press is still held.
    chart.add(0, channelOf({1000}), true);
    QCOMPARE(chart.plot->yAxis->range(), QCPRange(0, 105));
    chart.clear();
    QCOMPARE(chart.plot->plottableCount(), 1);
    // The release ends the drag.
    QTest::mouseRelease(chart.plot, Qt::LeftButton, Qt::NoModifier, centre);
}

VARNEX_WIDGET_TEST_MAIN(TestDynamicTracer)
#include "tst_dynamictracer.moc"
