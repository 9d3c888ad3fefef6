#include "device/modbustcptransport.h"

#include "device/mbapframe.h"
#include "device/nativetcpconnection.h"

#include <QModbusPdu>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(logModbusTcpTransport, "ModbusTcpTransport")

static_assert(ModbusTcpTransport::maxReplyPduBytes == MbapFrame::maxLength - 1,
              "a reply PDU fills at most one frame");

namespace {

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

// Whether the `dataBytes` data bytes at `data` are as many as a request of
// `function` has; true for a function whose size is not judged.
bool sizeAgrees(QModbusPdu::FunctionCode function, const char *data, int dataBytes)
{
    switch (function) {
    case QModbusPdu::ReadCoils:
    case QModbusPdu::ReadDiscreteInputs:
    case QModbusPdu::ReadHoldingRegisters:
    case QModbusPdu::ReadInputRegisters:
    case QModbusPdu::WriteSingleCoil:
    case QModbusPdu::WriteSingleRegister:
        // Address and count, or address and value: the frequent requests
        // are judged without building a request object.
        return dataBytes == 4;
    default:
        break;
    }
    if (!sizeFixedByFunction(function))
        return true;
    // -1 when the fields that give the size are missing: shorter than any
    // request of the function.
    return QModbusRequest::calculateDataSize(QModbusRequest(function, QByteArray(data, dataBytes)))
            == dataBytes;
}

// The sub-function of a diagnostics request whose `dataBytes` data bytes
// are at `data`; 0 when it is cut short of one.
int diagnosticsSubFunction(const char *data, int dataBytes)
{
    return dataBytes >= 2 ? quint8(data[0]) << 8 | quint8(data[1]) : 0;
}

} // namespace

// Hands every accepted connection to the transport as a bare descriptor.
class ModbusTcpTransport::Listener : public QTcpServer
{
public:
    explicit Listener(ModbusTcpTransport *transport)
        : QTcpServer(transport)
        , transport(transport)
    { }

protected:
    void incomingConnection(qintptr descriptor) override { transport->acceptClient(descriptor); }

private:
    ModbusTcpTransport *transport;
};

struct ModbusTcpTransport::Client
{
    explicit Client(qintptr descriptor)
        : connection(descriptor)
        , input(size_t(requestBacklogLimitBytes))
    { }

    quint64 id = 0;
    NativeTcpConnection connection;
    QSocketNotifier *readNotifier = nullptr; // child of the transport
    QSocketNotifier *writeNotifier = nullptr; // child of the transport; on while output waits
    // Received, not yet answered: input[inputBegin, inputEnd). Fixed size, so
    // a client's requests never take more than the backlog limit.
    std::vector<char> input;
    size_t inputBegin = 0;
    size_t inputEnd = 0;
    std::vector<char> output; // replies the kernel has not taken yet
    // Set while the connection closes gently: nothing more is answered.
    // Child of the transport; single shot, closingBoundMs, started at the bad
    // frame and again once our sending side is shut.
    QTimer *closingTimer = nullptr;
    bool sendingShut = false; // our end of stream has gone
    bool clientEnded = false; // the client's end of stream (or failure) has come

    size_t pendingInput() const { return inputEnd - inputBegin; }
    bool closing() const { return closingTimer != nullptr; }
};

ModbusTcpTransport::ModbusTcpTransport(QObject *parent)
    : QModbusServer(parent)
    , listener(new Listener(this))
    , turnTimer(new QTimer(this))
    , reportTimer(new QTimer(this))
    , throttle(reportIntervalMs)
{
    turnTimer->setSingleShot(true);
    turnTimer->setInterval(0);
    connect(turnTimer, &QTimer::timeout, this, &ModbusTcpTransport::serveTurn);
    reportTimer->setSingleShot(true);
    reportTimer->setInterval(int(reportIntervalMs));
    connect(reportTimer, &QTimer::timeout, this, &ModbusTcpTransport::writeOwedReports);
    connect(listener, &QTcpServer::acceptError, this, [this] {
        report(Report::AcceptError,
               QStringLiteral("accepting a client failed: %1").arg(listener->errorString()));
    });
}

