/*
 * Tests the Spectrum time plot through its QCustomPlot: axis setup, colours taken by position,
 * axis refits with margins, operator and rectangle zooming, bound lines, the time label and
 * selection. It also tests BlockExtents and ColumnExtents against brute-force scans.
 * SpectrumFixture shows a Spectrum and sends synthetic wheel and mouse events straight to its
 * plot. The random tests drive curves through mutate and compare every answer with the container's
 * own scans or with scanned. The pixel tests render to images and compare, column by column, the
 * rows in a curve's colour found by inkRows.
 */
#include "tests/widgettestmain.h"
#include "views/blockextents.h"
#include "views/colornames.h"
#include "views/sensordata.h"
#include "views/timeplot.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <ctime>

namespace {

// Every curve starts here; the tests shift keys from it by whole seconds.
constexpr double t0 = 1.6e9; // seconds since the epoch

QCPRange withMargin(const QCPRange &r)
{
    const double d = r.size() * 0.05;
    return QCPRange(r.lower - d, r.upper + d);
}

// qFuzzyCompare is relative, so an end of exactly 0 never compares equal to a merely near-zero
// value.
bool sameRange(const QCPRange &a, const QCPRange &b)
{
    return qFuzzyCompare(a.lower, b.lower) && qFuzzyCompare(a.upper, b.upper);
}

// A shown Spectrum and the plot inside it.
class SpectrumFixture
{
public:
    // Shown and replotted so the axis rect has real geometry; the pixel conversions and mouse
    // events below depend on it.
    SpectrumFixture(int width = 900, int height = 500)
    {
        spectrum.resize(width, height);
        spectrum.show();
        // Takes the first QCustomPlot child of the widget.
        plot = spectrum.findChild<QCustomPlot *>();
        plot->replot();
    }

    // One point a second from t0 + first, values from..to in equal steps.
    static void fill(QCPGraph *curve, int first, int count, double from, double to)
    {
        // Values step evenly; std::max keeps count 1 from dividing by zero. For example, count 11
        // from 10 to 20 gives 10, 11, …, 20.
        for (int i = 0; i < count; ++i)
            curve->addData(t0 + first + i, from + (to - from) * i / std::max(1, count - 1));
    }

    // A curve of `count` points from t0 with values from..to, refitted and
    // laid out.
    QCPGraph *addCurve(int count = 11, double from = 10, double to = 20)
    {
        // reload refits the axes to the new points, and replot draws them so coordinate-to-pixel
        // conversions are current.
        QCPGraph *curve = spectrum.add(false);
        fill(curve, 0, count, from, to);
        spectrum.reload();
        plot->replot();
        return curve;
    }

    // The events need the global position as well as the plot-local one.
    QPoint global(const QPointF &local) const { return plot->mapToGlobal(local.toPoint()); }

