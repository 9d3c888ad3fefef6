#include "views/columnenvelope.h"

#include <qcustomplot.h>

#include <cmath>

namespace {

// Pixel columns are clamped to this, far outside any screen, so that a key
// far beyond the visible range converts to an int without overflow.
constexpr double columnLimit = 1e9;

// floor() without the library call it compiles to on plain x86-64.
int columnOf(double pixel)
{
    const double clamped = std::max(-columnLimit, std::min(columnLimit, pixel));
    const int column = int(clamped);
    return clamped < column ? column - 1 : column;
}

} // namespace

void columnEnvelope(const QCPGraphData *begin, const QCPGraphData *end, const KeyToPixel &map,
                    QVector<EnvelopeColumn> &columns)
{
    columns.clear();
    bool gap = false;
    bool open = false;
    EnvelopeColumn current;
    for (const QCPGraphData *point = begin; point != end; ++point) {
        const double value = point->value;
        if (!std::isfinite(value) || std::isnan(point->key)) {
            gap = true;
            continue;
        }
        const int column = columnOf(map(point->key));
        if (open && column == current.column && !gap) {
            current.last = value;
            if (value < current.min)
                current.min = value;
            else if (value > current.max)
                current.max = value;
            continue;
        }
        if (open)
            columns.append(current);
        current.column = column;
        current.first = current.min = current.max = current.last = value;
        current.gapBefore = gap && open;
        open = true;
        gap = false;
    }
    if (open)
        columns.append(current);
}
