/*
 * Keeps a pyramid of value extents over a curve's points so that key and value ranges and
 * per-pixel-column envelopes come from a few nodes instead of a full scan. sync compares the
 * container with the keys and counts remembered at the last call. When the change is only points
 * cut at the front and/or added at the back, it applies cutFront and append; anything else goes
 * through rebuild. append and cutFront fix the lowest level, and updateAbove then recomputes the
 * parents of the touched blocks. The queries read point values through the container last synced,
 * so they hold only until that container changes again.
 */
#include "views/blockextents.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

// Every column is refilled empty, a negative count gives no columns, and lines from the previous
// fill are dropped, so one ColumnExtents can be reused per redraw.
void ColumnExtents::reset(double key, double pixel, double scale, int firstPixel, int count)
{
    key0 = key;
    pixelAtKey0 = pixel;
    pixelsPerKey = scale;
    origin = firstPixel;
    columns.assign(size_t(std::max(count, 0)), ValueExtent());
    lines.clear();
}

// Only moves forward: a number at or before front is ignored. Cut nodes stay stored until they are
// at least half the vector; e.g. ten nodes with base 0 and front 5 erase five and set base to 5,
// while front 4 keeps all ten.
template<class Node>
void BlockExtents::Level<Node>::dropBefore(qint64 number)
{
    if (number <= front)
        return;
    front = number;
    const qint64 unused = std::min(front - base, qint64(nodes.size()));
    if (unused * 2 >= qint64(nodes.size())) {
        nodes.erase(nodes.begin(), nodes.begin() + unused);
        base += unused;
    }
}

template<class Node>
void BlockExtents::Level<Node>::clear()
{
    nodes.clear();
    base = front = 0;
}

// An empty level takes its numbering from the first node pushed, so a level can start at a nonzero
// number; later pushes must be consecutive.
template<class Node>
Node &BlockExtents::Level<Node>::push(qint64 number)
{
    if (nodes.empty())
        base = front = number;
    Q_ASSERT(number == end());
    nodes.emplace_back();
    return nodes.back();
}

void BlockExtents::reset()
{
    blocks.clear();
    firstKeys.clear();
    upper.clear();
    source = nullptr;
    dropped = 0;
    covered = 0;
}

void BlockExtents::sync(const QCPGraphDataContainer &data)
{
    const int size = data.size();
    // A different container, an empty pyramid or an empty container leaves nothing to update step
    // by step.
    if (&data != source || covered == 0 || size == 0) {
        rebuild(data);
        return;
    }
    const double newFront = data.constBegin()->key;
    const double newBack = (data.constEnd() - 1)->key;
    // The same count and the same first and last keys are taken to mean nothing changed.
    if (size == covered && newFront == frontKey && newBack == backKey)
        return;

    // Find the old last point: the run of keys equal to the old last key
    // starts where it did, unless the front was cut into it.
    const int runStart = int(data.findBegin(backKey, false) - data.constBegin());
    // E.g. 100 points covered, the last two sharing backKey (backRun 2); 10 cut from the front and
    // 5 appended leave 95, the run starts at index 88, so oldLast is 89 and cut = 99 - 89 = 10.
    const int oldLast = runStart + backRun - 1;
    const int cut = covered - 1 - oldLast;
    // The located point must still carry backKey and end its run; with no cut the front key must
    // be unchanged, and with a cut the run must not start at index 0, where part of the run itself
    // may have been cut.
    const bool consistent = oldLast < size && data.at(oldLast)->key == backKey
            && (oldLast + 1 == size || data.at(oldLast + 1)->key > backKey) && cut >= 0
            && (cut == 0 ? newFront == frontKey : runStart > 0);
    if (!consistent) {
        rebuild(data);
        return;
    }
    // The cut goes first so that the block rescanned by cutFront holds only old points (it stops
    // at covered); append then continues into it from oldLast + 1.
    if (cut > 0)
        cutFront(data, cut);
    append(data, oldLast + 1);
    remember(data);
}

