#include "views/dynamictracer.h"

#include "views/colornames.h"
#include "views/rectgesture.h"

#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double barWidthRatio = 0.01; // of the axis rectangle's width
constexpr double headroom = 0.05; // of the value span, above the highest bar

} // namespace

DynamicTracer::DynamicTracer(QWidget *parent)
    : QWidget(parent)
    , plot(new QCustomPlot(this))
    , gesture(std::make_unique<RectGesture>(plot))
{
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(plot);

    plot->setLocale(QLocale(QLocale::Russian, QLocale::RussianFederation));
    plot->legend->setVisible(true);
    plot->yAxis->setLabel(tr("Power"));
    plot->yAxis->setLabelColor(Qt::red);
    plot->yAxis->ticker()->setTickCount(10);
    plot->xAxis->setNumberFormat("f");
    plot->xAxis->setNumberPrecision(4);
    plot->xAxis->setLabel(tr("Wavelength"));
    plot->xAxis->setLabelColor(Qt::red);
    plot->axisRect()->setupFullAxesBox(true);
    setMouseToRectScale(false);

    connect(this, &DynamicTracer::dataChanged, this, &DynamicTracer::update);
    connect(plot, &QCustomPlot::mousePress, this, &DynamicTracer::onMousePress);
    connect(plot, &QCustomPlot::mouseMove, this, &DynamicTracer::onMouseMove);
    connect(plot, &QCustomPlot::mouseRelease, this, &DynamicTracer::onMouseRelease);
    connect(plot, &QCustomPlot::mouseWheel, this, &DynamicTracer::onWheelWorking);
}

DynamicTracer::~DynamicTracer() = default;

bool DynamicTracer::dragging() const
{
    return rectScaling && gesture->active();
}

QCPBars *DynamicTracer::add(int _idx, const ChannelSensors &_channel, bool _update)
{
    QCPBars *bars = nullptr;
    if (_idx >= 0 && _idx < plot->plottableCount())
        bars = qobject_cast<QCPBars *>(plot->plottable(_idx));
    if (!bars) {
        bars = new QCPBars(plot->xAxis, plot->yAxis);
        bars->setWidthType(QCPBars::wtAxisRectRatio);
        bars->setWidth(barWidthRatio);
        const int position = plot->plottableCount() - 1;
        const ColorNames &palette = ColorNames::instance();
        QColor color;
        if (!palette.isEmpty())
            color.setNamedColor(palette.at(position % palette.size()));
        bars->setPen(QPen(color));
        bars->setBrush(QBrush(color, Qt::SolidPattern));
    }
    // Filled in bulk: peaks arrive in key order, and a list that does not is
    // sorted once instead of inserted point by point.
    QVector<QCPBarsData> data;
    bool sorted = true;
    if (_channel.points) {
        data.reserve(_channel.points->size());
        for (const QCPGraphData &point : *_channel.points) {
            sorted = sorted && (data.isEmpty() || point.key >= data.constLast().key);
            data.append(QCPBarsData(point.key, point.value));
        }
    }
    bars->data()->set(data, sorted);
    if (_update)
        emit dataChanged();
    return bars;
}

QVector<QCPBars *> DynamicTracer::add(const QVector<ChannelSensors> &_channels, bool _update)
{
    QVector<QCPBars *> result;
    result.reserve(_channels.size());
    for (int i = 0; i < _channels.size(); ++i)
        result.append(add(i, _channels.at(i), false));
    if (_update)
        emit dataChanged();
    return result;
}

void DynamicTracer::remove(QCPBars *_bars)
{
    plot->removePlottable(_bars);
    emit dataChanged();
}

void DynamicTracer::clear()
{
    if (dragging())
        return;
    plot->clearPlottables();
    plot->clearItems();
    gesture->forgetRect();
    replot();
}

