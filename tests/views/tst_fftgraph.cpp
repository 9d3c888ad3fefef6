/*
 * Tests the FFT graph, which draws each record as its spectrum or as its history of maxima, as
 * chosen by drawValues. It keeps a peak label per curve and writes the found peak back into the
 * shared record. setZeroFreq sets a cut that changes which point is taken as the peak without
 * changing the extents. The y extent spans the drawn values padded by 5 % of their span on each
 * side, and the x extent runs from 0 to the longest curve's point count. Curves and extents are
 * recomputed only on update, so tests update after every change, twice where curves were added
 * hidden.
 */
#include "tests/widgettestmain.h"
#include "views/fftgraph.h"
#include "views/sensordata.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

using Record = QSharedPointer<FftData<double>>;

// Either series may be left empty; which one is drawn depends on drawValues.
Record record(const QVector<double> &spectrum, const QVector<double> &maxima = {})
{
    auto r = Record::create();
    r->spectrum = spectrum;
    r->maxima = maxima;
    return r;
}

bool near(const QCPRange &r, double lower, double upper)
{
    return std::abs(r.lower - lower) < 1e-9 && std::abs(r.upper - upper) < 1e-9;
}

QVector<double> curveValues(QCPGraph *graph)
{
    QVector<double> values;
    // Collects values only, in key order; keys are checked separately.
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        values << it->value;
    return values;
}

// The first update draws curves that were hidden when the extent was
// computed; the second sees them shown.
void updateShown(FftGraph &plot)
{
    plot.update();
    plot.update();
}

} // namespace

class TestFftGraph : public QObject
{
    Q_OBJECT

private slots:
    void peakAndExtents_data();
    void peakAndExtents();
    void hiddenCurvesAndKeys();
    void historyGrowsByAppending();
    void longHistoriesStayWhole();
    void spikeInADayIsDrawn();
    void removeAndClearTakeLabels();
    void zoomKeepsUserRange();
};

void TestFftGraph::peakAndExtents_data()
{
    QTest::addColumn<QVector<double>>("series");
    QTest::addColumn<bool>("spectrum"); // false: the series is the history of maxima
    QTest::addColumn<double>("cut");
    QTest::addColumn<int>("peakIndex"); // -1: no peak, label hidden
    QTest::addColumn<double>("peakValue");
    QTest::addColumn<double>("yLower");
    QTest::addColumn<double>("yUpper");
    QTest::addColumn<double>("xUpper");

    const QVector<double> five{1, 5, 2, 9, 3};
    // 1 to 9 spans 8, and 5 % of that is 0.4, so y runs 0.6 to 9.4; five points take x to 5.
    QTest::newRow("spectrum, cut 0") << five << true << 0.0 << 3 << 9.0 << 0.6 << 9.4 << 5.0;
    // With cut 4.7 the row expects the peak at index 4, value 3, while the extents stay those of
    // the whole series.
    QTest::newRow("cut 4 moves only the peak")
            << five << true << 4.7 << 4 << 3.0 << 0.6 << 9.4 << 5.0;
    // Of two equal 7s the lower index wins; a span of 6 pads by 0.3.
    QTest::newRow("first of equal maxima") << QVector<double>{2, 7, 7, 1} << true << 0.0 << 1 << 7.0
                                           << 1.0 - 0.3 << 7.0 + 0.3 << 4.0;
    // A zero span gets no padding: y is 4 to 4 and x is 0 to 1.
    QTest::newRow("one element") << QVector<double>{4} << true << 0.0 << 0 << 4.0 << 4.0 << 4.0
                                 << 1.0;
    // Maxima are drawn; cut 2 takes index 2, value 3; a span of 4 pads by 0.2.
    QTest::newRow("history, cut 2")
            << QVector<double>{5, 1, 3} << false << 2.0 << 2 << 3.0 << 0.8 << 5.2 << 3.0;
    // No point qualifies past the cut, so there is no peak and the label is hidden; a span of 1
    // pads by 0.05.
    QTest::newRow("cut past the end")
            << QVector<double>{1, 2} << true << 5.0 << -1 << 0.0 << 0.95 << 2.05 << 2.0;
    // An empty series collapses both extents to 0 to 0.
    QTest::newRow("empty series") << QVector<double>{} << true << 0.0 << -1 << 0.0 << 0.0 << 0.0
                                  << 0.0;
}

