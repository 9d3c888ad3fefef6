/*
 * Draws a value-over-time plot on QCustomPlot and keeps both axes fitted. Curves are BlockGraph
 * objects made by add(), each with a log flag in the graphs map. dataChanged and graphsChanged
 * lead to refit(), which recomputes the stored extents, sets the time axis to them, sets the value
 * axis too unless userScaled is set, rebuilds the x label and queues a replot. Wheeling or
 * dragging over the axis rect sets userScaled. In rectangle mode a drag draws a horizontal band
 * whose value span becomes the axis range on release.
 */
#include "views/timeplot.h"

#include "views/blockgraph.h"
#include "views/colornames.h"

#include <QDateTime>
#include <QHBoxLayout>

namespace {

constexpr double traceValueMargin = 0.05; // of the value span, on each side
constexpr int traceScatterSize = 6; // pixels

// Red, 5 px wide and dashed: the pen of both bound lines that drawMinMax() places.
QPen boundLinePen()
{
    QPen pen(Qt::red);
    pen.setWidth(5);
    pen.setStyle(Qt::DashLine);
    return pen;
}

// Widens each end by 5 % of the span: 10..20 becomes 9.5..20.5, and a range of zero size stays as
// it is.
QCPRange withMargin(QCPRange range)
{
    const double d = range.size() * traceValueMargin;
    range.expand(range.upper + d);
    range.expand(range.lower - d);
    return range;
}

// A BlockGraph is asked for its own extent instead of the data container; false when no extent is
// found.
bool keyExtentOf(QCPGraph *graph, QCPRange &range)
{
    if (auto *blocks = qobject_cast<BlockGraph *>(graph))
        return blocks->keyExtent(range);
    bool found = false;
    range = graph->data()->keyRange(found);
    return found;
}

bool valueExtentOf(QCPGraph *graph, QCPRange &range)
{
    if (auto *blocks = qobject_cast<BlockGraph *>(graph))
        return blocks->valueExtent(range);
    bool found = false;
    range = graph->data()->valueRange(found);
    return found;
}

// Local time's offsets from UTC are whole quarter hours and change only on a
// quarter hour of UTC, so one conversion serves a quarter hour: a conversion
// to local time reads the time zone anew, each time.
constexpr qint64 offsetSlotSeconds = 900;
constexpr qint64 secondsPerDay = 86400;

} // namespace

Spectrum::Spectrum(QWidget *parent)
    : QWidget(parent)
    , plot(new QCustomPlot(this))
{
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    plot->setLocale(QLocale(QLocale::Russian, QLocale::RussianFederation));
    plot->legend->setVisible(true);

    plot->yAxis->setLabel(tr("Amplitude"));
    plot->yAxis->setLabelColor(Qt::red);
    plot->yAxis->setNumberFormat("f");
    plot->yAxis->setNumberPrecision(4);
    plot->xAxis->setLabel(tr("Time"));

    // Tick labels are hidden below, so the times show only at the ends of the x label that
    // resizeXLabel() builds.
    QSharedPointer<QCPAxisTickerTime> ticker(new QCPAxisTickerTime);
    ticker->setTickCount(tickCount);
    ticker->setTimeFormat("%h:%m:%s");
    plot->xAxis->setTicker(ticker);
    plot->xAxis->setTickLabels(false);
    plot->xAxis->setLabelColor(Qt::black);
    plot->axisRect()->setupFullAxesBox(true);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(plot);

    // Hidden until the first bounds arrive: unplaced, a straight line runs
    // diagonally across the empty plot.
    maxLine = new QCPItemStraightLine(plot);
    maxLine->setPen(boundLinePen());
    maxLine->setVisible(false);
    minLine = new QCPItemStraightLine(plot);
    minLine->setPen(boundLinePen());
    minLine->setVisible(false);

    setGraphScatters(false);
    setMouseToRectScale(false);

    // dataChanged and graphsChanged both end in refit(); axisChanged only repaints the widget,
    // since the log flag changes no drawing.
    connect(this, &Spectrum::dataChanged, this, &Spectrum::update);
    connect(this, &Spectrum::graphsChanged, this, &Spectrum::updateGraphs);
    connect(this, &Spectrum::axisChanged, this, qOverload<>(&QWidget::update));
    connect(plot, &QCustomPlot::selectionChangedByUser, this, &Spectrum::selectionChanged);
    // The curves' strokes are computed in the thread pool between the layout
    // and the drawing of each replot; the GUI thread only paints them.
    connect(plot, &QCustomPlot::afterLayout, this, [this] { BlockGraph::prepareAll(plot); });
    connect(plot, &QCustomPlot::mouseWheel, this, &Spectrum::onWheelWorking);
    connect(plot, &QCustomPlot::mousePress, this, &Spectrum::onMousePress);
    connect(plot, &QCustomPlot::mouseMove, this, &Spectrum::onMouseMove);
    connect(plot, &QCustomPlot::mouseRelease, this, &Spectrum::onMouseRelease);
}

