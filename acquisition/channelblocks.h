#pragma once

#include <QVector>
#include <QtGlobal>

class QCPGraphData;

// The channel blocks of a frame of spectra as point containers hold them. Pure
// functions: any thread.
namespace ChannelBlocks {

// `count` points whose storage is allocated but not written, for a loop that
// writes every point once. QVector(int) would construct each point through
// the plotting library's out-of-line constructor, and QVector(int, T) copy a
// prototype into each, only for the decoding to overwrite them.
QVector<QCPGraphData> unwrittenPoints(int count);

// Writes the ContinuousDataReader::spectrumPoints points of one channel block
// (big-endian doubles, the power at 1500 nm + i * 0.005 nm): key the
// wavelength in nm, value the power, its bits as they came (NaN payloads
// included).
void decodeChannelBlock(const uchar *block, QCPGraphData *points);

} // namespace ChannelBlocks