void TestFftGraph::peakAndExtents()
{
    QFETCH(QVector<double>, series);
    QFETCH(bool, spectrum);
    QFETCH(double, cut);
    QFETCH(int, peakIndex);
    QFETCH(double, peakValue);
    QFETCH(double, yLower);
    QFETCH(double, yUpper);
    QFETCH(double, xUpper);

    FftGraph plot;
    plot.drawValues(spectrum);
    plot.setZeroFreq(cut);
    const Record r = spectrum ? record(series) : record({}, series);
    QCPGraph *graph = plot.add(r, false);
    // Made after add, the spy counts only the emissions of the two updates, one each.
    QSignalSpy extents(&plot, &FftGraph::yMinMaxChanged);
    updateShown(plot);

    QVERIFY2(near(plot.yExtent(), yLower, yUpper),
             qPrintable(QString::number(plot.yExtent().lower)));
    QVERIFY(near(plot.xExtent(), 0, xUpper));
    QCOMPARE(extents.size(), 2);
    QCOMPARE(extents.last().at(1).toDouble(), plot.yExtent().upper);
    QCOMPARE(curveValues(graph), series);
    // The first key is 0 whenever the curve has points.
    QCOMPARE(graph->data()->size() > 0 ? graph->data()->constBegin()->key : 0.0, 0.0);
    QCPItemText *label = plot.peakLabel(graph);
    if (peakIndex < 0) {
        QVERIFY(r->peaks.isEmpty());
        QVERIFY(!label->visible());
        return;
    }
    QCOMPARE(r->peaks, (QVector<QPair<double, double>>{{double(peakIndex), peakValue}}));
    QVERIFY(label->visible());
    QCOMPARE(label->position->coords(), QPointF(peakIndex, peakValue));
    // The label shows the peak value in m/s², formatted by QString's default for a double.
    QCOMPARE(label->text(), QStringLiteral("A = %1 m/s\u00b2").arg(peakValue));
    if (yUpper > yLower) // the library keeps its range for an empty one
        QCOMPARE(plot.plot()->yAxis->range().upper, yUpper);
}

void TestFftGraph::hiddenCurvesAndKeys()
{
    FftGraph plot;
    plot.drawValues(true);
    QVector<double> shortSeries(512, 1.0);
    // One raised point gives the short curve an extent of 1 to 3 and its peak at index 100.
    shortSeries[100] = 3.0;
    QCPGraph *shorter = plot.add(record(shortSeries), false);
    QCPGraph *longer = plot.add(record(QVector<double>(1024, 50.0)), false);
    plot.update();
    // Hiding the long curve hides its label at once.
    plot.setChecked(longer, false);
    QVERIFY(!plot.peakLabel(longer)->visible());
    plot.update();
    // The hidden curve counts for the keys only; the update shows it again.
    QVERIFY(near(plot.xExtent(), 0, 1024));
    QCOMPARE(plot.keys().size(), 1024);
    // Only the short curve counts for values: 1 to 3 spans 2 and is padded by 0.1.
    QVERIFY(near(plot.yExtent(), 1.0 - 0.1, 3.0 + 0.1));
    QCOMPARE(shorter->data()->size(), 512);
    QCOMPARE((shorter->data()->constEnd() - 1)->key, 511.0);
    QVERIFY(longer->visible());

    plot.setChecked(shorter, false);
    plot.setChecked(longer, false);
    plot.update();
    // With nothing shown, the y extent is 0 to 0.
    QVERIFY(near(plot.yExtent(), 0, 0));

    // The axis labels follow the switch; the curves the next update.
    plot.drawValues(false);
    QCOMPARE(plot.plot()->xAxis->label(), QStringLiteral("Время, сек"));
    QCOMPARE(shorter->data()->size(), 512);
    plot.update();
    // The records hold no maxima, so after the switch the curve is empty.
    QCOMPARE(shorter->data()->size(), 0);
}

