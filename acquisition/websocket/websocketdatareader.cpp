/*
 * Talks to a WebSocket interrogator: one request per connection, then each binary message becomes
 * one emission of channel records. A state enum gates every socket callback. connectSocket sets
 * Connecting, the connected state moves to Streaming and sends the request, and an error or close
 * while connecting or streaming goes through onLoss to a single-shot retry. The connect timer and
 * the silence clock end a slow attempt. Peak messages fill the sensors and channels members, which
 * are emitted and cleared. Spectrum messages use a decoder picked once for the processor, over a
 * wavelength grid and a flat spectrum built once.
 */
#include "acquisition/websocket/websocketdatareader.h"

#include "acquisition/channelblocks.h"
#include "acquisition/peakrecords.h"
#include "acquisition/websocket/websocketrequest.h"

#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QtEndian>
#include <qcustomplot.h>

#include <cmath>
#include <cstring>
#include <vector>

Q_LOGGING_CATEGORY(logWebSocketDataReader, "WebSocketDataReader")

namespace {

constexpr char requestCommand = 0x29;
constexpr char dataKindPeaks = 1;
constexpr char dataKindSpectrum = 2;
constexpr int peakRecordsPerBlock = 20;
// Example: a record at byte 400 keeps its presence byte at 400 and its wavelength at 402 to 405.
constexpr int recordWavelengthOffset = 2; // after the presence byte and one more

// Throttle keys of the two kinds of dropped message.
const QString wrongSizeDrop = QStringLiteral("wrong size");
// These strings key both the throttle and the drop counts, so each kind is throttled and counted
// apart.
const QString overLimitDrop = QStringLiteral("over the limit");

float floatFromBits(quint32 bits)
{
    float value = 0.0f;
    static_assert(sizeof value == sizeof bits, "single precision is 32 bits");
    // memcpy hands over the 32 bits unchanged, without breaking strict aliasing.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The wavelength of every sample, nm, computed once. The decoding loop copies
// the keys rather than computing them, so that no instruction set it is
// compiled for (a fused multiply-add, say) can change their bits.
const double *sampleWavelengths()
{
    // A function-local static is built on first use, once, and after that only read.
    static const std::vector<double> grid = [] {
        std::vector<double> nm(static_cast<size_t>(WebSocketDataReader::spectrumPoints));
        for (int i = 0; i < WebSocketDataReader::spectrumPoints; ++i)
            nm[size_t(i)] = WebSocketDataReader::sampleWavelength(i);
        return nm;
    }();
    return grid.data();
}

// The keys of one spectrum with all powers 0.0, built once. Flat channels
// share its storage (the container copies it on write), so a message costs
// one filled channel, not one per configured channel.
const QVector<QCPGraphData> &flatSpectrum()
{
    static const QVector<QCPGraphData> points = [] {
        QVector<QCPGraphData> all(WebSocketDataReader::spectrumPoints);
        for (int i = 0; i < all.size(); ++i)
            all[i].key = WebSocketDataReader::sampleWavelength(i);
        return all;
    }();
    return points;
}

// One pass over the samples: the big-endian single-precision power widened to
// double, the key copied from the grid. Every point is written once.
Q_ALWAYS_INLINE void decodeSamples(const uchar *__restrict samples, const double *__restrict grid,
                                   QCPGraphData *__restrict points)
{
    // The loop has no branch and its pointers are declared non-overlapping, so the compiler is
    // free to vectorise it.
    for (int i = 0; i < WebSocketDataReader::spectrumPoints; ++i) {
        points[i].key = grid[i];
        // Sample i sits at bytes 4i to 4i+3 after the header; sample 2, for example, is read from
        // bytes 8 to 11.
        points[i].value = double(floatFromBits(qFromBigEndian<quint32>(samples + 4 * i)));
    }
}

using SampleDecoder = void (*)(const uchar *, const double *, QCPGraphData *);

void decodeSamplesPortable(const uchar *samples, const double *grid, QCPGraphData *points)
{
    decodeSamples(samples, grid, points);
}

#if defined(Q_CC_GNU) && defined(Q_PROCESSOR_X86)
// The byte swap vectorises only with a byte shuffle, which the baseline x86-64
// instruction set lacks; the same loop is compiled for AVX2 as well and taken
// where the processor has it.
__attribute__((target("avx2"))) void decodeSamplesAvx2(const uchar *samples, const double *grid,
                                                       QCPGraphData *points)
{
    decodeSamples(samples, grid, points);
}
#endif

SampleDecoder sampleDecoder()
{
#if defined(Q_CC_GNU) && defined(Q_PROCESSOR_X86)
    // The processor is asked only once; the chosen function is kept in the static for every later
    // spectrum.
    static const SampleDecoder chosen
            = __builtin_cpu_supports("avx2") ? decodeSamplesAvx2 : decodeSamplesPortable;
    return chosen;
#else
    // Other compilers and processors always use the single portable build.
    return decodeSamplesPortable;
#endif
}

} // namespace

WebSocketDataReader::WebSocketDataReader(QHostAddress host, quint16 port, quint16 auxPort,
                                         DeviceType type, const QVector<int> &channelIds,
                                         QVector<SearchParams>, signed char channel,
                                         const QByteArray &, const QByteArray &, QObject *parent)
    : DataReader(parent)
    , host(host)
    , port(port)
    , auxPort(auxPort)
    , type(type)
    , channelIds(channelIds)
    , socket(new QWebSocket(QString(), QWebSocketProtocol::Version13, this))
    , connectTimer(new QTimer(this))
    , reconnectTimer(new QTimer(this))
    , channel(channel)
{
    // The timer period is taken from the silence clock, so each tick lines up with the clock's own
    // interval.
    connectTimer->setInterval(int(connectSilence.tickInterval()));
    // Single shot: each loss or failed retry arms exactly one later attempt.
    reconnectTimer->setSingleShot(true);
    connect(reconnectTimer, &QTimer::timeout, this, &WebSocketDataReader::connectSocket);
    connect(connectTimer, &QTimer::timeout, this, &WebSocketDataReader::slotSocketTimeout);
    connect(socket, &QWebSocket::stateChanged, this, &WebSocketDataReader::onSocketStateChanged);
    // Errors count as a loss only while connecting or streaming; after stop or while waiting to
    // retry they are only logged. The connection is direct, so the loss is handled inside the
    // socket's emission.
    connect(
            socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                qCDebug(logWebSocketDataReader) << "Socket error" << error;
                if (state == State::Connecting || state == State::Streaming)
                    onLoss();
            },
            Qt::DirectConnection);
    connect(socket, &QWebSocket::aboutToClose, this, &WebSocketDataReader::onAboutToClose);
    // Set once on the socket, so the limits hold for every connection it opens.
    socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    // Made once; messages count only while streaming.
    if (channel < 0)
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                &WebSocketDataReader::onMessageRecieved);
    else
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                &WebSocketDataReader::onSpectrumMessageRecieved);
}

