#pragma once

class QCustomPlot;

// Removes every graph of `plot` and its legend entry, in time linear in the
// number of graphs. QCustomPlot's clearGraphs() removes the last graph
// first: each removal looks the graph up from the front of the plot's,
// the layer's and the parent's lists and lays the whole legend out again,
// which makes thousands of curves take seconds. GUI thread.
void removeAllGraphs(QCustomPlot *plot);

class QCPAxis;
class QCPGraph;

// Makes a graph (a QCPGraph or a class derived from it) on the given axes.
using GraphMaker = QCPGraph *(*)(QCPAxis *keyAxis, QCPAxis *valueAxis);

// Adds a graph to `plot` as addGraph() does, and its legend entry at the end
// of the legend when the plot adds entries by itself, in constant time:
// addGraph() first searches the whole legend for an entry of the new graph
// and then for its first free cell, so that thousands of curves cost the
// square of their count. With `make` the graph is made by it, on the plot's
// default axes and named as addGraph() names its own. GUI thread.
QCPGraph *addGraphAtLegendEnd(QCustomPlot *plot, GraphMaker make = nullptr);
