#pragma once

#include "app/channelsensors.h"

#include <qcustomplot.h>

#include <QWidget>

#include <memory>

class RectGesture;

// The bar chart of the live peak view: one bar set per channel, each bar a
// reported peak (key = wavelength in nm, height = power). Keeps the axes on
// 1500 .. 1600 nm and the data's value range until the operator wheels,
// drags or zooms to a rectangle. GUI thread only.
class DynamicTracer : public QWidget
{
    Q_OBJECT

public:
    explicit DynamicTracer(QWidget *parent = nullptr);
    ~DynamicTracer() override;

    // The chart; owners add their own items on it.
    QCustomPlot *plot;

    // Bar set at plot position _idx refilled from the channel's points, made
    // when the position does not exist yet. No replot of its own.
    QCPBars *add(int _idx, const ChannelSensors &_channel, bool _update);
    QVector<QCPBars *> add(const QVector<ChannelSensors> &_channels, bool _update);
    bool legendVisible() const;
    // Value range of the visible bar sets, always holding 0, with 5 % of the
    // span as headroom above.
    void calcYMinMax();
    QCPRange valueRange() const { return yRange; }

public slots:
    void remove(QCPBars *_bars);
    void clear();
    void replot();
    void setLabel(QCPBars *_bars, const QString &_label);
    void setColor(QCPBars *_bars, const QString &_color);
    void setChecked(QCPBars *_bars, bool _checked);
    void setAllCheccked(bool _checked);
    void setLegendVisible(bool _visible);
    void resetScalling();
    void setMouseToRectScale(bool _rect);
    void setFixAspectRatio(bool _fix);
    void update();
    void onMousePress(QMouseEvent *_event);
    void onMouseMove(QMouseEvent *_event);
    void onMouseRelease(QMouseEvent *_event);
    void onWheelWorking(QWheelEvent *_event);

signals:
    void dataChanged();

private:
    // Corners in plot pixels.
    void scaleToSelectedRect(const QPointF &topLeft, const QPointF &bottomRight);
    bool dragging() const;

    QCPRange xRange = QCPRange(1500, 1600); // home key range, nm
    QCPRange yRange = QCPRange(0, 0); // from the data, see calcYMinMax()
    bool rectScaling = false;
    std::unique_ptr<RectGesture> gesture;
    bool userScaled = false;
    bool fixAspect = false;
};
