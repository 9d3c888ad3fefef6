/*
 * Draws channel spectra as EnvelopeGraph curves on the plot inherited from TracerBase and keeps
 * its axes on home ranges computed from the visible curves. Curve changes emit dataChanged, which
 * is wired to update(): update() recomputes the ranges with calcYMinMax(), applies them unless
 * userScaled is set, replots and reports the value range. scaleRect and scaleToSelectedRect set
 * userScaled and pin the axes, with correctAspect optionally keeping the home ratio; clear() and
 * resetScalling() drop it and return to the home ranges. A context menu caught from the plot
 * records the click position and passes it on through the two add-marker signals.
 */
#include "views/osatracer.h"

#include "views/colornames.h"
#include "views/envelopegraph.h"
#include "views/plotgraphs.h"

#include <QAction>
#include <QColor>
#include <QContextMenuEvent>
#include <QList>
#include <QMenu>
#include <QMouseEvent>
#include <QPen>
#include <QString>

#include <cmath>

namespace {

constexpr double osaValueMargin = 0.05; // of the value span, below and above

// Passed to addGraphAtLegendEnd so that every new curve is an EnvelopeGraph, whose own extents
// calcYMinMax reads instead of scanning the points.
QCPGraph *makeCurve(QCPAxis *keyAxis, QCPAxis *valueAxis)
{
    return new EnvelopeGraph(keyAxis, valueAxis);
}

} // namespace

OSATracer::OSATracer(QWidget *parent)
    : TracerBase(parent)
    , addHMarkerAction(new QAction(tr("Add a Horizontal Marker"), this))
    , addVMarkerAction(new QAction(tr("Add a Vertical Marker"), this))
{
    // Value labels in fixed notation with two decimals; the widget then starts in drag and
    // wheel-zoom mode rather than rectangle mode.
    plot->yAxis->setNumberFormat("f");
    plot->yAxis->setNumberPrecision(2);
    setMouseToRectScale(false);

    // Every curve change that emits dataChanged thereby recomputes the ranges and replots.
    connect(this, &OSATracer::dataChanged, this, &OSATracer::update);
    connect(plot, &QCustomPlot::selectionChangedByUser, this, &OSATracer::selectionChanged);
    connect(addHMarkerAction, &QAction::triggered, this, &OSATracer::onActionAddHMarkerTriggered);
    connect(addVMarkerAction, &QAction::triggered, this, &OSATracer::onActionAddVMarkerTriggered);
    // Lets eventFilter catch the plot's context-menu requests.
    plot->installEventFilter(this);
}

// The chart's own destructor removes its graphs last first, as clearGraphs()
// does: with thousands of curves that takes minutes.
OSATracer::~OSATracer()
{
    removeAllGraphs(plot);
}

QCPGraph *OSATracer::curveAt(int index)
{
    // An existing curve is reused; any other index appends exactly one curve at position
    // graphCount(), so with 3 curves an index of 5 gives curve 3.
    if (index >= 0 && index < plot->graphCount())
        return plot->graph(index);
    QCPGraph *graph = addGraphAtLegendEnd(plot, makeCurve);
    if (!graph)
        return nullptr;
    // The palette entry is that of the new curve's own position, not of the requested index.
    graph->setPen(QPen(ColorNames::colorOf(plot->graphCount() - 1)));
    return graph;
}

QCPGraph *OSATracer::add(int _idx, const ChannelSensors &_trace, bool _update)
{
    QCPGraph *graph = curveAt(_idx);
    if (!graph)
        return nullptr;
    // Replaces the curve's points; only with _update does dataChanged run update().
    graph->setData(_trace.points);
    if (_update)
        emit dataChanged();
    return graph;
}

QVector<QCPGraph *> OSATracer::add(const QVector<ChannelSensors> &_traces, bool _update)
{
    // Each curve is added with _update false, so no single addition emits dataChanged; _update
    // itself goes to addEach.
    return addEach<QCPGraph>(_traces, _update, [this](int index, const ChannelSensors &trace) {
        return add(index, trace, false);
    });
}

void OSATracer::remove(QCPGraph *_graph)
{
    // The dataChanged emitted next recomputes the home ranges without the removed curve.
    plot->removeGraph(_graph);
    emit dataChanged();
}

void OSATracer::clear()
{
    // Axes return to the last home ranges before the curves go; since calcYMinMax returns early on
    // an empty plot, xRange and yRange keep those values until curves come back.
    userScaled = false;
    plot->xAxis->setRange(xRange);
    plot->yAxis->setRange(yRange);
    replot();
    removeAllGraphs(plot);
    replot();
}

void OSATracer::scaleRect(double _x1, double _y1, double _x2, double _y2)
{
    // Pins the axes: update() no longer moves them until clear() or resetScalling().
    userScaled = true;
    // correctAspect may rewrite _x2 or _y2 before the ranges are set.
    if (fixAspect)
        correctAspect(_x1, _y1, _x2, _y2);
    plot->xAxis->setRange(QCPRange(_x1, _x2));
    plot->yAxis->setRange(QCPRange(_y1, _y2));
    replot();
}

void OSATracer::resetScalling()
{
    userScaled = false;
    plot->xAxis->setRange(xRange);
    plot->yAxis->setRange(yRange);
    replot();
}

void OSATracer::setChecked(QCPGraph *_graph, bool _checked)
{
    // update() then rebuilds the home ranges from the curves still visible.
    _graph->setVisible(_checked);
    update();
}

void OSATracer::setAllChecked(bool _checked)
{
    for (int i = 0; i < plot->graphCount(); ++i)
        plot->graph(i)->setVisible(_checked);
    update();
}

