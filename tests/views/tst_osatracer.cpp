/*
 * Tests OSATracer's range and zoom handling and the envelope drawing behind EnvelopeGraph. The
 * home-range, zoom, wheel, rectangle, pan and context-menu tests drive a shown tracer through
 * TracerFixture. They send synthetic events to its QCustomPlot and read back axis ranges,
 * isUserScaled() and the emitted signals. The envelope tests first compare columnEnvelope entry by
 * entry with referenceEnvelope, a slow slice-by-slice computation over the same KeyToPixel map.
 * They then render EnvelopeGraph and QCustomPlot's plain graph through CurvePlot and compare the
 * pixel spans per column with columnSpans. Random points come from spikyPoints with fixed seeds,
 * so every row repeats exactly.
 */
#include "channelpoints.h"
#include "tests/widgettestmain.h"
#include "views/colornames.h"
#include "views/columnenvelope.h"
#include "views/envelopegraph.h"
#include "views/osatracer.h"

#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <random>

// Registering these QCustomPlot types lets addColumn and QFETCH carry them in data rows.
Q_DECLARE_METATYPE(QCPRange)
Q_DECLARE_METATYPE(QCPGraphData)

namespace {

// 101 points, 1500..1600 nm, -60..-20: home ranges 1500..1600 and -62..-18.
QVector<double> ramp()
{
    QVector<double> values;
    // Steps of 0.4 from -60 reach -20 at i = 100, the last of 101 values.
    for (int i = 0; i <= 100; ++i)
        values.append(-60.0 + 0.4 * i);
    return values;
}

bool near(double a, double b)
{
    // The absolute tolerance of 1e-6 absorbs rounding in expected ranges such as 1540 + 20 / 0.44.
    return std::abs(a - b) < 1e-6;
}

// Spectrum-like points: noise around -60 with one-sample spikes and dips
// at the given indices, keys 1500 + 0.005 nm per index.
QVector<QCPGraphData> spikyPoints(int count, unsigned seed, const QVector<int> &spikes,
                                  const QVector<int> &dips)
{
    // A fixed seed makes the noise, and with it every expected column and pixel, the same on each
    // run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    QVector<QCPGraphData> points(count);
    for (int i = 0; i < count; ++i)
        points[i] = QCPGraphData(1500.0 + 0.005 * i, -60.0 + noise(random));
    // Spikes at -12 and dips at -95 lie far outside the ±1 noise band, so an envelope that dropped
    // a single sample would visibly lose them.
    for (int i : spikes)
        points[i].value = -12.0;
    for (int i : dips)
        points[i].value = -95.0;
    return points;
}

// The columns a line through every point leaves, worked out slice by slice:
// the points are cut at every value that is not finite, each run is cut
// where the column changes, and each piece is measured with the standard
// algorithms.
QVector<EnvelopeColumn> referenceEnvelope(const QVector<QCPGraphData> &points,
                                          const KeyToPixel &map)
{
    QVector<EnvelopeColumn> columns;
    const auto finite = [](const QCPGraphData &p) { return std::isfinite(p.value); };
    const auto byValue
            = [](const QCPGraphData &a, const QCPGraphData &b) { return a.value < b.value; };
    auto runBegin = points.cbegin();
    while (runBegin != points.cend()) {
        // Skips non-finite values, both NaN and infinities, to the start of the next finite run;
        // past the last run this yields cend and the piece loop does nothing.
        runBegin = std::find_if(runBegin, points.cend(), finite);
        const auto runEnd = std::find_if_not(runBegin, points.cend(), finite);
        // Only the first piece of a run may carry gapBefore; later pieces of the same run are
        // joined without a gap.
        bool first = true;
        for (auto piece = runBegin; piece != runEnd;) {
            // floor rather than truncation puts a pixel position of -0.5 in column -1, not 0, so
            // columns left of the origin stay distinct.
            const int column = int(std::floor(map(piece->key)));
            // A piece ends at the first point whose column differs, so one column can give several
            // entries if its points are not contiguous.
            const auto pieceEnd = std::find_if(piece, runEnd, [&](const QCPGraphData &p) {
                return int(std::floor(map(p.key))) != column;
            });
            EnvelopeColumn c;
            c.column = column;
            c.first = piece->value;
            c.last = (pieceEnd - 1)->value;
            c.min = std::min_element(piece, pieceEnd, byValue)->value;
            c.max = std::max_element(piece, pieceEnd, byValue)->value;
            // Set only when non-finite values separated this run from an earlier column; the very
            // first column never gets it, even after leading NaNs.
            c.gapBefore = first && !columns.isEmpty();
            columns.append(c);
            first = false;
            piece = pieceEnd;
        }
        runBegin = runEnd;
    }
    return columns;
}

// Per pixel column of the image, the top and the bottom row holding the
// colour, or (-1, -1).
QVector<QPair<int, int>> columnSpans(const QImage &image, QRgb colour)
{
    // One entry per pixel column, left at (-1, -1) where the colour never appears.
    QVector<QPair<int, int>> spans(image.width(), qMakePair(-1, -1));
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only the RGB bits are compared, so the alpha byte of a pixel never decides a match.
            if ((line[x] & 0xffffff) != (colour & 0xffffff))
                continue;
            // Rows are scanned top down, so first keeps the topmost hit while second moves to each
            // lower one.
            if (spans[x].first < 0)
                spans[x].first = y;
            spans[x].second = y;
        }
    }
    return spans;
}