void DynamicTracer::replot()
{
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void DynamicTracer::setLabel(QCPBars *_bars, const QString &_label)
{
    _bars->setName(_label);
    replot();
}

void DynamicTracer::setColor(QCPBars *_bars, const QString &_color)
{
    QColor color;
    color.setNamedColor(_color);
    _bars->setPen(QPen(color));
    replot();
}

void DynamicTracer::setChecked(QCPBars *_bars, bool _checked)
{
    _bars->setVisible(_checked);
    replot();
}

void DynamicTracer::setAllCheccked(bool _checked)
{
    for (int i = 0; i < plot->plottableCount(); ++i)
        plot->plottable(i)->setVisible(_checked);
    replot();
}

bool DynamicTracer::legendVisible() const
{
    return plot->legend->visible();
}

void DynamicTracer::setLegendVisible(bool _visible)
{
    plot->legend->setVisible(_visible);
}

void DynamicTracer::calcYMinMax()
{
    yRange = QCPRange(0, 0);
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto *bars = qobject_cast<QCPBars *>(plot->plottable(i));
        if (!bars || !bars->visible())
            continue;
        for (const QCPBarsData &bar : *bars->data()) {
            if (!std::isnan(bar.value))
                yRange.expand(bar.value);
        }
    }
    yRange.expand(yRange.upper + headroom * (yRange.upper - yRange.lower));
}

void DynamicTracer::resetScalling()
{
    userScaled = false;
    calcYMinMax();
    plot->yAxis->setRange(yRange);
    plot->xAxis->setRange(xRange);
    replot();
}

void DynamicTracer::setMouseToRectScale(bool _rect)
{
    rectScaling = _rect;
    plot->setInteractions(rectScaling ? QCP::Interactions()
                                      : QCP::Interactions(QCP::iRangeDrag | QCP::iRangeZoom));
}

void DynamicTracer::setFixAspectRatio(bool _fix)
{
    fixAspect = _fix;
}

void DynamicTracer::update()
{
    if (dragging())
        return;
    calcYMinMax();
    if (!userScaled) {
        plot->yAxis->setRange(yRange);
        plot->xAxis->setRange(xRange);
    }
    replot();
}

void DynamicTracer::onWheelWorking(QWheelEvent *_event)
{
    if (!rectScaling && gesture->overAxisRect(_event->globalPosition().toPoint()))
        userScaled = true;
}

void DynamicTracer::onMousePress(QMouseEvent *_event)
{
    gesture->press(*_event, rectScaling);
}

void DynamicTracer::onMouseMove(QMouseEvent *_event)
{
    gesture->move(*_event, rectScaling);
}

// A release also ends the gesture after a click without motion, so update()
// and clear() are never left blocked.
void DynamicTracer::onMouseRelease(QMouseEvent *_event)
{
    const auto zoomTo = [this](const QPointF &topLeft, const QPointF &bottomRight) {
        scaleToSelectedRect(topLeft, bottomRight);
    };
    if (gesture->release(*_event, rectScaling, zoomTo))
        userScaled = true;
}

// With a fixed aspect the larger extent, in axis units, decides which end
// moves, keeping the value-per-nm ratio of the home ranges.
void DynamicTracer::scaleToSelectedRect(const QPointF &topLeft, const QPointF &bottomRight)
{
    const double x1 = plot->xAxis->pixelToCoord(topLeft.x());
    double y1 = plot->yAxis->pixelToCoord(topLeft.y());
    double x2 = plot->xAxis->pixelToCoord(bottomRight.x());
    const double y2 = plot->yAxis->pixelToCoord(bottomRight.y());
    const double a = std::abs(yRange.upper - yRange.lower) / std::abs(xRange.upper - xRange.lower);
    if (fixAspect && a > 0.0 && std::isfinite(a)) {
        const double dy = y1 - y2;
        const double dx = x2 - x1;
        if (std::abs(dy) > std::abs(dx))
            x2 = x1 + dy / a;
        else
            y1 = y2 + a * dx;
    }
    plot->xAxis->setRange(QCPRange(x1, x2));
    plot->yAxis->setRange(QCPRange(y2, y1));
    userScaled = true;
    replot();
}
