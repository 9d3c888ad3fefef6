/*
 * Tests AlarmModbusServer on two levels. First, its flag table: setters write 1 or 0 at the
 * offsets their supervisors give, and resets, edits and unusable addresses are read back through
 * flagAt. Second, its transports: TCP, and RTU over a pseudo-terminal pair, probed with the Python
 * client, with raw frames from RawModbusClient, with a QSerialPort master, and with PlainClient, a
 * non-blocking socket that tells an end of stream from a reset. Server and clients share the test
 * thread, so every wait spins its event loop. Each expected warning is registered with
 * ignoreMessage before the bytes that cause it are sent.
 */
#include "config/dbconfigprovider.h"
#include "config/healthflagcheck.h"
#include "device/modbusrtuslave.h"
#include "device/modbustcptransport.h"
#include "services/alarmcontrol.h"
#include "services/alarmmodbusserver.h"

#include "configfixture.h"
#include "modbusclientprocess.h"
#include "rawmodbusclient.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/peers/ptypair.h"
#include "tests/widgettestmain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ModbusSuperviser flag(int ref, int offset, bool valid = true)
{
    // A supervisor for item or flag `ref` at table address `offset`.
    ModbusSuperviser result;
    result.ref = ref;
    result.data_offset = offset;
    result.valid = valid;
    return result;
}

// System flag k at address k, as the shipped database has them.
QVector<ModbusSuperviser> shippedSystemFlags()
{
    QVector<ModbusSuperviser> flags;
    // Codes 0 to 15 at addresses 0 to 15.
    for (int code = 0; code < 16; ++code)
        flags.append(flag(code, code));
    return flags;
}

using SystemSetter = void (AlarmModbusServer::*)(bool);

// The sixteen system setters by flag code.
const SystemSetter systemSetters[16] = {
        &AlarmModbusServer::setDeviceConnected,  &AlarmModbusServer::setCommandConnected,
        &AlarmModbusServer::setDeviceValid,      &AlarmModbusServer::setSwitchesValid,
        &AlarmModbusServer::setAcquisitionState, &AlarmModbusServer::setDataWriting,
        &AlarmModbusServer::setDataReceived,     &AlarmModbusServer::setSpectrumWriting,
        &AlarmModbusServer::setSpectrumReceived, &AlarmModbusServer::setModbusWriting,
        &AlarmModbusServer::setExtDbWriting,     &AlarmModbusServer::setChannelsValid,
        &AlarmModbusServer::setSensorsFound,     &AlarmModbusServer::setSensorsCalculated,
        &AlarmModbusServer::setSensorsValid,     &AlarmModbusServer::setTcpAbort,
};

// Addresses holding 1, among the first `count` and the last entry.
QList<int> setAddresses(const AlarmModbusServer &server, int count = 40)
{
    // Scans ascending, so the result is sorted. A sensor is placed on the last entry in one test,
    // which is why that entry is checked as well.
    QList<int> result;
    for (int address = 0; address < count; ++address) {
        if (server.flagAt(address) == 1)
            result.append(address);
    }
    if (server.flagAt(AlarmModbusServer::tableSize - 1) == 1)
        result.append(AlarmModbusServer::tableSize - 1);
    return result;
}

// `body` (unit address and PDU) with its RTU CRC-16, low byte first.
QByteArray withCrc(const QByteArray &body)
{
    // CRC-16 as Modbus RTU uses it: start at 0xFFFF and shift right, folding in 0xA001 whenever
    // the bit shifted out is 1.
    quint16 crc = 0xFFFF;
    for (const char byte : body) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return body + char(crc & 0xFF) + char(crc >> 8);
}

} // namespace

class TestAlarmModbusServer : public QObject
{
    Q_OBJECT

private slots:
    void systemSettersWriteAtTheirOffsets_data();
    void systemSettersWriteAtTheirOffsets();
    void itemFlagsWriteAtTheirOffsets();
    void unusableAddressesAreNotWritten();
    void editedAddressesMoveTheirFlags_data();
    void editedAddressesMoveTheirFlags();
    void resetClearsItsGroups_data();
    void resetClearsItsGroups();
    void unknownTypeIsInert();
    void startAndStopFollowTheTransport();
    void openFailureIsReported();

    void tcpClientReadsFlags();
    void malformedTcpRequestsGetExceptions();
    void rtuClientReadsFlags();
    void rtuFrameWithBadCrcIsIgnored();
    void rtuSlaveAnswersFrames_data();
    void rtuSlaveAnswersFrames();
    void exceptionBitIsIllegalOverTcp();
    void clientFollowsTheDevice();
    void tcpFramingAndFunctionBytes_data();
    void tcpFramingAndFunctionBytes();
    void stalledTcpClientIsDroppedWhileOthersAreServed();
    void tcpClientsPastTheLimitAreRefused();
    void closingTcpConnectionKeepsItsAnswers_data();
    void closingTcpConnectionKeepsItsAnswers();
    void silentTcpClientIsClosedAfterTheBound();
};

void TestAlarmModbusServer::systemSettersWriteAtTheirOffsets_data()
{
    QTest::addColumn<int>("code");
    for (int code = 0; code < 16; ++code)
        QTest::addRow("code %d", code) << code;
}

void TestAlarmModbusServer::systemSettersWriteAtTheirOffsets()
{
    QFETCH(int, code);
    // A TCP server for unit 2, which is never started: only its table is used.
    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    // Each flag moved to 100 + code, so a setter that wrote at its code or at
    // another setter's offset shows.
    QVector<ModbusSuperviser> flags;
    for (int k = 0; k < 16; ++k)
        flags.append(flag(k, 100 + k));
    server.setSystemSupervisers(flags);

    const SystemSetter setter = systemSetters[code];
    (server.*setter)(true);
    // Scanning up to 200 covers both the codes themselves and the moved addresses 100 to 115.
    QCOMPARE(setAddresses(server, 200), QList<int>{100 + code});
    (server.*setter)(false);
    // Writing false clears the flag again, leaving nothing set.
    QCOMPARE(setAddresses(server, 200), QList<int>{});
}