// A plot of fixed size with one curve on the points, drawn without
// smoothing; `envelope` picks the view's curve, otherwise QCustomPlot's own
// graph drawing every point.
class CurvePlot
{
public:
    CurvePlot(bool envelope, const QVector<QCPGraphData> &points)
    {
        // Both plots share one fixed size, so the same key falls in the same pixel column in each.
        plot.resize(900, 420);
        // Without antialiasing, curve pixels are exactly the pen colour, which columnSpans needs
        // in order to find them.
        plot.setNotAntialiasedElements(QCP::aeAll);
        plot.legend->setVisible(false);
        if (envelope) {
            graph = new EnvelopeGraph(plot.xAxis, plot.yAxis);
        } else {
            graph = plot.addGraph();
            // Adaptive sampling off makes the plain graph draw every point, giving the full-detail
            // picture to compare with.
            graph->setAdaptiveSampling(false);
        }
        graph->setPen(QPen(curveColour));
        setPoints(points);
    }

    void setPoints(const QVector<QCPGraphData> &points)
    {
        auto data = QSharedPointer<QCPGraphDataContainer>::create();
        // The true flag tells the container the points are already sorted by key, which
        // spikyPoints guarantees, so no sort is done.
        data->set(points, true);
        graph->setData(data);
    }

    QImage draw(const QCPRange &keys, const QCPRange &values, bool keysReversed)
    {
        plot.xAxis->setRange(keys);
        plot.xAxis->setRangeReversed(keysReversed);
        plot.yAxis->setRange(values);
        // RGB32 makes each pixel one QRgb, the layout columnSpans reads through its
        // reinterpret_cast.
        return plot.toPixmap(900, 420).toImage().convertToFormat(QImage::Format_RGB32);
    }

    static constexpr QRgb curveColour = 0xff0000ff;
    QCustomPlot plot;
    QCPGraph *graph = nullptr;
};

// A shown tracer of fixed size with its ramp curve, laid out.
class TracerFixture
{
public:
    TracerFixture()
    {
        // The tracer is sized and shown so that its plot has a laid-out axis rect with real pixel
        // geometry for the synthetic events.
        tracer.resize(800, 500);
        tracer.show();
        tracer.add(0, channel, true);
        // Replotting lays out the axis rect before any test maps points to pixels.
        plot->replot();
    }

    QPoint global(const QPoint &local) const { return plot->mapToGlobal(local); }

    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button,
               Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, global(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(plot, &event);
    }