Spectrum::~Spectrum() = default;

bool Spectrum::legendVisible() const
{
    return plot->legend->visible();
}

void Spectrum::setXAxisLabel(const QString &label, int seconds)
{
    // xLabelBase is the part kept whole; resizeXLabel() frames it with the times for the current
    // width.
    xLabelBase = label + " [" + QString::number(seconds) + tr(" сек]");
    xLabel = xLabelBase;
    plot->xAxis->setLabel(xLabel);
    resizeXLabel();
    replot();
}

int Spectrum::indexOfGraph(const QCPGraph *graph) const
{
    for (int i = 0; i < plot->graphCount(); ++i) {
        if (plot->graph(i) == graph)
            return i;
    }
    return -1;
}

void Spectrum::setAxesToGraph(QCPGraph *graph, const Spectrum::Data &)
{
    graph->setValueAxis(plot->yAxis);
}

void Spectrum::calcLogAxes() { }

QCPGraph *Spectrum::add(bool _update)
{
    // Made like addGraph() does, as a curve that keeps its extents per block.
    if (!plot->xAxis || !plot->yAxis)
        return nullptr;
    auto *graph = new BlockGraph(plot->xAxis, plot->yAxis);
    graph->setName(QLatin1String("Graph ") + QString::number(plot->graphCount()));
    graphs.insert(graph, Data());

    const ColorNames &palette = ColorNames::instance();
    QColor color;
    if (!palette.isEmpty())
        color.setNamedColor(palette.at((plot->graphCount() - 1) % palette.size()));
    graph->setPen(QPen(color));
    applyScatterStyle(graph);

    if (_update)
        emit dataChanged(true);
    return graph;
}

void Spectrum::remove(QCPGraph *_graph, bool _update)
{
    // The map entry goes too, so selectionChanged() and setYAllLogarithmic() no longer see the
    // curve.
    plot->removeGraph(_graph);
    graphs.remove(_graph);
    if (_update)
        emit dataChanged(true);
}

void Spectrum::clear()
{
    // Reset before the curves go: the axes return to the stored extents, which calcMinMax() keeps
    // when no curve is left.
    resetScalling();
    plot->clearGraphs();
    graphs.clear();
    replot();
}

// Only widens the stored extents by each curve's last point; nothing shrinks and nothing is
// applied until the next refit(), which with calcExtents false uses these ranges as they are.
void Spectrum::updateMinMax()
{
    for (int i = 0; i < plot->graphCount(); ++i) {
        QCPGraph *graph = plot->graph(i);
        if (graph->data()->isEmpty())
            continue;
        const QCPGraphData &last = *(graph->data()->constEnd() - 1);
        xMinMax.expand(last.key);
        if (graph->visible())
            yMinMax.expand(last.value);
    }
}

void Spectrum::scaleRect(double _y1, double _y2)
{
    userScaled = true;
    // userScaled keeps later refits from replacing this value range until resetScalling() clears
    // it.
    applyValueRange(QCPRange(_y1, _y2));
    replot();
}

void Spectrum::drawMinMax(double _y1, double _y2)
{
    // Two points at keys 1 and 2 with one value give a horizontal line; a straight line runs past
    // both across the whole plot, so the keys set only its direction.
    minLine->point1->setCoords(1, _y1);
    minLine->point2->setCoords(2, _y1);
    maxLine->point1->setCoords(1, _y2);
    maxLine->point2->setCoords(2, _y2);
    minLine->setVisible(true);
    maxLine->setVisible(true);
    // Drawn at once, not queued like replot().
    plot->replot(QCustomPlot::rpRefreshHint);
}