void TestAlarmModbusServer::itemFlagsWriteAtTheirOffsets()
{
    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    // Sensor 7 has two addresses. The expectations below show its flag only at the first one.
    server.setSensorSupervisers({flag(7, 300), flag(7, 301)});
    server.setIntChannelSupervisers({flag(3, 20)});
    server.setSwChannelSupervisers({flag(11, 36)});

    // The sensor's flag is whether it was calculated, at its first address.
    server.setSensorValid(7, true, false);
    // The third argument alone decides the value: (true, false) writes 0 and (false, true) writes
    // 1.
    QCOMPARE(server.flagAt(300), 0);
    server.setSensorValid(7, false, true);
    QCOMPARE(server.flagAt(300), 1);
    QCOMPARE(server.flagAt(301), 0);

    server.setIntChannelValid(3, true);
    server.setSwitchChannelValid(11, true);
    server.setIntChannelValid(4, true); // no address
    // Channel 3 at 20, switch channel 11 at 36 and sensor 7 at 300. The unaddressed channel 4
    // writes nowhere.
    QCOMPARE(setAddresses(server, 400), (QList<int>{20, 36, 300}));
}

void TestAlarmModbusServer::editedAddressesMoveTheirFlags_data()
{
    using Flags = QVector<ModbusSuperviser>;
    QTest::addColumn<Flags>("edited");
    QTest::addColumn<QList<int>>("set");

    // Before: sensor 5 at 300 holds 1, sensor 6 at 301 holds 0.
    QTest::newRow("moved") << Flags{flag(5, 310), flag(6, 301)} << QList<int>{310};
    // Moved: sensor 5 keeps its 1 at its new address, so the values follow the ids, not the
    // addresses. Swapped: 301 now holds sensor 5's 1, and 300 holds sensor 6's 0.
    QTest::newRow("swapped") << Flags{flag(5, 301), flag(6, 300)} << QList<int>{301};
    // Sensor 5 is gone, and its 1 at 300 goes with it.
    QTest::newRow("deleted") << Flags{flag(6, 301)} << QList<int>{};
    // Both supervisors are invalid, so neither writes, and 300 is cleared as well.
    QTest::newRow("clash") << Flags{flag(5, 301, false), flag(6, 301, false)} << QList<int>{};
    // Re-applying the same supervisors keeps the set value where it was.
    QTest::newRow("unchanged") << Flags{flag(5, 300), flag(6, 301)} << QList<int>{300};
}

void TestAlarmModbusServer::editedAddressesMoveTheirFlags()
{
    QFETCH(QVector<ModbusSuperviser>, edited);
    QFETCH(QList<int>, set);

    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    server.setSensorSupervisers({flag(5, 300), flag(6, 301)});
    // The values are set before the edit, so the test shows what the edit does to existing state.
    server.setSensorValid(5, true, true);
    server.setSensorValid(6, true, false);
    server.setSensorSupervisers(edited);
    QCOMPARE(setAddresses(server, 400), set);
}

void TestAlarmModbusServer::unusableAddressesAreNotWritten()
{
    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    // Two flags at offset 40 clash; 6692 is past the table, and 65536 + 2
    // would land on entry 2 if narrowed to 16 bits. Code 9 has no address.
    QVector<ModbusSuperviser> system = shippedSystemFlags();
    // Dropping code 9 leaves setModbusWriting, its setter, with no address.
    system.removeAt(9);
    QVector<ModbusSuperviser> sensors = {flag(1, 40), flag(2, 6692), flag(3, 65536 + 2)};
    QVector<ModbusSuperviser> channels = {flag(5, 40)};
    QVector<ModbusSuperviser> none;
    // Marks the clashing pair at offset 40 invalid, which the next line checks.
    markHealthFlagValidity(sensors, channels, none, system);
    QVERIFY(!sensors[0].valid && !channels[0].valid);
    server.setSystemSupervisers(system);
    server.setSensorSupervisers(sensors);
    server.setIntChannelSupervisers(channels);

    server.setSensorValid(1, true, true);
    server.setIntChannelValid(5, true);
    server.setSensorValid(2, true, true);
    server.setSensorValid(3, true, true);
    server.setModbusWriting(true);
    // Nothing is written: not at 40, not at address 2 where 65538 would wrap, not at the last
    // entry, and not for code 9.
    QCOMPARE(setAddresses(server, 100), QList<int>{});
}

void TestAlarmModbusServer::resetClearsItsGroups_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("state");
    QTest::addColumn<bool>("config");
    QTest::addColumn<QList<int>>("cleared");

    // System codes the device reset clears.
    const QList<int> device = {0, 1, 2, 3, 6, 8, 15};
    // Code 9 is moved to 19: the state reset clears it there too.
    const QList<int> state = {4, 5, 7, 10, 19};
    // The switch channel at 16 and the sensor at 17 go with the config group.
    const QList<int> config = {11, 12, 13, 14, 16, 17, 20, 6691};
    // Each row names the addresses its reset must clear. Every other address set before the reset
    // must still hold 1.
    QTest::newRow("device") << true << false << false << device;
    QTest::newRow("state") << false << true << false << state;
    QTest::newRow("config") << false << false << true << config;
    // All three groups together clear the union of their addresses.
    QTest::newRow("all") << true << true << true << device + state + config;
    QTest::newRow("none") << false << false << false << QList<int>{};
}