    void wheel(const QPoint &at)
    {
        // An angle delta of 120 on the vertical axis is one standard wheel notch.
        QWheelEvent event(at, global(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &event);
    }

    QPoint dataCentre() const { return plot->axisRect()->rect().center(); }

    // Members are built in declaration order, so tracer exists before plot is read from it;
    // reordering these would read an unbuilt tracer.
    ChannelSensors channel = channelOf(ramp());
    OSATracer tracer;
    QCustomPlot *plot = tracer.plot;
};

} // namespace

class TestOSATracer : public QObject
{
    Q_OBJECT

private slots:
    void homeRangesCoverShownValues_data()
    {
        QTest::addColumn<QVector<double>>("first");
        QTest::addColumn<QVector<double>>("second");
        QTest::addColumn<bool>("secondShown");
        QTest::addColumn<QCPRange>("values");
        QTest::addColumn<QCPRange>("keys");

        const double nan = qQNaN();
        // The value span 40 gets 5 % on each side, 2, giving -62..-18; the expected key ranges
        // take channelOf's keys as 1500 upwards in steps of 1.
        QTest::newRow("-60..-20 with 5 % margins")
                << QVector<double>{-60, -40, -20} << QVector<double>() << true << QCPRange(-62, -18)
                << QCPRange(1500, 1502);
        QTest::newRow("hidden curve ignored")
                << QVector<double>{-60, -20} << QVector<double>{0, 100, 0, 0, 0, 0} << false
                << QCPRange(-62, -18) << QCPRange(1500, 1501);
        // -60..20 spans 80, so the 4-unit margins give -64..24, and the longer shown curve ends
        // the keys at 1502.
        QTest::newRow("second shown curve widens")
                << QVector<double>{-60, -20} << QVector<double>{-30, 20, 0} << true
                << QCPRange(-64, 24) << QCPRange(1500, 1502);
        // The first value sits at index 1 and the last at index 3, so the keys run 1501..1503, not
        // over the NaN ends.
        QTest::newRow("NaN points ignored, key range from first to last value")
                << QVector<double>{nan, -60, nan, -20, nan} << QVector<double>() << true
                << QCPRange(-62, -18) << QCPRange(1501, 1503);
    }

    void homeRangesCoverShownValues()
    {
        QFETCH(QVector<double>, first);
        QFETCH(QVector<double>, second);
        QFETCH(bool, secondShown);
        QFETCH(QCPRange, values);
        QFETCH(QCPRange, keys);

        OSATracer tracer;
        QSignalSpy spy(&tracer, &OSATracer::yMinMaxChanged);
        ChannelsVector channels{channelOf(first)};
        if (!second.isEmpty())
            channels.append(channelOf(second));
        // Curves come back in channel order, so the second one is hidden before update computes
        // the ranges.
        const QVector<QCPGraph *> curves = tracer.add(channels, false);
        if (!secondShown)
            curves.at(1)->setVisible(false);
        tracer.update();

        // The single update must emit yMinMaxChanged exactly once, with the value home range as
        // its arguments.
        QCOMPARE(spy.count(), 1);
        QVERIFY(near(spy.at(0).at(0).toDouble(), values.lower));
        QVERIFY(near(spy.at(0).at(1).toDouble(), values.upper));
        QVERIFY(near(tracer.plot->yAxis->range().lower, values.lower));
        QVERIFY(near(tracer.plot->xAxis->range().lower, keys.lower));
        QVERIFY(near(tracer.plot->xAxis->range().upper, keys.upper));
    }

    // Every curve hidden: reported as 0..0, the value axis stays, the key
    // axis goes back to the last home key range; a zoom keeps both axes.
    void hiddenCurvesAndUserZoomKeepAxes()
    {
        TracerFixture f;
        // scaleRect puts the view into user zoom before every curve is hidden.
        f.tracer.scaleRect(1520, -50, 1530, -40);
        QSignalSpy spy(&f.tracer, &OSATracer::yMinMaxChanged);
        f.tracer.setAllChecked(false);
        QCOMPARE(spy.takeFirst(), QVariantList({0.0, 0.0}));
        QCOMPARE(f.plot->xAxis->range(), QCPRange(1520, 1530));

        f.tracer.resetScalling();
        QCOMPARE(f.plot->xAxis->range(), QCPRange(1500, 1600));
        QCOMPARE(f.plot->yAxis->range(), QCPRange(-50, -40)); // 0..0 is not applied
    }

