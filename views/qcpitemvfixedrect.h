#pragma once

#include <qcustomplot.h>

#include <optional>

class BandCanvas;

// A vertical band between the keys of its two corners that reaches past the
// visible value range at both ends, so that it fills the axis rect's height
// at every vertical zoom and pan.
class QCPItemVFixedRect : public QCPItemRect
{
    Q_OBJECT

public:
    explicit QCPItemVFixedRect(QCustomPlot *parentPlot);
    ~QCPItemVFixedRect() override;

    // A band given to a canvas is drawn by the canvas, from its image, in
    // the canvas's place among the plot's layerables.
    void setCanvas(BandCanvas *canvas) { bandCanvas = canvas; }

protected:
    void draw(QCPPainter *painter) override;

private:
    friend class BandCanvas;

    // Stretches the band over the value range and returns its rectangle in
    // pixels; none when nothing of it shows.
    std::optional<QRectF> fit();
    // Draws the band's rectangle as fit() gave it, antialiased as set.
    void paint(QCPPainter *painter, const QRectF &rect);
    const QBrush &fillBrush(const QBrush &brush);

    BandCanvas *bandCanvas = nullptr;
    // A pattern brush as the same pattern in its colour, tiled into an
    // image many repeats wide. The raster engine fills a pattern brush
    // through its 8-pixel-wide tile, one short run after another, which
    // makes full-height bands the dearest thing on the plot; the wide tile
    // gives the same pixels in long runs. Made again when the brush changes.
    QBrush patternBrush;
    QBrush tiledBrush;
};
