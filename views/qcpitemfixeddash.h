#pragma once

#include <qcustomplot.h>

// A horizontal dash of 2 * h pixels centred on (x, y) in plot coordinates of
// the plot's main axes, the same length at every zoom. Owned by its plot.
class QCPItemFixedDash : public QCPItemLine
{
    Q_OBJECT

public:
    explicit QCPItemFixedDash(QCustomPlot *parentPlot);
    ~QCPItemFixedDash() override;

    double x = 0.0;
    double y = 0.0;
    double h = 0.0; // half-length, pixels

protected:
    void draw(QCPPainter *painter) override;
};
