#pragma once

#include "views/sensordata.h"

#include <qcustomplot.h>

#include <QMap>
#include <QSharedPointer>
#include <QVector>
#include <QWidget>

class FftCurvePoints;
class RectZoom;

// The FFT tab's plot: one curve per sensor record, drawing either the
// record's latest amplitude spectrum (key: bin index) or its history of
// spectrum maxima (key: tick number), each with a label at its peak found
// from the zero-frequency cut on. Zooms as the graph plot does (RectZoom).
// The records are shared with the tab, which fills them in the GUI thread
// before asking for an update. GUI thread only.
class FftGraph : public QWidget
{
    Q_OBJECT

public:
    using Record = QSharedPointer<FftData<double>>;

    explicit FftGraph(QWidget *parent = nullptr);
    ~FftGraph() override;

    QCustomPlot *plot() const { return customPlot; }
    QCPItemText *peakLabel(QCPGraph *graph) const { return labels.value(graph); }
    bool userScaled() const;
    QCPRange xExtent() const;
    QCPRange yExtent() const;
    const QVector<double> &keys() const { return xValues; }

    // true: the latest spectra; false: the histories of maxima. Takes effect
    // at the next update.
    void drawValues(bool _values);
    bool valuesShown() const { return valuesFlag; }
    // Both stored only; they recompute the key extent from the records.
    void setXCount(int _count);
    void setFrequency(double _frequency);

public slots:
    QCPGraph *add(QSharedPointer<FftData<double>> _sensor, bool _update = true);
    QVector<QCPGraph *> add(QVector<QSharedPointer<FftData<double>>> &_sensors,
                            bool _update = true);
    void remove(QCPGraph *_graph);
    void clear();
    void replot();
    void scaleRect(double _x1, double _y1, double _x2, double _y2);
    void resetScalling();
    void setChecked(QCPGraph *_graph, bool _checked);
    void setLabel(QCPGraph *_graph, QString _label);
    void setColor(QCPGraph *_graph, QString _color);
    void setZeroFreq(double _freq);
    void update();
    void setYValueRange(double _y1, double _y2);
    void setXValueRange(double _x1, double _x2);
    void setFixAspectRatio(bool _fix);
    void setMouseToRectScale(bool _rect);

signals:
    void dataChanged();
    void yMinMaxChanged(double _ymin, double _ymax);

private:
    // The leading elements of a record's history of maxima that a curve
    // already covers. Histories only grow between two clears, so an update
    // appends the new maxima and extends the extent and the peak over them
    // instead of going over the whole history again.
    struct Prefix
    {
        int count = 0;
        double last = 0; // element count - 1, to notice a history refilled
        bool holds(const QVector<double> &history) const;
        void cover(const QVector<double> &history, int leading);
    };
    struct HistoryScan
    {
        Prefix prefix;
        int cut = 0;
        double lo = 0;
        double hi = 0;
        int peakIndex = -1; // -1: no element at or past the cut
        double peakValue = 0;
    };

    const QVector<double> &series(const FftData<double> &record) const;
    int cut() const;
    // Extent and peak of the shown series: the history's incrementally.
    HistoryScan scan(QCPGraph *graph, const QVector<double> &values);
    void calcYMinMax();
    void calcXMinMax();
    // Sets the curve's points; a history that grew may get its next room
    // when `mayGiveRoom`. True when it did.
    bool drawCurve(QCPGraph *graph, const QVector<double> &values, bool mayGiveRoom);

    QCustomPlot *customPlot;
    RectZoom *zoom; // owned by the plot; keeps the extents
    QMap<QCPGraph *, Record> data;
    QMap<QCPGraph *, QSharedPointer<FftCurvePoints>> curvePoints; // each curve's own container
    QMap<QCPGraph *, QCPItemText *> labels; // items owned by the plot
    QMap<QCPGraph *, HistoryScan> scans; // histories of maxima only
    QMap<QCPGraph *, Prefix> drawn; // histories of maxima only
    QVector<double> xValues;
    int sampleCount = 0;
    double frequency = 0;
    bool valuesFlag = false;
    double zeroFreq = 0; // first series index searched for the peak
    QString unitSuffix = QStringLiteral("\u00b2");
};
