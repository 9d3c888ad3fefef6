/*
 * Exercises the Graphic plot wrapper and the RectZoom rectangle zoom on real, shown QCustomPlot
 * widgets. GraphicFixture builds curves from GraphSensorData records whose point containers the
 * curves share, so appending to a record shows up in its curve. PlotMouse synthesizes press, move,
 * release and wheel events at pixels mapped from plot coordinates through the current axis ranges.
 * The Graphic tests cover extents with a value margin, automatic ranging that stops after a wheel
 * or drag, clearing, and selection signals. The RectZoom tests drag rubber bands in free and
 * fixed-aspect modes, and main runs both test objects in one QApplication.
 */
#include "views/graphic.h"
#include "views/rectzoom.h"
#include "views/sensordata.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr double t0 = 1.6e9; // seconds since the epoch

// One curve of an extents case: `count` points with keys and values evenly
// from..to; every value NaN when `nan`.
struct Curve
{
    // Endpoints of the key and value spans; points are spaced evenly between them.
    double key0, key1, value0, value1;
    // With the default 11 points, each step is a tenth of the span: {100, 200, 10, 20} gives keys
    // 100, 110 … 200 and values 10, 11 … 20.
    int count = 11;
    bool visible = true;
    bool nan = false;
};
using Curves = QVector<Curve>;

// Compares each bound on its own with an absolute tolerance; the rectangle tests widen it to
// absorb whole-pixel rounding.
bool near(const QCPRange &a, const QCPRange &b, double tolerance = 1e-9)
{
    return std::abs(a.lower - b.lower) <= tolerance && std::abs(a.upper - b.upper) <= tolerance;
}

// Failure text for QVERIFY2, with 12 significant digits so epoch-sized bounds such as 1600000010
// print in full rather than in exponent form.
QByteArray text(const QCPRange &r)
{
    return QByteArray::number(r.lower, 'g', 12) + " .. " + QByteArray::number(r.upper, 'g', 12);
}

// Mouse and wheel events as the plot receives them, in plot pixels.
class PlotMouse
{
public:
    explicit PlotMouse(QCustomPlot *plot)
        : plot(plot)
    { }

    // QApplication::sendEvent delivers synchronously, so the test can check the plot's state on
    // the very next line.
    void send(QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, plot->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(plot, &event);
    }
    void press(const QPoint &at)
    {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    }
    // Buttons held stays LeftButton, so the move reads as a drag.
    void move(const QPoint &at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    // The released button is LeftButton, and no button is held afterwards.
    void release(const QPoint &at)
    {
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    void wheel(const QPoint &at)
    {
        // An angle delta of (0, 120) is one forward notch; the pixel delta is left empty.
        QWheelEvent event(at, plot->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &event);
    }
    // Valid only after the axes have ranges and the axis rect has been laid out by a replot. The
    // rounding to whole pixels is why the rectangle tests allow about 0.2 keys and 0.03 values of
    // error.
    QPoint pixel(double key, double value) const
    {
        return QPoint(qRound(plot->xAxis->coordToPixel(key)),
                      qRound(plot->yAxis->coordToPixel(value)));
    }

private:
    QCustomPlot *plot;
};

// A shown Graphic whose curves share the points of their records.
class GraphicFixture
{
public:
    // Showing at 800 by 500 gives the axis rect a real pixel size, which pixel mapping and mouse
    // hit tests depend on.
    GraphicFixture()
    {
        graphic.resize(800, 500);
        graphic.show();
        plot = graphic.plot();
    }

    // For count 1, f is 0, so the single point sits at (key0, value0). The record stays in
    // records, so the pointer passed to graphic.add outlives the curve. Passing false to
    // graphic.add emits no dataChanged, as curvesShareTheRecordsPoints checks.
    QCPGraph *add(const Curve &c)
    {
        auto record = std::make_unique<GraphSensorData>();
        record->graphData.reset(new QCPGraphDataContainer);
        for (int i = 0; i < c.count; ++i) {
            const double f = c.count > 1 ? double(i) / (c.count - 1) : 0.0;
            const double value = c.nan ? qQNaN() : c.value0 + (c.value1 - c.value0) * f;
            record->graphData->add(QCPGraphData(c.key0 + (c.key1 - c.key0) * f, value));
        }
        QCPGraph *graph = graphic.add(record.get(), false);
        graph->setVisible(c.visible);
        records.push_back(std::move(record));
        return graph;
    }

    // Declared before graphic, so it is destroyed after graphic: members are destroyed in reverse
    // declaration order, and the records outlive the curves that point at them.
    std::vector<std::unique_ptr<GraphSensorData>> records;
    Graphic graphic;
    QCustomPlot *plot = nullptr;
};

} // namespace

// QTest::addColumn and QFETCH need these types registered as metatypes.
Q_DECLARE_METATYPE(Curve)
Q_DECLARE_METATYPE(Curves)
Q_DECLARE_METATYPE(QCPRange)

class TestGraphPlot : public QObject
{
    Q_OBJECT

private slots:
    // The expected x is the raw key span of every non-NaN curve. The expected y adds 5 % of the
    // visible value span on each side: values 10..20 span 10, so the margin is 0.5 and the result
    // is 9.5..20.5.
    void extents_data()
    {
        QTest::addColumn<Curves>("curves");
        QTest::addColumn<QCPRange>("x");
        QTest::addColumn<QCPRange>("y");

        QTest::newRow("values 10..20 get a 5 % margin")
                << Curves{{t0, t0 + 10, 10, 20}} << QCPRange(t0, t0 + 10) << QCPRange(9.5, 20.5);
        // The NaN curve spans keys 0..1000, yet x stays 100..200, so it widens neither axis.
        QTest::newRow("an all-NaN curve adds nothing")
                << Curves{{100, 200, 10, 20}, {0, 1000, 0, 0, 11, true, true}} << QCPRange(100, 200)
                << QCPRange(9.5, 20.5);
        // A zero-width span gets a zero margin, so both extents stay at the single point.
        QTest::newRow("one point stays zero-width")
                << Curves{{t0, t0, 7, 7, 1}} << QCPRange(t0, t0) << QCPRange(7, 7);
        QTest::newRow("hidden curves widen the keys only")
                << Curves{{100, 200, 10, 20}, {150, 300, 10, 20}, {50, 60, 1000, 2000, 11, false}}
                << QCPRange(50, 300) << QCPRange(9.5, 20.5);
        // With no visible curve, the value extent is 0..0, while the keys still cover both hidden
        // curves.
        QTest::newRow("all hidden: no value extent")
                << Curves{{100, 200, 10, 20, 11, false}, {150, 300, 1, 2, 11, false}}
                << QCPRange(100, 300) << QCPRange(0, 0);
    }

