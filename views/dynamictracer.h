#pragma once

#include "app/channelsensors.h"
#include "views/tracerbase.h"

#include <qcustomplot.h>

#include <QPointF>
#include <QVector>

class QString;

// The bar chart of the live peak view: one bar set per channel, each bar a
// reported peak (key = wavelength in nm, height = power). Keeps the axes on
// 1500 .. 1600 nm and the data's value range until the operator wheels,
// drags or zooms to a rectangle. GUI thread only.
class DynamicTracer : public TracerBase
{
    Q_OBJECT

public:
    explicit DynamicTracer(QWidget *parent = nullptr);
    ~DynamicTracer() override;

    // Bar set at plot position _idx refilled from the channel's points, made
    // when the position does not exist yet. No replot of its own.
    QCPBars *add(int _idx, const ChannelSensors &_channel, bool _update);
    QVector<QCPBars *> add(const QVector<ChannelSensors> &_channels, bool _update);
    // Value range of the visible bar sets, always holding 0, with 5 % of the
    // span as headroom above.
    void calcYMinMax();
    QCPRange valueRange() const { return yRange; }

public slots:
    void remove(QCPBars *_bars);
    void clear();
    void setLabel(QCPBars *_bars, const QString &_label);
    void setColor(QCPBars *_bars, const QString &_color);
    void setChecked(QCPBars *_bars, bool _checked);
    void setAllCheccked(bool _checked);
    void resetScalling();
    void setMouseToRectScale(bool _rect);
    void update();

private:
    // With a fixed aspect the larger extent, in axis units, decides which
    // end moves, keeping the value-per-nm ratio of the home ranges.
    void scaleToSelectedRect(const QPointF &topLeft, const QPointF &bottomRight) override;
    bool dragging() const;
};
