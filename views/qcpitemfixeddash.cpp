/*
 * On each draw, (x, y) is mapped through the main axes to pixels, and the line ends are set h
 * pixels to either side before the base draws.
 */
#include "views/qcpitemfixeddash.h"

QCPItemFixedDash::QCPItemFixedDash(QCustomPlot *parentPlot)
    : QCPItemLine(parentPlot)
{ }

QCPItemFixedDash::~QCPItemFixedDash() = default;

void QCPItemFixedDash::draw(QCPPainter *painter)
{
    const double px = parentPlot()->xAxis->coordToPixel(x);
    const double py = parentPlot()->yAxis->coordToPixel(y);
    start->setPixelPosition(QPointF(px - h, py));
    end->setPixelPosition(QPointF(px + h, py));
    QCPItemLine::draw(painter);
}
