#pragma once

#include <qcustomplot.h>

#include <QMap>
#include <QWidget>

#include <limits>

// The value-over-time plot: one curve per sensor, key = acquisition time in
// seconds since the epoch. The time axis always shows the whole stored
// window, labelled with its first and last time; the value axis follows the
// visible curves with a 5 % margin until the operator wheels, drags or picks
// a value band over it. GUI thread only.
class Spectrum : public QWidget
{
    Q_OBJECT

public:
    // Per curve; the logarithmic flag is recorded and reported, not drawn.
    struct Data
    {
        bool log = false;
    };

    explicit Spectrum(QWidget *parent = nullptr);
    ~Spectrum() override;

    bool legendVisible() const;
    // label + " [seconds сек]", framed by the window's first and last time.
    void setXAxisLabel(const QString &label, int seconds);
    int indexOfGraph(const QCPGraph *graph) const;
    void setAxesToGraph(QCPGraph *graph, const Spectrum::Data &data);
    void calcLogAxes();

public slots:
    QCPGraph *add(bool _update = true);
    void remove(QCPGraph *_graph, bool _update = true);
    void clear();
    void updateMinMax();
    void scaleRect(double _y1, double _y2);
    void drawMinMax(double _y1, double _y2);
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
    void setYAxisLabel(QString _label);
    void setYLogarithmic(QCPGraph *_graph, bool _log);
    void setYAllLogarithmic(bool _log);
    void setMouseToRectScale(bool _rect);
    void replot();
    void reload();

signals:
    void dataChanged(bool _calc_minmax);
    void graphsChanged();
    void axisChanged();
    void graphSelected(QCPGraph *_graph, bool _log);
    void allDeselected();
    void yMinMaxChanged(double _ymin, double _ymax);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void update(bool _calc_minmax);
    void updateGraphs();
    void updateAxes();
    void selectionChanged();
    void onMousePress(QMouseEvent *_event);
    void onMouseMove(QMouseEvent *_event);
    void onMouseRelease(QMouseEvent *_event);
    void onWheelWorking(QWheelEvent *_event);

private:
    void calcMinMax();
    void refit(bool calcExtents);
    void resizeXLabel();
    void createSelectionRect(const QPointF &first, const QPointF &second);
    void processMouseMove();
    void scaleToSelectedRect();
    void applyValueRange(const QCPRange &range);
    void applyScatterStyle(QCPGraph *graph) const;
    bool overAxisRect(const QPoint &globalPos) const;

    QCustomPlot *plot;
    QMap<QCPGraph *, Spectrum::Data> graphs;
    QCPRange xMinMax;
    QCPRange yMinMax; // visible curves only, without the margin
    QPoint pressPoint; // global screen position
    QPoint currentPoint; // global screen position
    int dragThreshold = 10; // pixels, Manhattan distance
    bool pressed = false;
    bool moved = false;
    bool userScaled = false;
    bool rectMode = false;
    QCPItemRect *selectionRect = nullptr; // owned by the plot
    int tickCount = 10;
    QString xLabelBase;
    QString xLabel;
    // A time of day at an end of the time axis's label, kept with its width
    // in the label's font: both are made again only when its second changes.
    struct LabelEnd
    {
        qint64 second = std::numeric_limits<qint64>::min();
        QString text;
        int width = 0;
    };
    // The label's ends, and the local time's offset from UTC (seconds) in
    // the quarter hour `offsetSlot` (seconds since the epoch / 900).
    const LabelEnd &labelEnd(LabelEnd &end, double secondsSinceEpoch, const QFontMetrics &metrics);
    LabelEnd leftEnd;
    LabelEnd rightEnd;
    QFont labelEndsFont;
    qint64 offsetSlot = std::numeric_limits<qint64>::min();
    int offsetSeconds = 0;
    bool scatters = false;
    QCPItemStraightLine *maxLine;
    QCPItemStraightLine *minLine;
};
