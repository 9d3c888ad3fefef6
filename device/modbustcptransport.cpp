#include "device/modbustcptransport.h"

#include "device/mbapframe.h"

#include <QModbusPdu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(logModbusTcpTransport, "ModbusTcpTransport")

namespace {

// A hostile client can cause one report per request: one line of each kind
// per 10 s keeps the log readable and still shows that it goes on.
constexpr qint64 reportIntervalMs = 10000;

// Qt's socket stops taking bytes from the kernel at this fill, so a client
// that is not served pushes back through TCP instead of into our heap.
constexpr qint64 socketReadBufferBytes = 16 * 1024;

// The functions the server answers whose request size the function fixes,
// alone or through a byte count in the request.
bool sizeFixedByFunction(QModbusPdu::FunctionCode function)
{
    switch (function) {
    case QModbusPdu::ReadCoils:
    case QModbusPdu::ReadDiscreteInputs:
    case QModbusPdu::ReadHoldingRegisters:
    case QModbusPdu::ReadInputRegisters:
    case QModbusPdu::WriteSingleCoil:
    case QModbusPdu::WriteSingleRegister:
    case QModbusPdu::ReadExceptionStatus:
    case QModbusPdu::Diagnostics:
    case QModbusPdu::GetCommEventCounter:
    case QModbusPdu::GetCommEventLog:
    case QModbusPdu::WriteMultipleCoils:
    case QModbusPdu::WriteMultipleRegisters:
    case QModbusPdu::ReportServerId:
    case QModbusPdu::MaskWriteRegister:
    case QModbusPdu::ReadWriteMultipleRegisters:
    case QModbusPdu::ReadFifoQueue:
        return true;
    default:
        return false;
    }
}

QString peerOf(const QTcpSocket *socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

} // namespace

struct ModbusTcpTransport::Client
{
    QTcpSocket *socket; // child of the listener
    QString peer;
    QByteArray input; // received, not yet answered; framing starts at `consumed`
    int consumed = 0;
};

ModbusTcpTransport::ModbusTcpTransport(QObject *parent)
    : QModbusServer(parent)
    , listener(new QTcpServer(this))
    , turnTimer(new QTimer(this))
    , throttle(reportIntervalMs)
{
    turnTimer->setSingleShot(true);
    turnTimer->setInterval(0);
    connect(turnTimer, &QTimer::timeout, this, &ModbusTcpTransport::serveTurn);
    connect(listener, &QTcpServer::newConnection, this, &ModbusTcpTransport::acceptClients);
    connect(listener, &QTcpServer::acceptError, this, [this] {
        report(Report::AcceptError,
               QStringLiteral("accepting a client failed: %1").arg(listener->errorString()));
    });
}

ModbusTcpTransport::~ModbusTcpTransport()
{
    // Our owner has stopped listening already; what is left goes quietly.
    for (const std::unique_ptr<Client> &client : clients) {
        client->socket->disconnect(this);
        delete client->socket;
    }
    clients.clear();
}

bool ModbusTcpTransport::open()
{
    if (state() == QModbusDevice::ConnectedState)
        return true;
    if (listener->isListening())
        return false;
    // Address and port parsed together, as Qt's own TCP server does.
    const QUrl url = QUrl::fromUserInput(
            connectionParameter(QModbusDevice::NetworkAddressParameter).toString()
            + QLatin1Char(':')
            + QString::number(connectionParameter(QModbusDevice::NetworkPortParameter).toInt()));
    if (!url.isValid()) {
        setError(tr("Invalid connection settings for TCP communication specified."),
                 QModbusDevice::ConnectionError);
        return false;
    }
    if (!listener->listen(QHostAddress(url.host()), quint16(url.port()))) {
        setError(listener->errorString(), QModbusDevice::ConnectionError);
        return false;
    }
    setState(QModbusDevice::ConnectedState);
    return true;
}

void ModbusTcpTransport::close()
{
    if (state() == QModbusDevice::UnconnectedState)
        return;
    listener->close();
    dropAllClients();
    setState(QModbusDevice::UnconnectedState);
}

void ModbusTcpTransport::acceptClients()
{
    while (QTcpSocket *socket = listener->nextPendingConnection()) {
        if (int(clients.size()) >= maxClients) {
            report(Report::TooManyClients,
                   QStringLiteral("refusing %1: %2 clients are connected already")
                           .arg(peerOf(socket))
                           .arg(maxClients));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(socketReadBufferBytes);
        auto client = std::make_unique<Client>();
        client->socket = socket;
        client->peer = peerOf(socket);
        clients.push_back(std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A client held back by its unsent replies is served again as they
        // drain.
        connect(socket, &QTcpSocket::bytesWritten, this, &ModbusTcpTransport::scheduleTurn);
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { removeClient(socket, false); });
    }
}

void ModbusTcpTransport::onReadyRead(QTcpSocket *socket)
{
    Client *client = find(socket);
    if (!client)
        return;
    takeInput(*client);
    if (!dropIfFlooding(*client))
        scheduleTurn();
}

void ModbusTcpTransport::scheduleTurn()
{
    if (!turnTimer->isActive())
        turnTimer->start();
}

void ModbusTcpTransport::serveTurn()
{
    // A nested event loop opened while a request is answered must not
    // answer later requests first; the outer turn takes another one.
    if (serving) {
        turnMissed = true;
        return;
    }
    serving = true;
    turnMissed = false;
    std::vector<QTcpSocket *> sockets;
    sockets.reserve(clients.size());
    for (const std::unique_ptr<Client> &client : clients)
        sockets.push_back(client->socket);
    bool moreWaiting = false;
    for (QTcpSocket *socket : sockets)
        moreWaiting = serveClient(socket) || moreWaiting;
    serving = false;
    if (moreWaiting || turnMissed)
        scheduleTurn();
}

bool ModbusTcpTransport::serveClient(QTcpSocket *socket)
{
    for (int served = 0; served < requestsPerTurn; ++served) {
        // Looked up again for every request: answering one may close the
        // server or drop the client.
        Client *client = find(socket);
        if (!client)
            return false;
        if (socket->bytesToWrite() > replyBacklogSoftLimitBytes) {
            dropIfFlooding(*client);
            return false;
        }
        takeInput(*client);
        MbapFrame frame;
        const MbapFrame::Cut cut = MbapFrame::cut(client->input.constData() + client->consumed,
                                                  client->input.size() - client->consumed, frame);
        if (cut == MbapFrame::Cut::Incomplete)
            return false;
        if (cut == MbapFrame::Cut::Broken) {
            report(Report::BrokenHeader,
                   QStringLiteral("closing the connection of %1: protocol id %2 and length %3 "
                                  "cannot start a Modbus TCP frame")
                           .arg(client->peer)
                           .arg(frame.protocolId)
                           .arg(frame.length));
            removeClient(socket, true);
            return false;
        }
        client->consumed += frame.frameBytes();
        if (client->consumed > client->input.size() / 2) {
            client->input.remove(0, client->consumed);
            client->consumed = 0;
        }
        answer(socket, frame);
    }
    return true;
}

void ModbusTcpTransport::answer(QTcpSocket *socket, const MbapFrame &frame)
{
    // As Qt's TCP server: a request for another unit is not ours to answer.
    if (frame.unitId != serverAddress())
        return;
    const quint8 functionByte = quint8(frame.pdu.at(0));
    const QModbusRequest request(QModbusPdu::FunctionCode(functionByte), frame.pdu.mid(1));
    const Client *client = find(socket);
    QModbusResponse response;
    if (functionByte & QModbusPdu::ExceptionByte) {
        // An exception code is a reply, never a request.
        response = QModbusExceptionResponse(request.functionCode(),
                                            QModbusExceptionResponse::IllegalFunction);
    } else if (sizeFixedByFunction(request.functionCode())
               && QModbusRequest::calculateDataSize(request) != request.dataSize()) {
        report(Report::BadRequest,
               QStringLiteral("exception 03 to %1: function 0x%2 with %3 data bytes")
                       .arg(client->peer)
                       .arg(functionByte, 2, 16, QLatin1Char('0'))
                       .arg(request.dataSize()));
        response = QModbusExceptionResponse(request.functionCode(),
                                            QModbusExceptionResponse::IllegalDataValue);
    } else {
        requestingPeer = client->peer;
        response = processRequest(request);
        requestingPeer.clear();
    }
    // The client may have gone while the request was answered.
    if (!find(socket) || !response.isValid() || value(QModbusServer::ListenOnlyMode).toBool())
        return;
    socket->write(frame.reply(response));
}

void ModbusTcpTransport::takeInput(Client &client)
{
    const qint64 room = requestBacklogLimitBytes - (client.input.size() - client.consumed);
    const qint64 available = client.socket->bytesAvailable();
    if (room > 0 && available > 0)
        client.input.append(client.socket->read(qMin(room, available)));
}

bool ModbusTcpTransport::dropIfFlooding(Client &client)
{
    if (client.socket->bytesToWrite() <= replyBacklogSoftLimitBytes
        || client.input.size() - client.consumed < requestBacklogLimitBytes)
        return false;
    report(Report::Flooding,
           QStringLiteral("dropping %1: it sent %2 bytes of requests while %3 bytes of its "
                          "replies were unread")
                   .arg(client.peer)
                   .arg(client.input.size() - client.consumed)
                   .arg(client.socket->bytesToWrite()));
    removeClient(client.socket, true);
    return true;
}

ModbusTcpTransport::Client *ModbusTcpTransport::find(const QTcpSocket *socket)
{
    for (const std::unique_ptr<Client> &client : clients) {
        if (client->socket == socket)
            return client.get();
    }
    return nullptr;
}

void ModbusTcpTransport::removeClient(const QTcpSocket *socket, bool abort)
{
    const auto found = std::find_if(
            clients.begin(), clients.end(),
            [socket](const std::unique_ptr<Client> &client) { return client->socket == socket; });
    if (found == clients.end())
        return;
    const std::unique_ptr<Client> client = std::move(*found);
    clients.erase(found);
    client->socket->disconnect(this);
    if (abort)
        client->socket->abort();
    // Later: this may run inside one of the socket's own signals.
    client->socket->deleteLater();
}

void ModbusTcpTransport::dropAllClients()
{
    while (!clients.empty())
        removeClient(clients.front()->socket, true);
}

void ModbusTcpTransport::report(Report kind, const QString &text)
{
    int &held = heldReports[size_t(kind)];
    if (!throttle.allow(QString::number(int(kind)))) {
        ++held;
        return;
    }
    if (held > 0) {
        qCWarning(logModbusTcpTransport).noquote()
                << text << QStringLiteral("(and %1 more like it since the last report)").arg(held);
    } else {
        qCWarning(logModbusTcpTransport).noquote() << text;
    }
    held = 0;
    if (kind == Report::AcceptError)
        setError(listener->errorString(), QModbusDevice::ConnectionError);
}
