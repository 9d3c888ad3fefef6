/*
 * Converts a WebSocket spectrum message as the tests' reference: one record per channel id, all
 * sharing one time, each with 20001 points keyed from 1500 nm in 0.005 nm steps.
 */
#include "websocketreference.h"

#include <QDateTime>
#include <QtEndian>

#include <qcustomplot.h>

#include <cstring>

namespace reference {

namespace {

constexpr int headerBytes = 4;
constexpr int spectrumPoints = 20001;
constexpr int spectrumMessageBytes = headerBytes + 4 * spectrumPoints;

float floatFromBits(quint32 bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double sampleWavelength(int i)
{
    // The key is computed in float and only then widened, so it is not the same double as 1500 + i
    // * 0.005 computed in double.
    return double(1500.0f + float(i) * 0.005f);
}

const QVector<QCPGraphData> &flatSpectrum()
{
    static const QVector<QCPGraphData> points = [] {
        QVector<QCPGraphData> all(spectrumPoints);
        for (int i = 0; i < all.size(); ++i)
            all[i].key = sampleWavelength(i);
        return all;
    }();
    return points;
}

} // namespace

ChannelsVector decodeWebSocketSpectrum(const QByteArray &message, const QVector<int> &channelIds,
                                       int channel)
{
    ChannelsVector channels;
    channels.reserve(channelIds.size());
    const auto *samples = reinterpret_cast<const uchar *>(message.constData()) + headerBytes;
    const QDateTime now = QDateTime::currentDateTime();
    for (int k = 0; k < channelIds.size(); ++k) {
        ChannelSensors record;
        record.intChannelId = channelIds.at(k);
        record.time = now;
        record.points = QSharedPointer<QCPGraphDataContainer>::create();
        // Samples follow the 4-byte header as big-endian floats; a shorter message leaves even the
        // chosen channel flat.
        if (k == channel && message.size() >= spectrumMessageBytes) {
            QVector<QCPGraphData> points = flatSpectrum();
            QCPGraphData *point = points.data();
            for (int i = 0; i < spectrumPoints; ++i)
                point[i].value = double(floatFromBits(qFromBigEndian<quint32>(samples + 4 * i)));
            // The points are handed over as already sorted by key.
            record.points->set(points, true);
        } else {
            record.points->set(flatSpectrum(), true);
        }
        channels.append(std::move(record));
    }
    return channels;
}

} // namespace reference
