#pragma once

#include <QVector>

class QCPGraphData;

// Maps a key to a horizontal pixel coordinate of a linear axis:
// pixel0 + pixelsPerKey * (key - key0). Pixel column c spans [c, c + 1).
struct KeyToPixel
{
    double key0 = 0.0;
    double pixel0 = 0.0;
    double pixelsPerKey = 1.0;

    double operator()(double key) const { return pixel0 + pixelsPerKey * (key - key0); }
};

// What the points falling into one pixel column leave on the screen: the
// values of the first and the last of them and their smallest and largest
// value. A line through first, min, max and last of each column in turn
// covers the pixels that a line through every point covers, so a peak one
// point wide stays visible however many points share its column.
struct EnvelopeColumn
{
    int column = 0;
    double first = 0.0;
    double min = 0.0;
    double max = 0.0;
    double last = 0.0;
    bool gapBefore = false; // a point without a finite value lies before it
};

// The columns of the points in [begin, end), which are sorted by key, in
// key order (so in decreasing column order on a reversed axis); only
// columns holding a point with a finite value appear. A point whose value
// is NaN or infinite is left out and breaks the line, as QCPGraph draws
// it. `columns` is cleared first and keeps its capacity between calls.
void columnEnvelope(const QCPGraphData *begin, const QCPGraphData *end, const KeyToPixel &map,
                    QVector<EnvelopeColumn> &columns);
