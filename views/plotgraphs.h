#pragma once

class QCustomPlot;

// Removes every graph of `plot` and its legend entry, in time linear in the
// number of graphs. QCustomPlot's clearGraphs() removes the last graph
// first: each removal looks the graph up from the front of the plot's,
// the layer's and the parent's lists and lays the whole legend out again,
// which makes thousands of curves take seconds. GUI thread.
void removeAllGraphs(QCustomPlot *plot);
