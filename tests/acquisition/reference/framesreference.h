#pragma once

// The former spectrum-frame decoding, kept only to check the faster one
// against it bit for bit. Test-only: never linked into the program.

#include "finders/searchparams.h"
#include "finders/tracepoint.h"

#include <QByteArray>
#include <QVector>

#include <qcustomplot.h>

namespace reference {

// One frame body of `channelCount` blocks as the reader decoded it: the
// points of each channel, smoothed where `params` asks for it (an entry per
// channel; channels past its end are not smoothed).
QVector<QVector<QCPGraphData>> decodeSpectra(const QByteArray &chunk, int channelCount,
                                             const QVector<SearchParams> &params);

TraceVector RSmoothing(const TraceVector &points, int window);

} // namespace reference