WebSocketDataReader::~WebSocketDataReader()
{
    // All socket-to-this connections, including the error lambda, are cut first, so closing here
    // triggers no loss handling and no retry on an object being destroyed.
    disconnect(socket, nullptr, this, nullptr);
    closeSocket();
}

QByteArray WebSocketDataReader::request(signed char channel)
{
    QByteArray bytes = webSocketRequest(requestCommand);
    // Channel -1 asks for peaks with channel byte 0; channel 3, for example, gives kind 2 and
    // channel byte 3.
    bytes[7] = channel < 0 ? dataKindPeaks : dataKindSpectrum;
    bytes[8] = channel < 0 ? 0 : char(channel);
    return bytes;
}

// Example: i = 20000 gives 1500 + 100 = 1600, with the product rounded in single precision.
double WebSocketDataReader::sampleWavelength(int i)
{
    // Single precision throughout, as the device computes its grid.
    return double(1500.0f + float(i) * 0.005f);
}

void WebSocketDataReader::restart()
{
    connectSocket();
}

void WebSocketDataReader::stop()
{
    // The state is set before closing, so the close's UnconnectedState and any error do not count
    // as a loss.
    state = State::Stopped;
    connectTimer->stop();
    reconnectTimer->stop();
    closeSocket();
    emit stopped(true);
}

