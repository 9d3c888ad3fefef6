/*
 * Draws a multi-line text item as QCPItemText does, keeping one QTextLayout per line between
 * draws. layOut compares the text and font with those of its last call. It lays out again only
 * lines that are new or changed, then restacks all lines and records the block size. draw sets the
 * main font, calls layOut and aligns the block on the item's position. It then pads the block,
 * returns early when it misses the clip rectangle, and paints the optional box before each line.
 */
#include "views/qcpitemstatictext.h"

#include <cmath>

namespace {

// Lays out a line as the painter lays out each line of a multi-line text.
// The layout object is kept from one text to the next.
void layOutLine(QTextLayout &layout, const QString &text, const QFont &font)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    // Manual wrap breaks only at explicit breaks, and trailing spaces count toward the line's
    // width.
    option.setWrapMode(QTextOption::ManualWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(0x01000000);
    layout.endLayout();
}

} // namespace

QCPItemStaticText::QCPItemStaticText(QCustomPlot *parentPlot)
    : QCPItemText(parentPlot)
{ }

QCPItemStaticText::~QCPItemStaticText() = default;

// The lines are stacked as the painter stacks a multi-line text: the font's
// leading between lines, each line starting on a whole pixel.
void QCPItemStaticText::layOut(const QFont &font)
{
    const QString whole = text();
    // An empty line list counts as a new font, so the first call always lays out.
    const bool sameFont = font == linesFont && !lines.empty();
    if (sameFont && whole == laidOutText)
        return;
    if (!sameFont) {
        linesFont = font;
        linesLeading = QFontMetricsF(font).leading();
    }
    const QVector<QStringRef> texts = whole.splitRef(QLatin1Char('\n'));
    // Resizing keeps the layouts of the surviving indices for reuse and drops those past the new
    // count.
    lines.resize(std::size_t(texts.size()));
    double width = 0;
    double height = -linesLeading;
    for (int i = 0; i < texts.size(); ++i) {
        Line &line = lines[std::size_t(i)];
        // A line is laid out again only when its slot is new, the font changed, or its text
        // differs.
        if (!line.layout || !sameFont || line.text != texts.at(i)) {
            if (!line.layout)
                line.layout = std::make_unique<QTextLayout>();
            line.text = texts.at(i).toString();
            layOutLine(*line.layout, line.text, font);
        }
        QTextLine laidOut = line.layout->lineAt(0);
        height = std::ceil(height + linesLeading);
        laidOut.setPosition(QPointF(0, height));
        height += laidOut.ascent() + laidOut.descent();
        width = std::max(width, laidOut.naturalTextWidth());
    }
    laidOutText = whole;
    linesSize = QSizeF(width, height);
}

void QCPItemStaticText::draw(QCPPainter *painter)
{
    painter->setFont(mainFont());
    // Laid out with the painter's font after setting it, so the layout matches what is drawn.
    layOut(painter->font());

    const QPointF pos(position->pixelPosition());
    QTransform transform = painter->transform();
    transform.translate(pos.x(), pos.y());
    if (!qFuzzyIsNull(rotation()))
        transform.rotate(rotation());
    // The block aligned on the origin and widened to whole pixels.
    const Qt::Alignment alignment = textAlignment();
    QPointF blockOrigin(0, 0);
    if (alignment & Qt::AlignRight)
        blockOrigin.setX(-linesSize.width());
    else if (alignment & Qt::AlignHCenter)
        blockOrigin.setX(-linesSize.width() / 2);
    if (alignment & Qt::AlignBottom)
        blockOrigin.setY(-linesSize.height());
    else if (alignment & Qt::AlignVCenter)
        blockOrigin.setY(-linesSize.height() / 2);
    // Rounded outward to whole pixels, so textRect can be slightly larger than linesSize.
    QRect textRect = QRectF(blockOrigin, linesSize).toAlignedRect();
    const QMargins pad = padding();
    QRect textBoxRect = textRect.adjusted(-pad.left(), -pad.top(), pad.right(), pad.bottom());
    const QPointF textPos = getTextDrawPoint(QPointF(0, 0), textBoxRect, positionAlignment());
    textRect.moveTopLeft(textPos.toPoint() + QPoint(pad.left(), pad.top()));
    textBoxRect.moveTopLeft(textPos.toPoint());
    // The box is grown by the pen width, rounded up. When its transformed bounds miss the clip
    // rectangle, nothing is drawn.
    const int clipPad = int(std::ceil(mainPen().widthF()));
    const QRect boundingRect = textBoxRect.adjusted(-clipPad, -clipPad, clipPad, clipPad);
    if (!transform.mapRect(boundingRect).intersects(painter->transform().mapRect(clipRect())))
        return;

    painter->setTransform(transform);
    const QPen pen = mainPen();
    const QBrush brush = mainBrush();
    // The box is painted only when the brush or the pen would actually show.
    if ((brush.style() != Qt::NoBrush && brush.color().alpha() != 0)
        || (pen.style() != Qt::NoPen && pen.color().alpha() != 0)) {
        painter->setPen(pen);
        painter->setBrush(brush);
        painter->drawRect(textBoxRect);
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(mainColor()));
    double yOffset = 0;
    // Spreads the rounding slack of textRect so the block keeps its vertical alignment.
    if (alignment & Qt::AlignBottom)
        yOffset = textRect.height() - linesSize.height();
    else if (alignment & Qt::AlignVCenter)
        yOffset = (textRect.height() - linesSize.height()) / 2;
    for (const Line &laidOut : lines) {
        QTextLine line = laidOut.layout->lineAt(0);
        const double advance = line.horizontalAdvance();
        double xOffset = 0;
        // Each line is aligned on its own inside textRect by its horizontal advance.
        if (alignment & Qt::AlignRight)
            xOffset = textRect.width() - advance;
        else if (alignment & Qt::AlignHCenter)
            xOffset = (textRect.width() - advance) / 2;
        line.draw(painter, QPointF(textRect.x() + xOffset, textRect.y() + yOffset));
    }
}