    void scaleRectKeepsAspect_data()
    {
        QTest::addColumn<bool>("fix");
        QTest::addColumn<QVector<double>>("rect");
        QTest::addColumn<QCPRange>("keys");
        QTest::addColumn<QCPRange>("values");

        // Fixed aspect keeps the home ranges' ratio, 44 value units over 100 keys, or 0.44. The
        // wide 10 by 2 rectangle keeps its keys, and its value span grows to 10 × 0.44 = 4.4,
        // ending at -45.6.
        QTest::newRow("wide: value end moves") << true << QVector<double>{1540, -50, 1550, -48}
                                               << QCPRange(1540, 1550) << QCPRange(-50, -45.6);
        // The tall 1 by 20 rectangle keeps its values, and its key span widens to 20 / 0.44 ≈
        // 45.45.
        QTest::newRow("tall: key end moves")
                << true << QVector<double>{1540, -50, 1541, -30} << QCPRange(1540, 1540 + 20 / 0.44)
                << QCPRange(-50, -30);
        // Unfixed, corners given in reverse order still come out as ascending ranges, with nothing
        // stretched.
        QTest::newRow("free, reversed bounds") << false << QVector<double>{1550, -48, 1540, -50}
                                               << QCPRange(1540, 1550) << QCPRange(-50, -48);
    }

    void scaleRectKeepsAspect()
    {
        QFETCH(bool, fix);
        QFETCH(QVector<double>, rect);
        QFETCH(QCPRange, keys);
        QFETCH(QCPRange, values);

        TracerFixture f;
        f.tracer.setFixAspectRatio(fix);
        f.tracer.scaleRect(rect[0], rect[1], rect[2], rect[3]);
        // Any scaleRect call counts as a user zoom, whether or not the aspect is fixed.
        QVERIFY(f.tracer.isUserScaled());
        const QCPRange x = f.plot->xAxis->range();
        const QCPRange y = f.plot->yAxis->range();
        QVERIFY2(near(x.lower, keys.lower) && near(x.upper, keys.upper),
                 qPrintable(QString("%1..%2").arg(x.lower).arg(x.upper)));
        QVERIFY2(near(y.lower, values.lower) && near(y.upper, values.upper),
                 qPrintable(QString("%1..%2").arg(y.lower).arg(y.upper)));
    }

    void wheelMarksUserZoomOnlyOverData_data()
    {
        QTest::addColumn<bool>("rectMode");
        QTest::addColumn<bool>("overData");
        QTest::addColumn<bool>("userScaled");

        QTest::newRow("over the data area") << false << true << true;
        QTest::newRow("over the tick labels") << false << false << false;
        QTest::newRow("rectangle mode") << true << true << false;
    }

    void wheelMarksUserZoomOnlyOverData()
    {
        QFETCH(bool, rectMode);
        QFETCH(bool, overData);
        QFETCH(bool, userScaled);

        TracerFixture f;
        f.tracer.setMouseToRectScale(rectMode);
        const QRect data = f.plot->axisRect()->rect();
        // A point 10 pixels left of the axis rect lands on the value tick labels, not on the data.
        f.wheel(overData ? data.center() : QPoint(data.left() - 10, data.center().y()));
        QCOMPARE(f.tracer.isUserScaled(), userScaled);

        // Incoming data no longer move a zoomed view.
        const QCPRange keys = f.plot->xAxis->range();
        // Only an unzoomed view follows the new channel, so the key range stays put exactly when
        // the view was marked user-scaled.
        f.tracer.add(0, channelOf({-10, -5}, -1, 1400), true);
        QCOMPARE(f.plot->xAxis->range() == keys, userScaled);
    }