void Spectrum::resetScalling()
{
    userScaled = false;
    // The extents are not recomputed here, only applied, the value axis with its margin.
    plot->xAxis->setRange(xMinMax);
    applyValueRange(yMinMax);
    replot();
}

void Spectrum::deselectAll()
{
    plot->deselectAll();
    replot();
}

void Spectrum::setChecked(QCPGraph *_graph, bool _checked)
{
    // A hidden curve leaves the value extent, so the extents are recomputed, not just widened.
    _graph->setVisible(_checked);
    refit(true);
}

void Spectrum::setChecked(int _idx, bool _checked)
{
    if (_idx >= 0 && _idx < plot->graphCount())
        plot->graph(_idx)->setVisible(_checked);
    refit(true);
}

void Spectrum::setAllCheccked(bool _checked)
{
    for (int i = 0; i < plot->graphCount(); ++i)
        plot->graph(i)->setVisible(_checked);
    refit(true);
}

void Spectrum::setLegendVisible(bool _visible)
{
    plot->legend->setVisible(_visible);
}

void Spectrum::setGraphScatters(bool _scatters)
{
    scatters = _scatters;
    for (int i = 0; i < plot->graphCount(); ++i)
        applyScatterStyle(plot->graph(i));
    replot();
}

void Spectrum::setYValueRange(QCPRange _range)
{
    applyValueRange(_range);
}

void Spectrum::setXValueRange(QCPRange _range)
{
    plot->xAxis->setRange(_range);
}

void Spectrum::setLabel(QCPGraph *_graph, QString _lbl)
{
    _graph->setName(_lbl);
    replot();
}

void Spectrum::setColor(QCPGraph *_graph, QString _color)
{
    QColor color;
    color.setNamedColor(_color);
    _graph->setPen(QPen(color));
    replot();
}

void Spectrum::setYAxisLabel(QString _label)
{
    plot->yAxis->setLabel(_label);
}

void Spectrum::setYLogarithmic(QCPGraph *_graph, bool _log)
{
    auto entry = graphs.find(_graph);
    if (entry != graphs.end())
        entry->log = _log;
    emit axisChanged();
}

void Spectrum::setYAllLogarithmic(bool _log)
{
    for (Data &data : graphs)
        data.log = _log;
    emit axisChanged();
}

void Spectrum::setMouseToRectScale(bool _rect)
{
    rectMode = _rect;
    // In rectangle mode drag and zoom are off, so a left drag draws a band instead of panning;
    // otherwise both act on the value axis only, keeping the time axis on the whole window.
    if (rectMode) {
        plot->setInteractions(QCP::iSelectPlottables);
    } else {
        plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
        plot->axisRect()->setRangeDrag(Qt::Vertical);
        plot->axisRect()->setRangeZoom(Qt::Vertical);
    }
}

