/*
 * Plots time-keyed sensor curves, each drawing the point container of its record, under a
 * date-time key axis. The graphs map holds per-curve Data whose logX and logY are passed on when
 * the user selects that curve. Changes to the data, the curve set or the axes all reach update(),
 * which recomputes the extents from every curve's container, lets the zoom apply them, replots and
 * reports the key extent.
 */
#include "views/graphic.h"

#include "views/colornames.h"
#include "views/curvestyle.h"
#include "views/plotgraphs.h"
#include "views/rectzoom.h"
#include "views/sensordata.h"

#include <QHBoxLayout>

namespace {

constexpr double graphicValueMargin = 0.05; // of the value span, on each side
constexpr int graphicScatterSize = 6; // pixels

// Widens `into` by `range`, or takes it when nothing was found yet.
void unite(QCPRange &into, bool &found, const QCPRange &range)
{
    if (found)
        into.expand(range);
    else
        into = range;
    found = true;
}

} // namespace

Graphic::Graphic(QWidget *parent)
    : QWidget(parent)
    , customPlot(new QCustomPlot(this))
    , zoom(new RectZoom(customPlot))
{
    customPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    customPlot->setLocale(QLocale(QLocale::Russian, QLocale::RussianFederation));
    customPlot->legend->setVisible(true);

    customPlot->yAxis->setLabel(tr("Amplitude"));
    customPlot->yAxis->setLabelColor(Qt::red);
    customPlot->yAxis->setNumberFormat("f");
    customPlot->yAxis->setNumberPrecision(4);
    customPlot->xAxis->setLabel(tr("Time"));
    customPlot->xAxis->setLabelColor(Qt::red);
    customPlot->axisRect()->setupFullAxesBox(true);

    // Ten date-time ticks, the date above the time to milliseconds.
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setTickCount(10);
    ticker->setDateTimeFormat("yyyy-MM-dd\nhh:mm:ss,zzz");
    customPlot->xAxis->setTicker(ticker);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(customPlot);

    // The three change signals all end in update(), run within the emitting call.
    connect(this, &Graphic::dataChanged, this, &Graphic::update);
    connect(this, &Graphic::graphsChanged, this, &Graphic::updateGraphs);
    connect(this, &Graphic::axisChanged, this, &Graphic::update);
    connect(customPlot, &QCustomPlot::selectionChangedByUser, this, &Graphic::selectionChanged);
}

// The chart's own destructor removes its graphs last first, as clearGraphs()
// does: with thousands of curves that takes minutes.
Graphic::~Graphic()
{
    removeAllGraphs(customPlot);
}

int Graphic::indexOfGraph(const QCPGraph *graph) const
{
    // Linear search by position; -1 when the curve is not on this plot.
    for (int i = 0; i < customPlot->graphCount(); ++i) {
        if (customPlot->graph(i) == graph)
            return i;
    }
    return -1;
}

bool Graphic::legendVisible() const
{
    return customPlot->legend->visible();
}

bool Graphic::userScaled() const
{
    return zoom->userScaled();
}

QCPRange Graphic::xExtent() const
{
    return zoom->xExtent();
}

QCPRange Graphic::yExtent() const
{
    return zoom->yExtent();
}

QCPGraph *Graphic::add(const GraphSensorData *_sensor, bool _update)
{
    // addGraph() uses the plot's default axes and returns null without them.
    QCPGraph *graph = customPlot->addGraph();
    if (!graph)
        return nullptr;
    // The curve shares the record's container, so points added to it later show at the next
    // replot; without a record or container the curve starts empty.
    if (_sensor && _sensor->graphData)
        graph->setData(_sensor->graphData);
    // Default Data until set; selectionChanged() reports its logX and logY.
    graphs.insert(graph, Data());
    const ColorNames &palette = ColorNames::instance();
    // Colours cycle through the palette by curve count.
    graph->setPen(QPen(QColor(palette.at((customPlot->graphCount() - 1) % palette.size()))));
    if (_update)
        emit dataChanged();
    return graph;
}

void Graphic::remove(QCPGraph *_graph, bool _update)
{
    // Only a curve of this plot is removed from it; the Data entry goes either way.
    if (customPlot->hasPlottable(_graph))
        customPlot->removeGraph(_graph);
    graphs.remove(_graph);
    if (_update)
        emit dataChanged();
}

