#include "views/plotgraphs.h"

#include <qcustomplot.h>

#include <vector>

// Every step below finds what it removes at the front of the list it is
// kept in (the plot's graphs and plottables, the layer's children, the
// parent object's children), so each costs the same however many curves
// there are.
void removeAllGraphs(QCustomPlot *plot)
{
    // The graphs' legend entries are taken out first, in one pass and one
    // layout, so that no graph removal below finds an entry to take out.
    // Taking an entry hands it to the plot as its parent; it is deleted
    // after the graphs, which stand before it among the plot's children.
    QCPLegend *legend = plot->legend;
    std::vector<QCPAbstractLegendItem *> taken;
    for (int i = 0; i < legend->elementCount(); ++i) {
        auto *item = qobject_cast<QCPPlottableLegendItem *>(legend->elementAt(i));
        if (item && qobject_cast<QCPGraph *>(item->plottable())) {
            legend->takeAt(i);
            taken.push_back(item);
        }
    }
    if (!taken.empty())
        legend->setFillOrder(legend->fillOrder(), true);
    while (plot->graphCount() > 0)
        plot->removeGraph(0);
    // An entry's destructor does not touch its graph.
    for (QCPAbstractLegendItem *item : taken)
        delete item;
}

namespace {

QCPGraph *makeOnDefaultAxes(QCustomPlot *plot, GraphMaker make)
{
    if (!plot->xAxis || !plot->yAxis)
        return nullptr;
    const int number = plot->graphCount();
    QCPGraph *graph = make(plot->xAxis, plot->yAxis);
    graph->setName(QLatin1String("Graph ") + QString::number(number));
    return graph;
}

} // namespace

QCPGraph *addGraphAtLegendEnd(QCustomPlot *plot, GraphMaker make)
{
    const bool withEntry = plot->autoAddPlottableToLegend();
    plot->setAutoAddPlottableToLegend(false);
    QCPGraph *graph = make ? makeOnDefaultAxes(plot, make) : plot->addGraph();
    plot->setAutoAddPlottableToLegend(withEntry);
    if (!graph || !withEntry)
        return graph;
    QCPLegend *legend = plot->legend;
    auto *entry = new QCPPlottableLegendItem(legend, graph);
    // A legend of one column fills its rows in order and closes every gap a
    // removal leaves, so its first free cell is the row after the last.
    const int rows = legend->rowCount();
    if (legend->fillOrder() == QCPLayoutGrid::foRowsFirst && legend->wrap() == 0
        && legend->columnCount() <= 1 && (rows == 0 || legend->hasElement(rows - 1, 0)))
        legend->addElement(rows, 0, entry);
    else
        legend->addItem(entry);
    return graph;
}
