/*
 * Plots one curve per shared FFT record and keeps its points, value and key extents and peak label
 * current. update() scans each shown series for its extent and its peak past the cut, sizes the
 * common key vector, gives each curve its points and label, then applies the extents through the
 * zoom and replots. Spectra are rescanned and replaced wholesale at every update. For histories of
 * maxima the scans and drawn maps remember how far each series was scanned and drawn, so only new
 * elements are examined and appended. Both caches are keyed by curve pointer and are dropped when
 * the mode changes or the curve is removed or cleared.
 */
#include "views/fftgraph.h"

#include "views/blockgraph.h"
#include "views/colornames.h"
#include "views/curvestyle.h"
#include "views/historypoints.h"
#include "views/rectzoom.h"

#include <QHBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double fftValueMargin = 0.05; // of the value span, on each side
constexpr int bottomTickCount = 10;

QString amplitudeAxisLabel(const QString &suffix)
{
    return QStringLiteral("Амплитуда, м/сек") + suffix;
}

} // namespace

// A curve's points, which a history of maxima replaces with room to grow.
class FftCurvePoints : public HistoryPoints
{
public:
    // Replaces the points by keys and values, with room for twice as many.
    void setWithRoom(const QVector<double> &keys, const QVector<double> &values, int count)
    {
        // Capacity is twice the count and at least one; e.g. 500 maxima reserve 1000 points,
        // leaving room for 500 more.
        QVector<QCPGraphData> points;
        points.reserve(std::max(2 * count, 1));
        for (int i = 0; i < count; ++i)
            points.append(QCPGraphData(keys.at(i), values.at(i)));
        set(points, true); // shares the buffer, and with it the room
    }
};

// A prefix holds while the history is at least as long and still has the same value at the
// prefix's last index; an empty prefix holds any history. E.g. a prefix of 3 ending in 7.2 holds
// [1, 4, 7.2, 9] but not a refilled [2, 5, 6, 8].
bool FftGraph::Prefix::holds(const QVector<double> &history) const
{
    if (count > history.size())
        return false;
    return count == 0 || history.at(count - 1) == last;
}

void FftGraph::Prefix::cover(const QVector<double> &history, int leading)
{
    count = leading;
    last = count > 0 ? history.at(count - 1) : 0;
}

FftGraph::FftGraph(QWidget *parent)
    : QWidget(parent)
    , customPlot(new QCustomPlot(this))
    , zoom(new RectZoom(customPlot))
{
    customPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    customPlot->setLocale(QLocale(QLocale::Russian, QLocale::RussianFederation));
    customPlot->legend->setVisible(true);

    customPlot->yAxis->setLabel(amplitudeAxisLabel(unitSuffix));
    customPlot->yAxis->setLabelColor(Qt::red);
    customPlot->yAxis->setNumberFormat("f");
    customPlot->yAxis->setNumberPrecision(2);
    customPlot->xAxis->setLabel(tr("Время, сек"));
    customPlot->xAxis->ticker()->setTickCount(bottomTickCount);
    customPlot->xAxis->setTickLabels(true);
    customPlot->xAxis->setTicks(true);
    customPlot->xAxis->setLabelColor(Qt::red);
    customPlot->axisRect()->setupFullAxesBox(true);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(customPlot);
    customPlot->setAutoAddPlottableToLegend(false);

    // Both ends live in this object's thread, so with the default connection each dataChanged runs
    // update() inside the emitting call.
    connect(this, &FftGraph::dataChanged, this, &FftGraph::update);
    // The curves' strokes are computed in the thread pool between the layout
    // and the drawing of each replot; the GUI thread only paints them.
    connect(customPlot, &QCustomPlot::afterLayout, this,
            [this] { BlockGraph::prepareAll(customPlot); });
}

FftGraph::~FftGraph() = default;

bool FftGraph::userScaled() const
{
    return zoom->userScaled();
}