void BlockExtents::rebuild(const QCPGraphDataContainer &data)
{
    blocks.clear();
    firstKeys.clear();
    upper.clear();
    dropped = 0;
    covered = 0;
    // The container is kept so that later syncs can recognise it and the queries can read its
    // points.
    source = &data;
    append(data, 0);
    remember(data);
}

void BlockExtents::remember(const QCPGraphDataContainer &data)
{
    if (data.isEmpty())
        return;
    frontKey = data.constBegin()->key;
    backKey = (data.constEnd() - 1)->key;
    backRun = 0;
    // Counts the trailing points whose key equals the last key; sync uses this to find the old
    // last point among equal keys.
    for (auto it = data.constEnd(); it != data.constBegin() && (it - 1)->key == backKey; --it)
        ++backRun;
}

// The container's points from `from` to its end are new at the back.
void BlockExtents::append(const QCPGraphDataContainer &data, int from)
{
    const int size = data.size();
    if (from >= size) {
        covered = size;
        return;
    }
    // Positions count from the first point since the rebuild, so a block number is the position
    // shifted right by blockShift; e.g. dropped 37 and from 20 give position 57, block 3.
    const qint64 firstChanged = (dropped + from) >> blockShift;
    ValueExtent *block = nullptr;
    auto it = data.constBegin() + from;
    for (qint64 position = dropped + from, end = dropped + size; position < end; ++position, ++it) {
        // A block is fetched at the first point and at each block boundary; the last existing
        // block may be partly filled and is continued rather than pushed again.
        if (!block || (position & (blockSize - 1)) == 0) {
            const qint64 number = position >> blockShift;
            if (number < blocks.end() && !blocks.nodes.empty()) {
                block = &blocks.at(number);
            } else {
                block = &blocks.push(number);
                firstKeys.push(number) = it->key;
            }
        }
        block->widen(it->value);
    }
    covered = size;
    updateAbove(firstChanged, (endPosition() - 1) >> blockShift);
}

// `count` points were removed from the container's front.
void BlockExtents::cutFront(const QCPGraphDataContainer &data, int count)
{
    // E.g. once dropped reaches 37 the first point lies in block 2 (positions 32..47); the nodes
    // before it are dropped at every level, each level shifted by one more bit.
    dropped += count;
    covered -= count;
    const qint64 first = dropped >> blockShift;
    blocks.dropBefore(first);
    firstKeys.dropBefore(first);
    for (size_t k = 0; k < upper.size(); ++k)
        upper[k].dropBefore(first >> (k + 1));
    ValueExtent &block = blocks.at(first);
    // The cut-into block still holds the extent of removed points, so it is cleared and rescanned:
    // here 48 - 37 = 11 points, fewer if covered is smaller, and its first key becomes the new
    // first point's.
    block = ValueExtent();
    firstKeys.at(first) = data.constBegin()->key;
    const qint64 inBlock = std::min(((first + 1) << blockShift) - dropped, qint64(covered));
    for (auto it = data.constBegin(), end = it + int(inBlock); it != end; ++it)
        block.widen(it->value);
    updateAbove(first, first);
}

qint64 BlockExtents::frontNode(int level) const
{
    // A level's live nodes follow from the first and last points' blocks shifted by the level, so
    // each level starts and ends where its children do.
    return (dropped >> blockShift) >> level;
}

qint64 BlockExtents::lastNode(int level) const
{
    return ((endPosition() - 1) >> blockShift) >> level;
}

const ValueExtent &BlockExtents::extentAt(int level, qint64 number) const
{
    return level == 0 ? blocks.at(number) : upper[size_t(level - 1)].at(number);
}