void Spectrum::replot()
{
    // Queued: several requests within one pass of the event loop end in one replot.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void Spectrum::reload()
{
    emit dataChanged(true);
}

void Spectrum::resizeEvent(QResizeEvent *event)
{
    // A new width changes the padding that places the times at the label's ends.
    if (event->size() != event->oldSize())
        resizeXLabel();
    QWidget::resizeEvent(event);
}

void Spectrum::update(bool _calc_minmax)
{
    refit(_calc_minmax);
}

void Spectrum::updateGraphs()
{
    refit(true);
}

void Spectrum::updateAxes()
{
    replot();
}

void Spectrum::selectionChanged()
{
    const QList<QCPGraph *> selected = plot->selectedGraphs();
    if (selected.isEmpty()) {
        emit allDeselected();
        return;
    }
    QCPGraph *graph = selected.first();
    // Only the first selected curve is reported; a curve missing from the map reports a default
    // Data, with log false.
    emit graphSelected(graph, graphs.value(graph).log);
}

void Spectrum::refit(bool calcExtents)
{
    if (calcExtents)
        calcMinMax();
    // Once the operator has set a value range, refits move only the time axis.
    if (!userScaled)
        applyValueRange(yMinMax);
    plot->xAxis->setRange(xMinMax);
    resizeXLabel();
    replot();
}

// The time extent covers every curve, shown or hidden; the value extent only
// the shown ones. With no curves both keep their values.
void Spectrum::calcMinMax()
{
    if (plot->graphCount() == 0)
        return;
    xMinMax = QCPRange();
    yMinMax = QCPRange();
    bool haveX = false;
    bool haveY = false;
    for (int i = 0; i < plot->graphCount(); ++i) {
        QCPGraph *graph = plot->graph(i);
        QCPRange range;
        if (keyExtentOf(graph, range)) {
            if (haveX)
                xMinMax.expand(range);
            else
                xMinMax = range;
            haveX = true;
        }
        if (graph->visible() && valueExtentOf(graph, range)) {
            if (haveY)
                yMinMax.expand(range);
            else
                yMinMax = range;
            haveY = true;
        }
    }
}

void Spectrum::resizeXLabel()
{
    // Before the first layout the width may be zero; the label then stays until a resize.
    const int width = plot->axisRect()->width();
    if (xLabel.isEmpty() || width <= 0)
        return;
    const QFont font = plot->xAxis->labelFont();
    // The cached widths depend on the font, so a new font drops both ends.
    if (font != labelEndsFont) {
        labelEndsFont = font;
        leftEnd = LabelEnd();
        rightEnd = LabelEnd();
    }
    const QFontMetrics metrics(font);
    const LabelEnd &left = labelEnd(leftEnd, xMinMax.lower, metrics);
    const LabelEnd &right = labelEnd(rightEnd, xMinMax.upper, metrics);
    // With an axis rect 800 px wide, ends of 50 px each, a base of 200 px and a space of 4 px,
    // free is 700 and each side gets (500 / 2) / 4 = 62 spaces. When the base does not fit between
    // the ends, the times are left out.
    const int free = width - left.width - right.width;
    const int baseWidth = metrics.horizontalAdvance(xLabelBase);
    if (free >= baseWidth) {
        const int spaceWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char(' ')));
        const QString padding(((free - baseWidth) / 2) / spaceWidth, QLatin1Char(' '));
        xLabel = left.text + padding + xLabelBase + padding + right.text;
    } else {
        xLabel = xLabelBase;
    }
    plot->xAxis->setLabel(xLabel);
}