void OSATracer::setYValueRange(QCPRange _range)
{
    // No replot here, and unless the axes are user scaled the next update() puts the home range
    // back.
    plot->yAxis->setRange(_range);
}

void OSATracer::setXValueRange(QCPRange _range)
{
    plot->xAxis->setRange(_range);
}

void OSATracer::setLabel(QCPGraph *_graph, const QString &_lbl)
{
    setPlottableLabel(_graph, _lbl);
}

void OSATracer::setColor(QCPGraph *_graph, const QString &_color)
{
    setPlottableColor(_graph, _color);
}

void OSATracer::setMouseToRectScale(bool _rect)
{
    rectScaling = _rect;
    // Rectangle mode keeps only curve selection; otherwise the mouse drags and the wheel zooms the
    // axes.
    if (rectScaling)
        plot->setInteractions(QCP::iSelectPlottables);
    else
        plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
}

void OSATracer::update()
{
    // yMinMaxChanged is emitted even while the axes are user scaled, so listeners always get the
    // home value range.
    calcYMinMax();
    if (!userScaled)
        applyHomeRanges();
    replot();
    emit yMinMaxChanged(yRange.lower, yRange.upper);
}

void OSATracer::applyHomeRanges()
{
    plot->yAxis->setRange(yRange);
    plot->xAxis->setRange(xRange);
}

// yRange is rebuilt every time; xRange only moves when a shown curve has a
// value, so it keeps the last spectrum's extent while everything is hidden.
void OSATracer::calcYMinMax()
{
    // With no curves at all both ranges are left as they were.
    if (plot->graphCount() == 0)
        return;
    // Stays (0, 0) when no visible curve yields extents, and the margin below is then 0.
    yRange = QCPRange(0, 0);
    bool found = false;
    for (int i = 0; i < plot->graphCount(); ++i) {
        QCPGraph *graph = plot->graph(i);
        if (!graph->visible())
            continue;
        QCPRange keys;
        QCPRange values;
        auto *curve = qobject_cast<EnvelopeGraph *>(graph);
        // EnvelopeGraph curves report their extents themselves, other graphs have their points
        // scanned, and a curve with no extents is skipped.
        if (curve ? !curve->extents(keys, values)
                  : !EnvelopeGraph::scanExtents(*graph->data(), keys, values))
            continue;
        if (found) {
            yRange.expand(values);
            xRange.expand(keys);
        } else {
            yRange = values;
            xRange = keys;
            found = true;
        }
    }
    // Widens the value range by 5% of its span on each side: -60 to -10 spans 50, so the margin is
    // 2.5 and the range becomes -62.5 to -7.5.
    const double margin = osaValueMargin * (yRange.upper - yRange.lower);
    yRange.expand(yRange.upper + margin);
    yRange.expand(yRange.lower - margin);
}

void OSATracer::selectionChanged()
{
    const QList<QCPGraph *> selected = plot->selectedGraphs();
    // Only the first selected graph is reported.
    if (selected.isEmpty())
        emit allDeselected();
    else
        emit graphSelected(selected.first());
}

void OSATracer::onMouseMove(QMouseEvent *_event)
{
    // The position is in plot pixels and is emitted before the base class handles the move.
    emit mousePosChanged(_event->pos());
    TracerBase::onMouseMove(_event);
}

void OSATracer::scaleToSelectedRect(const QPointF &topLeft, const QPointF &bottomRight)
{
    // Pixel y grows downward, so the rectangle's top gives the upper value y2 and its bottom the
    // lower value y1; x2 and y2 stay writable for correctAspect.
    const double x1 = plot->xAxis->pixelToCoord(topLeft.x());
    double y2 = plot->yAxis->pixelToCoord(topLeft.y());
    double x2 = plot->xAxis->pixelToCoord(bottomRight.x());
    const double y1 = plot->yAxis->pixelToCoord(bottomRight.y());
    userScaled = true;
    if (fixAspect)
        correctAspect(x1, y1, x2, y2);
    plot->xAxis->setRange(x1, x2);
    plot->yAxis->setRange(y1, y2);
    replot();
}

// Keeps the home ranges' value-per-key ratio: the larger of the two signed
// extents, compared as plain numbers, decides which end moves.
void OSATracer::correctAspect(double x1, double y1, double &x2, double &y2) const
{
    // r is value units per key unit of the home ranges: a value span of 50 over a key span of 100
    // gives 0.5. A rectangle with dx 10 and dy 2 keeps x and gets y2 = y1 + 5; one with dx 2 and
    // dy 10 keeps y and gets x2 = x1 + 20.
    const double r = std::abs(yRange.upper - yRange.lower) / std::abs(xRange.upper - xRange.lower);
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    if (std::abs(dy) > std::abs(dx))
        x2 = x1 + dy / r;
    else
        y2 = y1 + r * dx;
}

bool OSATracer::eventFilter(QObject *obj, QEvent *event)
{
    if (obj == plot && event->type() == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // Kept for the add-marker actions, which emit it when chosen from the menu.
        menuPos = menuEvent->pos();
        QMenu menu(this);
        menu.addAction(addHMarkerAction);
        menu.addAction(addVMarkerAction);
        // exec() blocks until the menu closes; returning true keeps the plot from handling the
        // event itself.
        menu.exec(menuEvent->globalPos());
        return true;
    }
    // Every other event goes on unchanged.
    return QWidget::eventFilter(obj, event);
}

void OSATracer::onActionAddHMarkerTriggered()
{
    // The position is that of the last context-menu request on the plot.
    emit queryAddHMarker(menuPos);
}

void OSATracer::onActionAddVMarkerTriggered()
{
    emit queryAddVMarker(menuPos);
}