void WebSocketDataReader::closeSocket()
{
    // A connected socket closes with a normal handshake; an attempt still in progress is aborted;
    // an unconnected socket is left alone.
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    else if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort(); // no handshake to close yet
}

void WebSocketDataReader::connectSocket()
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host.toString());
    // With the default of -1 the URL carries no port.
    if (urlPort >= 0)
        url.setPort(urlPort);
    emit logMessage(reconnecting ? tr("Попытка повторного подключения к прибору.")
                                 : tr("Попытка подключения к прибору."));
    // Set before open, so the ConnectingState that open reports starts the time-out.
    state = State::Connecting;
    socket->open(url);
}

void WebSocketDataReader::onSocketStateChanged(QAbstractSocket::SocketState socketState)
{
    switch (socketState) {
    case QAbstractSocket::ConnectingState:
        // Only an attempt this reader started restarts the silence clock and the timer.
        if (state == State::Connecting) {
            connectSilence.restart();
            connectTimer->start();
        }
        break;
    case QAbstractSocket::ConnectedState:
        // A connection that completes after a stop or a time-out is ignored.
        if (state != State::Connecting)
            break;
        connectTimer->stop();
        state = State::Streaming;
        if (reconnecting) {
            reconnecting = false;
            emit logMessage(tr("Повторное соединение с прибором установлено."));
        } else {
            emit logMessage(tr("Соединение с прибором установлено. Начат опрос."));
        }
        // The only request of this connection; after it the device streams on its own.
        socket->sendBinaryMessage(request(channel));
        break;
    // Once stopped or waiting to retry, an unconnected state is ignored, so the abort inside
    // onLoss does not re-enter it.
    case QAbstractSocket::UnconnectedState:
        // A close by the device, without a socket error.
        if (state == State::Connecting || state == State::Streaming)
            onLoss();
        break;
    default:
        break;
    }
}

void WebSocketDataReader::onLoss()
{
    // The state goes first, so the abort below, with its state change and any error, sees
    // WaitingToReconnect and does not call onLoss again.
    state = State::WaitingToReconnect;
    connectTimer->stop();
    emit logMessage(tr("Потеряно соединение с прибором."));
    // This makes the next attempt log the retry line and makes its time-out retry again rather
    // than stop.
    reconnecting = true;
    socket->abort();
    reconnectTimer->start(reconnectDelayMs);
}

