#pragma once

#include "views/columnenvelope.h"

#include <qcustomplot.h>

// A spectrum curve that stays cheap to draw with far more points than
// pixels. Where the visible points outnumber the axis rect's pixel columns
// twice over, it draws their envelope per pixel column (columnEnvelope) as
// one aliased line of at most four vertices per column, instead of stroking
// every point: the picture keeps every narrow peak of a full draw. The
// envelope is kept until the points, the axis ranges or the axis rect
// change, so a replot without new points costs only the line itself; the
// extents of the points are kept the same way. A point container is taken
// as unchanging once given (the channel records share theirs read-only).
// Curves that are selected, filled, scattered or not plain lines, and axes
// that are not linear and horizontal, draw as QCPGraph does. GUI thread.
class EnvelopeGraph : public QCPGraph
{
    Q_OBJECT

public:
    EnvelopeGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);
    ~EnvelopeGraph() override;

    // Keys of the first and the last point with a value, and the smallest
    // and largest value, NaN skipped; false when no point has a value.
    bool extents(QCPRange &keys, QCPRange &values);
    static bool scanExtents(const QCPGraphDataContainer &data, QCPRange &keys, QCPRange &values);

protected:
    void draw(QCPPainter *painter) override;

private:
    // What the kept envelope and extents were made from. The container is
    // held so that its address cannot come back as another's.
    struct Source
    {
        QSharedPointer<QCPGraphDataContainer> data;
        const QCPGraphData *first = nullptr;
        int size = 0;

        bool matches(const QSharedPointer<QCPGraphDataContainer> &other) const;
        void take(const QSharedPointer<QCPGraphDataContainer> &other);
    };
    struct View
    {
        QCPRange keys;
        QCPRange values;
        QRect rect;
        bool keysReversed = false;
        bool valuesReversed = false;
        int valueScale = 0;

        bool operator==(const View &other) const;
    };

    bool drawsEnvelope() const;
    View currentView() const;
    void buildLines(const QCPAxis *keyAxis, const QCPAxis *valueAxis);

    Source lineSource;
    View lineView;
    QVector<EnvelopeColumn> columns;
    QVector<QVector<QPointF>> lines; // pixel polylines, split where the curve has gaps
    bool linesUsable = false; // lines hold the envelope for lineSource and lineView

    Source extentSource;
    bool hasExtents = false;
    QCPRange keyExtent;
    QCPRange valueExtent;
};
