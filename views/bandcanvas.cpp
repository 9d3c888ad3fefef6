/*
 * Draws a plot's vertical bands into one cached image and puts that image on later replots while
 * nothing it was drawn from has changed. setBands hands the bands to this canvas and forgets the
 * last description, so the next draw repaints. draw gathers each visible band's fitted rectangle,
 * pen, brush and clip into a list of Band and compares it, the area, the pixel ratio and the
 * plot's antialiasing sets with what the image was last drawn from. It repaints the image only on
 * a difference. Painters that disallow caching, are transformed or have no device get the bands
 * painted directly through the same paint routine.
 */
#include "views/bandcanvas.h"

#include "views/qcpitemvfixedrect.h"

BandCanvas::BandCanvas(QCustomPlot *parentPlot)
    : QCPLayerable(parentPlot)
{ }

BandCanvas::~BandCanvas() = default;

void BandCanvas::setBands(const QVector<QCPItemVFixedRect *> &newBands)
{
    // Bands already deleted are skipped: the QPointer reads null once its item is destroyed.
    for (const QPointer<QCPItemVFixedRect> &band : qAsConst(bands)) {
        if (band)
            band->setCanvas(nullptr);
    }
    bands.clear();
    bands.reserve(newBands.size());
    for (QCPItemVFixedRect *band : newBands) {
        band->setCanvas(this);
        bands.append(band);
    }
    // Emptying drawn makes the next draw repaint the image even when the new bands give the same
    // description.
    drawn.clear();
}

void BandCanvas::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    painter->setAntialiasing(false);
}

bool BandCanvas::Band::operator==(const Band &other) const
{
    return item == other.item && rect == other.rect && pen == other.pen && brush == other.brush
            && antialiased == other.antialiased && clip == other.clip;
}

void BandCanvas::paint(QCPPainter *painter, const QVector<Band> &placed)
{
    for (const Band &band : placed) {
        // save and restore keep one band's clip and antialiasing from reaching the next band.
        painter->save();
        painter->setClipRect(band.clip);
        band.item->applyDefaultAntialiasingHint(painter);
        band.item->paint(painter, band.rect);
        painter->restore();
    }
}

void BandCanvas::draw(QCPPainter *painter)
{
    QVector<Band> wanted;
    wanted.reserve(bands.size());
    QRect area;
    for (const QPointer<QCPItemVFixedRect> &band : qAsConst(bands)) {
        if (!band || !band->realVisibility())
            continue;
        const std::optional<QRectF> fitted = band->fit();
        if (!fitted)
            continue;
        const QRect clip = band->clipRect().translated(0, -1);
        QRectF rect = *fitted;
        // A solid band reaches past its clip at both ends whatever the
        // value range: cut there, it draws the same pixels and the image
        // stays good across vertical zoom and pan.
        const Qt::PenStyle style = band->mainPen().style();
        if (style == Qt::SolidLine || style == Qt::NoPen) {
            // E.g. a 1-pixel pen and a clip from row 10 to 199 keep the rect within rows 7 to 203.
            const double pad = band->mainPen().widthF() + 2;
            rect.setTop(std::max(rect.top(), clip.top() - pad));
            rect.setBottom(std::min(rect.bottom(), clip.bottom() + 1 + pad));
        }
        wanted.append(
                {band.data(), rect, band->mainPen(), band->mainBrush(), band->antialiased(), clip});
        area |= clip;
    }
    if (wanted.isEmpty() || area.isEmpty())
        return;

    // Exports and transformed painters get the bands drawn one by one.
    if (painter->modes().testFlag(QCPPainter::pmNoCaching) || !painter->transform().isIdentity()
        || !painter->device()) {
        paint(painter, wanted);
        return;
    }

    // At ratio 2 a 300 by 200 area needs a 600 by 400 image.
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
    // Any change to the bands, their area, the pixel ratio or the plot's antialiasing settings
    // repaints the image; otherwise the last one is reused as it stands.
    if (wanted != drawn || area != imageRect || image.size() != pixels
        || image.devicePixelRatioF() != ratio
        || drawnAntialiased != parentPlot()->antialiasedElements()
        || drawnNotAntialiased != parentPlot()->notAntialiasedElements()) {
        if (image.size() != pixels)
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QCPPainter canvas(&image);
        canvas.setModes(painter->modes());
        canvas.setRenderHints(painter->renderHints());
        // Bands paint in plot coordinates, so the area's top-left is moved onto the image's
        // origin.
        canvas.translate(-area.topLeft());
        paint(&canvas, wanted);
        canvas.end();
        drawn = wanted;
        imageRect = area;
        drawnAntialiased = parentPlot()->antialiasedElements();
        drawnNotAntialiased = parentPlot()->notAntialiasedElements();
    }
    // Filled as a texture, the image blends as the bands' own brushes do,
    // rounding alike.
    if (ratio == 1) {
        painter->setPen(Qt::NoPen);
        // The brush origin lines the texture up with imageRect, so image pixel (0, 0) lands on its
        // top-left corner.
        painter->setBrushOrigin(imageRect.topLeft());
        painter->fillRect(imageRect, QBrush(image));
    } else {
        painter->drawImage(QPointF(imageRect.topLeft()), image);
    }
}
