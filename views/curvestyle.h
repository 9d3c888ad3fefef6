#pragma once

#include <qcustomplot.h>

#include <QString>

// The curve setters the graph plot and the FFT plot share: each changes one
// curve and asks its plot for a queued replot. GUI thread only.
namespace CurveStyle {

inline void setName(QCPGraph *graph, const QString &name)
{
    graph->setName(name);
    graph->parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}

// colorName as QColor::setNamedColor() reads it.
inline void setColor(QCPGraph *graph, const QString &colorName)
{
    QColor color;
    color.setNamedColor(colorName);
    graph->setPen(QPen(color));
    graph->parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace CurveStyle