QCPRange FftGraph::xExtent() const
{
    return zoom->xExtent();
}

QCPRange FftGraph::yExtent() const
{
    return zoom->yExtent();
}

void FftGraph::drawValues(bool _values)
{
    // Switching between spectra and maxima drops the cached scans and drawn prefixes, so the next
    // update rescans every series and rebuilds each history curve; setting the same mode keeps
    // them.
    if (_values != valuesFlag) {
        scans.clear();
        drawn.clear();
    }
    valuesFlag = _values;
    customPlot->yAxis->setLabel(amplitudeAxisLabel(unitSuffix));
    customPlot->xAxis->setLabel(_values ? tr("Измерений в секунду") : tr("Время, сек"));
}

void FftGraph::setXCount(int _count)
{
    sampleCount = _count;
    calcXMinMax();
}

void FftGraph::setFrequency(double _frequency)
{
    frequency = _frequency;
    calcXMinMax();
}

QCPGraph *FftGraph::add(QSharedPointer<FftData<double>> _sensor, bool _update)
{
    // Made as addGraph() makes a curve, as one that draws long histories by
    // pixel columns.
    if (!customPlot->xAxis || !customPlot->yAxis)
        return nullptr;
    // Built directly as a BlockGraph on the plot's current axes; returns null when either axis is
    // missing.
    QCPGraph *graph = new BlockGraph(customPlot->xAxis, customPlot->yAxis);
    graph->setName(QLatin1String("Graph ") + QString::number(customPlot->graphCount()));
    const auto points = QSharedPointer<FftCurvePoints>::create();
    graph->setData(points);
    curvePoints.insert(graph, points);
    graph->setVisible(false);
    graph->addToLegend();
    data.insert(graph, _sensor);
    const ColorNames &palette = ColorNames::instance();
    graph->setPen(QPen(QColor(palette.at((customPlot->graphCount() - 1) % palette.size()))));

    auto *label = new QCPItemText(customPlot);
    label->setColor(graph->pen().color());
    label->setTextAlignment(Qt::AlignCenter);
    label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    label->setPadding(QMargins(3, 2, 3, 2));
    label->setVisible(false);
    labels.insert(graph, label);

    if (_update)
        emit dataChanged();
    return graph;
}

QVector<QCPGraph *> FftGraph::add(QVector<QSharedPointer<FftData<double>>> &_sensors, bool _update)
{
    QVector<QCPGraph *> graphs;
    graphs.reserve(_sensors.size());
    // Each add() is told not to emit, so a batch of any size causes a single update.
    for (const Record &sensor : qAsConst(_sensors))
        graphs.append(add(sensor, false));
    if (_update)
        emit dataChanged();
    return graphs;
}

void FftGraph::remove(QCPGraph *_graph)
{
    // The label is taken out of its map before removal, and every other map keyed by this pointer
    // is purged, so no entry for the freed curve remains.
    if (QCPItemText *label = labels.take(_graph))
        customPlot->removeItem(label);
    if (customPlot->hasPlottable(_graph))
        customPlot->removeGraph(_graph);
    data.remove(_graph);
    curvePoints.remove(_graph);
    scans.remove(_graph);
    drawn.remove(_graph);
    emit dataChanged();
}

void FftGraph::clear()
{
    zoom->reset();
    for (QCPItemText *label : qAsConst(labels))
        customPlot->removeItem(label);
    labels.clear();
    customPlot->clearGraphs();
    data.clear();
    curvePoints.clear();
    scans.clear();
    drawn.clear();
    customPlot->clearPlottables();
    replot();
}

void FftGraph::replot()
{
    customPlot->replot(QCustomPlot::rpQueuedReplot);
}

void FftGraph::scaleRect(double _x1, double _y1, double _x2, double _y2)
{
    zoom->scaleRect(_x1, _y1, _x2, _y2);
}

void FftGraph::resetScalling()
{
    zoom->reset();
}

