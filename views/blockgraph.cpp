#include "views/blockgraph.h"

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
