/*
 * Implements the scripted fake. Bytes from TCP sockets or a serial line are gathered per link,
 * while UDP takes one datagram at a time. Incoming data is matched against the first step only. A
 * match records the request, counts it against the step, and sends or schedules the reply. Sockets
 * and the server are children of the fake, and a TCP link leaves the list when its socket
 * disconnects, so sendToAll and sendInPieces write only to links still in the list.
 */
#include "tests/peers/fakeinterrogator.h"

#include <QNetworkDatagram>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

FakeInterrogator::Matcher FakeInterrogator::exactly(const QByteArray &request)
{
    return [request](const QByteArray &bytes) { return bytes == request; };
}

FakeInterrogator::Matcher FakeInterrogator::endsWith(const QByteArray &tail)
{
    return [tail](const QByteArray &bytes) { return bytes.endsWith(tail); };
}

FakeInterrogator::Matcher FakeInterrogator::anything()
{
    // Any non-empty bytes match, so a step built with it answers the first read or datagram that
    // brings data.
    return [](const QByteArray &bytes) { return !bytes.isEmpty(); };
}

FakeInterrogator::FakeInterrogator(Transport transport, QObject *parent)
    : QObject(parent)
    , transport(transport)
{ }

FakeInterrogator::~FakeInterrogator() = default;

bool FakeInterrogator::listen(quint16 port)
{
    if (transport == Tcp) {
        // A new server on each call, parented to the fake, which deletes it along with itself.
        server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, &FakeInterrogator::acceptConnection);
        return server->listen(address(), port);
    }
    if (transport == Udp) {
        udp = new QUdpSocket(this);
        connect(udp, &QUdpSocket::readyRead, this, &FakeInterrogator::readDatagrams);
        return udp->bind(address(), port);
    }
    return false;
}

bool FakeInterrogator::open(const QString &portName, int baudRate)
{
    if (transport != Serial)
        return false;
    serial = new QSerialPort(portName, this);
    serial->setBaudRate(baudRate);
    if (!serial->open(QIODevice::ReadWrite))
        return false;
    // The serial line joins the links, so sendToAll and sendInPieces reach it as they reach a TCP
    // connection.
    links.append(Link{serial, {}});
    connect(serial, &QIODevice::readyRead, this, [this] { readStream(serial); });
    return true;
}

quint16 FakeInterrogator::port() const
{
    // A serial line has no port, so it reports 0.
    if (server)
        return server->serverPort();
    if (udp)
        return udp->localPort();
    return 0;
}

void FakeInterrogator::addStep(const Step &step)
{
    steps.append(step);
}

void FakeInterrogator::clearSteps()
{
    steps.clear();
}

void FakeInterrogator::addReplies(const QStringList &replies)
{
    for (const QString &entry : replies) {
        // The last star splits reply from count: "OK*3" gives the reply "OK" and times 3. A count
        // that is not a number turns into 0 and so answers every request from then on.
        const int star = entry.lastIndexOf(QLatin1Char('*'));
        Step step;
        step.request = anything();
        step.reply = (star < 0 ? entry : entry.left(star)).toLatin1() + "\r\n";
        step.times = star < 0 ? 1 : entry.mid(star + 1).toInt();
        addStep(step);
    }
}

void FakeInterrogator::sendToAll(const QByteArray &bytes)
{
    if (udp) {
        // UDP has no connection: until a datagram has arrived there is no sender to write to, and
        // nothing goes out.
        if (lastSenderPort != 0)
            udp->writeDatagram(bytes, lastSender, lastSenderPort);
        return;
    }
    for (const Link &link : qAsConst(links))
        link.device->write(bytes);
}

void FakeInterrogator::sendInPieces(const QByteArray &bytes, const QList<int> &pieceSizes,
                                    int gapMs)
{
    // No sizes means the whole array goes out in one piece.
    sendNextPiece(bytes, pieceSizes.isEmpty() ? QList<int>{bytes.size()} : pieceSizes, 0, gapMs);
}

void FakeInterrogator::sendNextPiece(const QByteArray &rest, const QList<int> &pieceSizes, int next,
                                     int gapMs)
{
    // Sizes repeat in turn through the modulo, and qMax keeps a zero or negative size from
    // stalling; 10 bytes with sizes {3, 4} go out as 3, 4, then 3.
    const int size = qMax(1, pieceSizes.at(next % pieceSizes.size()));
    for (const Link &link : qAsConst(links)) {
        link.device->write(rest.left(size));
        if (auto *socket = qobject_cast<QAbstractSocket *>(link.device))
            socket->flush();
    }
    // The last piece, an empty input included, ends the chain with piecesSent.
    if (rest.size() <= size) {
        emit piecesSent();
        return;
    }
    const QByteArray remaining = rest.mid(size);
    // The rest is captured by value because each call runs later from the event loop.
    QTimer::singleShot(gapMs, this, [this, remaining, pieceSizes, next, gapMs] {
        sendNextPiece(remaining, pieceSizes, next + 1, gapMs);
    });
}