void TestAlarmModbusServer::resetClearsItsGroups()
{
    QFETCH(bool, device);
    QFETCH(bool, state);
    QFETCH(bool, config);
    QFETCH(QList<int>, cleared);

    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    QVector<ModbusSuperviser> system = shippedSystemFlags();
    system[9].data_offset = 19;
    server.setSystemSupervisers(system);
    server.setIntChannelSupervisers({flag(1, 20)});
    server.setSwChannelSupervisers({flag(2, 16)});
    // Sensor 4 sits at 17, outside the fixed blocks: only its own group's
    // reset clears it.
    server.setSensorSupervisers({flag(3, AlarmModbusServer::tableSize - 1), flag(4, 17)});
    // Every system flag is set, then every item flag, so each group has something to clear.
    for (const SystemSetter setter : systemSetters)
        (server.*setter)(true);
    server.setIntChannelValid(1, true);
    server.setSwitchChannelValid(2, true);
    server.setSensorValid(3, true, true);
    server.setSensorValid(4, true, true);
    const QList<int> before = setAddresses(server);

    server.resetState(device, state, config);
    QList<int> expected;
    for (const int address : before) {
        if (!cleared.contains(address))
            expected.append(address);
    }
    // The expected addresses are the ones set before, minus the group's addresses, in the same
    // ascending order.
    QCOMPARE(setAddresses(server), expected);

    server.clearState();
    // clearState empties the whole table, whatever the groups.
    QCOMPARE(setAddresses(server), QList<int>{});
}

void TestAlarmModbusServer::unknownTypeIsInert()
{
    // Under type 2 every call is accepted but has no effect: flagAt reports -1, and no connection
    // change or log message is emitted.
    AlarmModbusServer server(2, 2);
    QSignalSpy connected(&server, &AlarmModbusServer::connected);
    QSignalSpy logged(&server, &AlarmModbusServer::logMessage);
    server.setSystemSupervisers(shippedSystemFlags());
    server.start();
    server.setDeviceConnected(true);
    server.resetState(true, true, true);
    server.clearState();
    server.stop();
    QCOMPARE(server.flagAt(0), -1);
    QCOMPARE(connected.count(), 0);
    QCOMPARE(logged.count(), 0);
}

void TestAlarmModbusServer::startAndStopFollowTheTransport()
{
    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    // Only a TCP server that is started needs a real port.
    server.tcpPort = freeTcpPort();
    QSignalSpy connected(&server, &AlarmModbusServer::connected);

    // A stop before any start emits no connected signal.
    server.stop(); // not connected: nothing
    QCOMPARE(connected.count(), 0);
    server.start();
    QVERIFY(!connected.isEmpty());
    QCOMPARE(connected.last().at(0).toBool(), true);
    // state() reports the QModbusDevice state as an int.
    QCOMPARE(server.state(), int(QModbusDevice::ConnectedState));

    connected.clear();
    server.start(); // already connected: nothing
    QCOMPARE(connected.count(), 0);

    server.stop();
    QVERIFY(!connected.isEmpty());
    QCOMPARE(connected.last().at(0).toBool(), false);
    QCOMPARE(server.state(), int(QModbusDevice::UnconnectedState));
}

void TestAlarmModbusServer::openFailureIsReported()
{
    AlarmModbusServer server(AlarmModbusServer::Rtu, 2);
    // A device path that does not exist makes the serial open fail. The failure shows as
    // connected(false), a log message, and the unconnected state.
    server.serialPortName = QStringLiteral("/dev/varnex-no-such-port");
    QSignalSpy connected(&server, &AlarmModbusServer::connected);
    QSignalSpy logged(&server, &AlarmModbusServer::logMessage);
    server.start();
    QVERIFY(!connected.isEmpty());
    QCOMPARE(connected.last().at(0).toBool(), false);
    QCOMPARE(server.state(), int(QModbusDevice::UnconnectedState));
    QVERIFY(!logged.isEmpty());
}

void TestAlarmModbusServer::tcpClientReadsFlags()
{
    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    server.tcpPort = freeTcpPort();
    server.setSystemSupervisers(shippedSystemFlags());
    server.setSensorSupervisers({flag(5, 300)});
    server.start();
    QCOMPARE(server.state(), int(QModbusDevice::ConnectedState));
    server.setDeviceConnected(true);
    server.setTcpAbort(true);
    server.setSensorValid(5, true, true);

    const QString port = QString::number(server.tcpPort);
    // The client's arguments are the transport, host, port, unit, first address and count, and it
    // prints one digit per input. Here address 0 (deviceConnected) and 15 (tcpAbort) hold 1.
    QCOMPARE(runModbusClient({"tcp", "127.0.0.1", port, "2", "0", "16"}),
             QStringList{"1000000000000001"});
    // Inputs 298 to 301, of which only 300, sensor 5, holds 1.
    QCOMPARE(runModbusClient({"tcp", "127.0.0.1", port, "2", "298", "4"}), QStringList{"0010"});
}

void TestAlarmModbusServer::malformedTcpRequestsGetExceptions()
{
    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    server.tcpPort = freeTcpPort();
    server.start();
    // Modbus exception codes: 1 illegal function, 2 illegal address, 3 illegal
    // value.
    const QStringList lines
            = runModbusClient({"tcp-malformed", "127.0.0.1", QString::number(server.tcpPort), "2"});
    // One line per malformed request sent by the client, plus its final line.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QStringLiteral("unknown-function exception 1"));
    QCOMPARE(lines.at(1), QStringLiteral("zero-count exception 3"));
    QCOMPARE(lines.at(2), QStringLiteral("too-many exception 3"));
    QCOMPARE(lines.at(3), QStringLiteral("past-table exception 2"));
    // Only the word is checked for the short PDU, not the exception code.
    QVERIFY2(lines.at(4).startsWith("short-pdu exception"), qPrintable(lines.at(4)));
    QCOMPARE(lines.at(5), QStringLiteral("alive"));
}

