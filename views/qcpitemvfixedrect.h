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

private:
    const QBrush &fillBrush(const QBrush &brush);

    // A pattern brush as the same pattern in its colour, tiled into an
    // image many repeats wide. The raster engine fills a pattern brush
    // through its 8-pixel-wide tile, one short run after another, which
    // makes full-height bands the dearest thing on the plot; the wide tile
    // gives the same pixels in long runs. Made again when the brush changes.
    QBrush patternBrush;
    QBrush tiledBrush;
};
