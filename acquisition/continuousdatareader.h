#pragma once

#include "acquisition/datareader.h"
#include "config/devicetype.h"
#include "finders/searchparams.h"
#include "finders/tracepoint.h"
#include "formula/messagethrottle.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QVector>

class QCPGraphData;
class StreamReaderThread;

Q_DECLARE_LOGGING_CATEGORY(logContinuousDataReader)

// The reader of the interrogators driven by colon-separated text commands:
// "Static" and "OlderStatic" stream whole spectra, "Dynamic" and
// "WaveDynamic" stream peak lines. restart() stops and starts acquisition on
// the command port with acknowledged commands, then reads the data stream on
// the auxiliary port in a thread of its own; stop() ends the stream and stops
// the device. Lives in the GUI thread; chunks of the stream come back queued.
//
// stopped(true) is the last act of every ending: the receiver may delete the
// reader while it is delivered.
//
// A malformed chunk is logged at most once per malformedIntervalMs for each
// fault, with the count of those held back meanwhile; a count still owed is
// logged with the first chunk after the interval, or at stop().
class ContinuousDataReader : public DataReader
{
    Q_OBJECT

public:
    // One channel block of a spectrum frame: 20001 big-endian doubles, the
    // power at 1500 nm + i * 0.005 nm.
    static constexpr int spectrumPoints = 20001;
    static constexpr int channelBlockBytes = spectrumPoints * 8;
    static constexpr double firstWavelengthNm = 1500.0;
    static constexpr double wavelengthStepNm = 0.005;
    // Power given to every reported peak.
    static constexpr double peakPower = 4100.0;
    static constexpr qint64 malformedIntervalMs = 1000;

    // `searchParams`: one entry per channel id, same order (smoothing and
    // wavelength offset of each channel).
    ContinuousDataReader(QHostAddress host, quint16 port, quint16 auxPort, DeviceType type,
                         const QVector<int> &channelIds, QVector<SearchParams> searchParams,
                         const QByteArray &startCommand, const QByteArray &stopCommand,
                         QObject *parent = nullptr);
    // Ends an open stream; sends no command.
    ~ContinuousDataReader() override;

    // Centred moving average of the powers over `window` points (made odd),
    // cut at both ends. A negative window, or fewer points than the window,
    // gives the points back unchanged.
    static TraceVector RSmoothing(const TraceVector &points, int window);

public slots:
    void restart() override;
    void stop() override;
    // One chunk of the data stream: a frame body or a line without CR LF.
    void onNewData(const QByteArray &chunk);

private:
    void openStream();
    // Blocks until the stream thread has ended (at most twice its latency).
    void endStream();
    void decodeSpectra(const QByteArray &chunk);
    // Replaces the powers of one channel's points by their moving average.
    void smoothInPlace(QCPGraphData *points, int window);
    void decodePeakLine(const QByteArray &chunk);
    // The channel's smoothing window in points, or -1 for none.
    int smoothingWindow(int channel);
    // Logs a malformed chunk, throttled by `fault`.
    void reportMalformed(const char *fault);
    void reportOwedCounts(bool all);
    // Writes the log line and the signal of one ending, then stopped(true).
    void endWithError(const char *logText, const QString &message);

    QHostAddress host;
    quint16 port;
    quint16 dataPort;
    DeviceType type;
    QVector<int> channels;
    QVector<SearchParams> searchParams;
    QByteArray startCmd;
    QByteArray stopCmd;
    StreamReaderThread *stream = nullptr; // child; null while no stream is open
    // A stop command is out and its outcome not yet in: a second stop waits
    // for that outcome instead of sending the command again.
    bool stopping = false;
    bool warnedUnsmoothed = false; // the "not smoothed" note is logged once
    std::vector<double> smoothingInput; // one channel's powers before smoothing
    MessageThrottle malformed{malformedIntervalMs};
};