void FftGraph::setChecked(QCPGraph *_graph, bool _checked)
{
    _graph->setVisible(_checked);
    if (QCPItemText *label = labels.value(_graph))
        label->setVisible(_checked);
    replot();
}

void FftGraph::setLabel(QCPGraph *_graph, QString _label)
{
    CurveStyle::setName(_graph, _label);
}

void FftGraph::setColor(QCPGraph *_graph, QString _color)
{
    CurveStyle::setColor(_graph, _color);
}

void FftGraph::setZeroFreq(double _freq)
{
    zeroFreq = _freq;
}

void FftGraph::setYValueRange(double _y1, double _y2)
{
    customPlot->yAxis->setRange(_y1, _y2);
}

void FftGraph::setXValueRange(double _x1, double _x2)
{
    customPlot->xAxis->setRange(_x1, _x2);
}

void FftGraph::setFixAspectRatio(bool _fix)
{
    zoom->setFixedAspect(_fix);
}

void FftGraph::setMouseToRectScale(bool _rect)
{
    zoom->setRectMode(_rect);
}

const QVector<double> &FftGraph::series(const FftData<double> &record) const
{
    return valuesFlag ? record.spectrum : record.maxima;
}

int FftGraph::cut() const
{
    // The cut is zeroFreq truncated to an index; zero or negative gives 0. E.g. 3.7 searches for
    // the peak from index 3.
    return zeroFreq > 0 ? int(zeroFreq) : 0;
}

// A spectrum is replaced at every tick and gets a full scan; a history of
// maxima continues the scan of the values it held at the previous update.
FftGraph::HistoryScan FftGraph::scan(QCPGraph *graph, const QVector<double> &values)
{
    HistoryScan s;
    auto cached = scans.find(graph);
    // A cached scan is continued only for maxima, with an unchanged cut and a history its prefix
    // still holds; otherwise s starts empty and the whole series is scanned.
    if (!valuesFlag && cached != scans.end() && cached->cut == cut()
        && cached->prefix.holds(values))
        s = *cached;
    s.cut = cut();
    // E.g. a cached prefix of 100 and a history of 103 examine only indices 100 to 102.
    int i = s.prefix.count;
    // Starting afresh, the extent begins at the first element so the default 0 bounds cannot widen
    // it.
    if (i == 0 && !values.isEmpty()) {
        s.lo = values.first();
        s.hi = values.first();
    }
    for (; i < values.size(); ++i) {
        const double v = values.at(i);
        s.lo = std::min(s.lo, v);
        s.hi = std::max(s.hi, v);
        // Only indices from the cut on compete, and an equal later value does not replace the
        // peak, so ties keep the first index. A series shorter than the cut leaves peakIndex at
        // -1.
        if (i >= s.cut && (s.peakIndex < 0 || v > s.peakValue)) {
            s.peakIndex = i;
            s.peakValue = v;
        }
    }
    s.prefix.cover(values, values.size());
    if (!valuesFlag)
        scans.insert(graph, s);
    return s;
}

// The value extent of the shown, non-empty series, widened by the margin;
// the peaks of the shown curves. Hidden curves keep their peak lists.
void FftGraph::calcYMinMax()
{
    if (data.isEmpty())
        return;
    double lo = std::numeric_limits<double>::max();
    double hi = -std::numeric_limits<double>::max();
    bool found = false;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (!it.key()->visible() || !it.value())
            continue;
        const QVector<double> &values = series(*it.value());
        const HistoryScan s = scan(it.key(), values);
        // The peak list is rebuilt with at most one entry, the index as key and the amplitude as
        // value.
        it.value()->peaks.clear();
        if (s.peakIndex >= 0)
            it.value()->peaks.append(qMakePair(double(s.peakIndex), s.peakValue));
        if (values.isEmpty())
            continue;
        lo = std::min(lo, s.lo);
        hi = std::max(hi, s.hi);
        found = true;
    }
    QCPRange y(0, 0);
    if (found) {
        // E.g. values from 2 to 12 give a margin of 0.5 and an extent of 1.5 to 12.5.
        const double d = (hi - lo) * fftValueMargin;
        y = QCPRange(lo - d, hi + d);
    }
    zoom->setExtents(zoom->xExtent(), y);
}

