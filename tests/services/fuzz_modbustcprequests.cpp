// libFuzzer target: a Modbus TCP client's byte stream to each of the
// program's three servers (the sensor-data export, the health flags, the
// remote control), over a real loopback connection, in the writes the input
// cuts. The servers listen from the start on ports the system picks; each
// input is one connection, which the client ends by shutting down its
// sending side, and whose end by the server closes the input.
//
// Input: the server, then writes: a length byte b and b + 1 bytes, or, for
// b = 0xFF, a count byte c and the next 12 bytes (one request frame)
// repeated c + 1 times, so that pipelines and the backlog limits are
// reachable.
//
// Beyond the sanitizers: every reply is one Modbus TCP frame of the server's
// unit, answering a request frame of the stream (as the framing cuts it) in
// order, with that request's function; the server ends the connection once
// the client has.
#include "device/mbapframe.h"
#include "fuzzalarmflags.h"
#include "services/alarmmodbusserver.h"
#include "services/modbuscontrol.h"
#include "services/modbusserver.h"
#include "tests/fuzzinput.h"

#include <QDeadlineTimer>
#include <QModbusServer>
#include <QTcpServer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using fuzzing::require;

namespace {

constexpr int unitId = 1;
// The longest a server may take to end a connection the client ended: far
// beyond the milliseconds it needs, short of the fuzzer's time-out.
constexpr int closeDeadlineMs = 5000;

struct Target
{
    QModbusServer *server = nullptr;
    quint16 port = 0;
};

// Made once and kept to the end of the process, as the servers are.
std::vector<Target> *targets = nullptr;
int listenOnlyNoted = 0;

quint16 listeningPort(QObject *server)
{
    const auto *listener = server->findChild<QTcpServer *>();
    require(listener && listener->isListening(), "a server listens");
    return listener->serverPort();
}

Target exportServer()
{
    auto *server = new ModBusServer(0, true, 1);
    VarsRepresentation representation;
    representation.intRepresentation = 1;
    representation.timeRepresentation = 1;
    representation.forwardWordOrder = true;
    server->setVarsRepresentation(representation);
    QVector<SensorSuperviser> map;
    const auto entry = [&map](int sensor, int kind, int table, int offset) {
        SensorSuperviser s;
        s.fk_sensor = sensor;
        s.dataKind = kind;
        s.table = table;
        s.offset = offset;
        map << s;
    };
    entry(7, ModbusDataSensorId, ModbusTableCoils, 0);
    entry(8, ModbusDataSensorId, ModbusTableCoils, 65503);
    entry(7, ModbusDataSensorId, ModbusTableDiscreteInputs, 3);
    entry(7, ModbusDataEngineeringValue, ModbusTableHoldingRegisters, 0);
    entry(8, ModbusDataMeasureTime, ModbusTableHoldingRegisters, 65531);
    entry(8, ModbusDataWavelength, ModbusTableInputRegisters, 1);
    server->setSupervisers(map);
    SensorDefVector records;
    for (int id : {7, 8}) {
        SensorDef def;
        def.sensorId = id;
        def.value = 12.5 * id;
        def.wavelength = 1550.0 + id;
        def.power = -20.0;
        def.measureTime = QDateTime::currentDateTimeUtc();
        records << def;
    }
    server->setSensorDataInternal(records);
    server->connectToDevice(QStringLiteral("127.0.0.1"), QStringLiteral("0"), unitId);
    return {server, listeningPort(server)};
}

Target flagServer()
{
    auto *flags = new AlarmModbusServer(AlarmModbusServer::Tcp, unitId);
    flags->tcpPort = 0;
    startWithOneFlag(flags);
    auto *transport = flags->findChild<QModbusServer *>();
    require(transport, "the flags' transport");
    return {transport, listeningPort(transport)};
}

Target controlServer()
{
    auto *control = new ModbusControl();
    // Started on its transport directly: the module's own start reads the
    // port from the settings file, which a fuzzer must not write.
    auto *transport = control->findChild<QModbusServer *>();
    require(transport, "the control's transport");
    transport->setConnectionParameter(QModbusDevice::NetworkAddressParameter,
                                      QStringLiteral("127.0.0.1"));
    transport->setConnectionParameter(QModbusDevice::NetworkPortParameter, 0);
    transport->setServerAddress(unitId);
    require(transport->connectDevice(), "the control listens");
    return {transport, listeningPort(transport)};
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    require(fd >= 0, "a client socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A loopback connection completes at once, or is in progress until the
    // server's side takes it from the backlog; a signal that interrupts the
    // call leaves it in progress too.
    const int done = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    require(done == 0 || errno == EINPROGRESS || errno == EINTR, "a loopback connection");
    return fd;
}

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Takes what the server has sent; false once it has ended the connection.
bool drain(int fd, QByteArray &replies)
{
    char bytes[4096];
    for (;;) {
        const ssize_t got = fuzzing::restartInterrupted(
                [&] { return ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT); });
        if (got > 0) {
            replies.append(bytes, int(got));
            continue;
        }
        if (got == 0)
            return false;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN)
            return true;
        return false; // reset by the server
    }
}

