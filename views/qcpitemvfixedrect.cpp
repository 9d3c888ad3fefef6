#include "views/qcpitemvfixedrect.h"

QCPItemVFixedRect::QCPItemVFixedRect(QCustomPlot *parentPlot)
    : QCPItemRect(parentPlot)
{ }

QCPItemVFixedRect::~QCPItemVFixedRect() = default;

void QCPItemVFixedRect::draw(QCPPainter *painter)
{
    const QCPRange yRange = parentPlot()->yAxis->range();
    const double overshoot = 0.2 * yRange.size();
    topLeft->setCoords(topLeft->key(), yRange.upper + overshoot);
    bottomRight->setCoords(bottomRight->key(), yRange.lower - overshoot);
    QCPItemRect::draw(painter);
}
