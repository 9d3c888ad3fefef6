#pragma once

#include <qcustomplot.h>

// A vertical band between the keys of its two corners that reaches past the
// visible value range at both ends, so that it fills the axis rect's height
// at every vertical zoom and pan.
class QCPItemVFixedRect : public QCPItemRect
{
    Q_OBJECT

public:
    explicit QCPItemVFixedRect(QCustomPlot *parentPlot);
    ~QCPItemVFixedRect() override;

protected:
    void draw(QCPPainter *painter) override;
};