// Curves of histories take each new maximum; a history emptied and refilled
// between two updates is drawn anew, not appended to.
void TestFftGraph::historyGrowsByAppending()
{
    FftGraph plot;
    plot.setZeroFreq(1);
    const Record r = record({}, {4, 2});
    QCPGraph *graph = plot.add(r, false);
    updateShown(plot);
    r->maxima << 1 << 8;
    plot.update();
    QCOMPARE(curveValues(graph), (QVector<double>{4, 2, 1, 8}));
    QCOMPARE(r->peaks.first(), qMakePair(3.0, 8.0));
    // 1 to 8 spans 7, so the padding is 0.35.
    QVERIFY(near(plot.yExtent(), 1 - 0.35, 8 + 0.35));

    r->maxima = {9, 3, 0.5, 5, 6};
    plot.update();
    QCOMPARE(curveValues(graph), r->maxima);
    // With cut 1 the 9 at index 0 is passed over, and 6 at index 4 is the largest value after it.
    QCOMPARE(r->peaks.first(), qMakePair(4.0, 6.0));
    // 0.5 to 9 spans 8.5, so the padding is 0.425.
    QVERIFY(near(plot.yExtent(), 0.5 - 0.425, 9 + 0.425));

    plot.setZeroFreq(0);
    plot.update();
    // With cut 0, the 9 at index 0 becomes the peak.
    QCOMPARE(r->peaks.first(), qMakePair(0.0, 9.0));
}

void TestFftGraph::longHistoriesStayWhole()
{
    // Long enough for the curves to get their room ahead of need, one curve
    // per update, and redrawn whole once on the way: each curve still holds
    // its whole history, point for point.
    FftGraph plot;
    QVector<Record> records;
    QVector<QCPGraph *> graphs;
    for (int c = 0; c < 3; ++c) {
        // Each record has a one-point spectrum and an empty history that grows by one value per
        // tick.
        records << record({1.0});
        graphs << plot.add(records.last(), false);
    }
    updateShown(plot);
    for (int tick = 0; tick < 12000; ++tick) {
        for (int c = 0; c < records.size(); ++c)
            records[c]->maxima << std::sin(0.01 * tick * (c + 1));
        // One update in spectrum mode and back makes every curve redraw whole from its history.
        if (tick == 7000) {
            plot.drawValues(true);
            plot.update();
            plot.drawValues(false);
        }
        plot.update();
    }
    for (int c = 0; c < records.size(); ++c) {
        QCOMPARE(curveValues(graphs[c]), records[c]->maxima);
        int key = 0;
        // Keys must run consecutively from 0; a gap or a repeat would show a lost or doubled
        // append.
        for (auto it = graphs[c]->data()->constBegin(); it != graphs[c]->data()->constEnd(); ++it)
            QCOMPARE(it->key, double(key++));
    }
}

