#pragma once

#include "app/channelsensors.h"
#include "views/tracerbase.h"

#include <qcustomplot.h>

#include <QPoint>
#include <QPointF>
#include <QVector>

class QAction;
class QEvent;
class QMouseEvent;
class QObject;
class QString;

// The spectrum plot: one curve of power over wavelength per channel, each
// drawing its channel record's point container itself (shared, never
// copied). Keeps the axes on the home ranges of the visible curves until the
// operator wheels, drags or zooms to a rectangle; reports every recomputed
// value range. Owners put their own items on `plot`. GUI thread only.
class OSATracer : public TracerBase
{
    Q_OBJECT

public:
    explicit OSATracer(QWidget *parent = nullptr);
    ~OSATracer() override;

    // Recomputes the home ranges from the visible curves; no axis change.
    void calcYMinMax();

    bool isUserScaled() const { return userScaled; }

    bool eventFilter(QObject *obj, QEvent *event) override;

public slots:
    // Curve _idx takes the channel's points; an index past the last curve
    // appends a new curve, coloured after its own index.
    QCPGraph *add(int _idx, const ChannelSensors &_trace, bool _update);
    QVector<QCPGraph *> add(const QVector<ChannelSensors> &_traces, bool _update);
    void remove(QCPGraph *_graph);
    void clear();
    void scaleRect(double _x1, double _y1, double _x2, double _y2);
    void resetScalling();
    void setChecked(QCPGraph *_graph, bool _checked);
    void setAllChecked(bool _checked);
    void setYValueRange(QCPRange _range);
    void setXValueRange(QCPRange _range);
    void setLabel(QCPGraph *_graph, const QString &_lbl);
    void setColor(QCPGraph *_graph, const QString &_color);
    void setMouseToRectScale(bool _rect);
    void update();
    void selectionChanged();
    void onMouseMove(QMouseEvent *_event) override;
    void onActionAddHMarkerTriggered();
    void onActionAddVMarkerTriggered();

signals:
    void yMinMaxChanged(double _ymin, double _ymax);
    void graphSelected(QCPGraph *_graph);
    void allDeselected();
    void mousePosChanged(QPoint _pos); // plot pixels
    void queryAddHMarker(QPoint _pos); // plot pixels of the menu request
    void queryAddVMarker(QPoint _pos);

private:
    QCPGraph *curveAt(int index);
    void applyHomeRanges();
    void correctAspect(double x1, double y1, double &x2, double &y2) const;
    void scaleToSelectedRect(const QPointF &topLeft, const QPointF &bottomRight) override;

    QAction *addHMarkerAction;
    QAction *addVMarkerAction;
    QPoint menuPos; // plot pixels
};
