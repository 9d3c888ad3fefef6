/*
 * On each draw, (x, y) is mapped through the main axes to pixels, and the bounding corners are set
 * r pixels off in both directions before the base draws.
 */
#include "views/qcpitemfixedellipse.h"

QCPItemFixedEllipse::QCPItemFixedEllipse(QCustomPlot *parentPlot)
    : QCPItemEllipse(parentPlot)
{ }

QCPItemFixedEllipse::~QCPItemFixedEllipse() = default;

void QCPItemFixedEllipse::draw(QCPPainter *painter)
{
    const double px = parentPlot()->xAxis->coordToPixel(x);
    const double py = parentPlot()->yAxis->coordToPixel(y);
    topLeft->setPixelPosition(QPointF(px - r, py - r));
    bottomRight->setPixelPosition(QPointF(px + r, py + r));
    QCPItemEllipse::draw(painter);
}
