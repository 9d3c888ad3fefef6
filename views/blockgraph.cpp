#include "views/blockgraph.h"

#include <QtConcurrent>

#include <cmath>

namespace {

// Points per pixel column from which a curve is drawn by columns: as for
// QCPGraph's own adaptive sampling, below it every point is drawn.
constexpr int columnsFromPointsPerPixel = 2;

} // namespace

BlockGraph::BlockGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis)
{ }

BlockGraph::~BlockGraph() = default;

bool BlockGraph::keyExtent(QCPRange &range)
{
    extents.sync(*data());
    return extents.keyRange(range.lower, range.upper);
}

bool BlockGraph::valueExtent(QCPRange &range)
{
    extents.sync(*data());
    return extents.valueRange(range.lower, range.upper);
}

bool BlockGraph::fillEnvelope(const QCPGraphDataContainer::const_iterator &begin,
                              const QCPGraphDataContainer::const_iterator &end) const
{
    QCPAxis *keyAxis = mKeyAxis.data();
    if (!keyAxis || !mAdaptiveSampling || keyAxis->orientation() != Qt::Horizontal
        || keyAxis->scaleType() != QCPAxis::stLinear || keyAxis->rangeReversed()
        || keyAxis->range().size() <= 0)
        return false;
    const QRect rect = keyAxis->axisRect()->rect();
    const int pixels = rect.width();
    const int from = int(begin - mDataContainer->constBegin());
    const int to = int(end - mDataContainer->constBegin());
    if (pixels <= 0 || to - from < columnsFromPointsPerPixel * pixels)
        return false;
    extents.sync(*mDataContainer);
    const QCPRange keys = keyAxis->range();
    const double lowerPixel = keyAxis->coordToPixel(keys.lower);
    const double pixelsPerKey = (keyAxis->coordToPixel(keys.upper) - lowerPixel) / keys.size();
    // One column beyond each side catches the strokes that enter the plot.
    envelope.reset(keys.lower, lowerPixel, pixelsPerKey, rect.left() - 1, pixels + 2);
    extents.envelope(from, to, envelope);
    // The range's upper key maps onto the right border, the first pixel
    // past the last column: what lies there is drawn in the last column.
    const size_t border = envelope.columns.size() - 1;
    envelope.columns[border - 1].widen(envelope.columns[border]);
    return true;
}

double BlockGraph::columnKey(int column) const
{
    const double centre = envelope.origin + column + 0.5;
    return envelope.key0 + (centre - envelope.pixelAtKey0) / envelope.pixelsPerKey;
}

bool BlockGraph::drawsByColumns(const QCPPainter *painter) const
{
    QCPAxis *keyAxis = mKeyAxis.data();
    QCPAxis *valueAxis = mValueAxis.data();
    return keyAxis && valueAxis && valueAxis->scaleType() == QCPAxis::stLinear
            && valueAxis->range().size() > 0 && mLineStyle == lsLine && mScatterStyle.isNone()
            && mBrush.style() == Qt::NoBrush && !selected() && mPen.style() == Qt::SolidLine
            && mPen.widthF() <= 1.0
            && !(painter && painter->modes().testFlag(QCPPainter::pmVectorized));
}

bool BlockGraph::Setting::operator==(const Setting &other) const
{
    return keys == other.keys && values == other.values && rect == other.rect
            && first == other.first && from == other.from && to == other.to
            && frontKey == other.frontKey && backKey == other.backKey;
}

BlockGraph::Setting BlockGraph::currentSetting(int from, int to) const
{
    Setting setting;
    setting.keys = mKeyAxis->range();
    setting.values = mValueAxis->range();
    setting.rect = mKeyAxis->axisRect()->rect();
    setting.first = mDataContainer->constBegin();
    setting.from = from;
    setting.to = to;
    setting.frontKey = mDataContainer->constBegin()->key;
    setting.backKey = (mDataContainer->constEnd() - 1)->key;
    return setting;
}

void BlockGraph::prepareAll(QCustomPlot *plot)
{
    QVector<BlockGraph *> curves;
    for (int i = 0; i < plot->graphCount(); ++i) {
        auto *curve = qobject_cast<BlockGraph *>(plot->graph(i));
        if (curve && curve->realVisibility())
            curves.append(curve);
    }
    // One curve is not worth a hand-over to the pool.
    if (curves.size() == 1)
        curves.first()->prepare();
    else if (curves.size() > 1)
        QtConcurrent::blockingMap(curves, [](BlockGraph *curve) { curve->prepare(); });
}