void TestAlarmModbusServer::rtuClientReadsFlags()
{
    PtyPair line;
    QVERIFY2(line.start(), qPrintable(line.errorString()));
    AlarmModbusServer server(AlarmModbusServer::Rtu, 2);
    server.serialPortName = line.devicePort();
    // Unset settings: the line stays at 9600 8N1.
    server.serialBaudRate = server.serialDataBits = server.serialParity = -1;
    server.serialStopBits = -1;
    server.setSystemSupervisers(shippedSystemFlags());
    server.start();
    QCOMPARE(server.state(), int(QModbusDevice::ConnectedState));
    server.setDeviceValid(true);
    server.setSensorsValid(true);

    // Codes 2 (deviceValid) and 14 (sensorsValid) hold 1.
    QCOMPARE(runModbusClient({"rtu", line.peerPort(), "2", "0", "16"}),
             QStringList{"0010000000000010"});
}

void TestAlarmModbusServer::rtuFrameWithBadCrcIsIgnored()
{
    PtyPair line;
    QVERIFY2(line.start(), qPrintable(line.errorString()));
    AlarmModbusServer server(AlarmModbusServer::Rtu, 2);
    server.serialPortName = line.devicePort();
    server.setSystemSupervisers(shippedSystemFlags());
    server.start();
    QCOMPARE(server.state(), int(QModbusDevice::ConnectedState));
    server.setCommandConnected(true);

    // The frame with the bad CRC gets no answer, which the client reports as "silent". A correct
    // read of eight inputs then shows code 1 (commandConnected).
    QCOMPARE(runModbusClient({"rtu-badcrc", line.peerPort(), "2", "0", "8"}),
             (QStringList{"silent", "01000000"}));
}

void TestAlarmModbusServer::rtuSlaveAnswersFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("answer"); // none when empty
    QTest::addColumn<QString>("logged"); // the warning it gives; empty: none

    // The standard's own example pins the test's CRC.
    QCOMPARE(withCrc(QByteArray::fromHex("01030000000a")).toHex(), QByteArray("01030000000ac5cd"));

    // Unit 2, discrete inputs 0 to 7, of which only 1 is set. Exception 1 is
    // the illegal function.
    const QByteArray read = QByteArray::fromHex("020200000008");
    // The exception reply to function 0x41 is 0x41 with the top bit set, which is 0xC1, followed
    // by exception code 1.
    const QByteArray illegal = withCrc(QByteArray::fromHex("02c101"));
    // An unknown function padded out to the largest frame, CRC included,
    // and one byte longer.
    const QByteArray longest
            = QByteArray::fromHex("0241") + QByteArray(ModbusRtuSlave::maxFrameBytes - 4, '\0');
    // The frame that is one byte past the longest one the slave takes.
    const QByteArray tooLong = longest + '\0';
    QByteArray badCrc = withCrc(read);
    // Flips every bit of the CRC's low byte, so the frame arrives whole but fails its check.
    badCrc[badCrc.size() - 2] = char(badCrc.at(badCrc.size() - 2) ^ 0xFF);
    // Diagnostics would echo, restart the slave or make it deaf to the
    // master: refused, even when broadcast.
    const QByteArray diagnosticsRefused = withCrc(QByteArray::fromHex("028801"));
    // Every refused diagnostic gives an exception 01 reply. The log names the sub-function in four
    // hex digits.
    const QString diagnostics = QStringLiteral("^exception 01 to the master on .+: diagnostics "
                                               "\\(function 0x08, sub-function 0x%1\\) are not "
                                               "served$");

    // 02 02 01 02 is unit 2, function 2, one data byte, 0x02. Inputs are packed low bit first, so
    // only address 1 (commandConnected) is set.
    QTest::newRow("read") << withCrc(read) << withCrc(QByteArray::fromHex("02020102")) << QString();
    QTest::newRow("unknown function")
            << withCrc(QByteArray::fromHex("024100000008")) << illegal << QString();
    // A function byte that already has the exception bit is answered as illegal with that same
    // byte, so 0x81 gives 81 01.
    QTest::newRow("exception bit, read coils")
            << withCrc(QByteArray::fromHex("028100000008"))
            << withCrc(QByteArray::fromHex("028101")) << QString();
    QTest::newRow("exception bit, read input registers")
            << withCrc(QByteArray::fromHex("028400000001"))
            << withCrc(QByteArray::fromHex("028401")) << QString();
    QTest::newRow("diagnostics: return query data")
            << withCrc(QByteArray::fromHex("020800001234")) << diagnosticsRefused
            << diagnostics.arg("0000");
    QTest::newRow("diagnostics: restart communications")
            << withCrc(QByteArray::fromHex("02080001ff00")) << diagnosticsRefused
            << diagnostics.arg("0001");
    QTest::newRow("diagnostics: force listen-only")
            << withCrc(QByteArray::fromHex("020800040000")) << diagnosticsRefused
            << diagnostics.arg("0004");
    // Unit 0 is a broadcast. The refusal is logged, but a broadcast gets no answer.
    QTest::newRow("diagnostics: force listen-only, broadcast")
            << withCrc(QByteArray::fromHex("000800040000")) << QByteArray()
            << diagnostics.arg("0004");
    QTest::newRow("longest frame") << withCrc(longest) << illegal << QString();
    QTest::newRow("longer than a frame")
            << withCrc(tooLong) << QByteArray()
            << QStringLiteral("^A run of more than 256 bytes without a pause was dropped$");
    // A bad CRC, another unit, a broadcast read and a lone byte all get no answer. Only the CRC
    // and the lone byte are logged.
    QTest::newRow("bad crc") << badCrc << QByteArray()
                             << QStringLiteral("^A frame with a bad CRC was dropped$");
    QTest::newRow("other unit") << withCrc(QByteArray::fromHex("030200000008")) << QByteArray()
                                << QString();
    QTest::newRow("broadcast") << withCrc(QByteArray::fromHex("000200000008")) << QByteArray()
                               << QString();
    QTest::newRow("lone byte") << QByteArray::fromHex("02") << QByteArray()
                               << QStringLiteral("^A frame too short to be a request was dropped$");
}

