#pragma once

#include "acquisition/datareader.h"
#include "app/messagethrottle.h"
#include "config/devicetype.h"
#include "device/silenceclock.h"
#include "finders/searchparams.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QVector>

class QTimer;
class QWebSocket;

Q_DECLARE_LOGGING_CATEGORY(logWebSocketDataReader)

// The reader of the "WebSocket" interrogators. After one binary request per
// connection the device streams either the peak lists of all channels (peak
// mode, channel -1) or the spectrum of one channel (spectrum mode, the
// channel's 0-based position); each message becomes one emission.
//
// A first connection that stays unfinished for connectTimeoutMs ends the
// acquisition (stopped(true)). Any later error, and a close by the device
// while streaming, is a loss: said in logMessage and retried every
// reconnectDelayMs until connected or stopped. A message past
// maxMessageBytes makes Qt close the connection, which is such a loss; a
// spectrum message of any other size than spectrumMessageBytes is dropped
// and the stream goes on. Drops are said at most once per
// defaultDropReportIntervalMs per kind, with their count. GUI thread only.
class WebSocketDataReader : public DataReader
{
    Q_OBJECT

public:
    static constexpr int requestBytes = 32;
    static constexpr int peakBlockBytes = 360; // 20 records per channel
    static constexpr int peakRecordBytes = 18;
    static constexpr int headerBytes = 4;
    static constexpr int spectrumPoints = 20001;
    static constexpr int spectrumMessageBytes = headerBytes + 4 * spectrumPoints;
    // Qt refuses a frame or message longer than this and closes the
    // connection (close code 1009) before buffering its payload, so a peer
    // announcing a huge message cannot grow memory; one connection holds at
    // most one frame and one message of this size. Twice the largest message
    // an interrogator sends (a spectrum, 80 008 bytes; a peak message is
    // 4 + 360 bytes per channel): a message of a wrong size below it is
    // dropped alone and the stream goes on, while one above it cannot be the
    // device's and costs a reconnection.
    static constexpr int maxMessageBytes = 2 * spectrumMessageBytes;
    static constexpr int connectTimeoutMs = 1000;
    static constexpr int defaultReconnectDelayMs = 10000;
    // One line per kind of drop in this time at most: a device that sends
    // nothing but wrong messages (several a second) says so without
    // flooding the message pane.
    static constexpr int defaultDropReportIntervalMs = 10000;

    // `port`, `auxPort`, `searchParams` and the two commands are kept for the
    // builders' common signature and not used: the URL port is set apart.
    WebSocketDataReader(QHostAddress host, quint16 port, quint16 auxPort, DeviceType type,
                        const QVector<int> &channelIds, QVector<SearchParams> searchParams,
                        signed char channel, const QByteArray &startCommand,
                        const QByteArray &stopCommand, QObject *parent = nullptr);
    ~WebSocketDataReader() override;

    // -1: no port in the URL (the WebSocket default, 80). Takes effect at the
    // next connection attempt.
    void setUrlPort(int port) { urlPort = port; }
    void setReconnectDelayMs(int ms) { reconnectDelayMs = ms; }
    void setDropReportIntervalMs(int ms) { dropThrottle = MessageThrottle(ms); }

    // The request sent once per connection for a builder channel.
    static QByteArray request(signed char channel);
    // Wavelength (nm) of spectrum sample i, computed in single precision.
    static double sampleWavelength(int i);
    // One peak message: each channel's records, up to the first absent one,
    // with non-zero finite wavelengths, appended in channel order.
    static void decodePeaks(const QByteArray &message, const QVector<int> &channelIds,
                            ChannelsVector &channels, SensorDefVector &sensors);
    // One spectrum message of spectrumMessageBytes: a full-length
    // spectrum per channel, the message's samples on position `channel`, 0.0
    // on the others; a shorter message leaves every channel flat.
    static ChannelsVector decodeSpectrum(const QByteArray &message, const QVector<int> &channelIds,
                                         int channel);

public slots:
    void restart() override;
    void stop() override;
    void connectSocket();
    void onSocketStateChanged(QAbstractSocket::SocketState state);
    void onMessageRecieved(const QByteArray &message);
    void onSpectrumMessageRecieved(const QByteArray &message);
    void slotSocketTimeout();

private:
    enum class State { Idle, Connecting, Streaming, WaitingToReconnect, Stopped };

    void onLoss();
    void onAboutToClose();
    void closeSocket();
    // Counts one dropped message of `kind` and logs `line` when the throttle
    // lets that kind pass, with the count of drops since its last line.
    void reportDrop(const QString &kind, const QString &line);

    QHostAddress host;
    quint16 port;
    quint16 auxPort;
    DeviceType type;
    QVector<int> channelIds;
    QWebSocket *socket; // child
    // Ticks while connecting; the time-out counts only the time the loop was
    // free to take the connection (a stalled loop is not a slow device).
    QTimer *connectTimer; // child
    SilenceClock connectSilence{connectTimeoutMs / 10};
    QTimer *reconnectTimer; // child, single shot
    SensorDefVector sensors; // of the message being converted
    ChannelsVector channels;
    signed char channel;
    bool reconnecting = false;

    State state = State::Idle;
    int urlPort = -1;
    int reconnectDelayMs = defaultReconnectDelayMs;
    MessageThrottle dropThrottle{defaultDropReportIntervalMs};
    QHash<QString, int> dropsSinceReport; // kind -> drops since its last line
};
