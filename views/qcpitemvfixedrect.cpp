/*
 * Draws a rectangle whose horizontal edges follow its keys and whose vertical edges are pushed
 * past the visible y range on every fit, so it appears as a full-height band. Pattern brushes are
 * painted through a cached tiled image. When bandCanvas is set, draw does nothing, and the band is
 * drawn through fit and paint instead.
 */
#include "views/qcpitemvfixedrect.h"

namespace {

// Width of the tiled pattern image: wider than most bands are on screen, a
// multiple of the 8-pixel pattern period.
constexpr int tiledPatternWidth = 128;
constexpr int patternPeriod = 8;

bool isPattern(Qt::BrushStyle style)
{
    return style >= Qt::Dense1Pattern && style <= Qt::DiagCrossPattern;
}

} // namespace

QCPItemVFixedRect::QCPItemVFixedRect(QCustomPlot *parentPlot)
    : QCPItemRect(parentPlot)
{ }

QCPItemVFixedRect::~QCPItemVFixedRect() = default;

const QBrush &QCPItemVFixedRect::fillBrush(const QBrush &brush)
{
    // Non-pattern and transformed brushes are used unchanged.
    if (!isPattern(brush.style()) || !brush.transform().isIdentity())
        return brush;
    // The tile is rebuilt only for a different brush or when none has been made yet.
    if (brush != patternBrush || tiledBrush.style() == Qt::NoBrush) {
        QImage tile(tiledPatternWidth, patternPeriod, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        // Source mode copies the pattern's transparent gaps instead of blending them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(tile.rect(), brush);
        painter.end();
        patternBrush = brush;
        tiledBrush = QBrush(tile);
    }
    return tiledBrush;
}

std::optional<QRectF> QCPItemVFixedRect::fit()
{
    const QCPRange yRange = parentPlot()->yAxis->range();
    // For a y range of 0 to 10, the edges go to 12 and -2, both out of view.
    const double overshoot = 0.2 * yRange.size();
    topLeft->setCoords(topLeft->key(), yRange.upper + overshoot);
    bottomRight->setCoords(bottomRight->key(), yRange.lower - overshoot);

    const QPointF p1 = topLeft->pixelPosition();
    const QPointF p2 = bottomRight->pixelPosition();
    // Returns nullopt when the band collapses to one pixel or misses the clip rectangle padded by
    // the pen width.
    if (p1.toPoint() == p2.toPoint())
        return std::nullopt;
    const QRectF rect = QRectF(p1, p2).normalized();
    const double clipPad = mainPen().widthF();
    if (!rect.adjusted(-clipPad, -clipPad, clipPad, clipPad).intersects(clipRect()))
        return std::nullopt;
    return rect;
}

// As QCPItemRect draws itself, with a pattern brush given as its tiled image.
void QCPItemVFixedRect::paint(QCPPainter *painter, const QRectF &rect)
{
    painter->setPen(mainPen());
    painter->setBrush(fillBrush(mainBrush()));
    painter->drawRect(rect);
}

void QCPItemVFixedRect::draw(QCPPainter *painter)
{
    if (bandCanvas)
        return;
    if (const std::optional<QRectF> rect = fit())
        paint(painter, *rect);
}