void TestAlarmModbusServer::rtuSlaveAnswersFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, answer);
    QFETCH(QString, logged);

    PtyPair line;
    QVERIFY2(line.start(), qPrintable(line.errorString()));
    AlarmModbusServer server(AlarmModbusServer::Rtu, 2);
    server.serialPortName = line.devicePort();
    server.setSystemSupervisers(shippedSystemFlags());
    server.start();
    QCOMPARE(server.state(), int(QModbusDevice::ConnectedState));
    server.setCommandConnected(true);
    // The slave is reached as a child of the server, to wait on its frame counter.
    const auto *slave = server.findChild<ModbusRtuSlave *>();
    QVERIFY(slave);

    QSerialPort master;
    master.setPortName(line.peerPort());
    master.setBaudRate(QSerialPort::Baud9600);
    QVERIFY2(master.open(QIODevice::ReadWrite), qPrintable(master.errorString()));
    QByteArray received;
    // Collects every byte the slave sends, so that extra bytes before or after the answers show in
    // the comparison.
    connect(&master, &QIODevice::readyRead, this, [&] { received += master.readAll(); });

    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    master.write(frame);
    // The slave has ended the frame at the silence after it; what follows
    // is a frame of its own.
    QTRY_COMPARE_WITH_TIMEOUT(slave->framesReceived(), quint64(1), 10000);
    // A good read is answered next, and nothing came before its answer but
    // the answer to `frame`.
    master.write(withCrc(QByteArray::fromHex("020200000008")));
    // The answer to `frame`, if any, and then the good read's reply (bit 1 set). The whole byte
    // stream is compared, in that order.
    const QByteArray expected = answer + withCrc(QByteArray::fromHex("02020102"));
    QTRY_VERIFY_WITH_TIMEOUT(received.size() >= expected.size(), 10000);
    QCOMPARE(received.toHex(), expected.toHex());
}

void TestAlarmModbusServer::exceptionBitIsIllegalOverTcp()
{
    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    server.tcpPort = freeTcpPort();
    server.start();
    QCOMPARE(server.state(), int(QModbusDevice::ConnectedState));
    // Read coils and read input registers with the exception bit set: the
    // function is illegal, whatever their data. The client's closing read
    // of a holding register fails (the table has none) and prints nothing.
    QCOMPARE(runModbusClient({"raw", "127.0.0.1", QString::number(server.tcpPort), "2",
                              "8100000008", "8400000001"}),
             (QStringList{"exception 1", "exception 1"}));
}

void TestAlarmModbusServer::clientFollowsTheDevice()
{
    ConfigFixture db(QStringLiteral("flags.sqlite"));
    const int version = db.addVersion();
    db.addDevice(version, QStringLiteral("Static"), 1);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("flags.sqlite")));
    // The provider's handle goes before the connection is closed.
    auto provider = std::make_unique<DbConfigProvider>(version);
    QVERIFY(provider->isValid());

    // The device answers the first poll and is silent from then on.
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // The first poll is answered ready. Every later request gets no reply, which the control
    // judges as a lost device.
    device.addStep({FakeInterrogator::exactly(":STAT?\r\n"), ":ACK:1\r\n"});
    // The fields of this step follow the layout the alarm control tests use for their steps.
    device.addStep({FakeInterrogator::anything(), QByteArray(), 0, false, 0});

    AlarmModbusServer server(AlarmModbusServer::Tcp, 2);
    server.tcpPort = freeTcpPort();
    server.setSystemSupervisers(shippedSystemFlags());
    server.start();

    AlarmControl control(60000, 60000, provider.get());
    control.setStatusPort(device.port());
    // The control drives the server's system flags, as the main window wires them.
    connect(&control, &AlarmControl::deviceConnected, &server,
            &AlarmModbusServer::setDeviceConnected);
    connect(&control, &AlarmControl::commandConnected, &server,
            &AlarmModbusServer::setCommandConnected);
    connect(&control, &AlarmControl::deviceValid, &server, &AlarmModbusServer::setDeviceValid);
    connect(&control, &AlarmControl::tcpAbort, &server, &AlarmModbusServer::setTcpAbort);
    connect(&control, &AlarmControl::clearState, &server, &AlarmModbusServer::clearState);
    QSignalSpy abort(&control, &AlarmControl::tcpAbort);

    const QStringList read = {"tcp", "127.0.0.1", QString::number(server.tcpPort), "2", "0", "16"};
    control.start();
    // The first judged poll emits tcpAbort once, with false.
    QTRY_COMPARE_WITH_TIMEOUT(abort.count(), 1, 10000);
    // Codes 0, 1 and 2 are set by the ready reply, and tcpAbort at 15 is clear.
    QCOMPARE(runModbusClient(read), QStringList{"1110000000000000"});

    // A second poll meets silence, which emits tcpAbort again, now with true.
    control.onTestConnection();
    QTRY_COMPARE_WITH_TIMEOUT(abort.count(), 2, 10000);
    // Only tcpAbort at 15 holds 1, since the silence cleared the three connection and validity
    // flags.
    QCOMPARE(runModbusClient(read), QStringList{"0000000000000001"});
    provider.reset();
    // Closed last, after the provider that reads through it has been released.
    ConfigFixture::closeDefaultConnection();
}

namespace {

// The unit every raw frame below addresses and the started server answers as.
constexpr quint8 unit = 2;

// A started TCP server whose device-connected flag (address 0) is set.
struct StartedTcpServer
{
    StartedTcpServer()
    {
        server.tcpPort = freeTcpPort();
        server.setSystemSupervisers(shippedSystemFlags());
        server.start();
        server.setDeviceConnected(true);
    }