void BlockExtents::updateAbove(qint64 first, qint64 last)
{
    // Climbs until a level holds a single live node, the root; levels left over from a longer
    // curve are discarded by the resize. E.g. live blocks 0..4 give level 1 nodes 0..2, level 2
    // nodes 0..1 and the root at level 3.
    for (int level = 1;; ++level) {
        if (frontNode(level - 1) == lastNode(level - 1)) {
            upper.resize(size_t(level - 1));
            return;
        }
        qint64 from = std::max(first >> level, frontNode(level));
        qint64 to = std::min(last >> level, lastNode(level));
        // A level seen for the first time is filled entirely, not just above the changed blocks.
        if (level > topLevel()) {
            upper.emplace_back();
            from = frontNode(level);
            to = lastNode(level);
        }
        Level<ValueExtent> &nodes = upper[size_t(level - 1)];
        const qint64 childFront = frontNode(level - 1);
        const qint64 childLast = lastNode(level - 1);
        for (qint64 number = from; number <= to; ++number) {
            ValueExtent extent;
            // A parent takes the union of those of its two children that are live; a child cut
            // from the front or past the last block is skipped.
            for (qint64 child = 2 * number; child <= 2 * number + 1; ++child) {
                if (child >= childFront && child <= childLast)
                    extent.widen(extentAt(level - 1, child));
            }
            (number < nodes.end() && !nodes.nodes.empty() ? nodes.at(number) : nodes.push(number))
                    = extent;
        }
    }
}

double BlockExtents::keyAt(qint64 position) const
{
    // Position minus dropped is the container index as of the last sync.
    return (source->constBegin() + int(position - dropped))->key;
}

double BlockExtents::valueAt(qint64 position) const
{
    return (source->constBegin() + int(position - dropped))->value;
}

qint64 BlockExtents::valueBlock(bool last) const
{
    if (covered == 0)
        return -1;
    int level = topLevel();
    const qint64 front = frontNode(level);
    const qint64 back = lastNode(level);
    qint64 number = -1;
    // At the top level, searches from the requested end for a node with a non-empty extent; nodes
    // of only NaN values stay empty and are passed over.
    for (qint64 m = last ? back : front; m >= front && m <= back; m += last ? -1 : 1) {
        if (!extentAt(level, m).isEmpty()) {
            number = m;
            break;
        }
    }
    if (number < 0)
        return -1;
    // Descends toward that end: the child on the requested side is tried first, the other only
    // when the first is out of range or empty, ending at a block number.
    for (; level > 0; --level) {
        const qint64 children[2]
                = {last ? 2 * number + 1 : 2 * number, last ? 2 * number : 2 * number + 1};
        for (qint64 child : children) {
            if (child >= frontNode(level - 1) && child <= lastNode(level - 1)
                && !extentAt(level - 1, child).isEmpty()) {
                number = child;
                break;
            }
        }
    }
    return number;
}

bool BlockExtents::keyRange(double &lower, double &upperKey) const
{
    const qint64 first = valueBlock(false);
    if (first < 0)
        return false;
    const qint64 last = valueBlock(true);
    // The block holds at least one non-NaN value, so this scan stops inside it; it starts no
    // earlier than the first live point.
    for (qint64 p = std::max(first << blockShift, dropped); p < endPosition(); ++p) {
        if (!std::isnan(valueAt(p))) {
            lower = keyAt(p);
            break;
        }
    }
    // Scans backward from the end of the last such block, capped at the last point.
    for (qint64 p = std::min((last + 1) << blockShift, endPosition()) - 1; p >= dropped; --p) {
        if (!std::isnan(valueAt(p))) {
            upperKey = keyAt(p);
            break;
        }
    }
    return true;
}

bool BlockExtents::valueRange(double &lower, double &upperValue) const
{
    if (covered == 0)
        return false;
    ValueExtent extent;
    const int level = topLevel();
    for (qint64 m = frontNode(level); m <= lastNode(level); ++m)
        extent.widen(extentAt(level, m));
    if (extent.isEmpty())
        return false;
    lower = extent.lower;
    upperValue = extent.upper;
    return true;
}