    // The zoom of a release goes to the rectangle between press and
    // release, however small; the rectangle never outlives the release.
    void rectangleGesture_data()
    {
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<bool>("zooms");

        QTest::newRow("drag past the threshold") << QPoint(120, 80) << true;
        QTest::newRow("5 px drag") << QPoint(3, 2) << true;
        QTest::newRow("click") << QPoint(0, 0) << false;
    }

    void rectangleGesture()
    {
        QFETCH(QPoint, travel);
        QFETCH(bool, zooms);

        TracerFixture f;
        f.tracer.setMouseToRectScale(true);
        const int items = f.plot->itemCount();
        const QCPRange keys = f.plot->xAxis->range();
        // Starting 50 pixels left of and 40 above the centre keeps even the largest drag inside
        // the axis rect.
        const QPoint from = f.dataCentre() - QPoint(50, 40);
        const QPoint to = from + travel;
        // Expected ranges are taken before the press, from the untouched axes; the value range
        // reads its lower end from the to point because pixel y grows downward.
        const QCPRange rectKeys(f.plot->xAxis->pixelToCoord(from.x()),
                                f.plot->xAxis->pixelToCoord(to.x()));
        const QCPRange rectValues(f.plot->yAxis->pixelToCoord(to.y()),
                                  f.plot->yAxis->pixelToCoord(from.y()));

        f.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // The press adds one item, the rectangle, which must be gone once the release has been
        // handled.
        QCOMPARE(f.plot->itemCount(), items + 1);
        // A plain click sends no move, so press and release share one point and no zoom follows.
        if (!travel.isNull())
            f.mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

        QCOMPARE(f.plot->itemCount(), items);
        QCOMPARE(f.tracer.isUserScaled(), zooms);
        if (!zooms) {
            QCOMPARE(f.plot->xAxis->range(), keys);
            return;
        }
        const QCPRange x = f.plot->xAxis->range();
        const QCPRange y = f.plot->yAxis->range();
        QVERIFY(near(x.lower, rectKeys.lower) && near(x.upper, rectKeys.upper));
        QVERIFY(near(y.lower, rectValues.lower) && near(y.upper, rectValues.upper));
    }

    void dragPanMarksUserZoom()
    {
        TracerFixture f;
        const QPoint from = f.dataCentre();
        f.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseMove, from + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, from + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
        QVERIFY(f.tracer.isUserScaled());
        // clear both ends the user zoom and removes every graph.
        f.tracer.clear();
        QVERIFY(!f.tracer.isUserScaled());
        QCOMPARE(f.plot->graphCount(), 0);
    }

    // The streaming envelope equals the slice-by-slice reference for dense
    // and sparse points, gaps and a reversed axis.
    void envelopeMatchesReference_data()
    {
        QTest::addColumn<QVector<QCPGraphData>>("points");
        QTest::addColumn<double>("pixelsPerKey");

        // Non-finite values sit at the start, as a pair and a triple in the middle, at the end,
        // and as ±infinity, each of which must cut a run.
        QVector<QCPGraphData> gaps = spikyPoints(3000, 7, {5, 1700}, {42});
        for (int i : {0, 1, 400, 401, 402, 2999})
            gaps[i].value = qQNaN();
        gaps[900].value = qInf();
        gaps[1200].value = -qInf();
        // 40 points of 0.005 each make 0.2 keys per column, so 5 pixels per key.
        QTest::newRow("dense, 40 points a column")
                << spikyPoints(20001, 1, {3, 777}, {9000}) << 1.0 / (40 * 0.005);
        QTest::newRow("sparse, 3 columns a point") << spikyPoints(500, 2, {250}, {}) << 3.0 / 0.005;
        QTest::newRow("gaps, 7.3 points a column") << gaps << 1.0 / (7.3 * 0.005);
        // A negative scale gives a reversed axis, where the column number falls as the key rises.
        QTest::newRow("reversed axis") << spikyPoints(5000, 3, {4999}, {0}) << -1.0 / (9 * 0.005);
        QTest::newRow("no point with a value")
                << QVector<QCPGraphData>{{1500, qQNaN()}, {1501, qQNaN()}} << 1.0;
    }