void checkReplies(const QByteArray &sent, const QByteArray &replies)
{
    QVector<MbapFrame> requests;
    for (qint64 at = 0; at < sent.size();) {
        MbapFrame frame;
        if (MbapFrame::cut(sent.constData() + at, sent.size() - at, frame)
            != MbapFrame::Cut::Complete)
            break;
        requests << frame;
        at += frame.frameBytes();
    }
    int next = 0;
    for (qint64 at = 0; at < replies.size();) {
        MbapFrame reply;
        require(MbapFrame::cut(replies.constData() + at, replies.size() - at, reply)
                        == MbapFrame::Cut::Complete,
                "a reply is one frame");
        require(reply.unitId == unitId, "the server's unit");
        require(reply.pduBytes() <= ModbusTcpTransport::maxReplyPduBytes, "a reply's size");
        // The requests left unanswered (another unit, listen-only) are skipped.
        while (next < requests.size()
               && (requests[next].transactionId != reply.transactionId
                   || (quint8(requests[next].pdu[0]) & 0x7F) != (quint8(reply.pdu[0]) & 0x7F)))
            ++next;
        require(next < requests.size(), "a reply answers a request, in order");
        ++next;
        at += reply.frameBytes();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::initApplication("fuzz_modbustcprequests");
    targets = new std::vector<Target>{exportServer(), flagServer(), controlServer()};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::Input input(data, size);
    const Target &target = (*targets)[input.byte() % targets->size()];
    const int fd = connectTo(target.port);
    QByteArray sent;
    QByteArray replies;
    bool open = true;
    while (!input.atEnd() && open) {
        const std::uint8_t head = input.byte();
        QByteArray piece;
        if (head == 0xFF) {
            const int count = input.byte() + 1;
            const QByteArray frame = input.bytes(12);
            for (int i = 0; i < count; ++i)
                piece += frame;
        } else {
            piece = input.bytes(std::size_t(head) + 1);
        }
        sent += piece;
        for (qint64 at = 0; at < piece.size() && open;) {
            const ssize_t put = fuzzing::restartInterrupted([&] {
                return ::send(fd, piece.constData() + at, size_t(piece.size() - at),
                              MSG_DONTWAIT | MSG_NOSIGNAL);
            });
            if (put > 0)
                at += put;
            else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                open = false; // the server ended the connection
            processEvents();
            open = drain(fd, replies) && open;
        }
    }
    ::shutdown(fd, SHUT_WR);
    const QDeadlineTimer deadline(closeDeadlineMs);
    while (open) {
        processEvents();
        open = drain(fd, replies);
        require(open == false || !deadline.hasExpired(), "the server ends the connection");
    }
    ::close(fd);
    checkReplies(sent, replies);

    // A diagnostics request may have put the server into listen-only mode,
    // which would silence it for every later input.
    if (target.server->value(QModbusServer::ListenOnlyMode).toBool()) {
        if (listenOnlyNoted++ == 0)
            std::fprintf(stderr, "note: a request put a server into listen-only mode\n");
        target.server->setValue(QModbusServer::ListenOnlyMode, false);
    }
    return 0;
}
