/*
 * Draws the live peak bars. add refills one QCPBars per plot position from a channel's points.
 * update recomputes the value range from the visible bars and, unless the operator has scaled,
 * puts both axes back on it and on the stored key range. scaleToSelectedRect sets userScaled and
 * resetScalling clears it. update and clear do nothing while a rectangle drag is under way.
 */
#include "views/dynamictracer.h"

#include "views/colornames.h"
#include "views/rectgesture.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// For example, an axis rectangle 800 px wide gives bars 8 px wide.
constexpr double barWidthRatio = 0.01; // of the axis rectangle's width
constexpr double headroom = 0.05; // of the value span, above the highest bar

} // namespace

DynamicTracer::DynamicTracer(QWidget *parent)
    : TracerBase(parent)
{
    plot->yAxis->ticker()->setTickCount(10);
    setMouseToRectScale(false);

    // Each dataChanged, including the ones emitted by add and remove, ends in update(), which
    // rescales and replots.
    connect(this, &DynamicTracer::dataChanged, this, &DynamicTracer::update);
}

DynamicTracer::~DynamicTracer() = default;

// The gesture's release ends it even after a click without motion, so
// update() and clear() are never left blocked.
bool DynamicTracer::dragging() const
{
    return rectScaling && gesture->active();
}

QCPBars *DynamicTracer::add(int _idx, const ChannelSensors &_channel, bool _update)
{
    QCPBars *bars = nullptr;
    // A position outside the plot's plottable count, or one that is not a bar set, makes a new
    // QCPBars.
    if (_idx >= 0 && _idx < plot->plottableCount())
        bars = qobject_cast<QCPBars *>(plot->plottable(_idx));
    if (!bars) {
        bars = new QCPBars(plot->xAxis, plot->yAxis);
        bars->setWidthType(QCPBars::wtAxisRectRatio);
        bars->setWidth(barWidthRatio);
        // The new QCPBars has already joined the plot, so its position is the last index. Colours
        // cycle through the palette; for example, 8 colours and position 10 give colour 2.
        const int position = plot->plottableCount() - 1;
        const ColorNames &palette = ColorNames::instance();
        QColor color;
        // With an empty palette the colour stays an invalid QColor.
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
    // Passing `sorted` lets the container skip its own sort when the keys already arrive in order.
    bars->data()->set(data, sorted);
    if (_update)
        emit dataChanged();
    return bars;
}

QVector<QCPBars *> DynamicTracer::add(const QVector<ChannelSensors> &_channels, bool _update)
{
    return addEach<QCPBars>(_channels, _update, [this](int index, const ChannelSensors &channel) {
        return add(index, channel, false);
    });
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
    // Clears all items as well, which includes any sensor bands another widget placed on this
    // plot.
    plot->clearPlottables();
    plot->clearItems();
    gesture->forgetRect();
    replot();
}

void DynamicTracer::setLabel(QCPBars *_bars, const QString &_label)
{
    setPlottableLabel(_bars, _label);
}

void DynamicTracer::setColor(QCPBars *_bars, const QString &_color)
{
    setPlottableColor(_bars, _color);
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

void DynamicTracer::calcYMinMax()
{
    // Starting from (0, 0) keeps 0 inside the range even when every value is positive.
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
    // For example, values from 0 to 40 move the upper end to 40 + 0.05 × 40 = 42.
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
    // Rectangle mode turns off dragging and wheel zoom, so a mouse drag draws a rectangle instead
    // of panning.
    plot->setInteractions(rectScaling ? QCP::Interactions()
                                      : QCP::Interactions(QCP::iRangeDrag | QCP::iRangeZoom));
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

void DynamicTracer::scaleToSelectedRect(const QPointF &topLeft, const QPointF &bottomRight)
{
    const double x1 = plot->xAxis->pixelToCoord(topLeft.x());
    double y1 = plot->yAxis->pixelToCoord(topLeft.y());
    double x2 = plot->xAxis->pixelToCoord(bottomRight.x());
    const double y2 = plot->yAxis->pixelToCoord(bottomRight.y());
    // Value units per key unit of the home ranges; for example, 20 power units over 100 nm gives
    // 0.2.
    const double a = std::abs(yRange.upper - yRange.lower) / std::abs(xRange.upper - xRange.lower);
    if (fixAspect && a > 0.0 && std::isfinite(a)) {
        const double dy = y1 - y2;
        const double dx = x2 - x1;
        // For example, with a = 0.2, dy = 10 and dx = 20, the larger value extent moves x2 to x1 +
        // 50; otherwise y1 moves to y2 + 0.2 × dx.
        if (std::abs(dy) > std::abs(dx))
            x2 = x1 + dy / a;
        else
            y1 = y2 + a * dx;
    }
    plot->xAxis->setRange(QCPRange(x1, x2));
    // y1 comes from the top pixel, so it is the larger value and the upper end of the range.
    plot->yAxis->setRange(QCPRange(y2, y1));
    userScaled = true;
    replot();
}