void TestFftGraph::spikeInADayIsDrawn()
{
    // A day of maxima, far more than pixel columns, drawn by columns: the
    // one-sample spike still reaches its height.
    constexpr int day = 86400;
    // A spike of 5 in the middle of the day, far above the 0.9 to 1.1 wave around it.
    constexpr int spike = 43210;
    QVector<double> maxima(day);
    for (int i = 0; i < day; ++i)
        maxima[i] = i == spike ? 5.0 : 1.0 + 0.1 * std::sin(i * 0.37);
    FftGraph plot;
    plot.resize(800, 400);
    plot.show();
    QCPGraph *graph = plot.add(record({1.0}, maxima), false);
    // A distinct pen colour lets the pixel scan pick out the curve exactly.
    graph->setPen(QPen(QColor(0, 160, 0)));
    graph->setVisible(true);
    updateShown(plot);
    QCustomPlot *customPlot = plot.plot();
    // Fits the axes to the data, so the spike's tip lies inside the axis rect.
    customPlot->rescaleAxes();
    const QImage image = customPlot->toPixmap().toImage();

    const QRect inner = customPlot->axisRect()->rect();
    // The pixel column of the spike and the pixel row of its tip.
    const int x = int(std::floor(customPlot->xAxis->coordToPixel(spike)));
    const int tip = int(std::floor(customPlot->yAxis->coordToPixel(5.0)));
    int reach = inner.bottom();
    // The columns on each side are scanned too, since the spike may land in a neighbouring column;
    // the topmost pen pixel found sets reach.
    for (int c = x - 1; c <= x + 1; ++c) {
        for (int row = inner.top(); row <= inner.bottom(); ++row) {
            if (image.pixel(c, row) == qRgb(0, 160, 0)) {
                reach = std::min(reach, row);
                break;
            }
        }
    }
    // The drawn spike must come within one row of its tip.
    QVERIFY2(std::abs(reach - tip) <= 1,
             qPrintable(QString("spike reaches row %1, its tip is at %2").arg(reach).arg(tip)));
}

void TestFftGraph::removeAndClearTakeLabels()
{
    FftGraph plot;
    QSignalSpy changed(&plot, &FftGraph::dataChanged);
    QVector<Record> records{record({1}), record({2}), record({3})};
    // With true the three records are added as one batch: one dataChanged, and one label item and
    // one legend entry per curve.
    const QVector<QCPGraph *> graphs = plot.add(records, true);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(plot.plot()->itemCount(), 3);
    QCOMPARE(plot.plot()->legend->itemCount(), 3);

    plot.remove(graphs[1]);
    QCOMPARE(plot.plot()->graphCount(), 2);
    QCOMPARE(plot.plot()->itemCount(), 2);
    QVERIFY(!plot.peakLabel(graphs[1]));
    plot.remove(graphs[1]); // not held: nothing goes, the signal comes all the same
    // One add and two removes give three signals.
    QCOMPARE(changed.size(), 3);

    plot.clear();
    QCOMPARE(plot.plot()->graphCount(), 0);
    QCOMPARE(plot.plot()->itemCount(), 0);
    plot.update(); // no records: nothing to draw
}

void TestFftGraph::zoomKeepsUserRange()
{
    FftGraph plot;
    plot.drawValues(true);
    // A peak of 10 at index 1 gives an x extent of 0 to 10 and a y extent of -0.5 to 10.5, a span
    // of 10 padded by 0.5.
    plot.add(record({0, 10, 0, 0, 0, 0, 0, 0, 0, 0}), false);
    updateShown(plot);
    QCOMPARE(plot.plot()->xAxis->range(), QCPRange(0, 10));

    // Fixed aspect (value units per key unit of the extents: 11 / 10).
    plot.setFixAspectRatio(true);
    // The rectangle is 2 units wide, so fixed aspect makes it 2 * 1.1 = 2.2 high from its lower
    // edge at 1, not up to the requested 2.
    plot.scaleRect(2, 1, 4, 2);
    QVERIFY(plot.userScaled());
    QVERIFY(near(plot.plot()->yAxis->range(), 1, 1 + 2 * 1.1));
    // The update keeps the user's range instead of returning to the extents.
    plot.update();
    QCOMPARE(plot.plot()->xAxis->range(), QCPRange(2, 4));

    plot.resetScalling();
    QVERIFY(!plot.userScaled());
    QCOMPARE(plot.plot()->xAxis->range(), QCPRange(0, 10));
    // Reset returns the axes to the extents.
    QVERIFY(near(plot.plot()->yAxis->range(), -0.5, 10.5));
}

VARNEX_WIDGET_TEST_MAIN(TestFftGraph)
#include "tst_fftgraph.moc"