    void extents()
    {
        QFETCH(Curves, curves);
        QFETCH(QCPRange, x);
        QFETCH(QCPRange, y);

        // Adding curves must not emit xMinMaxChanged; only reload emits it, exactly once, carrying
        // the new key bounds.
        GraphicFixture f;
        QSignalSpy xSpy(&f.graphic, &Graphic::xMinMaxChanged);
        for (const Curve &c : curves)
            f.add(c);
        QCOMPARE(xSpy.count(), 0);
        f.graphic.reload();
        QVERIFY2(near(f.graphic.xExtent(), x), text(f.graphic.xExtent()));
        QVERIFY2(near(f.graphic.yExtent(), y), text(f.graphic.yExtent()));
        QCOMPARE(xSpy.count(), 1);
        QCOMPARE(xSpy.last().at(0).toDouble(), x.lower);
        QCOMPARE(xSpy.last().at(1).toDouble(), x.upper);
        // The library keeps an axis as it was when handed a zero-width range.
        if (x.size() > 0)
            QVERIFY(near(f.plot->xAxis->range(), x));
        if (y.size() > 0)
            QVERIFY(near(f.plot->yAxis->range(), y));
    }

    // graph->data() must be the very container held by the record, so the point appended to the
    // record at t0 + 20 widens the automatic x range after update.
    void curvesShareTheRecordsPoints()
    {
        GraphicFixture f;
        f.graphic.setGraphScatters(true);
        QSignalSpy changed(&f.graphic, &Graphic::dataChanged);
        QCPGraph *graph = f.add({t0, t0 + 10, 1, 2});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(graph->data(), f.records.front()->graphData);
        // The stored scatter flag does not reach curves added later.
        QCOMPARE(graph->scatterStyle().shape(), QCPScatterStyle::ssNone);
        // The index is the curve's position among Graphic's curves; it becomes -1 once the curve
        // is removed.
        QCOMPARE(f.graphic.indexOfGraph(graph), 0);

        f.records.front()->graphData->add(QCPGraphData(t0 + 20, 5));
        f.graphic.update();
        QVERIFY(near(f.plot->xAxis->range(), QCPRange(t0, t0 + 20)));

        f.graphic.remove(graph);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.plot->graphCount(), 0);
        QCOMPARE(f.graphic.indexOfGraph(graph), -1);
    }