    // A read of the first 16 discrete inputs and its reply, from the
    // transaction id on.
    static QByteArray firstFlagsRead(quint16 transactionId)
    {
        // Function 2, discrete inputs 0 to 15.
        return RawModbusClient::frame(transactionId, unit, RawModbusClient::readPdu(2, 0, 16));
    }
    static QByteArray firstFlagsReply(quint16 transactionId)
    {
        // Function 2, two data bytes, 0x01 then 0x00: only address 0, which the constructor set,
        // holds 1.
        return RawModbusClient::frame(transactionId, unit, QByteArray::fromHex("02020100"));
    }

    AlarmModbusServer server{AlarmModbusServer::Tcp, unit};
};

// A client on a plain non-blocking socket, for what QTcpSocket does not tell
// apart: the server's end of stream and a reset. The test waits for it with
// QTRY_*, which lets the server in the same thread go on.
class PlainClient
{
public:
    enum class End { Open, EndOfStream, Reset };

    // The socket is close-on-exec so it is not inherited by child processes. A failed connect
    // leaves fd at -1, which connected() reports. After connecting, the socket is made
    // non-blocking, so send and recv return at once rather than stalling the thread the server
    // runs in.
    explicit PlainClient(quint16 port)
        : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A loopback connection completes from the listen backlog, before
        // the server's event loop takes it.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~PlainClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    PlainClient(const PlainClient &) = delete;
    PlainClient &operator=(const PlainClient &) = delete;

    bool connected() const { return fd >= 0; }

    // The port the client's side is bound to, for finding the server's side of the same
    // connection.
    quint16 localPort() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
        return ntohs(address.sin_port);
    }

    // Sends what the kernel takes of `pending`; true once it is all gone, or
    // refused (reading then shows how the connection ended).
    bool sendSome()
    {
        while (!pending.isEmpty()) {
            // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. EAGAIN
            // means the kernel is full for now, EINTR retries, and any other error discards the
            // rest of `pending`.
            const ssize_t sent
                    = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
            if (sent >= 0)
                pending.remove(0, int(sent));
            else if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            else if (errno != EINTR)
                pending.clear();
        }
        return true;
    }

    static QString text(End end)
    {
        return QString::fromLatin1(end == End::Open                  ? "open"
                                           : end == End::EndOfStream ? "end of stream"
                                                                     : "reset");
    }

    // Takes what has come into `received`; how the connection stands.
    End readSome()
    {
        // Reads until the kernel has nothing more. A 0 from recv is the server's end of stream,
        // any error other than EAGAIN or EINTR counts as a reset, and once set, the end is
        // returned without reading again.
        while (end == End::Open) {
            char bytes[4096];
            const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got > 0)
                received.append(bytes, int(got));
            else if (got == 0)
                end = End::EndOfStream;
            else if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            else if (errno != EINTR)
                end = End::Reset;
        }
        return end;
    }

    QByteArray pending;
    QByteArray received;

private:
    int fd;
    End end = End::Open;
};

// Whether the server's side of the connection from `clientPort` to
// `serverPort` is still open. The transport lives in this process, so its
// descriptor is among ours until it closes the connection.
bool serverHoldsConnection(quint16 serverPort, quint16 clientPort)
{
    // Every descriptor of this process is tried. Descriptors that are not sockets fail
    // getsockname, and the listening socket fails getpeername, so only a connected socket with
    // both ports matching counts.
    const QStringList descriptors
            = QDir(QStringLiteral("/proc/self/fd"))
                      .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : descriptors) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        const int fd = name.toInt();
        // The client's own socket has the client port as its local port, so it never matches here.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0
            && ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0
            && local.sin_family == AF_INET && ntohs(local.sin_port) == serverPort
            && ntohs(peer.sin_port) == clientPort)
            return true;
    }
    return false;
}

// A read whose length field is 2 short: exception 03, then the connection
// closes.
QByteArray mismatchedRead()
{
    // The PDU is 5 bytes, but the length field says 4. The server therefore takes function 02 with
    // two data bytes, answers exception 03, and closes.
    return RawModbusClient::frame(1, unit, QByteArray::fromHex("0200000010"), -2);
}

// The warning logged for mismatchedRead, with the client's port left open in the pattern.
const char mismatchLogged[] = "^closing the connection of 127\\.0\\.0\\.1:\\d+: a request of "
                              "function 0x02 cannot have 2 data bytes$";

} // namespace