// Qt closes the connection itself, with close code 1009, when a frame or
// message passes the limits; the loss that follows reconnects.
void WebSocketDataReader::onAboutToClose()
{
    // Only a close during streaming is reported; a close this reader asked for carries the normal
    // code.
    if (state == State::Streaming
        && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        reportDrop(overLimitDrop,
                   tr("The instrument sent a message over %1 bytes, longer than any it sends: "
                      "the message was dropped and the connection closed.")
                           .arg(maxMessageBytes));
}

void WebSocketDataReader::reportDrop(const QString &kind, const QString &line)
{
    // A new kind starts at 0 through the hash's insert; the reference keeps the count across
    // calls.
    int &drops = dropsSinceReport[kind];
    ++drops;
    // A held-back drop stays counted and is reported with the next line the throttle lets through.
    if (!dropThrottle.allow(kind))
        return;
    QString text = line;
    // Example: two drops held back plus this one give 3, so the line ends with "Dropped since the
    // last report: 3."
    if (drops > 1)
        text += QLatin1Char(' ') + tr("Dropped since the last report: %1.").arg(drops);
    drops = 0;
    qCWarning(logWebSocketDataReader).noquote() << text;
    emit logMessage(text);
}

void WebSocketDataReader::slotSocketTimeout()
{
    // A stale tick, from an attempt that already ended, just stops the timer.
    if (state != State::Connecting || socket->state() != QAbstractSocket::ConnectingState) {
        connectTimer->stop();
        return;
    }
    // Not yet past the time-out as the silence clock counts it, so the reader waits for the next
    // tick.
    if (connectSilence.tick() <= connectTimeoutMs)
        return;
    connectTimer->stop();
    // A failed first attempt stops the reader; a failed reconnection waits and tries again.
    state = reconnecting ? State::WaitingToReconnect : State::Stopped;
    socket->abort();
    emit logMessage(tr("Не удалось подключиться к прибору."));
    if (!reconnecting)
        emit stopped(true);
    else
        reconnectTimer->start(reconnectDelayMs);
}

void WebSocketDataReader::decodePeaks(const QByteArray &message, const QVector<int> &channelIds,
                                      ChannelsVector &channels, SensorDefVector &sensors)
{
    const auto *bytes = reinterpret_cast<const uchar *>(message.constData());
    for (int k = 0; k < channelIds.size(); ++k) {
        std::vector<double> peaks;
        for (int r = 0; r < peakRecordsPerBlock; ++r) {
            // Example: channel k = 1, record r = 2 starts at 4 + 360 + 36 = 400.
            const int at = headerBytes + peakBlockBytes * k + peakRecordBytes * r;
            // The block ends at its first absent record or at the end of the message; a short
            // message leaves later channels with no peaks.
            if (at + peakRecordBytes > message.size() || bytes[at] == 0)
                break;
            // The peak wavelengths are little-endian, unlike the big-endian spectrum samples.
            const float nm = floatFromBits(
                    qFromLittleEndian<quint32>(bytes + at + recordWavelengthOffset));
            // A zero or non-finite wavelength is skipped, but the records after it are still read.
            if (std::isfinite(nm) && nm != 0.0f)
                peaks.push_back(double(nm));
        }
        // This is called for every channel id, even one whose list is empty.
        appendPeakChannel(channelIds.at(k), std::move(peaks), channels, sensors);
    }
}

ChannelsVector WebSocketDataReader::decodeSpectrum(const QByteArray &message,
                                                   const QVector<int> &channelIds, int channel)
{
    ChannelsVector channels;
    channels.reserve(channelIds.size());
    // The samples start right after the 4-byte header.
    const auto *samples = reinterpret_cast<const uchar *>(message.constData()) + headerBytes;
    const QDateTime now = QDateTime::currentDateTime();
    for (int k = 0; k < channelIds.size(); ++k) {
        ChannelSensors record;
        record.intChannelId = channelIds.at(k);
        record.time = now;
        record.points = QSharedPointer<QCPGraphDataContainer>::create();
        // A channel position outside the id list, or a short message, leaves every record flat.
        if (k == channel && message.size() >= spectrumMessageBytes) {
            // The decoder below writes every one of these points.
            QVector<QCPGraphData> points = ChannelBlocks::unwrittenPoints(spectrumPoints);
            sampleDecoder()(samples, sampleWavelengths(), points.data());
            record.points->set(points, true);
        } else {
            record.points->set(flatSpectrum(), true);
        }
        channels.append(std::move(record));
    }
    return channels;
}

void WebSocketDataReader::onMessageRecieved(const QByteArray &message)
{
    if (state != State::Streaming)
        return;
    // decodePeaks appends to the members, so they are cleared after emitting; each message then
    // starts empty.
    decodePeaks(message, channelIds, channels, sensors);
    emit getSensors(sensors);
    emit getRawSensors(channels);
    sensors.clear();
    channels.clear();
}

void WebSocketDataReader::onSpectrumMessageRecieved(const QByteArray &message)
{
    if (state != State::Streaming)
        return;
    // Any other size, even a larger one within Qt's limit, is dropped alone and the stream goes
    // on.
    if (message.size() != spectrumMessageBytes) {
        reportDrop(wrongSizeDrop,
                   tr("A spectrum message of %1 bytes was dropped: a spectrum message is %2 "
                      "bytes.")
                           .arg(message.size())
                           .arg(spectrumMessageBytes));
        return;
    }
    // channels is assigned, not appended to, and cleared after the emission as in peak mode.
    channels = decodeSpectrum(message, channelIds, channel);
    emit getRawSensors(channels);
    channels.clear();
}