    // Only a wheel inside the axis rect, or a drag, switches to user scaling. While it is on, new
    // data still widens xExtent but the axis range stays frozen; resetScalling returns the axis
    // range to the full extent.
    void wheelAndDragStopAutomaticRanging()
    {
        GraphicFixture f;
        QCPGraph *graph = f.add({t0, t0 + 10, 10, 20});
        f.graphic.reload();
        // The replot lays out the axis rect, so its rect() holds the pixel geometry used for the
        // events below.
        f.plot->replot();
        PlotMouse mouse(f.plot);

        // Over the tick labels, outside the axis rect: the view is still automatic.
        const QRect inner = f.plot->axisRect()->rect();
        // Twenty pixels left of the inner rect lands on the y axis tick labels.
        mouse.wheel(QPoint(inner.left() - 20, inner.center().y()));
        QVERIFY(!f.graphic.userScaled());

        mouse.wheel(inner.center());
        QVERIFY(f.graphic.userScaled());
        const QCPRange zoomed = f.plot->xAxis->range();
        QVERIFY(!near(zoomed, QCPRange(t0, t0 + 10)));
        // addData writes into the record's shared container as well.
        graph->addData(t0 + 30, 50);
        f.graphic.update();
        QVERIFY(near(f.plot->xAxis->range(), zoomed));
        QVERIFY(near(f.graphic.xExtent(), QCPRange(t0, t0 + 30)));

        f.graphic.resetScalling();
        QVERIFY(!f.graphic.userScaled());
        QVERIFY(near(f.plot->xAxis->range(), QCPRange(t0, t0 + 30)));

        // A 40-pixel drag to the right, a pan rather than a zoom, also counts as user scaling.
        mouse.press(inner.center());
        mouse.move(inner.center() + QPoint(40, 0));
        mouse.release(inner.center() + QPoint(40, 0));
        QVERIFY(f.graphic.userScaled());
    }

    // After a zoom to 120..130, clear must drop user scaling and all curves and put the x axis
    // back to the last extent 100..200. Across clear and the following update, xMinMaxChanged
    // fires exactly once with 100 and 200, and y returns to 9.5..20.5 with no curves left.
    void clearKeepsTheAxesAndTheLastExtent()
    {
        GraphicFixture f;
        f.add({100, 200, 10, 20});
        f.graphic.reload();
        f.graphic.scaleRect(120, 11, 130, 12);
        // The spy starts after reload and scaleRect, so its single count belongs to clear and
        // update.
        QSignalSpy xSpy(&f.graphic, &Graphic::xMinMaxChanged);
        f.graphic.clear();
        QVERIFY(!f.graphic.userScaled());
        QCOMPARE(f.plot->graphCount(), 0);
        QVERIFY(near(f.plot->xAxis->range(), QCPRange(100, 200)));
        f.graphic.update();
        QVERIFY(near(f.plot->yAxis->range(), QCPRange(9.5, 20.5)));
        QCOMPARE(xSpy.count(), 1);
        QCOMPARE(xSpy.last().at(0).toDouble(), 100.0);
        QCOMPARE(xSpy.last().at(1).toDouble(), 200.0);
    }

    // Selecting points 0..1 of the curve and then calling selectionChanged emits graphSelected
    // with that curve. After deselectAll, the next selectionChanged emits allDeselected instead.
    // The test calls selectionChanged itself after each change.
    void selectionReportsTheFirstSelectedCurve()
    {
        GraphicFixture f;
        QCPGraph *graph = f.add({100, 200, 10, 20});
        QSignalSpy selected(&f.graphic, &Graphic::graphSelected);
        QSignalSpy deselected(&f.graphic, &Graphic::allDeselected);
        graph->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
        f.graphic.selectionChanged();
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.last().at(0).value<QCPGraph *>(), graph);
        QCOMPARE(selected.last().at(1).toBool(), false);
        f.graphic.deselectAll();
        f.graphic.selectionChanged();
        QCOMPARE(deselected.count(), 1);
    }
};

// The zoom shared by the graph and FFT plots, on a bare plot.
class TestRectZoom : public QObject
{
    Q_OBJECT

private:
    // plot is declared first, so it exists before zoom and mouse receive its address. The extents
    // 0..100 and 0..10 are applied and replotted before rectangle mode is switched on, so pixel()
    // maps correctly.
    struct Fixture
    {
        Fixture()
            : zoom(new RectZoom(&plot))
            , mouse(&plot)
        {
            plot.resize(800, 500);
            plot.show();
            zoom->setExtents(QCPRange(0, 100), QCPRange(0, 10));
            zoom->applyExtents();
            plot.replot();
            zoom->setRectMode(true);
        }
        QCustomPlot plot;
        RectZoom *zoom;
        PlotMouse mouse;
    };

private slots:
    // Corners are in plot coordinates, and the result is normalized whichever way the drag goes.
    // With a fixed aspect, the zoom keeps the extents' ratio of 10 keys per value by growing the
    // shorter side. Keys 10..20 span 10, so the values get 1 (2..3). Keys 10..14 against values
    // 1..9 span 4 and 8, so the keys grow to 80 (10..90).
    void rectangle_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<QCPRange>("x");
        QTest::addColumn<QCPRange>("y");

