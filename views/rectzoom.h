#pragma once

#include <qcustomplot.h>

#include <QObject>
#include <QPoint>

// The zoom behaviour that the graph plot and the FFT plot share, attached to
// one QCustomPlot: the library's own wheel zoom and range drag, the
// user-scaled flag they set, a rectangle mode with a dotted rubber band, and
// zooms that may keep the extents' value-per-key ratio. The owning plot
// widget computes its extents and hands them over with setExtents(); this
// object puts them on the axes. GUI thread only; parented to the plot.
class RectZoom : public QObject
{
    Q_OBJECT

public:
    explicit RectZoom(QCustomPlot *plot);

    bool userScaled() const { return scaled; }
    void setUserScaled(bool userScaled) { scaled = userScaled; }
    bool rectMode() const { return rectangleMode; }
    // Rectangle mode leaves the library only selecting, no dragging or zooming.
    void setRectMode(bool rect);
    bool fixedAspect() const { return fixAspect; }
    void setFixedAspect(bool fix) { fixAspect = fix; }

    // The full extent of the owner's curves, in axis units.
    void setExtents(const QCPRange &x, const QCPRange &y);
    QCPRange xExtent() const { return xMinMax; }
    QCPRange yExtent() const { return yMinMax; }

    // Unless user-scaled: left axis := y extent, then bottom axis := x extent.
    void applyExtents();
    // Clears user-scaled; bottom axis := x extent, left axis := y extent.
    void reset();
    // Programmatic zoom: sets user-scaled; with fixed aspect the shorter span
    // (in plain axis units) is stretched to the extents' ratio.
    void scaleRect(double x1, double y1, double x2, double y2);

    QCPItemRect *selectionRect() const { return rubberBand; }

    static constexpr int dragThreshold = 10; // pixels, Manhattan distance

public slots:
    void onMousePress(QMouseEvent *_event);
    void onMouseMove(QMouseEvent *_event);
    void onMouseRelease(QMouseEvent *_event);
    void onWheelWorking(QWheelEvent *_event);

private:
    bool overAxisRect(const QPoint &globalPos) const;
    double aspect() const;
    void createSelectionRect(const QPointF &first, const QPointF &second);
    void processMouseMove();
    void scaleToSelectedRect();
    void removeSelectionRect();
    void replot();

    QCustomPlot *plot;
    QCPRange xMinMax;
    QCPRange yMinMax;
    QPoint pressPoint; // global screen position of the last left press
    QPoint currentPoint; // global screen position during a drag
    bool pressed = false;
    bool moved = false;
    bool scaled = false;
    bool rectangleMode = false;
    bool fixAspect = false;
    QCPItemRect *rubberBand = nullptr; // owned by the plot
};