void Graphic::clear()
{
    // Zoom reset first; the extents are recomputed at the next update.
    zoom->reset();
    removeAllGraphs(customPlot);
    graphs.clear();
    replot();
}

void Graphic::scaleRect(double _x1, double _y1, double _x2, double _y2)
{
    zoom->scaleRect(_x1, _y1, _x2, _y2);
}

void Graphic::resetScalling()
{
    zoom->reset();
}

void Graphic::deselectAll()
{
    customPlot->deselectAll();
    replot();
}

void Graphic::setChecked(QCPGraph *_graph, bool _checked)
{
    _graph->setVisible(_checked);
    replot();
}

void Graphic::setChecked(int _idx, bool _checked)
{
    // An index that is not a curve of the plot is ignored.
    if (QCPGraph *graph = customPlot->graph(_idx))
        setChecked(graph, _checked);
}

// Checks or unchecks every curve with a single replot.
void Graphic::setAllCheccked(bool _checked)
{
    for (int i = 0; i < customPlot->graphCount(); ++i)
        customPlot->graph(i)->setVisible(_checked);
    replot();
}

void Graphic::setLegendVisible(bool _visible)
{
    customPlot->legend->setVisible(_visible);
}

void Graphic::setGraphScatters(bool _scatters)
{
    // The style goes to the curves present now, and scatters remembers the choice.
    scatters = _scatters;
    const QCPScatterStyle style(_scatters ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssNone,
                                graphicScatterSize);
    for (int i = 0; i < customPlot->graphCount(); ++i)
        customPlot->graph(i)->setScatterStyle(style);
    replot();
}

void Graphic::setYValueRange(QCPRange _range)
{
    customPlot->yAxis->setRange(_range);
}

void Graphic::setXValueRange(QCPRange _range)
{
    customPlot->xAxis->setRange(_range);
}

void Graphic::setLabel(QCPGraph *_graph, QString _lbl)
{
    CurveStyle::setName(_graph, _lbl);
}

void Graphic::setColor(QCPGraph *_graph, QString _color)
{
    CurveStyle::setColor(_graph, _color);
}

void Graphic::setMouseToRectScale(bool _rect)
{
    zoom->setRectMode(_rect);
}

void Graphic::setFixAspectRatio(bool _fix)
{
    zoom->setFixedAspect(_fix);
}

void Graphic::replot()
{
    customPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Only replots; the extents are unchanged.
void Graphic::updateAxes()
{
    replot();
}

void Graphic::reload()
{
    emit dataChanged();
}

void Graphic::update()
{
    calcMinMax();
    zoom->applyExtents();
    replot();
    // The key extent reported is the zoom's, after applyExtents().
    emit xMinMaxChanged(zoom->xExtent().lower, zoom->xExtent().upper);
}

void Graphic::updateGraphs()
{
    update();
}

void Graphic::selectionChanged()
{
    const QList<QCPGraph *> selected = customPlot->selectedGraphs();
    if (selected.isEmpty()) {
        emit allDeselected();
        return;
    }
    // Only the first selected curve is reported; a curve missing from graphs reports default Data.
    QCPGraph *graph = selected.first();
    const Data data = graphs.value(graph);
    emit graphSelected(graph, data.logX, data.logY);
}

// The key extent covers every curve, shown or hidden; the value extent only
// the shown ones, widened by the margin. NaN values count for neither.
// With no curves both keep their values.
void Graphic::calcMinMax()
{
    if (customPlot->graphCount() == 0)
        return;
    QCPRange x(0, 0);
    QCPRange y(0, 0);
    bool haveX = false;
    bool haveY = false;
    for (int i = 0; i < customPlot->graphCount(); ++i) {
        QCPGraph *graph = customPlot->graph(i);
        bool found = false;
        // keyRange leaves found false for an empty container, which then adds nothing.
        const QCPRange keys = graph->data()->keyRange(found);
        if (found)
            unite(x, haveX, keys);
        if (!graph->visible())
            continue;
        const QCPRange values = graph->data()->valueRange(found);
        if (found)
            unite(y, haveY, values);
    }
    // E.g. values from 10 to 20 give d = 0.5 and an extent of 9.5 to 20.5; with no values found y
    // stays 0 to 0.
    const double d = (y.upper - y.lower) * graphicValueMargin;
    y.expand(y.upper + d);
    y.expand(y.lower - d);
    zoom->setExtents(x, y);
}