        QTest::newRow("free") << false << QPointF(10, 8) << QPointF(20, 2) << QCPRange(10, 20)
                              << QCPRange(2, 8);
        QTest::newRow("free, dragged up and left")
                << false << QPointF(20, 2) << QPointF(10, 8) << QCPRange(10, 20) << QCPRange(2, 8);
        QTest::newRow("fixed, keys span more")
                << true << QPointF(10, 8) << QPointF(20, 2) << QCPRange(10, 20) << QCPRange(2, 3);
        QTest::newRow("fixed, values span more")
                << true << QPointF(10, 9) << QPointF(14, 1) << QCPRange(10, 90) << QCPRange(1, 9);
    }

    void rectangle()
    {
        QFETCH(bool, fixed);
        QFETCH(QPointF, first);
        QFETCH(QPointF, second);
        QFETCH(QCPRange, x);
        QFETCH(QCPRange, y);

        // Pressing creates the dotted band item; releasing zooms, removes the band and leaves no
        // items on the plot.
        Fixture f;
        f.zoom->setFixedAspect(fixed);
        const QPoint from = f.mouse.pixel(first.x(), first.y());
        const QPoint to = f.mouse.pixel(second.x(), second.y());
        f.mouse.press(from);
        QVERIFY(f.zoom->selectionRect());
        f.mouse.move(to);
        f.mouse.release(to);
        QVERIFY(f.zoom->userScaled());
        QVERIFY(!f.zoom->selectionRect());
        QCOMPARE(f.plot.itemCount(), 0);
        // Press and release land on whole pixels: about 0.2 keys and 0.03 values.
        QVERIFY2(near(f.plot.xAxis->range(), x, 0.5), text(f.plot.xAxis->range()));
        QVERIFY2(near(f.plot.yAxis->range(), y, 0.05), text(f.plot.yAxis->range()));
    }

    // The same corners as the "fixed, keys span more" row give values 8..9 here, starting at the
    // first corner's value, where the mouse drag gives 2..3.
    void scaleRectKeepsTheAspectFromTheFirstCorner()
    {
        Fixture f;
        f.zoom->setFixedAspect(true);
        f.zoom->scaleRect(10, 8, 20, 2);
        QVERIFY(f.zoom->userScaled());
        QVERIFY(near(f.plot.xAxis->range(), QCPRange(10, 20)));
        QVERIFY(near(f.plot.yAxis->range(), QCPRange(8, 9)));
    }

    // While the drag is small, the band's far corner stays at the press point: (3, 2) pixels does
    // not move it, while (8, 4) does. The band is positioned in absolute pixels.
    void rubberBandWaitsForTheThreshold()
    {
        Fixture f;
        const QPoint from = f.mouse.pixel(50, 5);
        f.mouse.press(from);
        QCPItemRect *band = f.zoom->selectionRect();
        QCOMPARE(band->pen().style(), Qt::DotLine);
        QCOMPARE(band->topLeft->type(), QCPItemPosition::ptAbsolute);
        f.mouse.move(from + QPoint(3, 2));
        QCOMPARE(band->bottomRight->coords(), QPointF(from));
        f.mouse.move(from + QPoint(8, 4));
        QCOMPARE(band->bottomRight->coords(), QPointF(from + QPoint(8, 4)));
        f.mouse.move(from + QPoint(3, 2));
        f.mouse.release(from + QPoint(3, 2));
        // The release still zooms to the small rectangle.
        QVERIFY(f.plot.xAxis->range().size() < 2);
        QVERIFY(f.zoom->userScaled());
    }

    // A press and release on one spot leaves no band and no zoom. In rectangle mode the plot
    // allows only plottable selection; leaving that mode restores range drag and range zoom.
    void clickInRectangleModeChangesNothing()
    {
        Fixture f;
        const QPoint at = f.mouse.pixel(50, 5);
        f.mouse.press(at);
        f.mouse.release(at);
        QCOMPARE(f.plot.itemCount(), 0);
        QVERIFY(!f.zoom->userScaled());
        QVERIFY(near(f.plot.xAxis->range(), QCPRange(0, 100)));
        QCOMPARE(f.plot.interactions(), QCP::Interactions(QCP::iSelectPlottables));
        f.zoom->setRectMode(false);
        QCOMPARE(f.plot.interactions(), QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
    }
};

// Each test object lives in its own scope, so it is destroyed before the next one runs. OR-ing the
// qExec results gives a nonzero exit code when either object had failures.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestGraphPlot test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        TestRectZoom test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_graphic.moc"
