#pragma once

#include "app/channelsensors.h"
#include "app/messagethrottle.h"
#include "app/sensordef.h"
#include "config/devicetype.h"
#include "finders/searchparams.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <algorithm>
#include <vector>

class QCPGraphData;

// Turns the chunks of a continuous stream into records: a frame body of the
// "Static" and "OlderStatic" families into channel spectra (smoothed where a
// channel's search parameters say so), a peak line of the "Dynamic" and
// "WaveDynamic" families into spectra of peaks and sensor records.
//
// ContinuousDataReader makes one per stream and hands it to the stream's
// thread with the stream reader, whose child it is: it decodes each chunk in
// that thread as it is cut, so that a 2.5 MB frame never holds the GUI
// thread, and ends with the stream. Its records leave by its signals.
//
// A malformed chunk is logged at most once per malformedIntervalMs for each
// fault, with the count of those held back meanwhile; a count still owed is
// logged with the first chunk after the interval, or when the decoder ends
// with its stream.
class ContinuousFrameDecoder : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 malformedIntervalMs = 1000;

    // `searchParams`: one entry per channel id, same order (smoothing and
    // wavelength offset of each channel).
    ContinuousFrameDecoder(DeviceType type, const QVector<int> &channelIds,
                           QVector<SearchParams> searchParams, QObject *parent = nullptr);
    // Logs the counts still owed.
    ~ContinuousFrameDecoder() override;

    // Points in a smoothing window of `window` (>= 0): made odd, so that it is
    // centred on the point it gives.
    static size_t oddWindowLength(int window) { return size_t(window % 2 ? window : window + 1); }

    // Centred moving average of the values load(0) ... load(n - 1) over
    // `length` (odd, at most n) points, the window cut at both ends;
    // store(j, mean) takes output j. One running sum over the spectrum, in
    // this order, so that every caller gets the same bits.
    template<typename Load, typename Store>
    static void runningMean(size_t n, size_t length, Load load, Store store)
    {
        const size_t h = (length - 1) / 2;
        double sum = 0.0;
        for (size_t i = 0; i < h; ++i)
            sum += load(i);
        for (size_t i = h; i < n; ++i) {
            sum += load(i);
            if (i >= length)
                sum -= load(i - length);
            const size_t count = std::min(i + 1, length);
            store(i - h, sum / double(count));
        }
        for (size_t t = 0; t < h; ++t) {
            sum -= load(n - length + t);
            store(n - h + t, sum / double(length - 1 - t));
        }
    }

public slots:
    // One chunk: a frame body, or a line without CR LF.
    void decode(const QByteArray &chunk);

signals:
    // The spectra of a frame, or the peaks of a line drawn as spectra.
    void spectraDecoded(ChannelsVector _channels);
    // The peaks of a line as sensor records, after its spectra.
    void peaksDecoded(SensorDefVector _sensors);

private:
    void decodeSpectra(const QByteArray &chunk);
    // Replaces the powers of one channel's points by their moving average.
    void smoothInPlace(QCPGraphData *points, int window);
    void decodePeakLine(const QByteArray &chunk);
    // The channel's smoothing window in points, or -1 for none.
    int smoothingWindow(int channel);
    // Logs a malformed chunk, throttled by `fault`.
    void reportMalformed(const char *fault);
    void reportOwedCounts(bool all);

    const DeviceType type;
    const QVector<int> channels;
    const QVector<SearchParams> searchParams;
    bool warnedUnsmoothed = false; // the "not smoothed" note is logged once
    std::vector<double> smoothingInput; // one channel's powers before smoothing
    MessageThrottle malformed{malformedIntervalMs};
};
