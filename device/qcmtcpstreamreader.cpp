#include "device/qcmtcpstreamreader.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>

#include <utility>

Q_LOGGING_CATEGORY(logQcmTcpStreamReader, "QcmTcpStreamReader", QtDebugMsg)

namespace {
// Step of the waits that watch for abort(), in ms: what an owner that joins
// the loop (in the GUI thread) waits at most on an idle stream.
constexpr int abortCheckMs = 10;
// Largest piece taken from the socket at once, in bytes.
constexpr qint64 readPieceBytes = 256 * 1024;
} // namespace

QcmTcpStreamReader::QcmTcpStreamReader(const QHostAddress &host, quint16 port,
                                       StreamExtractor extractor, QObject *parent)
    : QObject(parent)
    , host(host)
    , port(port)
    , extractor(std::move(extractor))
    , socket(new QTcpSocket(this))
{ }

QcmTcpStreamReader::~QcmTcpStreamReader()
{
    abort();
}

void QcmTcpStreamReader::abort()
{
    QMutexLocker lock(&mutex);
    aborting = true;
}

bool QcmTcpStreamReader::abortRequested()
{
    QMutexLocker lock(&mutex);
    return aborting;
}

void QcmTcpStreamReader::mainLoop()
{
    // Bytes received and not yet cut into chunks; emptied on every new
    // connection, so half a frame of the old one never joins the new one.
    QByteArray buffer;
    State state = State::Disconnected;
    while (!abortRequested()) {
        if (state == State::Connected && socket->state() != QAbstractSocket::ConnectedState) {
            state = State::Disconnected;
            reportDrop();
        }
        if (state == State::Disconnected) {
            if (!connectToDevice(buffer))
                continue;
            state = State::Connected;
        }
        readAndExtract(buffer);
    }
    socket->close();
    emit finished();
}

bool QcmTcpStreamReader::connectToDevice(QByteArray &buffer)
{
    // A refused connection fails at once, and a device may accept and drop
    // the connection at once too: attempts start on a steady beat instead of
    // spinning, while a connection that lived longer than the beat is
    // replaced without delay.
    if (attemptClock.isValid()) {
        pause(reconnectDelayMs, attemptClock);
        if (abortRequested())
            return false;
    }
    attemptClock.start();
    socket->close();
    socket->connectToHost(host, port, QIODevice::ReadWrite);
    if (!socket->waitForConnected(connectWaitMs)) {
        qCWarning(logQcmTcpStreamReader) << "Can not open socket, error =" << socket->error()
                                         << ", description =" << socket->errorString();
        return false;
    }
    buffer.clear();
    active = extractor;
    return true;
}

void QcmTcpStreamReader::reportDrop()
{
    ++dropsSinceReport;
    if (dropReportClock.isValid() && dropReportClock.elapsed() < dropReportIntervalMs)
        return;
    qCWarning(logQcmTcpStreamReader).nospace()
            << "The device closed the data connection to " << host.toString() << ":" << port
            << "; reconnecting (" << dropsSinceReport << " closed connection(s) since the "
            << "last report)";
    dropsSinceReport = 0;
    dropReportClock.start();
}

void QcmTcpStreamReader::pause(qint64 untilMs, const QElapsedTimer &clock)
{
    while (clock.elapsed() < untilMs && !abortRequested())
        QThread::msleep(
                static_cast<unsigned long>(qMin<qint64>(abortCheckMs, untilMs - clock.elapsed())));
}

void QcmTcpStreamReader::readAndExtract(QByteArray &buffer)
{
    // Wait for data in short steps, so abort() is seen quickly.
    QElapsedTimer clock;
    clock.start();
    while (socket->bytesAvailable() == 0) {
        if (socket->waitForReadyRead(abortCheckMs))
            break;
        if (socket->state() != QAbstractSocket::ConnectedState || abortRequested())
            return;
        if (clock.elapsed() >= dataWaitMs) {
            qCWarning(logQcmTcpStreamReader) << "No data to read";
            return;
        }
    }
    // Taken in bounded pieces, so the buffer holds at most one piece beyond
    // what the extractor keeps between calls, and what it cuts from one piece
    // moves the rest once. A device that sends as fast as it is read keeps
    // bytes available for ever: abort() is checked before every piece.
    QByteArray chunk;
    while (socket->bytesAvailable() > 0 && !abortRequested()) {
        const int oldSize = buffer.size();
        const int piece = int(std::min<qint64>(socket->bytesAvailable(), readPieceBytes));
        buffer.resize(oldSize + piece);
        const qint64 got = socket->read(buffer.data() + oldSize, piece);
        buffer.resize(oldSize + int(std::max<qint64>(got, 0)));
        if (got <= 0)
            break;
        while (active(buffer, chunk))
            emit newData(chunk);
    }
}
