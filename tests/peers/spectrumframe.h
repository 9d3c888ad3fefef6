#pragma once

#include "device/spectrumframeextractor.h"

#include <QByteArray>
#include <QVector>
#include <QtEndian>

#include <cstring>

// A whole frame of a static interrogator's spectrum stream, as a fake device
// sends it: the marker for the channel count, one byte, then every channel's
// powers (dBm) as big-endian doubles.
inline QByteArray staticSpectrumFrame(const QVector<QVector<double>> &channels)
{
    QByteArray bytes = SpectrumFrameExtractor::markerFor(channels.size()) + QByteArray(1, '\0');
    for (const QVector<double> &powers : channels) {
        for (double power : powers) {
            quint64 bits;
            std::memcpy(&bits, &power, sizeof bits);
            char be[8];
            qToBigEndian<quint64>(bits, be);
            bytes.append(be, 8);
        }
    }
    return bytes;
}
