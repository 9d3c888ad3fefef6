#include "views/envelopegraph.h"

#include <cmath>

namespace {

// The envelope pays once the visible points outnumber the pixel columns
// this many times; below that the curve's own line is as cheap.
constexpr int pointsPerColumnForEnvelope = 2;

// Pixel rows are clamped to this, far outside any screen, so that a value
// far beyond the visible range stays a valid coordinate for the rasterizer.
constexpr double rowLimit = 1e6;

// A steep aliased line, as a dense curve is between its points, lights in
// each pixel row the column its x falls in, and ends on the rows its ends
// round to: the envelope takes the columns the keys fall in (columnEnvelope)
// and the rows the values round to.
constexpr double toNearestRow = 0.5;

double rowOf(const QCPAxis *valueAxis, double value)
{
    const double row = std::floor(valueAxis->coordToPixel(value) + toNearestRow);
    return std::max(-rowLimit, std::min(rowLimit, row));
}

} // namespace

EnvelopeGraph::EnvelopeGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis)
{ }

EnvelopeGraph::~EnvelopeGraph() = default;

bool EnvelopeGraph::Source::matches(const QSharedPointer<QCPGraphDataContainer> &other) const
{
    return data == other && other && first == other->constBegin() && size == other->size();
}

void EnvelopeGraph::Source::take(const QSharedPointer<QCPGraphDataContainer> &other)
{
    data = other;
    first = other ? other->constBegin() : nullptr;
    size = other ? other->size() : 0;
}

bool EnvelopeGraph::View::operator==(const View &other) const
{
    return keys == other.keys && values == other.values && rect == other.rect
            && keysReversed == other.keysReversed && valuesReversed == other.valuesReversed
            && valueScale == other.valueScale;
}

bool EnvelopeGraph::extents(QCPRange &keys, QCPRange &values)
{
    if (!extentSource.matches(mDataContainer)) {
        extentSource.take(mDataContainer);
        hasExtents = mDataContainer && scanExtents(*mDataContainer, keyExtent, valueExtent);
    }
    if (hasExtents) {
        keys = keyExtent;
        values = valueExtent;
    }
    return hasExtents;
}

bool EnvelopeGraph::scanExtents(const QCPGraphDataContainer &data, QCPRange &keys, QCPRange &values)
{
    bool found = false;
    double firstKey = 0.0;
    double lastKey = 0.0;
    for (auto point = data.constBegin(); point != data.constEnd(); ++point) {
        if (std::isnan(point->value))
            continue;
        if (!found) {
            firstKey = point->key;
            values = QCPRange(point->value, point->value);
            found = true;
        } else if (point->value < values.lower) {
            values.lower = point->value;
        } else if (point->value > values.upper) {
            values.upper = point->value;
        }
        lastKey = point->key;
    }
    if (found)
        keys = QCPRange(firstKey, lastKey);
    return found;
}

bool EnvelopeGraph::drawsEnvelope() const
{
    const QCPAxis *keyAxis = mKeyAxis.data();
    const QCPAxis *valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis || !mDataContainer || mDataContainer->isEmpty())
        return false;
    if (keyAxis->orientation() != Qt::Horizontal || keyAxis->scaleType() != QCPAxis::stLinear)
        return false;
    if (selected() || mLineStyle != lsLine || !mScatterStyle.isNone()
        || mBrush.style() != Qt::NoBrush || mChannelFillGraph)
        return false;
    const int columnCount = keyAxis->axisRect()->width();
    const QCPRange range = keyAxis->range();
    const auto begin = mDataContainer->findBegin(range.lower);
    const auto end = mDataContainer->findEnd(range.upper);
    return end - begin > pointsPerColumnForEnvelope * qMax(1, columnCount);
}

EnvelopeGraph::View EnvelopeGraph::currentView() const
{
    View view;
    view.keys = mKeyAxis->range();
    view.values = mValueAxis->range();
    view.rect = mKeyAxis->axisRect()->rect();
    view.keysReversed = mKeyAxis->rangeReversed();
    view.valuesReversed = mValueAxis->rangeReversed();
    view.valueScale = mValueAxis->scaleType();
    return view;
}

void EnvelopeGraph::draw(QCPPainter *painter)
{
    if (!drawsEnvelope()) {
        QCPGraph::draw(painter);
        return;
    }
    const View view = currentView();
    if (!linesUsable || !lineSource.matches(mDataContainer) || !(lineView == view)) {
        lineSource.take(mDataContainer);
        lineView = view;
        buildLines(mKeyAxis.data(), mValueAxis.data());
        linesUsable = true;
    }
    if (mPen.style() == Qt::NoPen || mPen.color().alpha() == 0)
        return;
    // The vertices sit on whole pixels, so smoothing would only blur them.
    painter->setAntialiasing(false);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    for (const QVector<QPointF> &line : qAsConst(lines))
        painter->drawPolyline(line.constData(), line.size());
}

// Each column becomes the vertices first, min, max, last at its pixel x in
// the order that runs through its extremes, skipping a vertex on the row of
// the one before: a flat column costs one vertex, a peak three or four.
void EnvelopeGraph::buildLines(const QCPAxis *keyAxis, const QCPAxis *valueAxis)
{
    const QCPRange range = keyAxis->range();
    KeyToPixel map;
    map.key0 = range.lower;
    map.pixel0 = keyAxis->coordToPixel(range.lower);
    map.pixelsPerKey = (keyAxis->coordToPixel(range.upper) - map.pixel0) / range.size();
    const auto begin = mDataContainer->findBegin(range.lower);
    const auto end = mDataContainer->findEnd(range.upper);
    columnEnvelope(begin, end, map, columns);

    int used = 0;
    QVector<QPointF> *line = nullptr;
    for (const EnvelopeColumn &column : qAsConst(columns)) {
        if (!line || column.gapBefore) {
            if (used == lines.size())
                lines.append(QVector<QPointF>());
            line = &lines[used++];
            line->clear();
        }
        const double x = column.column;
        const double first = rowOf(valueAxis, column.first);
        const double last = rowOf(valueAxis, column.last);
        double a = rowOf(valueAxis, column.min);
        double b = rowOf(valueAxis, column.max);
        // From the first point the line reaches the nearer extreme first.
        if (std::abs(b - first) < std::abs(a - first))
            std::swap(a, b);
        for (const double row : {first, a, b, last}) {
            if (line->isEmpty() || line->constLast() != QPointF(x, row))
                line->append(QPointF(x, row));
        }
    }
    lines.resize(used);
}