void TestAlarmModbusServer::tcpFramingAndFunctionBytes_data()
{
    QTest::addColumn<QByteArray>("request"); // sent together with a correct read after it
    QTest::addColumn<QByteArray>("reply"); // hex; empty: none
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("logged"); // the warning it gives; empty: none
    // Every frame in this table uses transaction id 1, which the expected replies echo.
    const auto frame = [](const char *pduHex, int lengthError = 0) {
        return RawModbusClient::frame(1, unit, QByteArray::fromHex(pduHex), lengthError);
    };
    const QString diagnostics
            = QStringLiteral("^exception 01 to 127\\.0\\.0\\.1:\\d+: diagnostics \\(function "
                             "0x08, sub-function 0x%1\\) are not served$");
    const QString mismatch
            = QStringLiteral("^closing the connection of 127\\.0\\.0\\.1:\\d+: a request of "
                             "function 0x02 cannot have %1 data bytes$");
    // Each refused diagnostic is answered 02 88 01 (function 0x08 with the exception bit, code 1),
    // and the connection stays open.
    QTest::newRow("diagnostics: return query data")
            << frame("0800001234") << QByteArray("000100000003028801") << false
            << diagnostics.arg("0000");
    QTest::newRow("diagnostics: restart communications")
            << frame("0800010000") << QByteArray("000100000003028801") << false
            << diagnostics.arg("0001");
    QTest::newRow("diagnostics: force listen-only")
            << frame("0800040000") << QByteArray("000100000003028801") << false
            << diagnostics.arg("0004");
    // The length field leaves the read only two data bytes after its function, so it gets
    // exception 03 and the connection closes.
    QTest::newRow("read, length 4") << frame("0200000010", -2) << QByteArray("000100000003028203")
                                    << true << mismatch.arg(2);
    // A 3-byte PDU: the function and two address bytes.
    QTest::newRow("read cut after its address")
            << frame("020000") << QByteArray("000100000003028203") << true << mismatch.arg(2);
    // A 6-byte PDU, five data bytes where the read has four.
    QTest::newRow("read with a byte past its fields")
            << frame("020000001000") << QByteArray("000100000003028203") << true << mismatch.arg(5);
    // A function byte with the exception bit gets exception 01 and the connection stays open, as
    // over RTU.
    QTest::newRow("function 0x82")
            << frame("8200000010") << QByteArray("000100000003028201") << false << QString();
    QTest::newRow("function 0x81")
            << frame("8100000010") << QByteArray("000100000003028101") << false << QString();
    // A hand-built header with protocol id 7, followed by the read's own 5-byte PDU. It gets no
    // reply and the connection closes.
    QTest::newRow("protocol id 7")
            << QByteArray::fromHex("00010007000602") + frame("0200000010").mid(7) << QByteArray()
            << true
            << QStringLiteral("^closing the connection of 127\\.0\\.0\\.1:\\d+: protocol id 7 "
                              "and length 6 cannot start a Modbus TCP frame$");
}

void TestAlarmModbusServer::tcpFramingAndFunctionBytes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);
    QFETCH(QString, logged);

    StartedTcpServer started;
    RawModbusClient client(started.server.tcpPort);
    // A second client, to show the server still serves others after `client`'s request.
    RawModbusClient other(started.server.tcpPort);
    QVERIFY(client.connected() && other.connected());
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    // A correct read (id 2) goes out in the same write, behind the request. It is either answered
    // next or lost with the connection.
    client.send(request + StartedTcpServer::firstFlagsRead(2));
    if (!reply.isEmpty())
        QCOMPARE(client.nextReply().toHex(), reply);
    // When the connection closes, the read queued behind the request is never answered.
    if (closes)
        QVERIFY(client.waitClosed());
    else
        QCOMPARE(client.nextReply().toHex(), StartedTcpServer::firstFlagsReply(2).toHex());
    // Nothing a client sends silences the server or drops the others.
    other.send(StartedTcpServer::firstFlagsRead(3));
    // After whatever `client` sent, the other connection is still served.
    QCOMPARE(other.nextReply().toHex(), StartedTcpServer::firstFlagsReply(3).toHex());
}

void TestAlarmModbusServer::stalledTcpClientIsDroppedWhileOthersAreServed()
{
    StartedTcpServer started;
    RawModbusClient stalled(started.server.tcpPort);
    RawModbusClient reader(started.server.tcpPort);
    QVERIFY(stalled.connected() && reader.connected());
    stalled.stopReading();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                                 "^dropping 127\\.0\\.0\\.1:\\d+: it sent \\d+ bytes of requests "
                                 "while \\d+ bytes of its replies were unread$")));

    // The stalled client pipelines reads of 2000 inputs, 256 at a time;
    // between its batches the reader must get each of its answers.
    const QByteArray blockRead = RawModbusClient::readPdu(2, 0, 2000);
    // Counts the reader's rounds, and gives each of its reads a fresh transaction id.
    quint16 transactionId = 0;
    QDeadlineTimer deadline(120000);
    // Each request for 2000 inputs brings a reply of 250 data bytes that the stalled client never
    // reads. The loop stops when the server drops it or after two minutes.
    while (stalled.pipeline(unit, blockRead, 256) && !deadline.hasExpired()) {
        ++transactionId;
        reader.send(StartedTcpServer::firstFlagsRead(transactionId));
        QCOMPARE(reader.nextReply().toHex(),
                 StartedTcpServer::firstFlagsReply(transactionId).toHex());
    }
    // The loop must have ended because the server dropped the stalled client, not because time ran
    // out.
    QVERIFY(!stalled.connected());
    // At least one batch was served to the reader while the stalled client was still connected.
    QVERIFY(transactionId > 0);
    // Served again after the drop, with transaction id 1.
    reader.send(StartedTcpServer::firstFlagsRead(1));
    QCOMPARE(reader.nextReply().toHex(), StartedTcpServer::firstFlagsReply(1).toHex());
}

void TestAlarmModbusServer::tcpClientsPastTheLimitAreRefused()
{
    StartedTcpServer started;
    std::vector<std::unique_ptr<RawModbusClient>> clients;
    // Fills the server up to ModbusTcpTransport::maxClients connections.
    for (int i = 0; i < ModbusTcpTransport::maxClients; ++i) {
        clients.push_back(std::make_unique<RawModbusClient>(started.server.tcpPort));
        QVERIFY(clients.back()->connected());
    }
    // Connections are accepted in the order they came: once the last one is
    // answered, all of them are clients.
    clients.back()->send(StartedTcpServer::firstFlagsRead(1));
    // The last connection's answer shows it, and therefore all the earlier ones, were taken as
    // clients.
    QCOMPARE(clients.back()->nextReply().toHex(), StartedTcpServer::firstFlagsReply(1).toHex());

    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                    "^refusing 127\\.0\\.0\\.1:\\d+: 64 clients are connected already$")));
    // One connection past the limit: it is accepted and then closed at once.
    RawModbusClient refused(started.server.tcpPort);
    QVERIFY(refused.waitClosed());

    // The first client is still served after the refusal.
    clients.front()->send(StartedTcpServer::firstFlagsRead(2));
    QCOMPARE(clients.front()->nextReply().toHex(), StartedTcpServer::firstFlagsReply(2).toHex());
}

