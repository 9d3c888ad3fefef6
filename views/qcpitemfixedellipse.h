#pragma once

#include <qcustomplot.h>

// A circle of radius r pixels centred on (x, y) in plot coordinates of the
// plot's main axes, the same size at every zoom. Owned by its plot.
class QCPItemFixedEllipse : public QCPItemEllipse
{
    Q_OBJECT

public:
    explicit QCPItemFixedEllipse(QCustomPlot *parentPlot);
    ~QCPItemFixedEllipse() override;

    double x = 0.0;
    double y = 0.0;
    double r = 0.0; // pixels

protected:
    void draw(QCPPainter *painter) override;
};
