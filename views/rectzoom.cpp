/*
 * Keeps a plot's zoom state: the owner's full extents, a flag set whenever the user zooms or pans,
 * a rectangle mode and an optional fixed value-per-key ratio. The plot's wheel and mouse signals
 * drive it. The library does the wheel zoom and range drag itself, so those handlers only set the
 * flag. In rectangle mode a rubber band appears on press and follows the drag; on release its
 * pixel corners become axis ranges.
 */
#include "views/rectzoom.h"

#include <cmath>

RectZoom::RectZoom(QCustomPlot *plot)
    : QObject(plot)
    , plot(plot)
{
    setRectMode(false);
    connect(plot, &QCustomPlot::mouseWheel, this, &RectZoom::onWheelWorking);
    connect(plot, &QCustomPlot::mousePress, this, &RectZoom::onMousePress);
    connect(plot, &QCustomPlot::mouseMove, this, &RectZoom::onMouseMove);
    connect(plot, &QCustomPlot::mouseRelease, this, &RectZoom::onMouseRelease);
}

void RectZoom::setRectMode(bool rect)
{
    rectangleMode = rect;
    if (rect)
        plot->setInteractions(QCP::iSelectPlottables);
    else
        plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
}

void RectZoom::setExtents(const QCPRange &x, const QCPRange &y)
{
    xMinMax = x;
    yMinMax = y;
}

void RectZoom::applyExtents()
{
    // A user zoom survives new extents; reset() is the way back to them.
    if (scaled)
        return;
    plot->yAxis->setRange(yMinMax);
    plot->xAxis->setRange(xMinMax);
}

void RectZoom::reset()
{
    scaled = false;
    plot->xAxis->setRange(xMinMax);
    plot->yAxis->setRange(yMinMax);
    replot();
}

// Value units per key unit of the full extent.
double RectZoom::aspect() const
{
    // Extents of x 0 to 100 and y 0 to 50 give 0.5.
    return std::abs(yMinMax.upper - yMinMax.lower) / std::abs(xMinMax.upper - xMinMax.lower);
}

void RectZoom::scaleRect(double x1, double y1, double x2, double y2)
{
    scaled = true;
    if (fixAspect) {
        const double k = aspect();
        // With k 0.5, scaleRect(0, 0, 10, 20) has the taller span, so x2 becomes 0 + 20 / 0.5 =
        // 40.
        if (std::abs(y2 - y1) > std::abs(x2 - x1))
            x2 = x1 + (y2 - y1) / k;
        else
            y2 = y1 + k * (x2 - x1);
    }
    plot->xAxis->setRange(QCPRange(x1, x2));
    plot->yAxis->setRange(QCPRange(y1, y2));
    replot();
}

bool RectZoom::overAxisRect(const QPoint &globalPos) const
{
    return plot->axisRect()->rect().contains(plot->mapFromGlobal(globalPos));
}

void RectZoom::onWheelWorking(QWheelEvent *_event)
{
    if (rectangleMode)
        return;
    // The library zooms on its own; a wheel turn over the axis rect only marks the view as
    // user-scaled.
    if (overAxisRect(_event->globalPosition().toPoint()))
        scaled = true;
}

void RectZoom::onMousePress(QMouseEvent *_event)
{
    if (_event->button() != Qt::LeftButton)
        return;
    pressed = true;
    // Cleared here so that only motion after this press counts as a drag.
    moved = false;
    pressPoint = _event->globalPos();
    if (!rectangleMode)
        return;
    currentPoint = pressPoint;
    createSelectionRect(plot->mapFromGlobal(pressPoint), plot->mapFromGlobal(currentPoint));
}

void RectZoom::onMouseMove(QMouseEvent *_event)
{
    if (!(_event->buttons() & Qt::LeftButton) || !pressed)
        return;
    moved = true;
    if (!rectangleMode)
        return;
    currentPoint = _event->globalPos();
    // The band follows only once the pointer is more than 10 pixels, by Manhattan distance, from
    // the press point.
    if ((currentPoint - pressPoint).manhattanLength() > dragThreshold)
        processMouseMove();
}

void RectZoom::onMouseRelease(QMouseEvent *_event)
{
    // A release with no move since the press ends here; a band the press made is removed and the
    // axes stay as they were.
    if (!pressed || !moved) {
        // A click in rectangle mode leaves no band and changes no axis.
        if (rectangleMode && rubberBand) {
            removeSelectionRect();
            replot();
        }
        return;
    }
    pressed = false;
    moved = false;
    if (!rectangleMode) {
        // A range drag that started over the axis rect has moved the axes, so the view counts as
        // user-scaled.
        if (overAxisRect(pressPoint))
            scaled = true;
        return;
    }
    currentPoint = _event->globalPos();
    if (!rubberBand)
        return;
    // The band is brought to the release point first, so the zoom uses it even when the drag never
    // passed the threshold.
    processMouseMove();
    scaleToSelectedRect();
    removeSelectionRect();
    replot();
}

void RectZoom::createSelectionRect(const QPointF &first, const QPointF &second)
{
    removeSelectionRect();
    rubberBand = new QCPItemRect(plot);
    rubberBand->topLeft->setType(QCPItemPosition::ptAbsolute);
    rubberBand->bottomRight->setType(QCPItemPosition::ptAbsolute);
    rubberBand->topLeft->setCoords(first);
    rubberBand->bottomRight->setCoords(second);
    rubberBand->setPen(QPen(Qt::black, 1.1, Qt::DotLine));
    rubberBand->setVisible(true);
    replot();
}

void RectZoom::processMouseMove()
{
    if (!rubberBand)
        return;
    const QPoint a = plot->mapFromGlobal(pressPoint);
    const QPoint b = plot->mapFromGlobal(currentPoint);
    rubberBand->topLeft->setCoords(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
    rubberBand->bottomRight->setCoords(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    replot();
}

// y1 is the upper value: pixel rows grow downwards.
void RectZoom::scaleToSelectedRect()
{
    const QPointF topLeft = rubberBand->topLeft->coords();
    const QPointF bottomRight = rubberBand->bottomRight->coords();
    double x1 = plot->xAxis->pixelToCoord(topLeft.x());
    double y1 = plot->yAxis->pixelToCoord(topLeft.y());
    double x2 = plot->xAxis->pixelToCoord(bottomRight.x());
    double y2 = plot->yAxis->pixelToCoord(bottomRight.y());
    scaled = true;
    if (fixAspect) {
        const double k = aspect();
        const double dy = y1 - y2;
        const double dx = x2 - x1;
        // With k 0.5, a band from x 10 to 20 and value 30 down to 0 has dy 30 against dx 10, so x2
        // becomes 10 + 30 / 0.5 = 70.
        if (std::abs(dy) > std::abs(dx))
            x2 = x1 + dy / k;
        else
            y1 = y2 + k * dx;
    }
    plot->xAxis->setRange(QCPRange(x1, x2));
    // y2 is the lower value, so it goes first in the range.
    plot->yAxis->setRange(QCPRange(y2, y1));
    replot();
}

void RectZoom::removeSelectionRect()
{
    if (!rubberBand)
        return;
    // The plot deletes an item it removes, so the pointer is dropped at once.
    plot->removeItem(rubberBand);
    rubberBand = nullptr;
}

void RectZoom::replot()
{
    plot->replot(QCustomPlot::rpQueuedReplot);
}