bool BlockExtents::valueRange(int from, int to, double &lower, double &upperValue) const
{
    from = std::max(from, 0);
    to = std::min(to, covered);
    if (from >= to)
        return false;
    const qint64 begin = dropped + from;
    const qint64 end = dropped + to;
    ValueExtent extent;
    const auto scan = [&](qint64 a, qint64 b) {
        for (qint64 p = a; p < b; ++p)
            extent.widen(valueAt(p));
    };
    qint64 a = begin >> blockShift;
    const qint64 b = (end - 1) >> blockShift;
    // Both ends in one block: its points are scanned directly.
    if (a == b) {
        scan(begin, end);
    } else {
        // Partial blocks at either end from the points, whole ones from the
        // pyramid, climbing a level wherever a pair of nodes lies inside.
        if (begin > std::max(a << blockShift, dropped)) {
            scan(begin, (a + 1) << blockShift);
            ++a;
        }
        qint64 c = b + 1;
        if (end < std::min((b + 1) << blockShift, endPosition())) {
            scan(b << blockShift, end);
            --c;
        }
        // Bottom-up over the node range [a, c): an odd a is taken alone and stepped, an odd c
        // gives up node c - 1, then both halve. E.g. blocks 3..7 (a 3, c 8) take block 3, then
        // level 2 node 1, which spans blocks 4..7.
        for (int level = 0; a < c; ++level) {
            if (a & 1)
                extent.widen(extentAt(level, a++));
            if (c & 1)
                extent.widen(extentAt(level, --c));
            a >>= 1;
            c >>= 1;
        }
    }
    if (extent.isEmpty())
        return false;
    lower = extent.lower;
    upperValue = extent.upper;
    return true;
}

void BlockExtents::envelope(int from, int to, ColumnExtents &envelope) const
{
    from = std::max(from, 0);
    to = std::min(to, covered);
    if (from >= to || envelope.columns.empty())
        return;
    const qint64 begin = dropped + from;
    const qint64 end = dropped + to;
    // Nodes of about a quarter of a column: a node that straddles a column
    // boundary widens both columns, so the finer the nodes, the fewer points
    // also show beside their own column.
    const double perColumn = double(to - from) / double(envelope.columns.size());
    int level = 0;
    // The level ends with nodes of more than a quarter and at most half of a column's points: e.g.
    // 200 points per column stop at level 2, nodes of 64 points, since 128 * 2 <= 200 fails.
    while (level < topLevel() && double(blockSize << (level + 1)) * 2.0 <= perColumn)
        ++level;
    const int shift = blockShift + level;
    qint64 m = begin >> shift;
    const qint64 last = (end - 1) >> shift;
    // The nodes at either end may hold points outside the range: visited
    // piece by piece. Those between run in a tight loop, where each node's
    // next key is the following node's first key.
    if (std::max(m << shift, dropped) < begin || m == last) {
        visit(level, m, begin, end, envelope);
        if (m == last)
            return;
        ++m;
    }
    // The last node is whole when it, or the live points, end within the range.
    const bool lastWhole = std::min((last + 1) << shift, endPosition()) <= end;
    const qint64 wholeEnd = lastWhole ? last + 1 : last;
    if (m >= wholeEnd) {
        if (!lastWhole)
            visit(level, last, begin, end, envelope);
        return;
    }
    // Node m starts at block m << level (or at the first block left, for a
    // node that was cut into); storage is read in order.
    const Level<ValueExtent> &level0 = blocks;
    const Level<ValueExtent> &nodeLevel = level == 0 ? level0 : upper[size_t(level - 1)];
    const ValueExtent *const nodes = nodeLevel.nodes.data();
    const qint64 nodeBase = nodeLevel.base;
    const double *const keys = firstKeys.nodes.data();
    const qint64 keyBase = firstKeys.base;
    const qint64 lastBlock = firstKeys.end() - 1;
    const qint64 firstBlock = std::max(m << level, dropped >> blockShift);
    // Each whole node spans from its first block's first key; the first node may have been cut, so
    // its first live block is used.
    int column = envelope.column(keys[firstBlock - keyBase]);
    const int columnCount = int(envelope.columns.size());
    for (; m < wholeEnd; ++m) {
        const ValueExtent &extent = nodes[m - nodeBase];
        const qint64 nextBlock = (m + 1) << level;
        // A node's span ends at the next node's first key, or at the last point when no block
        // follows.
        const double nextKey
                = nextBlock <= lastBlock ? keys[nextBlock - keyBase] : keyAt(endPosition() - 1);
        const int nextColumn = envelope.column(nextKey);
        // A node inside one column, or reaching into the next, widens those columns with its
        // extent; one crossing more boundaries is split by visit down to points, where long
        // segments are listed.
        if (nextColumn == column) {
            if (column >= 0 && column < columnCount)
                envelope.columns[size_t(column)].widen(extent);
        } else if (std::abs(nextColumn - column) == 1) {
            envelope.widen(column, nextColumn, extent);
        } else {
            visit(level, m, begin, end, envelope);
        }
        column = nextColumn;
    }
    if (!lastWhole)
        visit(level, last, begin, end, envelope);
}

