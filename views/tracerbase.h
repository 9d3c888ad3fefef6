#pragma once

#include "app/channelsensors.h"

#include <qcustomplot.h>

#include <QPointF>
#include <QVector>
#include <QWidget>

#include <memory>

class QMouseEvent;
class QString;
class QWheelEvent;
class RectGesture;

// What the spectrum plot and the live peak chart share: the chart with its
// axes set up for power over wavelength, the home ranges, and the mouse
// gesture that pans, wheels or zooms to a rectangle, after which the
// operator's ranges hold until reset. Each chart keeps its own plottables and
// decides how a dragged rectangle maps onto the axes. GUI thread only.
class TracerBase : public QWidget
{
    Q_OBJECT

public:
    ~TracerBase() override;

    // The chart; owners read its axes for pixel conversion and add items.
    QCustomPlot *plot;

    bool legendVisible() const;

public slots:
    void setLegendVisible(bool _visible);
    void setFixAspectRatio(bool _fix);
    void replot();
    void onMousePress(QMouseEvent *_event);
    virtual void onMouseMove(QMouseEvent *_event);
    void onMouseRelease(QMouseEvent *_event);
    void onWheelWorking(QWheelEvent *_event);

signals:
    void dataChanged();

protected:
    explicit TracerBase(QWidget *parent);

    void setPlottableLabel(QCPAbstractPlottable *plottable, const QString &label);
    void setPlottableColor(QCPAbstractPlottable *plottable, const QString &colorName);

    // One plottable per channel, at the channel's position, through
    // `addOne(index, channel)`; one dataChanged() at the end when asked.
    template<typename Plottable, typename AddOne>
    QVector<Plottable *> addEach(const QVector<ChannelSensors> &channels, bool update,
                                 AddOne addOne)
    {
        QVector<Plottable *> result;
        result.reserve(channels.size());
        for (int i = 0; i < channels.size(); ++i)
            result.append(addOne(i, channels.at(i)));
        if (update)
            emit dataChanged();
        return result;
    }

    // Corners in plot pixels of the rectangle the operator dragged.
    virtual void scaleToSelectedRect(const QPointF &topLeft, const QPointF &bottomRight) = 0;

    std::unique_ptr<RectGesture> gesture;
    QCPRange xRange = QCPRange(1500, 1600); // home key range, nm
    QCPRange yRange = QCPRange(0, 0); // home value range, power, from the data
    bool userScaled = false;
    bool rectScaling = false;
    bool fixAspect = false;
};
