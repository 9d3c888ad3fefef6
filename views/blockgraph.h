#pragma once

#include "views/blockextents.h"

#include <qcustomplot.h>

// A curve that keeps the extents of its points per block (BlockExtents), so
// that a refit after appending or cutting points scans only what changed.
class BlockGraph : public QCPGraph
{
    Q_OBJECT

public:
    BlockGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);
    ~BlockGraph() override;

    // The same results as data()->keyRange() and data()->valueRange().
    bool keyExtent(QCPRange &range);
    bool valueExtent(QCPRange &range);

private:
    BlockExtents extents;
};