    void envelopeMatchesReference()
    {
        QFETCH(QVector<QCPGraphData>, points);
        QFETCH(double, pixelsPerKey);

        const KeyToPixel map{1500.0, 37.25, pixelsPerKey};
        QVector<EnvelopeColumn> columns;
        // columnEnvelope appends to columns, which starts empty so the sizes can be compared.
        columnEnvelope(points.cbegin(), points.cend(), map, columns);
        const QVector<EnvelopeColumn> expected = referenceEnvelope(points, map);
        QCOMPARE(columns.size(), expected.size());
        for (int i = 0; i < columns.size(); ++i) {
            const EnvelopeColumn &c = columns.at(i);
            const EnvelopeColumn &e = expected.at(i);
            // Exact equality holds because both sides copy stored sample values and do no
            // arithmetic on them.
            QVERIFY2(c.column == e.column && c.first == e.first && c.min == e.min && c.max == e.max
                             && c.last == e.last && c.gapBefore == e.gapBefore,
                     qPrintable(QStringLiteral("column entry %1").arg(i)));
        }
    }

    // Drawn as an envelope, the curve reaches as high and as low as a line
    // through every point does, and no further, so one-sample spikes and
    // dips stay. A steep aliased line may light a spike in either of two
    // neighbouring columns and joins columns a row or two apart from where
    // the envelope does, so each column is compared with its neighbours and
    // two rows of slack. Zooming and new points redraw it alike.
    void envelopeKeepsEveryPeakOfAFullDraw_data()
    {
        QTest::addColumn<QCPRange>("keys");
        QTest::addColumn<bool>("reversed");

        QTest::newRow("whole spectrum") << QCPRange(1500, 1600) << false;
        QTest::newRow("zoomed to 25 nm") << QCPRange(1540.5, 1565.5) << false;
        QTest::newRow("reversed axis") << QCPRange(1500, 1600) << true;
    }

    void envelopeKeepsEveryPeakOfAFullDraw()
    {
        QFETCH(QCPRange, keys);
        QFETCH(bool, reversed);

        const QVector<int> spikes{1, 4567, 10000, 10001, 10400, 19999};
        const QVector<int> dips{2000, 10203, 15000};
        CurvePlot full(false, spikyPoints(20001, 11, spikes, dips));
        // Both plots start from the same points, so only the drawing method differs between them.
        CurvePlot ours(true, spikyPoints(20001, 11, spikes, dips));
        // A first draw over another range, so the second must draw anew.
        ours.draw(QCPRange(1520, 1530), QCPRange(-100, 0), false);

        // Seed 11 repeats the constructor's points and seed 12 replaces them, so both a zoom and
        // new data must force a fresh draw.
        for (unsigned seed : {11u, 12u}) {
            const QVector<QCPGraphData> points = spikyPoints(20001, seed, spikes, dips);
            full.setPoints(points);
            ours.setPoints(points);
            const auto fullSpans = columnSpans(full.draw(keys, QCPRange(-100, 0), reversed),
                                               CurvePlot::curveColour);
            const auto ourSpans = columnSpans(ours.draw(keys, QCPRange(-100, 0), reversed),
                                              CurvePlot::curveColour);
            int drawn = 0;
            // The first and last columns are skipped because the neighbour window reads x - 1 and
            // x + 1.
            for (int x = 1; x + 1 < fullSpans.size(); ++x) {
                const auto reach = [x](const QVector<QPair<int, int>> &spans) {
                    // INT_MAX and -1 mean nothing was drawn in the window, which fails either
                    // check below when the other render lit that column.
                    QPair<int, int> r(INT_MAX, -1);
                    for (int n = x - 1; n <= x + 1; ++n) {
                        if (spans.at(n).first >= 0) {
                            r.first = std::min(r.first, spans.at(n).first);
                            r.second = std::max(r.second, spans.at(n).second);
                        }
                    }
                    return r;
                };
                const QPair<int, int> fullReach = reach(fullSpans);
                const QPair<int, int> ourReach = reach(ourSpans);
                const QString where
                        = QStringLiteral("seed %1, columns %2±1: full %3..%4 (own %5..%6),"
                                         " ours %7..%8 (own %9..%10)")
                                  .arg(seed)
                                  .arg(x)
                                  .arg(fullReach.first)
                                  .arg(fullReach.second)
                                  .arg(fullSpans.at(x).first)
                                  .arg(fullSpans.at(x).second)
                                  .arg(ourReach.first)
                                  .arg(ourReach.second)
                                  .arg(ourSpans.at(x).first)
                                  .arg(ourSpans.at(x).second);
                // Each side must reach the other's pixels within two rows, in both directions, so
                // a missing spike and an extra stroke both fail.
                if (fullSpans.at(x).first >= 0) {
                    ++drawn;
                    QVERIFY2(ourReach.first <= fullSpans.at(x).first + 2, qPrintable(where));
                    QVERIFY2(ourReach.second >= fullSpans.at(x).second - 2, qPrintable(where));
                }
                if (ourSpans.at(x).first >= 0) {
                    QVERIFY2(fullReach.first <= ourSpans.at(x).first + 2, qPrintable(where));
                    QVERIFY2(fullReach.second >= ourSpans.at(x).second - 2, qPrintable(where));
                }
            }
            // Requiring more than 500 drawn columns keeps a render that lights almost nothing from
            // passing.
            QVERIFY(drawn > 500);
        }
    }