void FakeInterrogator::closeConnections()
{
    // Iterates a copy because a disconnect can remove links from the list while the loop runs.
    const QList<Link> open = links;
    for (const Link &link : open) {
        if (auto *socket = qobject_cast<QTcpSocket *>(link.device))
            socket->disconnectFromHost();
    }
}

void FakeInterrogator::acceptConnection()
{
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // Counts every connection ever accepted; openConnectionCount gives those still open.
        ++connections;
        ports.append(socket->peerPort());
        links.append(Link{socket, {}});
        connect(socket, &QIODevice::readyRead, this, [this, socket] { readStream(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            for (int i = 0; i < links.size(); ++i) {
                if (links[i].device == socket)
                    links.removeAt(i--);
            }
            socket->deleteLater();
        });
    }
}

void FakeInterrogator::readStream(QIODevice *device)
{
    const QByteArray bytes = device->readAll();
    allReceived += bytes;
    for (Link &link : links) {
        if (link.device != device)
            continue;
        // Bytes pile up until the first step accepts the whole pile, however it arrived in pieces;
        // only then does the pile become the request and clear.
        link.pending += bytes;
        Step step;
        if (takeStep(link.pending, &step)) {
            const QByteArray request = link.pending;
            link.pending.clear();
            answer(request, step, device, {}, 0);
        }
        // A device belongs to one link only, so the search stops at it.
        return;
    }
}

void FakeInterrogator::readDatagrams()
{
    while (udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp->receiveDatagram();
        allReceived += datagram.data();
        allDatagrams.append(datagram.data());
        ports.append(static_cast<quint16>(datagram.senderPort()));
        lastSender = datagram.senderAddress();
        lastSenderPort = static_cast<quint16>(datagram.senderPort());
        Step step;
        // Each datagram is matched on its own; one that no step accepts is only recorded, not kept
        // for the next.
        if (takeStep(datagram.data(), &step))
            answer(datagram.data(), step, nullptr, lastSender, lastSenderPort);
    }
}

bool FakeInterrogator::takeStep(const QByteArray &request, Step *taken)
{
    // Only the first step is tried, so steps answer strictly in order; a step without a matcher
    // blocks those behind it.
    if (steps.isEmpty() || !steps.first().request || !steps.first().request(request))
        return false;
    Step &step = steps.first();
    *taken = step;
    if (step.times > 0 && --step.times == 0)
        steps.removeFirst();
    return true;
}

void FakeInterrogator::answer(const QByteArray &request, const Step &step, QIODevice *device,
                              const QHostAddress &to, quint16 toPort)
{
    answered.append(request);
    emit requestReceived(request);

    const QByteArray reply = step.reply;
    const bool close = step.close;
    // Delayed work runs in the device's context, so it is dropped if the socket is deleted first;
    // UDP has no device and uses the fake.
    QObject *context = device ? static_cast<QObject *>(device) : this;
    // An endless reply ignores close and has no UDP form; an empty one takes the normal path,
    // which sends nothing.
    if (step.endless && device && !reply.isEmpty()) {
        QTimer::singleShot(qMax(0, step.delayMs), context,
                           [this, device, reply] { streamEndlessly(device, reply); });
        return;
    }
    auto send = [this, device, reply, close, to, toPort] {
        if (!device) {
            if (!reply.isEmpty()) {
                udp->writeDatagram(reply, to, toPort);
                emit replied(reply);
            }
            return;
        }
        if (!reply.isEmpty()) {
            device->write(reply);
            emit replied(reply);
        }
        if (auto *socket = qobject_cast<QTcpSocket *>(device); socket && close)
            socket->disconnectFromHost();
    };
    if (step.delayMs > 0)
        QTimer::singleShot(step.delayMs, context, send);
    else
        send();
}

void FakeInterrogator::streamEndlessly(QIODevice *device, const QByteArray &reply)
{
    // Kept topped up to a few blocks, so that the fake's own memory stays
    // flat however long the stream runs.
    constexpr int blockBytes = 64 * 1024;
    constexpr int queuedBlocks = 4;
    // The block holds whole copies of the reply, near 64 KiB: a 100-byte reply repeats 655 times
    // into 65500 bytes, and a reply longer than 64 KiB gives one copy.
    const QByteArray block = reply.repeated(qMax(1, blockBytes / reply.size()));
    auto topUp = [device, block] {
        // Stops at four blocks queued. Each bytesWritten calls it again to refill, and a closed
        // device or a failed write ends it.
        while (device->isOpen() && device->bytesToWrite() < queuedBlocks * block.size()) {
            if (device->write(block) < 0)
                return;
        }
    };
    connect(device, &QIODevice::bytesWritten, device, topUp);
    topUp();
    emit replied(reply);
}