    void wheel(const QPoint &at)
    {
        // One notch forward (120 units) at the point, sent synchronously, so the plot has handled
        // it when this returns.
        QWheelEvent event(at, global(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &event);
    }

    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button,
               Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, global(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(plot, &event);
    }

    // Press, one move with the left button held, then release: the shortest sequence the plot
    // treats as a drag.
    void drag(const QPoint &from, const QPoint &to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    // Owned by value, so each test's widget dies at scope end; plot points into it.
    Spectrum spectrum;
    QCustomPlot *plot = nullptr;
};

// Random appends (with NaN runs and repeated keys), cuts from the front,
// insertions in the middle and wholesale clears: the ways an owner changes
// a curve's points.
void mutate(QCPGraphDataContainer &data, QRandomGenerator &rng)
{
    // op 0..4 appends, 5..7 cuts from the front, and 8 inserts; any op whose branch condition
    // fails, and op 9, falls to the last branch, which clears with chance 1 in 4.
    const int op = rng.bounded(10);
    // Appends continue after the last key, or after 0 when the container is empty.
    const double back = data.isEmpty() ? 0.0 : (data.constEnd() - 1)->key;
    if (op < 5) {
        // op 0 makes a long run of up to 2999 points; the other appends make up to 39.
        const int count = rng.bounded(op == 0 ? 3000 : 40);
        const bool nanRun = rng.bounded(4) == 0;
        for (int i = 0; i < count; ++i) {
            // About one key in 20 is lowered by one, which makes it equal the key before it, so
            // the container gets duplicate keys.
            const double key = back + 1 + i - (rng.bounded(20) == 0 ? 1 : 0);
            const double value
                    = nanRun || rng.bounded(10) == 0 ? qQNaN() : rng.generateDouble() * 200 - 100;
            data.add(QCPGraphData(key, value));
        }
    } else if (op < 8 && !data.isEmpty()) {
        // A cut equal to the size clears everything; otherwise removeBefore drops each point keyed
        // below the chosen point, keeping every duplicate of that key.
        const int cut = rng.bounded(data.size() + 1);
        if (cut < data.size())
            data.removeBefore(data.at(cut)->key);
        else
            data.clear();
    } else if (op == 8 && data.size() > 2) {
        // Index 0..size-2, so the new key falls 0.5 after some point other than the last; values
        // up to 1000 let an insertion move the maximum.
        const double key = data.at(rng.bounded(data.size() - 1))->key + 0.5;
        data.add(QCPGraphData(key, rng.generateDouble() * 1000));
    } else if (rng.bounded(4) == 0) {
        data.clear();
    }
}

// Smallest and largest value of points from..to-1, NaN skipped: the
// brute-force answer the pyramid must give.
ValueExtent scanned(const QCPGraphDataContainer &data, int from, int to)
{
    // Empty when from equals to or every value is NaN; callers then expect valueRange to return
    // false.
    ValueExtent extent;
    for (int i = from; i < to; ++i)
        extent.widen(data.at(i)->value);
    return extent;
}

// A curve of `count` points a second apart with a small ripple around 0
// and one sample at `spike` of value `height`.
void fillWithSpike(QCPGraphDataContainer &data, int count, int spike, double height)
{
    // sin keeps the ripple within -1..1, so a single sample far above or below it stands out.
    QVector<QCPGraphData> points(count);
    for (int i = 0; i < count; ++i)
        points[i] = QCPGraphData(t0 + i, i == spike ? height : std::sin(i * 0.37));
    // The points are built in key order, so they are passed as already sorted.
    data.set(points, true);
}

// Rows of the pixels of `color` in column x of the image, within `rows`:
// the first and the last, or an empty pair when there are none.
QPair<int, int> inkRows(const QImage &image, int x, const QRect &rows, QRgb color)
{
    // -1 stands for no match at either end.
    int first = -1;
    int last = -1;
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        // Alpha is masked off, so only the RGB parts are compared.
        if ((image.pixel(x, y) & 0xffffff) == (color & 0xffffff)) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return qMakePair(first, last);
}

} // namespace

class TestSpectrumPlot : public QObject
{
    Q_OBJECT

private slots:
    void buildsAxesLocaleAndInteractions()
    {
        SpectrumFixture f;
        QCustomPlot *plot = f.plot;
        QCOMPARE(plot->locale().decimalPoint(), QChar(','));
        QVERIFY(plot->legend->visible());
        QCOMPARE(plot->yAxis->label(), QString("Amplitude"));
        QCOMPARE(plot->yAxis->labelColor(), QColor(Qt::red));
        QCOMPARE(plot->yAxis->numberFormat(), QString("f"));
        QCOMPARE(plot->yAxis->numberPrecision(), 4);
        QCOMPARE(plot->xAxis->label(), QString("Time"));
        QVERIFY(!plot->xAxis->tickLabels());
        auto ticker = plot->xAxis->ticker().dynamicCast<QCPAxisTickerTime>();
        QVERIFY(ticker);
        QCOMPARE(ticker->tickCount(), 10);
        QCOMPARE(ticker->timeFormat(), QString("%h:%m:%s"));
        QVERIFY(plot->xAxis2->visible() && plot->yAxis2->visible());
        QCOMPARE(plot->interactions(), QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
        QCOMPARE(plot->axisRect()->rangeDrag(), Qt::Vertical);
        QCOMPARE(plot->axisRect()->rangeZoom(), Qt::Vertical);

        // Rectangle mode drops drag and zoom so the left button can draw a band; leaving it
        // restores both.
        f.spectrum.setMouseToRectScale(true);
        QCOMPARE(plot->interactions(), QCP::Interactions(QCP::iSelectPlottables));
        f.spectrum.setMouseToRectScale(false);
        QCOMPARE(plot->interactions(), QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
    }

    void curvesTakeThePaletteByPosition_data()
    {
        QTest::addColumn<int>("curves");
        QTest::addColumn<int>("removeAt");
        QTest::addColumn<QString>("newest");

        QTest::newRow("first") << 1 << -1 << "teal";
        QTest::newRow("second") << 2 << -1 << "orange";
        QTest::newRow("third") << 3 << -1 << "black";
        QTest::newRow("115th") << 115 << -1 << "thistle";
        QTest::newRow("116th") << 116 << -1 << "teal";
        QTest::newRow("after removing the 2nd of 3") << 3 << 1 << "black";
    }

    void curvesTakeThePaletteByPosition()
    {
        QFETCH(int, curves);
        QFETCH(int, removeAt);
        QFETCH(QString, newest);

        // The palette has 115 names, so the 116th curve wraps round to the first colour, teal.
        QCOMPARE(ColorNames::instance().size(), 115);
        SpectrumFixture f;
        QCPGraph *last = nullptr;
        for (int i = 0; i < curves; ++i)
            last = f.spectrum.add(false);
        // With the middle of three curves removed and one added, the new curve is third in the
        // list and takes black: colour follows position, not the number of curves ever added.
        if (removeAt >= 0) {
            f.spectrum.remove(f.plot->graph(removeAt), false);
            last = f.spectrum.add(false);
        }
        QCOMPARE(last->pen().color(), QColor(newest));
        // The newest curve is always last in the plot's graph list.
        QCOMPARE(f.spectrum.indexOfGraph(last), f.plot->graphCount() - 1);
    }

    void refitShowsTheVisibleCurvesWithAMargin()
    {
        SpectrumFixture f;
        f.addCurve();
        // Eleven points 10..20 give a value axis of 9.5..20.5 with the 5% margin, and a time axis
        // of t0..t0+10 with none.
        QVERIFY(sameRange(f.plot->yAxis->range(), QCPRange(9.5, 20.5)));
        QVERIFY(sameRange(f.plot->xAxis->range(), QCPRange(t0, t0 + 10)));

        // A hidden curve widens the time axis only.
        QCPGraph *hidden = f.spectrum.add(false);
        // Keys t0-5..t0+15, values 100..200; once hidden, the curve's keys still widen the time
        // axis but its values are left out.
        SpectrumFixture::fill(hidden, -5, 21, 100, 200);
        f.spectrum.setChecked(hidden, false);
        QVERIFY(sameRange(f.plot->xAxis->range(), QCPRange(t0 - 5, t0 + 15)));
        QVERIFY(sameRange(f.plot->yAxis->range(), QCPRange(9.5, 20.5)));

        // Nothing shown: no value extent, the value axis stays where it was.
        f.spectrum.setAllCheccked(false);
        QVERIFY(sameRange(f.plot->yAxis->range(), QCPRange(9.5, 20.5)));
        // Showing only curve 1 refits to its values alone: 100..200 plus 5 on each side gives
        // 95..205.
        f.spectrum.setChecked(1, true);
        QVERIFY(sameRange(f.plot->yAxis->range(), QCPRange(95, 205)));
        // Index 7 is past both curves; nothing is checked beyond the call returning.
        f.spectrum.setChecked(7, true);
    }

    void incrementalExtentsOnlyWiden()
    {
        SpectrumFixture f;
        QCPGraph *curve = f.addCurve();
        // After the cut and a point at (t0+30, 40), updateMinMax and dataChanged only widen the
        // ranges, so the lower ends t0 and 10 remain.
        curve->data()->removeBefore(t0 + 5);
        curve->addData(t0 + 30, 40);
        f.spectrum.updateMinMax();
        emit f.spectrum.dataChanged(false);
        QVERIFY(sameRange(f.plot->xAxis->range(), QCPRange(t0, t0 + 30)));
        QVERIFY(sameRange(f.plot->yAxis->range(), withMargin(QCPRange(10, 40))));
        // reload recomputes from the remaining points, so the lower ends rise to t0+5 and 15.
        f.spectrum.reload();
        QVERIFY(sameRange(f.plot->xAxis->range(), QCPRange(t0 + 5, t0 + 30)));
        QVERIFY(sameRange(f.plot->yAxis->range(), withMargin(QCPRange(15, 40))));
    }

    void scaleRectTakesOverTheValueAxis()
    {
        SpectrumFixture f;
        QCPGraph *curve = f.addCurve();
        // scaleRect(5, 1) yields 1..5 plus 0.2 on each side, which is 0.8..5.2.
        f.spectrum.scaleRect(5, 1);
        QVERIFY(sameRange(f.plot->yAxis->range(), QCPRange(0.8, 5.2)));

        // While the fixed scale holds, a refit still moves the time axis but leaves the value axis
        // alone.
        curve->addData(t0 + 20, 100);
        f.spectrum.reload();
        QVERIFY(sameRange(f.plot->yAxis->range(), QCPRange(0.8, 5.2)));
        QVERIFY(sameRange(f.plot->xAxis->range(), QCPRange(t0, t0 + 20)));

        // resetScalling hands the value axis back to the refit: 10..100 with the margin, and later
        // refits follow the data again.
        f.spectrum.resetScalling();
        QVERIFY(sameRange(f.plot->yAxis->range(), withMargin(QCPRange(10, 100))));
        curve->addData(t0 + 21, 200);
        f.spectrum.reload();
        QVERIFY(sameRange(f.plot->yAxis->range(), withMargin(QCPRange(10, 200))));
    }

    void operatorTakesOverTheValueAxis_data()
    {
        QTest::addColumn<bool>("wheel"); // else a drag
        QTest::addColumn<bool>("rectMode");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("takesOver");

        QTest::newRow("wheel inside") << true << false << true << true;
        QTest::newRow("wheel over the axis") << true << false << false << false;
        QTest::newRow("wheel in rectangle mode") << true << true << true << false;
        QTest::newRow("drag from inside") << false << false << true << true;
        QTest::newRow("drag from the axis") << false << false << false << false;
    }

    void operatorTakesOverTheValueAxis()
    {
        QFETCH(bool, wheel);
        QFETCH(bool, rectMode);
        QFETCH(bool, inside);
        QFETCH(bool, takesOver);

        SpectrumFixture f;
        QCPGraph *curve = f.addCurve();
        f.spectrum.setMouseToRectScale(rectMode);

        // Inside is the axis rect's centre; outside is 20 px to the left of it, over the value
        // axis.
        const QRect inner = f.plot->axisRect()->rect();
        const QPoint at = inside ? inner.center() : QPoint(inner.left() - 20, inner.center().y());
        // A wheel or a 40 px vertical drag inside the rect takes over the value axis; over the
        // axis, or a wheel in rectangle mode, it does not.
        if (wheel)
            f.wheel(at);
        else
            f.drag(at, at + QPoint(0, 40));

        // The point at 100 would move the value axis if the refit still owned it.
        curve->addData(t0 + 20, 100);
        f.spectrum.reload();
        const QCPRange fitted = withMargin(QCPRange(10, 100));
        // takesOver true means the range must differ from the fitted one.
        QCOMPARE(!sameRange(f.plot->yAxis->range(), fitted), takesOver);
        QVERIFY(sameRange(f.plot->xAxis->range(), QCPRange(t0, t0 + 20)));
        f.spectrum.resetScalling();
        // resetScalling returns to the fitted range in every row.
        QVERIFY(sameRange(f.plot->yAxis->range(), fitted));
    }

    void bandDragZoomsTheValueAxis()
    {
        SpectrumFixture f;
        QCPGraph *curve = f.addCurve();
        f.spectrum.setMouseToRectScale(true);
        // Item count before any press, so the band added by a press can be counted.
        const int items = f.plot->itemCount();
        const QCPRange before = f.plot->yAxis->range();

        // A click leaves no band and changes no axis.
        const QPoint press = f.plot->axisRect()->rect().center();
        f.mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        // A press adds the band as one extra item, and the release removes it.
        QCOMPARE(f.plot->itemCount(), items + 1);
        f.mouse(QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.plot->itemCount(), items);
        QVERIFY(sameRange(f.plot->yAxis->range(), before));

        // Five pixels stay under the drag threshold, yet the release zooms.
        const QPoint end = press + QPoint(2, 3);
        // The expected zoom spans the values at the release and press rows, a band 3 px high.
        const QCPRange band(f.plot->yAxis->pixelToCoord(end.y()),
                            f.plot->yAxis->pixelToCoord(press.y()));
        f.mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        // The band is the first item after the existing ones.
        auto *rect = qobject_cast<QCPItemRect *>(f.plot->item(items));
        QVERIFY(rect);
        // Under the threshold the band has not grown: both corners sit on one row, and its left
        // edge is the axis rect's left.
        QCOMPARE(rect->topLeft->coords().y(), rect->bottomRight->coords().y());
        QCOMPARE(rect->topLeft->coords().x(), double(f.plot->axisRect()->rect().left()));
        f.mouse(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.plot->itemCount(), items);
        // The release still zooms the value axis to the band plus the 5% margin.
        QVERIFY(sameRange(f.plot->yAxis->range(), withMargin(band)));

        curve->addData(t0 + 20, 100);
        f.spectrum.reload();
        // The zoomed range holds through later refits.
        QVERIFY(sameRange(f.plot->yAxis->range(), withMargin(band)));
    }

    void boundLinesSurviveClear()
    {
        SpectrumFixture f;
        f.addCurve();
        // Unplaced lines would cross the plot diagonally: none shown yet.
        for (int i = 0; i < f.plot->itemCount(); ++i)
            QVERIFY(!f.plot->item(i)->visible());
        // Places the two bound lines at 2 and 8; clear must remove every curve but keep them.
        f.spectrum.drawMinMax(2, 8);
        f.spectrum.clear();
        QCOMPARE(f.plot->graphCount(), 0);
        // Only the two bound lines remain as items.
        QCOMPARE(f.plot->itemCount(), 2);
        QVector<double> levels;
        for (int i = 0; i < 2; ++i) {
            auto *line = qobject_cast<QCPItemStraightLine *>(f.plot->item(i));
            QVERIFY(line);
            QVERIFY(line->visible());
            // Horizontal: both anchors lie at the same value.
            QCOMPARE(line->point1->coords().y(), line->point2->coords().y());
            QCOMPARE(line->pen().style(), Qt::DashLine);
            QCOMPARE(line->pen().color(), QColor(Qt::red));
            levels << line->point1->coords().y();
        }
        // Sorted, since the order of the two items is not part of the check.
        std::sort(levels.begin(), levels.end());
        QCOMPARE(levels, QVector<double>({2, 8}));
    }

    void timeLabelFramesTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("framed");

        // At 1200 px the label carries the window's start and end times; at 260 px it is the bare
        // text.
        QTest::newRow("wide") << 1200 << true;
        QTest::newRow("narrow") << 260 << false;
    }

    void timeLabelFramesTheWindow()
    {
        QFETCH(int, width);
        QFETCH(bool, framed);

        SpectrumFixture f(width, 400);
        f.addCurve(31);
        f.spectrum.setXAxisLabel("Duration: 30 sec", 30);
        // The expected base is the given text followed by the seconds and their unit in brackets.
        const QString base = QString("Duration: 30 sec [30") + QString::fromUtf8(" сек]");
        const QString label = f.plot->xAxis->label();
        if (!framed) {
            QCOMPARE(label, base);
            return;
        }
        // Local time, rounded to the second, in the format the label uses.
        const auto time = [](double s) {
            return QDateTime::fromSecsSinceEpoch(qRound64(s)).toString("hh:mm:ss");
        };
        QVERIFY(label.startsWith(time(t0) + " "));
        QVERIFY(label.endsWith(" " + time(t0 + 30)));
        // simplified folds the padding around the base into single spaces, so only the order of
        // the parts is checked.
        QCOMPARE(label.simplified(), time(t0) + " " + base + " " + time(t0 + 30));
    }

    // The label's ends are the local times of the window's ends, also where
    // the window spans a change of the local time's offset, and as the
    // window moves on.
    void timeLabelEndsFollowLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("start");

        QTest::newRow("Berlin, into summer time")
                << QByteArray("Europe/Berlin")
                << QDateTime(QDate(2026, 3, 29), QTime(0, 59, 45), Qt::UTC);
        QTest::newRow("Berlin, out of summer time")
                << QByteArray("Europe/Berlin")
                << QDateTime(QDate(2026, 10, 25), QTime(0, 59, 50), Qt::UTC);
        QTest::newRow("Kathmandu, a quarter-hour offset")
                << QByteArray("Asia/Kathmandu")
                << QDateTime(QDate(2026, 6, 1), QTime(18, 14, 40), Qt::UTC);
        QTest::newRow("before 1970") << QByteArray("America/New_York")
                                     << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 50), Qt::UTC);
    }

    void timeLabelEndsFollowLocalTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, start);
        // TZ is switched for this row, and the scope guard restores it even when a check returns
        // early; tzset makes the C library reread it.
        const QByteArray formerZone = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        const auto restoreZone = qScopeGuard([&] {
            if (formerZone.isEmpty())
                qunsetenv("TZ");
            else
                qputenv("TZ", formerZone);
            tzset();
        });

        SpectrumFixture f(1200, 400);
        // The label is set before any points, so each reload below rebuilds it from the window at
        // that moment.
        f.spectrum.setXAxisLabel("Duration: 30 sec", 30);
        QCPGraph *curve = f.spectrum.add(false);
        const double first = double(start.toSecsSinceEpoch());
        const auto time = [](double s) {
            return QDateTime::fromSecsSinceEpoch(qRound64(s)).toString("hh:mm:ss");
        };
        // Step 0 adds first+0..first+30; step 1 adds first+31..first+50 and cuts below first+20,
        // so the window is first+20..first+50; steps 2 and 3 end at first+40..first+70 and
        // first+60..first+90.
        for (int step = 0; step < 4; ++step) {
            // Each step moves the window on by 20 s, so its ends pass the change.
            for (int i = 0; i < 20 || (step == 0 && i <= 30); ++i)
                curve->addData(first + (step == 0 ? i : 30 + 20 * (step - 1) + i + 1), 1.0);
            curve->data()->removeBefore(first + 20 * step);
            f.spectrum.reload();
            const QString label = f.plot->xAxis->label();
            // The expected ends come from the data itself: the first and last keys left after the
            // cut.
            const double lower = curve->data()->constBegin()->key;
            const double upper = (curve->data()->constEnd() - 1)->key;
            QVERIFY2(label.startsWith(time(lower) + " ") && label.endsWith(" " + time(upper)),
                     qPrintable(QStringLiteral("step %1: \"%2\", ends %3 and %4")
                                        .arg(step)
                                        .arg(label, time(lower), time(upper))));
        }
    }

    void selectionReportsTheCurveAndItsFlag()
    {
        SpectrumFixture f;
        f.addCurve();
        QCPGraph *second = f.addCurve(11, 30, 40);
        QSignalSpy selected(&f.spectrum, &Spectrum::graphSelected);
        QSignalSpy deselected(&f.spectrum, &Spectrum::allDeselected);
        QSignalSpy axis(&f.spectrum, &Spectrum::axisChanged);

        // setYLogarithmic flags the curve and emits axisChanged once; selecting the curve reports
        // the flag as the signal's second argument while the axis stays linear.
        f.spectrum.setYLogarithmic(second, true);
        QCOMPARE(axis.count(), 1);
        // At t0+5 the second curve (30..40) has the value 35, so this pixel lies on it.
        const QPoint onCurve(f.plot->xAxis->coordToPixel(t0 + 5), f.plot->yAxis->coordToPixel(35));
        f.mouse(QEvent::MouseButtonPress, onCurve, Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, onCurve, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().at(0).value<QCPGraph *>(), second);
        QCOMPARE(selected.first().at(1).toBool(), true);
        QCOMPARE(f.plot->yAxis->scaleType(), QCPAxis::stLinear);

        // 25 lies between the two curves (10..20 and 30..40), so a click there hits nothing and
        // deselects.
        const QPoint empty(f.plot->xAxis->coordToPixel(t0 + 5), f.plot->yAxis->coordToPixel(25));
        f.mouse(QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, empty, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(deselected.count(), 1);
    }

    void scattersApplyToNewCurves()
    {
        SpectrumFixture f;
        QCPGraph *before = f.spectrum.add();
        // The scatter setting must reach the curve added before it as well as the one added after:
        // both get a 6 px disc.
        f.spectrum.setGraphScatters(true);
        QCPGraph *after = f.spectrum.add();
        for (QCPGraph *curve : {before, after}) {
            QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssDisc);
            QCOMPARE(curve->scatterStyle().size(), 6.0);
        }
    }

    // The per-block extents equal the container's own full scans.
    void blockExtentsEqualTheFullScan()
    {
        // A fixed seed makes every failure repeatable.
        QRandomGenerator rng(20261214);
        for (int run = 0; run < 20; ++run) {
            QCPGraphDataContainer data;
            QCPGraphDataContainer other;
            BlockExtents extents;
            for (int step = 0; step < 60; ++step) {
                mutate(data, rng);
                // About one step in 30 hands sync a copy held in other, a different container from
                // the one it saw before.
                const bool swapped = rng.bounded(30) == 0;
                QCPGraphDataContainer &shown = swapped ? other : data;
                if (swapped)
                    other = data;
                extents.sync(shown);
                bool found = false;
                const QCPRange keys = shown.keyRange(found);
                double lower = 0, upper = 0;
                // Both answers must report found exactly as the container's own scans do, with
                // equal ends when found.
                QCOMPARE(extents.keyRange(lower, upper), found);
                if (found)
                    QVERIFY(lower == keys.lower && upper == keys.upper);
                const QCPRange values = shown.valueRange(found);
                QCOMPARE(extents.valueRange(lower, upper), found);
                if (found)
                    QVERIFY(lower == values.lower && upper == values.upper);
            }
        }
    }

    // Value extents over random ranges equal a scan of the points, while
    // the curve is appended to, cut from the front and changed otherwise.
    void pyramidRangesEqualTheFullScan()
    {
        QRandomGenerator rng(20261215);
        for (int run = 0; run < 20; ++run) {
            QCPGraphDataContainer data;
            BlockExtents extents;
            for (int step = 0; step < 60; ++step) {
                mutate(data, rng);
                extents.sync(data);
                for (int query = 0; query < 25; ++query) {
                    // from and to both lie in 0..size and are swapped into order; from equal to to
                    // is an empty range that must report false.
                    int from = rng.bounded(data.size() + 1);
                    int to = rng.bounded(data.size() + 1);
                    if (from > to)
                        std::swap(from, to);
                    const ValueExtent expected = scanned(data, from, to);
                    double lower = 0, upper = 0;
                    QCOMPARE(extents.valueRange(from, to, lower, upper), !expected.isEmpty());
                    if (!expected.isEmpty())
                        QVERIFY(lower == expected.lower && upper == expected.upper);
                }
            }
        }
    }

    // Per pixel column: every point lies within its column's extent, a
    // column holds nothing beyond the points of its neighbours, and exactly
    // the segments that cross more than one column boundary are listed as
    // lines. Densities from many points per column to many columns per point.
    void envelopeKeepsEveryPointInItsColumn()
    {
        QRandomGenerator rng(1215);
        for (int run = 0; run < 30; ++run) {
            QCPGraphDataContainer data;
            BlockExtents extents;
            for (int step = 0; step < 40; ++step) {
                mutate(data, rng);
                if (data.size() < 2)
                    continue;
                extents.sync(data);
                // from lies in 0..size-2 and to in from+2..size, so every window holds at least
                // two points.
                int from = rng.bounded(data.size() - 1);
                int to = from + 2 + rng.bounded(data.size() - from - 1);
                const double firstKey = data.at(from)->key;
                // A span of at least 1 keeps the scale finite when all of the window's keys are
                // equal.
                const double span = std::max(data.at(to - 1)->key - firstKey, 1.0);
                // 5..2004 columns over the span, from many points per column to many columns per
                // point.
                const int count = 5 + rng.bounded(2000);
                ColumnExtents envelope;
                // The scale count / span spreads the window's keys over about count columns
                // starting at the first key.
                envelope.reset(firstKey, 100.0, count / span, 100, count);
                extents.envelope(from, to, envelope);

                for (int i = from; i < to; ++i) {
                    const int c = envelope.column(data.at(i)->key);
                    const double v = data.at(i)->value;
                    // Points outside columns 0..count-1, and NaN values, have no column to check.
                    if (c >= 0 && c < count && !std::isnan(v)) {
                        const ValueExtent &column = envelope.columns[size_t(c)];
                        QVERIFY2(column.lower <= v && v <= column.upper,
                                 qPrintable(QString("point %1 not in column %2").arg(i).arg(c)));
                    }
                }
                // near[c] is widened by every point in column c-1, c or c+1; a non-empty column's
                // extent must lie inside it.
                std::vector<ValueExtent> near(static_cast<size_t>(count));
                for (int i = from; i < to; ++i) {
                    const int c = envelope.column(data.at(i)->key);
                    for (int n = c - 1; n <= c + 1; ++n) {
                        if (n >= 0 && n < count)
                            near[size_t(n)].widen(data.at(i)->value);
                    }
                }
                for (int c = 0; c < count; ++c) {
                    const ValueExtent &column = envelope.columns[size_t(c)];
                    if (!column.isEmpty())
                        QVERIFY(near[size_t(c)].lower <= column.lower
                                && column.upper <= near[size_t(c)].upper);
                }
                std::vector<int> expected;
                // A segment is expected among the lines exactly when both ends are numbers and
                // their columns differ by more than one.
                for (int i = from; i + 1 < to; ++i) {
                    const auto a = data.at(i);
                    const auto b = data.at(i + 1);
                    if (!std::isnan(a->value) && !std::isnan(b->value)
                        && std::abs(envelope.column(b->key) - envelope.column(a->key)) > 1)
                        expected.push_back(i);
                }
                std::vector<int> lines = envelope.lines;
                // Sorted, since the order of the lines is not part of the rule.
                std::sort(lines.begin(), lines.end());
                QCOMPARE(lines, expected);
            }
        }
    }

    void spikeIsDrawnToItsHeight_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("spike");
        QTest::addColumn<double>("height");
        // Near the plot's borders the axes take the clicks.
        QTest::addColumn<bool>("clickable");
        // A day of one sensor at 1 Hz is 86 400 points; 17.28 M points is
        // the chart's whole budget (200 sensors) in one curve. The first
        // pixel column lies under the value axis: "near the start" is the
        // second.
        QTest::newRow("20001, middle") << 20001 << 10000 << 100.0 << true;
        QTest::newRow("20001, dip") << 20001 << 7777 << -100.0 << true;
        QTest::newRow("20001, near the start") << 20001 << 30 << 100.0 << false;
        QTest::newRow("20001, last") << 20001 << 20000 << 100.0 << false;
        QTest::newRow("17.28 M, middle") << 17280000 << 8640001 << 100.0 << true;
        QTest::newRow("17.28 M, last") << 17280000 << 17279999 << -100.0 << false;
    }

    // A one-sample spike stands in its pixel column (or beside it, where a
    // full draw's line spreads too) up to its full height, the columns
    // around it show only the ripple, and a click on its tip selects it.
    void spikeIsDrawnToItsHeight()
    {
        QFETCH(int, count);
        QFETCH(int, spike);
        QFETCH(double, height);
        QFETCH(bool, clickable);
        SpectrumFixture f;
        // With the legend hidden, nothing drawn over the plot can hide the curve's pixels.
        f.spectrum.setLegendVisible(false);
        QCPGraph *curve = f.spectrum.add(false);
        fillWithSpike(*curve->data(), count, spike, height);
        // The colour set here is the one inkRows looks for pixel by pixel below.
        const QRgb color = qRgb(0, 160, 0);
        f.spectrum.setColor(curve, QColor(color).name());
        f.spectrum.reload();
        f.plot->replot();
        const QImage image = f.plot->toPixmap().toImage();

        const QRect inner = f.plot->axisRect()->rect();
        // Column and row of the spike's tip, and the row of the ripple's extreme (1 or -1) on the
        // same side.
        const int x = int(std::floor(f.plot->xAxis->coordToPixel(t0 + spike)));
        const int tip = int(std::floor(f.plot->yAxis->coordToPixel(height)));
        const int ripple = int(std::floor(f.plot->yAxis->coordToPixel(height > 0 ? 1.0 : -1.0)));
        // reach starts at the far border and moves toward the tip, taking the topmost ink (or, for
        // a dip, the lowest) in columns x-1..x+1.
        int reach = height > 0 ? inner.bottom() : inner.top();
        for (int c = std::max(x - 1, inner.left()); c <= std::min(x + 1, inner.right()); ++c) {
            const QPair<int, int> ink = inkRows(image, c, inner, color);
            if (ink.first >= 0)
                reach = height > 0 ? std::min(reach, ink.first) : std::max(reach, ink.second);
        }
        // The tip must be drawn within one row of where it belongs.
        QVERIFY2(std::abs(reach - tip) <= 1,
                 qPrintable(QString("spike reaches row %1, its tip is at %2").arg(reach).arg(tip)));
        // 20 px toward the centre only ripple lies, and its ink must stay within one row of the
        // ripple's extreme.
        const int away = x < inner.center().x() ? x + 20 : x - 20;
        const QPair<int, int> quiet = inkRows(image, away, inner, color);
        QVERIFY(quiet.first >= 0);
        if (height > 0)
            QVERIFY(quiet.first >= ripple - 1);
        else
            QVERIFY(quiet.second <= ripple + 1);

        if (!clickable)
            return;
        QSignalSpy selected(&f.spectrum, &Spectrum::graphSelected);
        // A click on the tip's pixel must select the curve.
        const QPoint onTip(x, tip);
        f.mouse(QEvent::MouseButtonPress, onTip, Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, onTip, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(selected.count(), 1);
    }

    // Drawn by columns, a curve of random ripple and spikes shows in every
    // column at least the rows that a draw of every point shows.
    void columnsShowWhatAFullDrawShows()
    {
        QRandomGenerator rng(77);
        SpectrumFixture f;
        f.spectrum.setLegendVisible(false);
        QCPGraph *curve = f.spectrum.add(false);
        // One point in 500 is a spike of up to ±50; the rest ripple within ±0.5.
        QVector<QCPGraphData> points(20001);
        for (int i = 0; i < points.size(); ++i) {
            const double ripple = rng.generateDouble() - 0.5;
            points[i] = QCPGraphData(t0 + i, rng.bounded(500) == 0 ? ripple * 100 : ripple);
        }
        curve->data()->set(points, true);
        const QRgb color = qRgb(0, 0, 200);
        f.spectrum.setColor(curve, QColor(color).name());
        // Antialiasing is off so that pixel colours match exactly.
        curve->setAntialiased(false);
        f.spectrum.reload();
        f.plot->replot();
        const QImage columns = f.plot->toPixmap().toImage();
        // With adaptive sampling off, the second render draws every point, giving the reference
        // picture.
        curve->setAdaptiveSampling(false);
        const QImage full = f.plot->toPixmap().toImage();

        const QRect inner = f.plot->axisRect()->rect();
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QPair<int, int> shown = inkRows(full, x, inner, color);
            if (shown.first < 0)
                continue;
            int top = inner.bottom();
            int bottom = inner.top();
            // A column drawing may place a stroke in a neighbouring column, so columns x-1..x+1
            // together must cover the full draw's rows to within one pixel.
            for (int c = std::max(x - 1, inner.left()); c <= std::min(x + 1, inner.right()); ++c) {
                const QPair<int, int> drawn = inkRows(columns, c, inner, color);
                if (drawn.first >= 0) {
                    top = std::min(top, drawn.first);
                    bottom = std::max(bottom, drawn.second);
                }
            }
            QVERIFY2(top <= shown.first + 1 && bottom >= shown.second - 1,
                     qPrintable(QString("column %1: full draw rows %2..%3, drawn %4..%5")
                                        .arg(x)
                                        .arg(shown.first)
                                        .arg(shown.second)
                                        .arg(top)
                                        .arg(bottom)));
        }
    }

    // Curves whose strokes are computed together in the thread pool draw
    // exactly what each draws alone: four dense curves in bands of their own,
    // each column of each colour the same rows in both pictures.
    void curvesPreparedTogetherDrawAsAlone()
    {
        SpectrumFixture f;
        f.spectrum.setLegendVisible(false);
        const QRgb colors[]
                = {qRgb(200, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 200), qRgb(160, 0, 160)};
        QVector<QCPGraph *> curves;
        for (int c = 0; c < 4; ++c) {
            QCPGraph *curve = f.spectrum.add(false);
            // Spikes at 7, 5007, 10007 and 15007, and an offset of 10 per curve, keep each curve
            // within its own band of about -1..3 above 10c.
            fillWithSpike(*curve->data(), 20001, 5000 * c + 7, 3.0);
            for (auto it = curve->data()->begin(); it != curve->data()->end(); ++it)
                it->value += 10.0 * c;
            f.spectrum.setColor(curve, QColor(colors[c]).name());
            curve->setAntialiased(false);
            curves.append(curve);
        }
        f.spectrum.reload();
        const QImage together = f.plot->toPixmap().toImage();
        const QRect inner = f.plot->axisRect()->rect();
        for (int c = 0; c < curves.size(); ++c) {
            // Only curve c is shown, so its single render is compared with the shared one in its
            // colour.
            for (int other = 0; other < curves.size(); ++other)
                curves[other]->setVisible(other == c);
            const QImage alone = f.plot->toPixmap().toImage();
            for (int x = inner.left(); x <= inner.right(); ++x)
                QCOMPARE(inkRows(together, x, inner, colors[c]),
                         inkRows(alone, x, inner, colors[c]));
        }
    }

    // The axes after a refit equal those computed from full scans, with
    // curves hidden and shown at random.
    void refitEqualsTheFullScan()
    {
        QRandomGenerator rng(4711);
        SpectrumFixture f;
        QVector<QCPGraph *> curves;
        for (int i = 0; i < 4; ++i)
            curves << f.spectrum.add(false);
        // The axes before any data are the expectation until some curve gives a valid range.
        QCPRange expectX = f.plot->xAxis->range();
        QCPRange expectY = f.plot->yAxis->range();
        for (int step = 0; step < 150; ++step) {
            QCPGraph *curve = curves.at(rng.bounded(curves.size()));
            // One step in five toggles a curve's visibility; the rest mutate its points.
            if (rng.bounded(5) == 0)
                f.spectrum.setChecked(curve, !curve->visible());
            else
                mutate(*curve->data(), rng);
            f.spectrum.reload();

            QCPRange x, y;
            bool haveX = false, haveY = false;
            // Keys of every curve, hidden or not, set the time axis; only visible curves' values
            // set the value axis.
            for (QCPGraph *c : curves) {
                bool found = false;
                const QCPRange keys = c->data()->keyRange(found);
                if (found) {
                    if (haveX)
                        x.expand(keys);
                    else
                        x = keys;
                    haveX = true;
                }
                const QCPRange values = c->data()->valueRange(found);
                if (found && c->visible()) {
                    if (haveY)
                        y.expand(values);
                    else
                        y = values;
                    haveY = true;
                }
            }
            // A range that is not valid, such as a single key with lower equal to upper, leaves
            // the expected axis where it was.
            if (QCPRange::validRange(x))
                expectX = x;
            if (QCPRange::validRange(withMargin(y)))
                expectY = withMargin(y);
            QVERIFY(sameRange(f.plot->xAxis->range(), expectX));
            QVERIFY(sameRange(f.plot->yAxis->range(), expectY));
        }
    }

    void recordsAndPlotsEndInEitherOrder()
    {
        GraphSensorData outlivesPlot;
        {
            Spectrum spectrum;
            // data() is a shared pointer, so the record keeps the points usable after the Spectrum
            // that made the curve is destroyed.
            outlivesPlot.graphData = spectrum.add()->data();
            outlivesPlot.graphData->add(QCPGraphData(t0, 1));
        }
        outlivesPlot.graphData->add(QCPGraphData(t0 + 1, 2));
        QCOMPARE(outlivesPlot.graphData->size(), 2);

        SpectrumFixture f;
        {
            // The three records share their curves' containers and end first; the plot must still
            // draw the curves afterward.
            QVector<GraphSensorData> records(3);
            for (GraphSensorData &record : records) {
                record.graphData = f.spectrum.add()->data();
                record.graphData->add(QCPGraphData(t0, 5));
                record.fftData.reset(new FftData<double>);
            }
        }
        f.spectrum.reload();
        f.plot->replot();
        // The third curve keeps its one point after its record is gone.
        QCOMPARE(f.plot->graph(2)->dataCount(), 1);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestSpectrumPlot)
#include "tst_timeplot.moc"