void BlockGraph::prepare()
{
    prepared = false;
    if (mDataContainer->isEmpty() || !mKeyAxis || !mValueAxis || !buildStrokes())
        return;
    QCPGraphDataContainer::const_iterator begin;
    QCPGraphDataContainer::const_iterator end;
    getVisibleDataBounds(begin, end, QCPDataRange(0, dataCount()));
    preparedSetting = currentSetting(int(begin - mDataContainer->constBegin()),
                                     int(end - mDataContainer->constBegin()));
    prepared = true;
}

bool BlockGraph::buildStrokes()
{
    QCPGraphDataContainer::const_iterator begin;
    QCPGraphDataContainer::const_iterator end;
    getVisibleDataBounds(begin, end, QCPDataRange(0, dataCount()));
    if (!drawsByColumns(nullptr) || !fillEnvelope(begin, end))
        return false;

    // Each column's stroke as a rectangle one pixel wide; neighbours of the
    // same height merge. Rows are clamped to just outside the axis rect, so
    // that far values neither overflow nor show.
    QCPAxis *valueAxis = mValueAxis.data();
    const QCPRange values = valueAxis->range();
    const double lowerRow = valueAxis->coordToPixel(values.lower);
    const double rowsPerValue = (valueAxis->coordToPixel(values.upper) - lowerRow) / values.size();
    const QRect rect = mKeyAxis->axisRect()->rect();
    const double top = std::max(rect.top() - 1, -1);
    const double bottom = rect.bottom() + 1;
    strokes.clear();
    const ValueExtent *const columns = envelope.columns.data();
    const int count = int(envelope.columns.size());
    // The stroke being gathered: columns runX..x-1 over rows runFirst..runLast.
    int runX = 0;
    int runWidth = 0;
    int runFirst = 0;
    int runLast = 0;
    for (int c = 0; c < count; ++c) {
        const ValueExtent &extent = columns[c];
        if (extent.isEmpty())
            continue;
        const double a = lowerRow + (extent.lower - values.lower) * rowsPerValue;
        const double b = lowerRow + (extent.upper - values.lower) * rowsPerValue;
        // Rows from -1 on: floor() as truncation after a shift by two.
        const int first = int(qBound(top, std::min(a, b), bottom) + 2.0) - 2;
        const int last = int(qBound(top, std::max(a, b), bottom) + 2.0) - 2;
        const int x = envelope.origin + c;
        if (runWidth > 0 && runX + runWidth == x && runFirst == first && runLast == last) {
            ++runWidth;
            continue;
        }
        if (runWidth > 0)
            strokes.append(QRect(runX, runFirst, runWidth, runLast - runFirst + 1));
        runX = x;
        runWidth = 1;
        runFirst = first;
        runLast = last;
    }
    if (runWidth > 0)
        strokes.append(QRect(runX, runFirst, runWidth, runLast - runFirst + 1));
    return true;
}

