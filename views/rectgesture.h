#pragma once

#include <qcustomplot.h>

#include <QPoint>
#include <QPointF>

#include <functional>

// The left-button gesture that the spectrum plot and the live peak chart
// share on one QCustomPlot: a press, the dotted rectangle that follows the
// drag in rectangle mode, and a release that always ends the gesture and
// takes the rectangle away. Only a release after a move zooms (rectangle
// mode) or counts as a pan; the owner decides what either means. GUI thread
// only; the rectangle item is owned by the plot.
class RectGesture
{
public:
    // Plot pixels of the rectangle's top-left and bottom-right corners.
    using ZoomTo = std::function<void(const QPointF &topLeft, const QPointF &bottomRight)>;

    explicit RectGesture(QCustomPlot *plot);

    // True between a left press and the next left release.
    bool active() const { return pressed; }
    bool overAxisRect(const QPoint &globalPos) const;

    void press(const QMouseEvent &event, bool rectMode);
    void move(const QMouseEvent &event, bool rectMode);
    // Ends the gesture and removes the rectangle; zoomTo runs first when a
    // rectangle was dragged. True when a drag without rectangle mode started
    // over the axis rectangle (a pan).
    bool release(const QMouseEvent &event, bool rectMode, const ZoomTo &zoomTo);
    // The plot dropped its items itself; the rectangle is gone with them.
    void forgetRect() { selectionRect = nullptr; }

private:
    void createSelectionRect(QPointF _p1, QPointF _p2);
    void removeSelectionRect();
    void processMouseMove();
    void replot();

    QCustomPlot *plot;
    QPoint pressPos; // global screen position of the left press
    QPoint currentPos; // global screen position of the latest drag point
    int dragThreshold = 10; // pixels, Manhattan distance
    bool pressed = false;
    bool moved = false;
    QCPItemRect *selectionRect = nullptr; // owned by the plot
};
