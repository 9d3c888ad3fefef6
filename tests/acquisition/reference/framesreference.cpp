/*
 * Decodes a spectrum frame body as the tests' reference: each channel block of big-endian 64-bit
 * words becomes 20001 points keyed 1500 to 1600 nm. Channels whose search parameters ask for it
 * are smoothed by RSmoothing, with the window that smoothingWindow derives.
 */
#include "framesreference.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace reference {

namespace {

constexpr int spectrumPoints = 20001;
constexpr int channelBlockBytes = spectrumPoints * 8;
constexpr double firstWavelengthNm = 1500.0;
constexpr double wavelengthStepNm = 0.005;

int smoothingWindow(const QVector<SearchParams> &searchParams, int channel)
{
    if (channel >= searchParams.size())
        return -1;
    const SearchParams &params = searchParams.at(channel);
    if (!params.use_smoothing)
        return -1;
    // Example: smoothing 80 gives window 16, which runs as 17 points; smoothing 100010 gives
    // window 20002, whose odd length 20003 exceeds the spectrum, so the result is -1 and the
    // channel is not smoothed.
    const int window = params.smoothing / 5;
    const int odd = window % 2 ? window : window + 1;
    if (window < 0 || odd > spectrumPoints)
        return -1;
    return window;
}

} // namespace

QVector<QVector<QCPGraphData>> decodeSpectra(const QByteArray &chunk, int channelCount,
                                             const QVector<SearchParams> &params)
{
    QVector<QVector<QCPGraphData>> result;
    // A body of any other length gives no channels at all; two channels need exactly 320 016
    // bytes.
    if (chunk.size() != qint64(channelCount) * channelBlockBytes)
        return result;
    const uchar *block = reinterpret_cast<const uchar *>(chunk.constData());
    for (int k = 0; k < channelCount; ++k, block += channelBlockBytes) {
        QVector<QCPGraphData> data(spectrumPoints, QCPGraphData());
        QCPGraphData *out = data.data();
        for (int i = 0; i < spectrumPoints; ++i) {
            const quint64 bits = qFromBigEndian<quint64>(block + 8 * i);
            std::memcpy(&out[i].value, &bits, sizeof bits);
            out[i].key = firstWavelengthNm + double(i) * wavelengthStepNm;
        }

        const int window = smoothingWindow(params, k);
        if (window >= 0) {
            TraceVector trace(spectrumPoints);
            for (int i = 0; i < spectrumPoints; ++i)
                trace[size_t(i)] = {out[i].key, out[i].value};
            const TraceVector smoothed = RSmoothing(trace, window);
            for (int i = 0; i < spectrumPoints; ++i)
                out[i].value = smoothed[size_t(i)].y;
        }
        result.append(data);
    }
    return result;
}

TraceVector RSmoothing(const TraceVector &points, int window)
{
    if (window < 0)
        return points;
    // An even window counts one point more. Window 2 on 3, 6, 9, 12 averages 3 points and gives
    // 4.5, 6, 9, 10.5, because the first and last points average over only 2.
    const size_t L = size_t(window % 2 ? window : window + 1);
    const size_t h = (L - 1) / 2;
    const size_t N = points.size();
    if (N < L || L == 1)
        return points;

    TraceVector out(points);
    double sum = 0.0;
    for (size_t i = 0; i < h; ++i)
        sum += points[i].y;
    for (size_t i = h; i < N; ++i) {
        sum += points[i].y;
        if (i >= L)
            sum -= points[i - L].y;
        const size_t count = std::min(i + 1, L);
        out[i - h].y = sum / double(count);
    }
    for (size_t t = 0; t < h; ++t) {
        sum -= points[N - L + t].y;
        out[N - h + t].y = sum / double(L - 1 - t);
    }
    return out;
}

} // namespace reference
