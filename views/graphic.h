#pragma once

#include <qcustomplot.h>

#include <QMap>
#include <QWidget>

class RectZoom;
struct GraphSensorData;

// The saved-graph viewer's plot: one curve per sensor record, value over a
// date-time axis (key = seconds since the epoch). Shows the full extent of
// its curves until the operator zooms (see RectZoom). GUI thread only.
class Graphic : public QWidget
{
    Q_OBJECT

public:
    // Per curve; recorded and reported with the selection, never drawn.
    struct Data
    {
        bool logX = false;
        bool logY = false;
    };

    explicit Graphic(QWidget *parent = nullptr);
    ~Graphic() override;

    QCustomPlot *plot() const { return customPlot; }
    int indexOfGraph(const QCPGraph *graph) const;
    bool legendVisible() const;
    bool userScaled() const;
    QCPRange xExtent() const;
    QCPRange yExtent() const;

public slots:
    QCPGraph *add(const GraphSensorData *_sensor, bool _update = true);
    void remove(QCPGraph *_graph, bool _update = true);
    void clear();
    void scaleRect(double _x1, double _y1, double _x2, double _y2);
    void resetScalling();
    void deselectAll();
    void setChecked(QCPGraph *_graph, bool _checked);
    void setChecked(int _idx, bool _checked);
    void setAllCheccked(bool _checked);
    void setLegendVisible(bool _visible);
    void setGraphScatters(bool _scatters);
    void setYValueRange(QCPRange _range);
    void setXValueRange(QCPRange _range);
    void setLabel(QCPGraph *_graph, QString _lbl);
    void setColor(QCPGraph *_graph, QString _color);
    void setMouseToRectScale(bool _rect);
    void setFixAspectRatio(bool _fix);
    void replot();
    void updateAxes();
    void reload();
    void update();
    void updateGraphs();
    void selectionChanged();

signals:
    void dataChanged();
    void graphsChanged();
    void axisChanged();
    void graphSelected(QCPGraph *_graph, bool _logX, bool _logY);
    void allDeselected();
    void xMinMaxChanged(double _xmin, double _xmax);

private:
    void calcMinMax();

    QCustomPlot *customPlot;
    RectZoom *zoom; // owned by the plot; keeps the extents
    QMap<QCPGraph *, Graphic::Data> graphs;
    bool scatters = false; // the last setGraphScatters value, stored only
};