// Keys 0, 1, ... up to the longest selected series, shown or hidden; the
// key extent ends one unit past the last key.
void FftGraph::calcXMinMax()
{
    int longest = 0;
    for (const Record &record : qAsConst(data)) {
        if (record)
            longest = std::max(longest, int(series(*record).size()));
    }
    // Keys are only appended or truncated, as key i is always i; e.g. a longest series of 5 gives
    // keys 0 to 4 and a key extent of 0 to 5.
    if (xValues.size() != longest) {
        const int old = xValues.size();
        xValues.resize(longest);
        for (int i = old; i < longest; ++i)
            xValues[i] = i;
    }
    zoom->setExtents(QCPRange(0, longest), zoom->yExtent());
}

bool FftGraph::drawCurve(QCPGraph *graph, const QVector<double> &values, bool mayGiveRoom)
{
    const int count = std::min(values.size(), xValues.size());
    if (valuesFlag) {
        // Spectra replace the whole container with sorted points and never take room.
        graph->setData(xValues.mid(0, count), values.mid(0, count), true);
        return false;
    }
    FftCurvePoints *points = curvePoints.value(graph).data();
    Prefix &prefix = drawn[graph];
    bool roomGiven = false;
    // The curve is rebuilt when the history no longer continues what was drawn, or when the
    // container does not hold exactly the drawn prefix, as after a mode switch emptied drawn.
    if (!prefix.holds(values) || prefix.count != graph->dataCount()) {
        points->setWithRoom(xValues, values, count);
    } else {
        // Otherwise only the elements past the drawn prefix are appended, already sorted after the
        // existing keys.
        QVector<QCPGraphData> tail;
        tail.reserve(count - prefix.count);
        for (int i = prefix.count; i < count; ++i)
            tail.append(QCPGraphData(xValues.at(i), values.at(i)));
        points->add(tail, true);
        // Room is asked for only when no earlier curve got it in this update.
        roomGiven = mayGiveRoom && points->giveRoomIfDue();
    }
    prefix.cover(values, count);
    return roomGiven;
}

void FftGraph::update()
{
    // Extents and peaks come first so the labels use this update's peaks, and the keys before any
    // curve so every element has a key.
    calcYMinMax();
    calcXMinMax();
    const QString labelText = QStringLiteral("A = %1 m/s") + unitSuffix;
    bool roomGiven = false; // to one history per update at most
    for (int i = 0; i < customPlot->graphCount(); ++i) {
        QCPGraph *graph = customPlot->graph(i);
        const Record record = data.value(graph);
        if (!record)
            continue;
        // The call comes first so every curve is drawn even after room was given; once true, later
        // curves get mayGiveRoom false.
        roomGiven = drawCurve(graph, series(*record), !roomGiven) || roomGiven;
        graph->setKeyAxis(customPlot->xAxis);
        graph->setValueAxis(customPlot->yAxis);
        graph->setVisible(true);
        QCPItemText *label = labels.value(graph);
        if (!label)
            continue;
        // The label sits at the (index, amplitude) of the single peak; a curve without a peak
        // hides its label.
        if (record->peaks.size() == 1) {
            const QPair<double, double> peak = record->peaks.first();
            label->position->setCoords(peak.first, peak.second);
            label->setText(labelText.arg(peak.second));
            label->setVisible(true);
        } else {
            label->setVisible(false);
        }
    }
    // The zoom applies its extents before the queued replot, then the value extent it keeps is
    // reported.
    zoom->applyExtents();
    replot();
    emit yMinMaxChanged(zoom->yExtent().lower, zoom->yExtent().upper);
}