    // Curve i is graph i; a new one takes the palette entry of its own
    // index and draws the channel's container itself.
    void addSharesPointsAndColoursByIndex()
    {
        OSATracer tracer;
        const ChannelsVector two{channelOf({-50, -40}), channelOf({-30, -20})};
        tracer.add(two, false);
        const ChannelSensors third = channelOf({-10});
        QSignalSpy changed(&tracer, &OSATracer::dataChanged);

        // With two curves present, index 5 appends the curve as graph 2 rather than leaving a
        // hole.
        QCPGraph *curve = tracer.add(5, third, true);
        QCOMPARE(tracer.plot->graphCount(), 3);
        QCOMPARE(curve, tracer.plot->graph(2));
        QCOMPARE(curve->pen().color(), QColor(ColorNames::instance().at(2)));
        // Equal pointers show the curve draws the channel's own container, not a copy of it.
        QCOMPARE(curve->data().data(), third.points.data());
        QCOMPARE(changed.count(), 1);

        // Index 0 reuses graph 0 and its palette entry; with the last argument false, no further
        // dataChanged is counted.
        QCPGraph *again = tracer.add(0, third, false);
        QCOMPARE(again, tracer.plot->graph(0));
        QCOMPARE(again->pen().color(), QColor(ColorNames::instance().at(0)));
        QCOMPARE(again->data().data(), third.points.data());
        QCOMPARE(changed.count(), 1);
    }

    // The entries report where the menu was asked for, not where the
    // pointer is when one is chosen.
    void contextMenuAsksForMarkersAtRequest_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("horizontal") << 0;
        QTest::newRow("vertical") << 1;
    }

    void contextMenuAsksForMarkersAtRequest()
    {
        QFETCH(int, entry);

        TracerFixture f;
        QSignalSpy horizontal(&f.tracer, &OSATracer::queryAddHMarker);
        QSignalSpy vertical(&f.tracer, &OSATracer::queryAddVMarker);
        // A zero-delay timer fires inside the menu's own event loop, picks the entry and closes
        // the menu so that sendEvent can return.
        QTimer::singleShot(0, [entry] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            menu->actions().at(entry)->trigger();
            menu->close();
        });
        const QPoint at(120, 90);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, f.global(at));
        QApplication::sendEvent(f.plot, &event);

        QCOMPARE(horizontal.count(), entry == 0 ? 1 : 0);
        QCOMPARE(vertical.count(), entry == 1 ? 1 : 0);
        QSignalSpy &fired = entry == 0 ? horizontal : vertical;
        // The first signal argument is the request point, (120, 90), in the plot's own
        // coordinates.
        QCOMPARE(fired.at(0).at(0).toPoint(), at);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestOSATracer)
#include "tst_osatracer.moc"