void BlockExtents::visit(int level, qint64 number, qint64 from, qint64 to,
                         ColumnExtents &envelope) const
{
    const int shift = blockShift + level;
    // The node's points are clamped to the live ones, then to the requested range.
    const qint64 nodeStart = std::max(number << shift, dropped);
    const qint64 nodeEnd = std::min((number + 1) << shift, endPosition());
    const qint64 start = std::max(nodeStart, from);
    const qint64 end = std::min(nodeEnd, to);
    if (start >= end)
        return;
    // Only a whole node can be applied by its extent, since a partial one also holds points
    // outside the range.
    if (start == nodeStart && end == nodeEnd) {
        // From the node's first key to the next point's key: the node's
        // extent covers the columns in between, which also draws the
        // connection to the next point when that lies in the next column.
        const double firstKey = firstKeys.at(start >> blockShift);
        const double nextKey
                = end < endPosition() ? firstKeys.at(end >> blockShift) : keyAt(end - 1);
        const int first = envelope.column(firstKey);
        const int next = envelope.column(nextKey);
        if (std::abs(next - first) <= 1) {
            envelope.widen(first, next, extentAt(level, number));
            return;
        }
    }
    // Otherwise the two children are tried, and at the block level the single points.
    if (level > 0) {
        visit(level - 1, 2 * number, from, to, envelope);
        visit(level - 1, 2 * number + 1, from, to, envelope);
        return;
    }
    visitPoints(start, end, to, envelope);
}

// Single points where the curve is sparse (or at the ends of the range): a
// segment to the next point widens both its columns when they are
// neighbours and is drawn as a line otherwise.
void BlockExtents::visitPoints(qint64 from, qint64 to, qint64 visibleEnd,
                               ColumnExtents &envelope) const
{
    auto it = source->constBegin() + int(from - dropped);
    // A point's segment to the next is considered only inside the range and only when both values
    // are not NaN.
    for (qint64 p = from; p < to; ++p, ++it) {
        const int column = envelope.column(it->key);
        ValueExtent extent;
        extent.widen(it->value);
        if (p + 1 < visibleEnd && !extent.isEmpty() && !std::isnan((it + 1)->value)) {
            const int next = envelope.column((it + 1)->key);
            if (std::abs(next - column) > 1) {
                // A segment crossing more than one boundary is kept by container index and drawn
                // as a line; the point still widens its own column below.
                envelope.lines.push_back(int(p - dropped));
            } else {
                extent.widen((it + 1)->value);
                // Equal or neighbouring columns both take the two values, which draws the
                // connection.
                envelope.widen(column, next, extent);
                continue;
            }
        }
        // A NaN value gives an empty extent, which leaves the column unchanged.
        envelope.widen(column, column, extent);
    }
}
