#pragma once

#include "views/blockextents.h"

#include <qcustomplot.h>

// A curve that keeps the extents of its points in a pyramid (BlockExtents),
// so that neither a refit nor a redraw scans the whole curve. Where the
// shown points are denser than two per pixel column, the curve is drawn from
// the pyramid as one vertical stroke per column, from the smallest to the
// largest value in it, joined to its neighbours: every point, a one-sample
// spike too, is drawn to its full height, at a cost that follows the number
// of pixels rather than of points. A selected curve, scatter marks, a wide
// or dashed pen and vector exports take QCPGraph's drawing, fed with the
// same strokes as points. Sparser curves, and curves whose adaptive sampling
// is switched off, are drawn point by point as QCPGraph draws them.
//
// prepareAll() computes the strokes of a plot's curves in the thread pool,
// once the plot's layout is done and before it draws: each draw then only
// paints them, unless something it depends on changed in between.
class BlockGraph : public QCPGraph
{
    Q_OBJECT

public:
    BlockGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);
    ~BlockGraph() override;

    // The same results as data()->keyRange() and data()->valueRange().
    bool keyExtent(QCPRange &range);
    bool valueExtent(QCPRange &range);

    // Computes the strokes of the plot's visible BlockGraphs, in parallel
    // where there are several. Call it in the plot's thread with no change to
    // the curves or axes running, e.g. from QCustomPlot::afterLayout.
    static void prepareAll(QCustomPlot *plot);

protected:
    void draw(QCPPainter *painter) override;
    // The stroke per column as points, for the drawing paths of QCPGraph
    // that remain (a selected curve, scatter marks, a wide or dashed pen)
    // and for the selection's hit test.
    void getOptimizedLineData(QVector<QCPGraphData> *lineData,
                              const QCPGraphDataContainer::const_iterator &begin,
                              const QCPGraphDataContainer::const_iterator &end) const override;
    void getOptimizedScatterData(QVector<QCPGraphData> *scatterData,
                                 QCPGraphDataContainer::const_iterator begin,
                                 QCPGraphDataContainer::const_iterator end) const override;

private:
    // What the strokes follow: the axes' ranges and the axis rect, and the
    // points drawn.
    struct Setting
    {
        QCPRange keys;
        QCPRange values;
        QRect rect;
        const QCPGraphData *first = nullptr;
        int from = 0;
        int to = 0;
        double frontKey = 0.0;
        double backKey = 0.0;

        bool operator==(const Setting &other) const;
    };

    Setting currentSetting(int from, int to) const;
    // The envelope and, from it, `strokes` for the points drawn now; false
    // when the curve is not drawn by columns.
    bool buildStrokes();
    void prepare();

    // Fills `envelope` with the points begin..end-1 when they are dense
    // enough to draw by columns.
    bool fillEnvelope(const QCPGraphDataContainer::const_iterator &begin,
                      const QCPGraphDataContainer::const_iterator &end) const;
    // Without a painter, all but the painter's own checks.
    bool drawsByColumns(const QCPPainter *painter) const;
    double columnKey(int column) const;

    mutable BlockExtents extents; // follows the container at each use
    mutable ColumnExtents envelope; // of the last redraw, kept for its storage
    QVector<QRect> strokes; // of the last redraw, kept for its storage
    bool prepared = false; // strokes and envelope made by prepareAll for preparedSetting
    Setting preparedSetting;
};