void BlockGraph::draw(QCPPainter *painter)
{
    const bool wasPrepared = prepared;
    prepared = false;
    if (mDataContainer->isEmpty() || !drawsByColumns(painter)) {
        QCPGraph::draw(painter);
        return;
    }
    // The strokes prepareAll made stand while nothing they follow changed.
    bool ready = false;
    if (wasPrepared) {
        QCPGraphDataContainer::const_iterator begin;
        QCPGraphDataContainer::const_iterator end;
        getVisibleDataBounds(begin, end, QCPDataRange(0, dataCount()));
        ready = currentSetting(int(begin - mDataContainer->constBegin()),
                               int(end - mDataContainer->constBegin()))
                == preparedSetting;
    }
    if (!ready && !buildStrokes()) {
        QCPGraph::draw(painter);
        return;
    }

    // Aliased, so that the rectangles are filled as such: that clears the
    // obsolete high-quality antialiasing hint too, which QCustomPlot sets on
    // its buffers and which sends every rectangle through the rasterizer.
    painter->setAntialiasing(false);
    const QPainter::RenderHints kept = QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
    painter->setRenderHints(~kept, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(mPen.color());
    painter->drawRects(strokes.constData(), strokes.size());

    if (envelope.lines.empty())
        return;
    QVector<QLineF> lines;
    lines.reserve(int(envelope.lines.size()));
    for (int i : envelope.lines) {
        const auto point = mDataContainer->constBegin() + i;
        lines.append(QLineF(coordsToPixels(point->key, point->value),
                            coordsToPixels((point + 1)->key, (point + 1)->value)));
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(mPen);
    applyDefaultAntialiasingHint(painter);
    painter->drawLines(lines);
}

void BlockGraph::getOptimizedLineData(QVector<QCPGraphData> *lineData,
                                      const QCPGraphDataContainer::const_iterator &begin,
                                      const QCPGraphDataContainer::const_iterator &end) const
{
    if (!lineData)
        return;
    if (!fillEnvelope(begin, end)) {
        QCPGraph::getOptimizedLineData(lineData, begin, end);
        return;
    }
    // Walks the columns in key order: each column's stroke as two points,
    // the ends of the long segments at their own keys, and a gap (NaN) where
    // a column holds nothing and no segment crosses it.
    const int count = int(envelope.columns.size());
    const auto clampColumn = [&](int column) { return qBound(0, column, count - 1); };
    std::vector<bool> bridged(size_t(count), false);
    for (int i : envelope.lines) {
        const auto point = mDataContainer->constBegin() + i;
        const int a = clampColumn(envelope.column(point->key));
        const int b = clampColumn(envelope.column((point + 1)->key));
        for (int c = std::min(a, b) + 1; c < std::max(a, b); ++c)
            bridged[size_t(c)] = true;
    }
    lineData->clear();
    lineData->reserve(2 * count + 2 * int(envelope.lines.size()));
    size_t nextLine = 0;
    double previous = qQNaN();
    bool gap = false;
    for (int c = 0; c < count; ++c) {
        const ValueExtent &extent = envelope.columns[size_t(c)];
        // The end of the last long segment, when it arrives in this column.
        if (nextLine > 0) {
            const auto start = mDataContainer->constBegin() + envelope.lines[nextLine - 1];
            const auto point = start + 1;
            const int arrival = clampColumn(envelope.column(point->key));
            if (arrival == c && arrival != clampColumn(envelope.column(start->key)))
                lineData->append(*point);
        }
        if (!extent.isEmpty()) {
            const double key = columnKey(c);
            const bool upFirst
                    = std::abs(previous - extent.upper) < std::abs(previous - extent.lower);
            lineData->append(QCPGraphData(key, upFirst ? extent.upper : extent.lower));
            lineData->append(QCPGraphData(key, upFirst ? extent.lower : extent.upper));
            previous = lineData->last().value;
            gap = false;
        } else if (!bridged[size_t(c)] && !gap) {
            lineData->append(QCPGraphData(columnKey(c), qQNaN()));
            gap = true;
        }
        // Starts of long segments that leave this column.
        while (nextLine < envelope.lines.size()) {
            const auto point = mDataContainer->constBegin() + envelope.lines[nextLine];
            if (clampColumn(envelope.column(point->key)) != c)
                break;
            lineData->append(*point);
            const auto arrival = point + 1;
            if (clampColumn(envelope.column(arrival->key)) == c)
                lineData->append(*arrival);
            previous = lineData->last().value;
            gap = false;
            ++nextLine;
        }
    }
}

void BlockGraph::getOptimizedScatterData(QVector<QCPGraphData> *scatterData,
                                         QCPGraphDataContainer::const_iterator begin,
                                         QCPGraphDataContainer::const_iterator end) const
{
    if (!scatterData)
        return;
    if (!fillEnvelope(begin, end)) {
        QCPGraph::getOptimizedScatterData(scatterData, begin, end);
        return;
    }
    // A mark at each end of each column's stroke.
    scatterData->clear();
    for (int c = 0; c < int(envelope.columns.size()); ++c) {
        const ValueExtent &extent = envelope.columns[size_t(c)];
        if (extent.isEmpty())
            continue;
        const double key = columnKey(c);
        scatterData->append(QCPGraphData(key, extent.lower));
        if (extent.upper != extent.lower)
            scatterData->append(QCPGraphData(key, extent.upper));
    }
}