ModbusTcpTransport::~ModbusTcpTransport()
{
    // Our owner has stopped listening already; what is left goes quietly.
    dropAllClients();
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

int ModbusTcpTransport::answerDirectly(const char *, int, char *)
{
    return 0;
}

void ModbusTcpTransport::acceptClient(qintptr descriptor)
{
    auto client = std::make_unique<Client>(descriptor);
    if (int(clients.size()) >= maxClients) {
        report(Report::TooManyClients,
               QStringLiteral("refusing %1: %2 clients are connected already")
                       .arg(client->connection.peer())
                       .arg(maxClients));
        return;
    }
    const quint64 id = nextClientId++;
    client->id = id;
    client->readNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    client->writeNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    client->writeNotifier->setEnabled(false);
    connect(client->readNotifier, &QSocketNotifier::activated, this,
            [this, id] { onReadable(id); });
    connect(client->writeNotifier, &QSocketNotifier::activated, this,
            [this, id] { onWritable(id); });
    clients.push_back(std::move(client));
}

void ModbusTcpTransport::onReadable(quint64 clientId)
{
    Client *client = find(clientId);
    if (!client)
        return;
    if (client->closing()) {
        discardInput(*client);
        return;
    }
    if (!takeInput(*client)) {
        removeClient(clientId);
        return;
    }
    if (dropIfFlooding(*client))
        return;
    // A nested event loop opened while a request is answered must not
    // answer later requests first; the outer turn takes this one.
    if (serving) {
        turnMissed = true;
        return;
    }
    serving = true;
    const bool moreWaiting = serveClient(clientId);
    serving = false;
    if (moreWaiting || turnMissed)
        scheduleTurn();
}

void ModbusTcpTransport::onWritable(quint64 clientId)
{
    Client *client = find(clientId);
    if (!client)
        return;
    if (client->closing()) {
        continueClosing(*client);
        return;
    }
    if (!flush(*client)) {
        removeClient(clientId);
        return;
    }
    // A client held back by its unsent replies is served again as they
    // drain.
    if (qint64(client->output.size()) <= replyBacklogSoftLimitBytes && client->pendingInput() > 0)
        scheduleTurn();
}

void ModbusTcpTransport::scheduleTurn()
{
    if (!turnTimer->isActive())
        turnTimer->start();
}

void ModbusTcpTransport::serveTurn()
{
    if (serving) {
        turnMissed = true;
        return;
    }
    serving = true;
    turnMissed = false;
    std::vector<quint64> ids;
    ids.reserve(clients.size());
    for (const std::unique_ptr<Client> &client : clients)
        ids.push_back(client->id);
    bool moreWaiting = false;
    for (quint64 id : ids)
        moreWaiting = serveClient(id) || moreWaiting;
    serving = false;
    if (moreWaiting || turnMissed)
        scheduleTurn();
}

bool ModbusTcpTransport::serveClient(quint64 clientId)
{
    int served = 0;
    for (; served < requestsPerTurn; ++served) {
        // Looked up again for every request: answering one may close the
        // server or drop the client.
        Client *client = find(clientId);
        if (!client || client->closing())
            return false;
        if (qint64(client->output.size()) > replyBacklogSoftLimitBytes) {
            dropIfFlooding(*client);
            break;
        }
        MbapFrame frame;
        const MbapFrame::Cut cut = MbapFrame::cut(client->input.data() + client->inputBegin,
                                                  qint64(client->pendingInput()), frame);
        if (cut == MbapFrame::Cut::Incomplete)
            break;
        if (cut == MbapFrame::Cut::Broken) {
            report(Report::BrokenHeader,
                   QStringLiteral("closing the connection of %1: protocol id %2 and length %3 "
                                  "cannot start a Modbus TCP frame")
                           .arg(client->connection.peer())
                           .arg(frame.protocolId)
                           .arg(frame.length));
            // The requests before it were sound: their answers still go.
            beginClosing(clientId);
            return false;
        }
        // The frame's bytes stay where they are until the next read.
        client->inputBegin += size_t(frame.frameBytes());
        if (!answer(*client, frame)) {
            // The answers so far, this frame's exception among them, still go.
            beginClosing(clientId);
            return false;
        }
    }
    Client *client = find(clientId);
    if (!client)
        return false;
    if (!flush(*client)) {
        removeClient(clientId);
        return false;
    }
    updateReading(*client);
    return served == requestsPerTurn;
}

bool ModbusTcpTransport::answer(Client &client, const MbapFrame &frame)
{
    // As Qt's TCP server: a request for another unit is not ours to answer.
    if (frame.unitId != serverAddress())
        return true;
    const quint8 functionByte = quint8(frame.pdu[0]);
    const auto function = QModbusPdu::FunctionCode(functionByte);
    const int dataBytes = frame.pduBytes() - 1;
    bool keepConnection = true;
    QModbusResponse response;
    if (functionByte & QModbusPdu::ExceptionByte) {
        // An exception code is a reply, never a request.
        response = QModbusExceptionResponse(function, QModbusExceptionResponse::IllegalFunction);
    } else if (function == QModbusPdu::Diagnostics) {
        report(Report::Diagnostics,
               QStringLiteral("exception 01 to %1: diagnostics (function 0x08, sub-function "
                              "0x%2) are not served")
                       .arg(client.connection.peer())
                       .arg(diagnosticsSubFunction(frame.pdu + 1, dataBytes), 4, 16,
                            QLatin1Char('0')));
        response = QModbusExceptionResponse(function, QModbusExceptionResponse::IllegalFunction);
    } else if (!sizeAgrees(function, frame.pdu + 1, dataBytes)) {
        report(Report::SizeMismatch,
               QStringLiteral("closing the connection of %1: a request of function 0x%2 cannot "
                              "have %3 data bytes")
                       .arg(client.connection.peer())
                       .arg(functionByte, 2, 16, QLatin1Char('0'))
                       .arg(dataBytes));
        response = QModbusExceptionResponse(function, QModbusExceptionResponse::IllegalDataValue);
        keepConnection = false;
    } else {
        const size_t start = client.output.size();
        client.output.resize(start + MbapFrame::headerBytes + maxReplyPduBytes);
        char *reply = client.output.data() + start;
        const int replyBytes
                = answerDirectly(frame.pdu, frame.pduBytes(), reply + MbapFrame::headerBytes);
        if (replyBytes > 0) {
            frame.writeReplyHeader(reply, replyBytes);
            client.output.resize(start + MbapFrame::headerBytes + size_t(replyBytes));
            return true;
        }
        client.output.resize(start);
        const quint64 clientId = client.id;
        requestingPeer = client.connection.peer();
        response = processRequest(QModbusRequest(function, QByteArray(frame.pdu + 1, dataBytes)));
        requestingPeer.clear();
        // The client may have gone while the request was answered.
        if (!find(clientId))
            return true;
    }
    if (response.isValid()) {
        const QByteArray bytes = frame.reply(response);
        client.output.insert(client.output.end(), bytes.constBegin(), bytes.constEnd());
    }
    return keepConnection;
}

void ModbusTcpTransport::beginClosing(quint64 clientId)
{
    Client *client = find(clientId);
    if (!client || client->closing())
        return;
    client->inputBegin = 0;
    client->inputEnd = 0;
    client->closingTimer = new QTimer(this);
    client->closingTimer->setSingleShot(true);
    connect(client->closingTimer, &QTimer::timeout, this,
            [this, clientId] { removeClient(clientId); });
    client->closingTimer->start(closingBoundMs);
    // Read even when the input was full: what comes now is dropped.
    client->readNotifier->setEnabled(true);
    continueClosing(*client);
}

void ModbusTcpTransport::continueClosing(Client &client)
{
    if (!flush(client)) {
        removeClient(client.id);
        return;
    }
    // The write notifier brings us back while answers are owed.
    if (!client.output.empty())
        return;
    if (!client.sendingShut) {
        if (!client.connection.shutdownSending()) {
            removeClient(client.id);
            return;
        }
        client.sendingShut = true;
        // The client's time to end its side runs from our end of stream.
        client.closingTimer->start(closingBoundMs);
    }
    // Only now, with nothing of the client's left unread, does closing not
    // reset the connection.
    if (client.clientEnded)
        removeClient(client.id);
}

void ModbusTcpTransport::discardInput(Client &client)
{
    if (client.connection.read(client.input.data(), qint64(client.input.size())) >= 0)
        return;
    // Its end of stream stays readable: the notifier would fire for ever.
    client.clientEnded = true;
    client.readNotifier->setEnabled(false);
    continueClosing(client);
}

bool ModbusTcpTransport::takeInput(Client &client)
{
    if (client.inputBegin > 0) {
        std::memmove(client.input.data(), client.input.data() + client.inputBegin,
                     client.pendingInput());
        client.inputEnd -= client.inputBegin;
        client.inputBegin = 0;
    }
    const size_t room = client.input.size() - client.inputEnd;
    if (room > 0) {
        const qint64 got
                = client.connection.read(client.input.data() + client.inputEnd, qint64(room));
        if (got < 0)
            return false;
        client.inputEnd += size_t(got);
    }
    updateReading(client);
    return true;
}

bool ModbusTcpTransport::flush(Client &client)
{
    if (!client.output.empty()) {
        const qint64 sent
                = client.connection.write(client.output.data(), qint64(client.output.size()));
        if (sent < 0)
            return false;
        client.output.erase(client.output.begin(), client.output.begin() + sent);
    }
    // Toggled only when it changes: each switch wakes the event loop.
    const bool waiting = !client.output.empty();
    if (client.writeNotifier->isEnabled() != waiting)
        client.writeNotifier->setEnabled(waiting);
    return true;
}

void ModbusTcpTransport::updateReading(Client &client)
{
    const bool room = client.pendingInput() < client.input.size();
    if (client.readNotifier->isEnabled() != room)
        client.readNotifier->setEnabled(room);
}

bool ModbusTcpTransport::dropIfFlooding(Client &client)
{
    if (qint64(client.output.size()) <= replyBacklogSoftLimitBytes
        || qint64(client.pendingInput()) < requestBacklogLimitBytes)
        return false;
    report(Report::Flooding,
           QStringLiteral("dropping %1: it sent %2 bytes of requests while %3 bytes of its "
                          "replies were unread")
                   .arg(client.connection.peer())
                   .arg(client.pendingInput())
                   .arg(client.output.size()));
    removeClient(client.id);
    return true;
}

ModbusTcpTransport::Client *ModbusTcpTransport::find(quint64 clientId)
{
    for (const std::unique_ptr<Client> &client : clients) {
        if (client->id == clientId)
            return client.get();
    }
    return nullptr;
}

void ModbusTcpTransport::removeClient(quint64 clientId)
{
    const auto found = std::find_if(
            clients.begin(), clients.end(),
            [clientId](const std::unique_ptr<Client> &client) { return client->id == clientId; });
    if (found == clients.end())
        return;
    const std::unique_ptr<Client> client = std::move(*found);
    clients.erase(found);
    // Off before the descriptor closes, and deleted later: this may run
    // inside one of the notifiers' or the closing timer's own signals.
    for (QSocketNotifier *notifier : {client->readNotifier, client->writeNotifier}) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    if (client->closingTimer) {
        client->closingTimer->stop();
        client->closingTimer->disconnect(this);
        client->closingTimer->deleteLater();
    }
    client->connection.close();
}

void ModbusTcpTransport::dropAllClients()
{
    while (!clients.empty())
        removeClient(clients.front()->id);
}

void ModbusTcpTransport::report(Report kind, const QString &text)
{
    const QString line = throttle.line(QString::number(int(kind)), text);
    if (throttle.owesCounts() && !reportTimer->isActive())
        reportTimer->start();
    if (line.isEmpty())
        return;
    qCWarning(logModbusTcpTransport).noquote() << line;
    if (kind == Report::AcceptError)
        setError(listener->errorString(), QModbusDevice::ConnectionError);
}

void ModbusTcpTransport::writeOwedReports()
{
    for (const MessageThrottle::Tail &tail : throttle.takeDue())
        qCWarning(logModbusTcpTransport).noquote() << tail.line;
    if (throttle.owesCounts())
        reportTimer->start();
}
