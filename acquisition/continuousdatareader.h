#pragma once

#include "acquisition/datareader.h"
#include "config/devicetype.h"
#include "finders/searchparams.h"
#include "finders/tracepoint.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QVector>

class StreamReaderThread;

Q_DECLARE_LOGGING_CATEGORY(logContinuousDataReader)

// The reader of the interrogators driven by colon-separated text commands:
// "Static" and "OlderStatic" stream whole spectra, "Dynamic" and
// "WaveDynamic" stream peak lines. restart() stops and starts acquisition on
// the command port with acknowledged commands, then reads the data stream on
// the auxiliary port in a thread of its own; stop() ends the stream and stops
// the device. Lives in the GUI thread; each chunk of the stream is decoded in
// the stream's thread (ContinuousFrameDecoder) and its records come back
// queued. Nothing here waits for the stream's thread, the destructor
// included: it ends by itself within the stream reader's latency. Records
// decoded but not yet delivered when their stream ends are dropped.
//
// stopped(true) is the last act of every ending: the receiver may delete the
// reader while it is delivered.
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

    // `searchParams`: one entry per channel id, same order (smoothing and
    // wavelength offset of each channel).
    ContinuousDataReader(QHostAddress host, quint16 port, quint16 auxPort, DeviceType type,
                         const QVector<int> &channelIds, QVector<SearchParams> searchParams,
                         const QByteArray &startCommand, const QByteArray &stopCommand,
                         QObject *parent = nullptr);
    // Ends an open stream and hands every stream still ending to the
    // application (see the class comment); sends no command. Outside the
    // application's thread, or without one, it waits for them instead.
    ~ContinuousDataReader() override;

    // Centred moving average of the powers over `window` points (made odd),
    // cut at both ends. A negative window, or fewer points than the window,
    // gives the points back unchanged.
    static TraceVector RSmoothing(const TraceVector &points, int window);

public slots:
    void restart() override;
    void stop() override;

private:
    void openStream();
    // Asks the open stream to end without waiting for its thread.
    void endStream();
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
    // Names the open stream; an ended stream's records still queued for this
    // reader carry an older number and are dropped.
    quint64 streamGeneration = 0;
    // A stop command is out and its outcome not yet in: a second stop waits
    // for that outcome instead of sending the command again.
    bool stopping = false;
};