// "hh:mm:ss" of the local time, as QDateTime writes it.
const Spectrum::LabelEnd &Spectrum::labelEnd(LabelEnd &end, double secondsSinceEpoch,
                                             const QFontMetrics &metrics)
{
    // Rounded to the second, so redraws within one second reuse the text and its width.
    const qint64 second = qRound64(secondsSinceEpoch);
    if (second == end.second)
        return end;
    // Floor division, also below zero: 899 s is slot 0, 900 s is slot 1, and -1 s is slot -1, so a
    // slot always starts at or before its second.
    const qint64 slot = second >= 0 ? second / offsetSlotSeconds
                                    : -((-second + offsetSlotSeconds - 1) / offsetSlotSeconds);
    if (slot != offsetSlot) {
        offsetSlot = slot;
        // Read at the slot's start and reused for the whole quarter hour.
        offsetSeconds = QDateTime::fromSecsSinceEpoch(slot * offsetSlotSeconds).offsetFromUtc();
    }
    qint64 ofDay = (second + offsetSeconds) % secondsPerDay;
    // % keeps the sign of a negative sum: -10 s with offset 0 gives -10, raised to 86390, written
    // 23:59:50.
    if (ofDay < 0)
        ofDay += secondsPerDay;
    end.second = second;
    // For example, 3661 s with offset 3600 is 7261 s into the day, written 02:01:01.
    end.text = QStringLiteral("%1:%2:%3")
                       .arg(ofDay / 3600, 2, 10, QLatin1Char('0'))
                       .arg(ofDay / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(ofDay % 60, 2, 10, QLatin1Char('0'));
    end.width = metrics.horizontalAdvance(end.text);
    return end;
}

void Spectrum::applyValueRange(const QCPRange &range)
{
    plot->yAxis->setRange(withMargin(range));
}

void Spectrum::applyScatterStyle(QCPGraph *graph) const
{
    graph->setScatterStyle(QCPScatterStyle(
            scatters ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssNone, traceScatterSize));
}

bool Spectrum::overAxisRect(const QPoint &globalPos) const
{
    // The axis rect's rect() is in plot pixels, so the global point is mapped into the plot first.
    return plot->axisRect()->rect().contains(plot->mapFromGlobal(globalPos));
}

void Spectrum::onWheelWorking(QWheelEvent *_event)
{
    if (rectMode)
        return;
    // Wheel zoom over the axis rect changes the value axis, which refits must then keep.
    if (overAxisRect(_event->globalPosition().toPoint()))
        userScaled = true;
}

void Spectrum::onMousePress(QMouseEvent *_event)
{
    if (_event->button() != Qt::LeftButton)
        return;
    pressed = true;
    moved = false;
    // Kept in screen coordinates and mapped into the plot where the band is drawn.
    pressPoint = _event->globalPos();
    if (!rectMode)
        return;
    currentPoint = pressPoint;
    // A band of zero height starts at the press point.
    createSelectionRect(plot->mapFromGlobal(pressPoint), plot->mapFromGlobal(currentPoint));
}

void Spectrum::onMouseMove(QMouseEvent *_event)
{
    if (!(_event->buttons() & Qt::LeftButton) || !pressed)
        return;
    moved = true;
    if (!rectMode)
        return;
    currentPoint = _event->globalPos();
    const QPoint travel = currentPoint - pressPoint;
    // Manhattan distance: a travel of (3, 4) is 7 and leaves the band as it was, while (6, 5) is
    // 11 and stretches it. moved is set either way.
    if (travel.manhattanLength() > dragThreshold)
        processMouseMove();
}

void Spectrum::onMouseRelease(QMouseEvent *_event)
{
    if (pressed && !moved && rectMode && selectionRect) {
        // A click in rectangle mode leaves no band and changes no axis.
        plot->removeItem(selectionRect);
        selectionRect = nullptr;
        replot();
        return;
    }
    // A release after a click, or without a press here, changes nothing more.
    if (!pressed || !moved)
        return;
    pressed = false;
    moved = false;
    if (!rectMode) {
        // A drag that started over the axis rect panned the value axis, which refits must now
        // keep.
        if (overAxisRect(pressPoint))
            userScaled = true;
        return;
    }
    currentPoint = _event->globalPos();
    if (!selectionRect)
        return;
    // The band is stretched to the release point before its value span is read.
    processMouseMove();
    scaleToSelectedRect();
    plot->removeItem(selectionRect);
    selectionRect = nullptr;
    replot();
}

void Spectrum::createSelectionRect(const QPointF &first, const QPointF &second)
{
    // At most one band exists; an older one is removed first.
    if (selectionRect)
        plot->removeItem(selectionRect);
    selectionRect = new QCPItemRect(plot);
    // Absolute positions are plot pixels, so the band spans the axis rect's full width whatever
    // the axis ranges are.
    selectionRect->topLeft->setType(QCPItemPosition::ptAbsolute);
    selectionRect->bottomRight->setType(QCPItemPosition::ptAbsolute);
    const QRect inner = plot->axisRect()->rect();
    selectionRect->topLeft->setCoords(inner.left(), first.y());
    selectionRect->bottomRight->setCoords(inner.right(), second.y());
    QPen pen(Qt::black, 1.1, Qt::DotLine);
    selectionRect->setPen(pen);
    selectionRect->setVisible(true);
    replot();
}

// The band spans the axis rect's width between the press and the pointer.
void Spectrum::processMouseMove()
{
    if (!selectionRect)
        return;
    const QRect inner = plot->axisRect()->rect();
    const double pressY = plot->mapFromGlobal(pressPoint).y();
    const double currentY = plot->mapFromGlobal(currentPoint).y();
    selectionRect->topLeft->setCoords(inner.left(), std::min(pressY, currentY));
    selectionRect->bottomRight->setCoords(inner.right(), std::max(pressY, currentY));
    replot();
}

void Spectrum::scaleToSelectedRect()
{
    // Pixel y grows downward, so the top edge maps to the larger value: a top at 8 and a bottom at
    // 3 give the range 3..8, shown as 2.75..8.25 with the margin.
    const double y1 = plot->yAxis->pixelToCoord(selectionRect->topLeft->coords().y());
    const double y2 = plot->yAxis->pixelToCoord(selectionRect->bottomRight->coords().y());
    userScaled = true;
    applyValueRange(QCPRange(y2, y1));
}
