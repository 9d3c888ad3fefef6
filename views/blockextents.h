#pragma once

#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <vector>

class QCPGraphData;
template<class DataType>
class QCPDataContainer;
typedef QCPDataContainer<QCPGraphData> QCPGraphDataContainer;

// Smallest and largest value of a run of points; NaN values are skipped
// (every comparison with NaN is false), so a run of NaN only stays empty.
struct ValueExtent
{
    double lower = std::numeric_limits<double>::infinity();
    double upper = -std::numeric_limits<double>::infinity();

    bool isEmpty() const { return !(lower <= upper); }
    void widen(double value)
    {
        if (value < lower)
            lower = value;
        if (value > upper)
            upper = value;
    }
    void widen(const ValueExtent &other)
    {
        if (other.lower < lower)
            lower = other.lower;
        if (other.upper > upper)
            upper = other.upper;
    }
};

// The value extent per pixel column of a curve's drawing, and the segments
// between two points that cross more than one column boundary and so must be
// drawn as lines. Column c holds the keys whose pixel position x satisfies
// floor(x) == origin + c, with x = pixelAtKey0 + (key - key0) * pixelsPerKey.
struct ColumnExtents
{
    double key0 = 0.0;
    double pixelAtKey0 = 0.0;
    double pixelsPerKey = 1.0;
    int origin = 0; // pixel of column 0
    std::vector<ValueExtent> columns;
    std::vector<int> lines; // container index i: the segment from point i to point i + 1

    void reset(double key, double pixel, double scale, int firstPixel, int count);
    // Column of a key, clamped to -2 .. count + 1 so that far keys do not
    // overflow. Called per node of every redraw: floor() by truncation of a
    // number made positive, which needs no library call.
    int column(double key) const
    {
        const double x = pixelAtKey0 - origin + (key - key0) * pixelsPerKey + 2.0;
        if (!(x >= 0.0))
            return -2;
        const double last = double(columns.size()) + 3.0;
        return int(x < last ? x : last) - 2;
    }
    // Widens the columns first..last (either order) that lie in the envelope.
    void widen(int first, int last, const ValueExtent &extent)
    {
        if (first > last)
            std::swap(first, last);
        first = std::max(first, 0);
        last = std::min(last, int(columns.size()) - 1);
        for (int c = first; c <= last; ++c)
            columns[size_t(c)].widen(extent);
    }
};

// The key and value extents of one curve's points, kept in a pyramid so that
// neither a refit nor a redraw scans the whole curve. The lowest level holds
// the value extent and the first key of every block of blockSize points; each
// level above holds the extent of pairs of nodes of the level below, up to a
// single root. Blocks are numbered from the first point since the last
// rebuild, so cutting points from the front drops whole nodes and rescans
// only the block that was cut into.
//
// sync() brings the pyramid up to date with the container: points appended at
// the end are scanned (O(1) amortised per point, plus O(log N) per sync),
// points cut from the front cost O(log N + blockSize) per sync; any other
// change rebuilds the pyramid from a full scan. The range results equal the
// container's own keyRange() and valueRange() over all keys.
class BlockExtents
{
public:
    static constexpr int blockShift = 4;
    static constexpr int blockSize = 1 << blockShift; // points

    void sync(const QCPGraphDataContainer &data);
    void reset();

    // Keys of the first and the last point whose value is not NaN.
    bool keyRange(double &lower, double &upper) const;
    // Smallest and largest value, NaN skipped.
    bool valueRange(double &lower, double &upper) const;
    // The same over the container's points from..to-1 (indices as of the
    // last sync).
    bool valueRange(int from, int to, double &lower, double &upper) const;

    // Fills the envelope with the points from..to-1: every column gets the
    // extent of the points in it, widened by the points just beside it, so
    // that the columns together draw the connected curve and no point is left
    // out (a point near a column boundary may also widen the column beside
    // it). Segments that cross more than one column boundary are listed as
    // lines. Works on nodes about a quarter of a column wide and on single
    // points only where the curve is sparse: O(columns + log N) for evenly
    // spaced points.
    void envelope(int from, int to, ColumnExtents &envelope) const;

private:
    // The nodes of one level, numbered from the first block since the last
    // rebuild. Nodes before `front` were cut; they are erased once they make
    // up half of the storage, so that a moving window costs O(1) amortised.
    template<class Node>
    struct Level
    {
        std::vector<Node> nodes;
        qint64 base = 0; // number of nodes[0]
        qint64 front = 0; // number of the first node still in use

        qint64 end() const { return base + qint64(nodes.size()); }
        Node &at(qint64 number) { return nodes[size_t(number - base)]; }
        const Node &at(qint64 number) const { return nodes[size_t(number - base)]; }
        // Appends node `number`, which must follow the last one.
        Node &push(qint64 number);
        void dropBefore(qint64 number);
        void clear();
    };

    void rebuild(const QCPGraphDataContainer &data);
    void append(const QCPGraphDataContainer &data, int from);
    void cutFront(const QCPGraphDataContainer &data, int count);
    // Recomputes the nodes above the blocks first..last, adding levels up to
    // a single root.
    void updateAbove(qint64 first, qint64 last);
    void remember(const QCPGraphDataContainer &data);

    int topLevel() const { return int(upper.size()); }
    qint64 frontNode(int level) const;
    qint64 lastNode(int level) const;
    const ValueExtent &extentAt(int level, qint64 number) const;
    // Absolute position of a point past the last one.
    qint64 endPosition() const { return dropped + covered; }
    double keyAt(qint64 position) const;
    double valueAt(qint64 position) const;
    // The block holding the first (or last) point whose value is not NaN, or -1.
    qint64 valueBlock(bool last) const;
    void visit(int level, qint64 number, qint64 from, qint64 to, ColumnExtents &envelope) const;
    void visitPoints(qint64 from, qint64 to, qint64 visibleEnd, ColumnExtents &envelope) const;

    // The lowest level: the value extent and, apart, the first key of each
    // block, so that a redraw reads each in storage order.
    Level<ValueExtent> blocks;
    Level<double> firstKeys; // of the block's first point still in the container
    std::vector<Level<ValueExtent>> upper; // upper[k - 1] is level k
    const QCPGraphDataContainer *source = nullptr;
    qint64 dropped = 0; // points cut from the front since the last rebuild
    int covered = 0; // points the pyramid holds
    double frontKey = 0.0;
    double backKey = 0.0;
    int backRun = 0; // trailing points whose key equals backKey
};