void TestAlarmModbusServer::closingTcpConnectionKeepsItsAnswers_data()
{
    QTest::addColumn<QByteArray>("sent"); // in one write
    QTest::addColumn<QByteArray>("replies"); // hex, all that comes before the end
    QTest::addColumn<QString>("logged");

    // More than the server reads at once: the rest is still unread in its
    // kernel when it closes, which a plain close answers with a reset.
    QByteArray manyReads;
    // Requests of 12 bytes each, with ids from 2, added until the total is over
    // requestBacklogLimitBytes.
    for (quint16 id = 2; manyReads.size() <= ModbusTcpTransport::requestBacklogLimitBytes; ++id)
        manyReads += StartedTcpServer::firstFlagsRead(id);
    // Transaction 1, length 3, unit 2, 0x82 and exception 03.
    const QByteArray mismatchReply = QByteArray("000100000003028203");

    // Only the mismatch's exception comes back. The read queued behind it is not answered.
    QTest::newRow("length mismatch, a read queued behind")
            << mismatchedRead() + StartedTcpServer::firstFlagsRead(2) << mismatchReply
            << QString(mismatchLogged);
    // The same exception, though the queued reads exceed what the server reads at once.
    QTest::newRow("length mismatch, reads past the input queued behind")
            << mismatchedRead() + manyReads << mismatchReply << QString(mismatchLogged);
    // Read 1 is answered, then the bad header closes the connection, and the reads after it are
    // left unanswered.
    QTest::newRow("answered read, protocol id 7, reads past the input")
            << StartedTcpServer::firstFlagsRead(1) + QByteArray::fromHex("00020007000602")
                    + manyReads
            << StartedTcpServer::firstFlagsReply(1).toHex()
            << QStringLiteral("^closing the connection of 127\\.0\\.0\\.1:\\d+: protocol id 7 "
                              "and length 6 cannot start a Modbus TCP frame$");
}

// The answers owed when the server gives up on a connection reach the
// client, followed by an end of stream and no reset, also when requests are
// queued behind the frame that ended it; other clients are served while it
// closes, and stopping the server ends it at once.
void TestAlarmModbusServer::closingTcpConnectionKeepsItsAnswers()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    QFETCH(QString, logged);

    StartedTcpServer started;
    PlainClient client(started.server.tcpPort);
    RawModbusClient other(started.server.tcpPort);
    QVERIFY(client.connected() && other.connected());
    // Registered before sending, because the server warns while it handles the bytes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    client.pending = sent;
    // Each retry sends what the kernel takes. The event loop runs between retries, so the server
    // can drain its side.
    QTRY_VERIFY_WITH_TIMEOUT(client.sendSome(), 10000);
    // Waits until the server has ended the connection one way or the other.
    QTRY_VERIFY_WITH_TIMEOUT(client.readSome() != PlainClient::End::Open, 10000);
    // Exactly the replies owed before the end, nothing more.
    QCOMPARE(client.received.toHex(), replies);
    // The end must be an end of stream, not a reset.
    QCOMPARE(PlainClient::text(client.readSome()),
             PlainClient::text(PlainClient::End::EndOfStream));

    other.send(StartedTcpServer::firstFlagsRead(9));
    QCOMPARE(other.nextReply().toHex(), StartedTcpServer::firstFlagsReply(9).toHex());
    // Stopping the server does not wait for a closing connection.
    started.server.stop();
    // Stopping returns with the server unconnected, even with the closing connection still
    // pending.
    QCOMPARE(started.server.state(), int(QModbusDevice::UnconnectedState));
    // The server's descriptor for this client is already gone once stop() returns.
    QVERIFY(!serverHoldsConnection(started.server.tcpPort, client.localPort()));
}

// A client that neither closes nor sends after the exception is closed
// once the bound has passed, not before.
void TestAlarmModbusServer::silentTcpClientIsClosedAfterTheBound()
{
    StartedTcpServer started;
    PlainClient silent(started.server.tcpPort);
    QVERIFY(silent.connected());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString(mismatchLogged)));
    // Measured from before the request, so the bound is counted from no later than the server's
    // own start.
    QElapsedTimer elapsed;
    elapsed.start();
    silent.pending = mismatchedRead();
    QTRY_VERIFY_WITH_TIMEOUT(silent.sendSome(), 10000);
    // The end of stream arrives soon after the exception, well before the bound.
    QTRY_COMPARE_WITH_TIMEOUT(PlainClient::text(silent.readSome()),
                              PlainClient::text(PlainClient::End::EndOfStream), 10000);
    // Transaction 1, length 3, unit 2, 0x82, exception 03.
    QCOMPARE(silent.received.toHex(), QByteArray("000100000003028203"));

    // The end of stream came first, yet the server keeps its descriptor until the bound has
    // passed. The wait allows 30 s on top of the bound.
    QTRY_VERIFY_WITH_TIMEOUT(!serverHoldsConnection(started.server.tcpPort, silent.localPort()),
                             ModbusTcpTransport::closingBoundMs + 30000);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(elapsed.elapsed() >= ModbusTcpTransport::closingBoundMs * 9 / 10,
             qPrintable(QString::number(elapsed.elapsed())));
    // A new client is still served after the silent one is closed.
    RawModbusClient other(started.server.tcpPort);
    other.send(StartedTcpServer::firstFlagsRead(2));
    QCOMPARE(other.nextReply().toHex(), StartedTcpServer::firstFlagsReply(2).toHex());
}

VARNEX_WIDGET_TEST_MAIN(TestAlarmModbusServer)
#include "tst_alarmmodbusserver.moc"
