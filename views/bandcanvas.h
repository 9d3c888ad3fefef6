#pragma once

#include <qcustomplot.h>

#include <QPointer>

class QCPItemVFixedRect;

// Draws a set of vertical bands from one image of them kept between
// replots. Full-height bands are the dearest thing on a busy plot, yet they
// change only with the sensors' windows and the key range: a replot that
// finds every band where the last one left it draws the image and nothing
// else. The bands are drawn in the canvas's place among the plot's
// layerables, in their own order; exports draw them as before.
class BandCanvas : public QCPLayerable
{
    Q_OBJECT

public:
    explicit BandCanvas(QCustomPlot *parentPlot);
    ~BandCanvas() override;

    // The bands drawn from here on; each is handed to this canvas.
    void setBands(const QVector<QCPItemVFixedRect *> &bands);

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override;
    void draw(QCPPainter *painter) override;

private:
    // One band as it is put on the image.
    struct Band
    {
        QCPItemVFixedRect *item;
        QRectF rect;
        QPen pen;
        QBrush brush;
        bool antialiased;
        QRect clip;
        bool operator==(const Band &other) const;
    };

    static void paint(QCPPainter *painter, const QVector<Band> &placed);

    QVector<QPointer<QCPItemVFixedRect>> bands;
    // The image as last drawn, and what it was drawn from.
    QImage image;
    QRect imageRect;
    QVector<Band> drawn;
    QCP::AntialiasedElements drawnAntialiased;
    QCP::AntialiasedElements drawnNotAntialiased;
};
