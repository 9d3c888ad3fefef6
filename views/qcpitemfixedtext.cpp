#include "views/qcpitemfixedtext.h"

QCPItemFixedText::QCPItemFixedText(QCustomPlot *parentPlot)
    : QCPItemText(parentPlot)
{ }

QCPItemFixedText::~QCPItemFixedText() = default;

void QCPItemFixedText::draw(QCPPainter *painter)
{
    const QCPRange xRange = parentPlot()->xAxis->range();
    const QCPRange yRange = parentPlot()->yAxis->range();
    const double mx = 0.02 * xRange.size();
    // Scaled by the plot's aspect so that both margins cover about as many
    // pixels; a plot of zero height keeps the plain 2 %.
    double my = 0.02 * yRange.size();
    const int plotHeight = parentPlot()->height();
    if (plotHeight != 0)
        my *= double(parentPlot()->width()) / plotHeight;

    QPointF coords = position->coords();
    if (align & Qt::AlignLeft)
        coords.setX(xRange.lower + mx);
    else if (align & Qt::AlignRight)
        coords.setX(xRange.upper - mx);
    if (align & Qt::AlignTop)
        coords.setY(yRange.upper - my);
    else if (align & Qt::AlignBottom)
        coords.setY(yRange.lower + my);
    position->setCoords(coords);
    QCPItemText::draw(painter);
}
