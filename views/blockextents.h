#pragma once

#include <deque>

class QCPGraphData;
template<class DataType>
class QCPDataContainer;
typedef QCPDataContainer<QCPGraphData> QCPGraphDataContainer;

// The key and value extents of one curve's points, kept per block of points
// so that a refit does not scan the whole curve. sync() brings the blocks up
// to date with the container: points appended at the end are scanned, blocks
// cut from the front are dropped (the block that was cut into is rescanned);
// any other change rebuilds the blocks from a full scan. The results equal
// the container's own keyRange() and valueRange() over all keys.
class BlockExtents
{
public:
    static constexpr int blockSize = 1024; // points

    void sync(const QCPGraphDataContainer &data);
    void reset();

    // Keys of the first and the last point whose value is not NaN.
    bool keyRange(double &lower, double &upper) const;
    // Smallest and largest value, NaN skipped.
    bool valueRange(double &lower, double &upper) const;

private:
    struct Block
    {
        int count = 0;
        bool hasValue = false; // some point of the block is not NaN
        double minValue = 0.0;
        double maxValue = 0.0;
        double firstValueKey = 0.0;
        double lastValueKey = 0.0;
    };

    void rebuild(const QCPGraphDataContainer &data);
    void append(const QCPGraphDataContainer &data, int from);
    void cutFront(const QCPGraphDataContainer &data, int count);
    void remember(const QCPGraphDataContainer &data);
    static void scan(Block &block, const QCPGraphDataContainer &data, int from, int to);

    std::deque<Block> blocks;
    const QCPGraphDataContainer *source = nullptr;
    int covered = 0; // points the blocks hold
    double frontKey = 0.0;
    double backKey = 0.0;
    int backRun = 0; // trailing points whose key equals backKey
};
