/*
 * Checks a Modbus server that encodes sensor records into the four Modbus tables, following a map
 * of table entries and a choice of number formats, and answers requests for them. Each test takes
 * one of two paths. One reads the server directly in the test's thread through data() and
 * processRequest(), via RequestProbe. The other runs ThreadedServer, where the server lives in its
 * own thread and listens on TCP for mbpoll, a client process or RawModbusClient. Threaded tests
 * configure the server through blocking queued calls before any client connects. Several wire
 * tests compare replies to a reference RequestProbe given the same map and records, so the two
 * must be set up identically.
 */
#include "services/modbusserver.h"

#include "modbusclientprocess.h"
#include "rawmodbusclient.h"

#include <QDeadlineTimer>
#include <QModbusPdu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstring>

// Needed so QModbusRequest can be a QTest data column, as refusesWrites_data uses it.
Q_DECLARE_METATYPE(QModbusRequest)

namespace {

// The default time is taken at each call, so a record made without one counts as fresh under the
// server's age check. Wavelength and power are fixed and irrelevant to these tests.
SensorDef record(int sensorId, double value,
                 const QDateTime &time = QDateTime::currentDateTimeUtc())
{
    SensorDef def;
    def.sensorId = sensorId;
    def.value = value;
    def.wavelength = 1550.0;
    def.power = -20.0;
    def.measureTime = time;
    return def;
}

// One map entry: the sensor, which of its values to export, the table, and the first entry it
// occupies there.
SensorSuperviser superviser(int sensorId, int kind, int table, int offset)
{
    SensorSuperviser result;
    result.fk_sensor = sensorId;
    result.dataKind = kind;
    result.table = table;
    result.offset = offset;
    return result;
}

// The three kinds are passed as raw numbers. Per the tests' own notes, integers 1 means INT32 and
// floats 0 Float, 1 Double. byteOrder swaps the two bytes inside each 16-bit entry; wordOrder puts
// the high word first.
VarsRepresentation representation(int integers, int floats, int time, bool byteOrder,
                                  bool wordOrder)
{
    VarsRepresentation repr;
    repr.intRepresentation = integers;
    repr.floatRepresentation = floats;
    repr.timeRepresentation = time;
    repr.forwardByteOrder = byteOrder;
    repr.forwardWordOrder = wordOrder;
    return repr;
}

// Returns an empty vector when data() refuses the range, so a comparison against expected values
// then fails rather than reading garbage.
QVector<quint16> entries(const ModBusServer &server, QModbusDataUnit::RegisterType type, int start,
                         int count)
{
    QModbusDataUnit unit(type, start, count);
    if (!server.data(&unit))
        return {};
    return unit.values();
}

// The reply to a read of input register 0 holding `value`, from the
// transaction id on.
QByteArray inputRegisterReply(quint16 transactionId, quint16 value)
{
    // Example: value 7 becomes hex "0007", giving the PDU 04 02 00 07. That is function 4, a byte
    // count of 2, then the register big-endian. rightJustified pads short hex to four digits.
    return RawModbusClient::frame(
            transactionId, 1,
            QByteArray::fromHex("0402")
                    + QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(4, '0')));
}

// Answers requests in the test's thread, without a socket.
class RequestProbe : public ModBusServer
{
public:
    using ModBusServer::ModBusServer;
    using ModBusServer::processRequest;

    // The exception code of the answer to a read of one input register;
    // 0 for a normal answer.
    int readException()
    {
        // Register 0 of the input table is read whatever the map holds, so with no map the answer
        // depends only on the server's data checks.
        return exceptionOf(processRequest(
                QModbusRequest(QModbusPdu::ReadInputRegisters, quint16(0), quint16(1))));
    }

    static int exceptionOf(const QModbusResponse &response)
    {
        // Folds a normal answer into 0 so rows can compare one int against a Modbus exception
        // code.
        return response.isException() ? int(response.exceptionCode()) : 0;
    }
};

// A map with entries in all four tables, up to the last entry of each.
void exportTwoSensors(ModBusServer &server, const SensorDefVector &records)
{
    // INT32 ids, Floats, big-endian words.
    server.setVarsRepresentation(representation(1, 0, 1, false, true));
    // The second coil entry ends exactly at entry 65534: 65503 plus 32 coils for an INT32 id. The
    // second holding entry ends there too: 65533 plus 2 registers for a Float. This makes the last
    // valid entry of each table readable.
    server.setSupervisers(
            {superviser(7, ModbusDataSensorId, ModbusTableCoils, 0),
             superviser(8, ModbusDataSensorId, ModbusTableCoils, 65503),
             superviser(7, ModbusDataSensorId, ModbusTableDiscreteInputs, 3),
             superviser(7, ModbusDataEngineeringValue, ModbusTableHoldingRegisters, 0),
             superviser(8, ModbusDataEngineeringValue, ModbusTableHoldingRegisters, 65533),
             superviser(8, ModbusDataSensorId, ModbusTableInputRegisters, 1)});
    // With no records the server is left without data, which the "no data" row of
    // wireAnswersAsProcessRequestDoes needs.
    if (!records.isEmpty())
        server.setSensorDataInternal(records);
}

// The reply frame that answers request `transactionId` of unit 1 with
// `response`, in hex as the client prints it.
QByteArray replyFrameHex(quint16 transactionId, const QModbusResponse &response)
{
    // An exception response carries its function code with the high bit set. For example, an
    // exception to a read of input registers goes out as 0x84 followed by the exception code.
    const QByteArray pdu = char(quint8(response.functionCode())
                                | (response.isException() ? QModbusPdu::ExceptionByte : 0))
            + response.data();
    // Unit id 1 matches the unit every client in these tests addresses.
    return RawModbusClient::frame(transactionId, 1, pdu).toHex();
}

// The answers the server gives through processRequest() to `pdus` (hex),
// as reply frames with transaction ids 1, 2 ...
QStringList expectedReplies(RequestProbe &reference, const QStringList &pdus)
{
    // The PDUs are processed in order on the reference because the event counter and log requests
    // answer from what came before. The reference must see the same sequence as the wire server.
    QStringList replies;
    for (int i = 0; i < pdus.size(); ++i) {
        const QByteArray pdu = QByteArray::fromHex(pdus[i].toLatin1());
        // The first byte goes through quint8 so a code above 0x7F keeps its value instead of
        // turning negative.
        const QModbusRequest request(QModbusPdu::FunctionCode(quint8(pdu[0])), pdu.mid(1));
        replies.append(QString::fromLatin1(
                replyFrameHex(quint16(i + 1), reference.processRequest(request))));
    }
    return replies;
}

// The server as the program runs it: in a thread of its own, listening on a
// free port of 127.0.0.1, reached through queued calls.
class ThreadedServer
{
public:
    // The server is created in the test thread and moved before the thread starts. init() and
    // connectToDevice() then run in the server's thread, so its sockets belong there. Because
    // call() blocks, the server is listening once the constructor returns.
    explicit ThreadedServer(int validTimeoutMs)
        : server(new ModBusServer(validTimeoutMs, false, 1))
        , port(freeTcpPort())
    {
        server->moveToThread(&thread);
        thread.start();
        call([this] {
            server->init();
            server->connectToDevice(QStringLiteral("127.0.0.1"), QString::number(port), 1);
        });
    }

    ~ThreadedServer()
    {
        // The server is deleted in its own thread, where its sockets live, before that thread's
        // event loop is stopped and joined.
        call([this] { delete server; });
        thread.quit();
        thread.wait();
    }

    void call(const std::function<void()> &work)
    {
        // BlockingQueuedConnection runs `work` in the server's thread and waits for it. This is
        // why lambdas capturing locals by reference are fine here. It must not be called from the
        // server's own thread, or it deadlocks.
        QMetaObject::invokeMethod(server, work, Qt::BlockingQueuedConnection);
    }

    QStringList client(const QString &command, const QStringList &arguments)
    {
        // Every run addresses unit 1 of this server. The returned lines are what the client
        // printed, and the tests compare them.
        return runModbusClient(QStringList{command, QStringLiteral("127.0.0.1"),
                                           QString::number(port), QStringLiteral("1")}
                               + arguments);
    }

    // Declared before `server`, so the thread exists when the initializer list moves the server
    // onto it. The destructor deletes the server before the thread ends.
    QThread thread;
    ModBusServer *server;
    quint16 port;
};

} // namespace

class TestModBusServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void encodesFloatUnderWordOrders_data();
    void encodesFloatUnderWordOrders();
    void encodesIdInCoils_data();
    void encodesIdInCoils();
    void truncatesTimeToSeconds();
    void representationChangeZeroesTables();
    void mapValidity_data();
    void mapValidity();
    void thinningTakesEveryNthVector_data();
    void thinningTakesEveryNthVector();
    void dataAgeGuardsAnswers_data();
    void dataAgeGuardsAnswers();
    void newMapDropsRemovedSensors();
    void refusesWrites_data();
    void refusesWrites();

    void mbpollReadsExportedFloat_data();
    void mbpollReadsExportedFloat();
    void clientGetsValuesAndExceptions();
    void malformedRequestsLeaveServerAlive();
    void framesByTheLengthField_data();
    void framesByTheLengthField();
    void stalledClientIsDroppedWhileOthersAreServed();
    void reportsStartAndStop();

    void wireAnswersAsProcessRequestDoes_data();
    void wireAnswersAsProcessRequestDoes();
    void manyClientsAreServedAtOnce();
    void clientThatNeverReadsIsDropped();
};

void TestModBusServer::initTestCase()
{
    // Lets QModbusDevice::State travel through queued connections, which the threaded server's
    // signals cross.
    qRegisterMetaType<QModbusDevice::State>("QModbusDevice::State");
}

// With 1.0f = 0x3F800000, both flags false put the low word 0x0000 first. Byte order alone swaps
// each word's bytes, giving 0x803F. Word order alone is plain big-endian.
void TestModBusServer::encodesFloatUnderWordOrders_data()
{
    QTest::addColumn<bool>("byteOrder");
    QTest::addColumn<bool>("wordOrder");
    QTest::addColumn<QVector<quint16>>("registers");
    // 1.0f is 0x3F800000.
    QTest::newRow("both false: low word first")
            << false << false << QVector<quint16>{0x0000, 0x3F80};
    QTest::newRow("byte order only") << true << false << QVector<quint16>{0x803F, 0x0000};
    QTest::newRow("word order only: big-endian")
            << false << true << QVector<quint16>{0x3F80, 0x0000};
    QTest::newRow("both") << true << true << QVector<quint16>{0x0000, 0x803F};
}

void TestModBusServer::encodesFloatUnderWordOrders()
{
    QFETCH(bool, byteOrder);
    QFETCH(bool, wordOrder);
    QFETCH(QVector<quint16>, registers);

    // A timeout of 0 turns the data-age check off, and rate 1 writes every record set.
    ModBusServer server(0, true, 1);
    server.setVarsRepresentation(representation(0, 0, 1, byteOrder, wordOrder));
    server.setSupervisers(
            {superviser(7, ModbusDataEngineeringValue, ModbusTableInputRegisters, 0)});
    server.setSensorDataInternal({record(7, 1.0)});

    // A third register is read to show a Float occupies exactly two entries and leaves the next
    // one 0.
    QCOMPARE(entries(server, QModbusDataUnit::InputRegisters, 0, 3),
             registers + QVector<quint16>{0});
}

void TestModBusServer::encodesIdInCoils_data()
{
    QTest::addColumn<bool>("byteOrder");
    QTest::addColumn<QVector<quint16>>("coils");
    // Coils hold each byte most significant bit first. Id 5 as a 16-bit integer is the byte 0x05,
    // coils 0 0 0 0 0 1 0 1, then the high byte 0x00. With byteOrder the high byte comes first.
    const QVector<quint16> five{0, 0, 0, 0, 0, 1, 0, 1};
    const QVector<quint16> zero(8, 0);
    QTest::newRow("as it is") << false << five + zero;
    QTest::newRow("bytes reversed") << true << zero + five;
}

void TestModBusServer::encodesIdInCoils()
{
    QFETCH(bool, byteOrder);
    QFETCH(QVector<quint16>, coils);

    ModBusServer server(0, true, 1);
    server.setVarsRepresentation(representation(0, 0, 1, byteOrder, false));
    server.setSupervisers({superviser(5, ModbusDataSensorId, ModbusTableCoils, 0)});
    server.setSensorDataInternal({record(5, 0.0)});

    // A 17th coil is read to show the 16-bit id ends at coil 15.
    QCOMPARE(entries(server, QModbusDataUnit::Coils, 0, 17), coils + QVector<quint16>{0});
}

void TestModBusServer::truncatesTimeToSeconds()
{
    ModBusServer server(0, true, 1);
    server.setVarsRepresentation(representation(0, 0, 0, false, true));
    server.setSupervisers({superviser(3, ModbusDataMeasureTime, ModbusTableHoldingRegisters, 4)});
    // 1999 ms after the epoch must become 1 second, not 2, so the time is truncated rather than
    // rounded.
    server.setSensorDataInternal({record(3, 0.0, QDateTime::fromMSecsSinceEpoch(1999, Qt::UTC))});

    // Word order puts the high word first, so the two registers read 0 then 1.
    QCOMPARE(entries(server, QModbusDataUnit::HoldingRegisters, 4, 2), (QVector<quint16>{0, 1}));
}

void TestModBusServer::representationChangeZeroesTables()
{
    ModBusServer server(0, true, 1);
    server.setVarsRepresentation(representation(0, 1, 1, false, false));
    server.setSupervisers(
            {superviser(2, ModbusDataEngineeringValue, ModbusTableInputRegisters, 0),
             superviser(3, ModbusDataEngineeringValue, ModbusTableInputRegisters, 4)});
    // As Doubles each sensor takes four registers: sensor 2 takes 0 to 3 and sensor 3 takes 4 to
    // 7. With low word first, register 3 holds the top word of -1.5.
    server.setSensorDataInternal({record(2, -1.5), record(3, 2.5)});
    // -1.5 as a Double is 0xBFF8000000000000.
    QCOMPARE(entries(server, QModbusDataUnit::InputRegisters, 3, 1), QVector<quint16>{0xBFF8});

    // As Floats (-1.5 is 0xBFC00000, 2.5 0x40200000) the upper halves of the
    // Doubles must not survive.
    server.setVarsRepresentation(representation(0, 0, 1, false, false));
    // No new records are pushed: the server re-encodes the records it holds. Registers 2, 3, 6 and
    // 7, left over from the Doubles, must now read 0.
    QCOMPARE(entries(server, QModbusDataUnit::InputRegisters, 0, 8),
             (QVector<quint16>{0x0000, 0xBFC0, 0, 0, 0x0000, 0x4020, 0, 0}));
}

void TestModBusServer::mapValidity_data()
{
    QTest::addColumn<QVector<SensorSuperviser>>("map");
    QTest::addColumn<QVector<bool>>("valid");
    const int holding = ModbusTableHoldingRegisters;
    const int id = ModbusDataSensorId;
    // An INT32 id takes two registers, so 10 and 11 share register 11. Both entries of a clash
    // lose validity, not just the later one.
    QTest::newRow("10 and 11 overlap") << QVector<SensorSuperviser>{superviser(1, id, holding, 10),
                                                                    superviser(2, id, holding, 11)}
                                       << QVector<bool>{false, false};
    QTest::newRow("10 and 12 touch") << QVector<SensorSuperviser>{superviser(1, id, holding, 10),
                                                                  superviser(2, id, holding, 12)}
                                     << QVector<bool>{true, true};
    // Entry 65534 is the last of a table: 65533 fits two registers, while 65534 would need 65535.
    QTest::newRow("last fitting and past the end")
            << QVector<SensorSuperviser>{superviser(1, id, holding, 65533),
                                         superviser(2, id, ModbusTableInputRegisters, 65534)}
            << QVector<bool>{true, false};
    // Offset -1 with two registers spans -1 and 0, so it still clashes with the entry at 0.
    QTest::newRow("negative offset still occupies entry 0")
            << QVector<SensorSuperviser>{superviser(1, id, holding, -1),
                                         superviser(2, id, holding, 0)}
            << QVector<bool>{false, false};
    // Clashes are checked per table. In coils an INT32 id takes 32 entries, 0 to 31, so 32 only
    // touches it.
    QTest::newRow("same offset in other tables")
            << QVector<SensorSuperviser>{superviser(1, id, holding, 0),
                                         superviser(2, id, ModbusTableCoils, 0),
                                         superviser(3, id, ModbusTableCoils, 32)}
            << QVector<bool>{true, true, true};
    // Power as a Double fills coils 0 to 63, so the id at 63 overlaps it. In registers the same
    // Double takes 0 to 3, so 4 is free.
    QTest::newRow("Double in coils takes 64") << QVector<SensorSuperviser>{
            superviser(1, ModbusDataPower, ModbusTableCoils, 0),
            superviser(2, id, ModbusTableCoils, 63), superviser(3, ModbusDataPower, holding, 0),
            superviser(4, id, holding, 4)} << QVector<bool>{false, false, true, true};
    // An entry in table 5 stays valid even at offset -1. Kind 6 is sized like an INT32 id at 0 and
    // 1, so it clashes with the id at 1.
    QTest::newRow("unknown table stays valid, unknown kind is measured as an integer")
            << QVector<SensorSuperviser>{superviser(1, id, 5, -1), superviser(2, 6, holding, 0),
                                         superviser(3, id, holding, 1)}
            << QVector<bool>{true, false, false};
}

void TestModBusServer::mapValidity()
{
    QFETCH(QVector<SensorSuperviser>, map);
    QFETCH(QVector<bool>, valid);

    // INT32 ids; Doubles.
    resetSupervisersValidity(map, representation(1, 1, 1, true, true));

    QVector<bool> flags;
    for (const SensorSuperviser &entry : map)
        flags.append(entry.valid);
    QCOMPARE(flags, valid);
}

void TestModBusServer::thinningTakesEveryNthVector_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("vectorsBefore");
    QTest::addColumn<int>("newRate");
    QTest::addColumn<QVector<int>>("taken"); // 1-based, after the rate change
    // Rate 3 writes only every third record set. Rates 0 and 1 both write every one.
    QTest::newRow("rate 3") << 3 << 0 << 3 << QVector<int>{3, 6, 9};
    QTest::newRow("rate 0") << 0 << 0 << 0 << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("rate 1") << 1 << 0 << 1 << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Six sets at rate 10 write nothing. After switching to 2, the first new set is written and
    // then every second one.
    QTest::newRow("10 to 2 at counter 7") << 10 << 6 << 2 << QVector<int>{1, 3, 5, 7, 9};
}

void TestModBusServer::thinningTakesEveryNthVector()
{
    QFETCH(int, rate);
    QFETCH(int, vectorsBefore);
    QFETCH(int, newRate);
    QFETCH(QVector<int>, taken);

    ModBusServer server(0, true, rate);
    server.setVarsRepresentation(representation(0, 0, 1, false, false));
    server.setSupervisers(
            {superviser(1, ModbusDataEngineeringValue, ModbusTableInputRegisters, 0)});
    for (int i = 0; i < vectorsBefore; ++i)
        server.setSensorDataRated({record(1, -1.0)});
    server.setModbusOutputThinningRate(newRate);

    QVector<int> written;
    for (int vector = 1; vector <= 9; ++vector) {
        server.setSensorDataRated({record(1, vector)});
        const QVector<quint16> words = entries(server, QModbusDataUnit::InputRegisters, 0, 2);
        // Low word first, since wordOrder is false, so register 1 holds the high half of the
        // Float.
        const quint32 bits = quint32(words[1]) << 16 | words[0];
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // A set that was thinned out leaves the previous value in the registers, so only a written
        // set reads back its own number.
        if (int(value) == vector)
            written.append(vector);
    }
    QCOMPARE(written, taken);
}

void TestModBusServer::dataAgeGuardsAnswers_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QVector<int>>("ids");
    QTest::addColumn<QVector<int>>("agesMs");
    QTest::addColumn<int>("exception");
    const QVector<int> none;
    // Exception 3 answers reads while the server has no data, even with the age check off.
    QTest::newRow("no data, timeout 0") << 0 << none << none << 3;
    QTest::newRow("no data, timeout 5000") << 5000 << none << none << 3;
    // Records of ids 0 and -1 alone still count as no data.
    QTest::newRow("only ids 0 and -1") << 5000 << QVector<int>{0, -1} << QVector<int>{0, 0} << 3;
    QTest::newRow("fresh") << 5000 << QVector<int>{4} << QVector<int>{0} << 0;
    // One stale record among fresh ones is enough for reads to fail.
    QTest::newRow("first sensor 6 s old, the other fresh")
            << 5000 << QVector<int>{4, 5} << QVector<int>{6000, 0} << 3;
    QTest::newRow("6 s old, age test off") << 0 << QVector<int>{4} << QVector<int>{6000} << 0;
    // A record stamped a minute ahead is refused like a stale one.
    QTest::newRow("from the future") << 5000 << QVector<int>{4} << QVector<int>{-60000} << 3;
}

void TestModBusServer::dataAgeGuardsAnswers()
{
    QFETCH(int, timeoutMs);
    QFETCH(QVector<int>, ids);
    QFETCH(QVector<int>, agesMs);
    QFETCH(int, exception);

    RequestProbe server(timeoutMs, true, 1);
    SensorDefVector defs;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < ids.size(); ++i)
        defs.append(record(ids[i], 1.0, now.addMSecs(-agesMs[i])));
    if (!defs.isEmpty())
        server.setSensorDataInternal(defs);

    QCOMPARE(server.readException(), exception);
}

void TestModBusServer::newMapDropsRemovedSensors()
{
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-10);
    RequestProbe server(5000, true, 1);
    server.setVarsRepresentation(representation(0, 0, 1, false, false));
    const QVector<SensorSuperviser> map{
            superviser(1, ModbusDataEngineeringValue, ModbusTableInputRegisters, 0),
            superviser(2, ModbusDataEngineeringValue, ModbusTableInputRegisters, 2)};
    server.setSupervisers(map);
    server.setSensorDataInternal({record(1, 1.0, old), record(2, 1.0, old)});
    // Sensor 1 left the configuration: only 2 keeps arriving.
    server.setSensorDataInternal({record(2, 2.0)});
    QCOMPARE(server.readException(), 3);

    // Dropping sensor 1 from the map discards its record, so reads succeed again.
    server.setSupervisers({map[1]});
    QCOMPARE(server.readException(), 0);
    // Sensor 1's registers are cleared to 0, and sensor 2 shows 2.0f = 0x40000000 low word first.
    QCOMPARE(entries(server, QModbusDataUnit::InputRegisters, 0, 4),
             (QVector<quint16>{0, 0, 0x0000, 0x4000}));
}

void TestModBusServer::refusesWrites_data()
{
    QTest::addColumn<QModbusRequest>("request");
    using Pdu = QModbusPdu;
    // Every function that writes a table is covered, including the combined read/write 0x17.
    QTest::newRow("0x05") << QModbusRequest(Pdu::WriteSingleCoil, quint16(0), quint16(0xFF00));
    QTest::newRow("0x06") << QModbusRequest(Pdu::WriteSingleRegister, quint16(0), quint16(1));
    QTest::newRow("0x0F") << QModbusRequest(Pdu::WriteMultipleCoils, quint16(0), quint16(8),
                                            quint8(1), quint8(0xFF));
    QTest::newRow("0x10") << QModbusRequest(Pdu::WriteMultipleRegisters, quint16(0), quint16(1),
                                            quint8(2), quint16(1));
    QTest::newRow("0x16") << QModbusRequest(Pdu::MaskWriteRegister, quint16(0), quint16(0),
                                            quint16(1));
    QTest::newRow("0x17") << QModbusRequest(Pdu::ReadWriteMultipleRegisters, quint16(0), quint16(1),
                                            quint16(0), quint16(1), quint8(2), quint16(1));
}

void TestModBusServer::refusesWrites()
{
    QFETCH(QModbusRequest, request);

    RequestProbe server(0, true, 1);
    server.setVarsRepresentation(representation(0, 0, 1, false, false));
    server.setSupervisers({superviser(1, ModbusDataSensorId, ModbusTableHoldingRegisters, 0),
                           superviser(1, ModbusDataSensorId, ModbusTableCoils, 0)});
    server.setSensorDataInternal({record(1, 0.0)});

    // Exception 1 is the Modbus code for an illegal function.
    QCOMPARE(RequestProbe::exceptionOf(server.processRequest(request)),
             int(QModbusExceptionResponse::IllegalFunction));
    // The id 1 still stands in register 0, and in coil 7, the low bit of the first byte sent most
    // significant bit first.
    QCOMPARE(entries(server, QModbusDataUnit::HoldingRegisters, 0, 1), QVector<quint16>{1});
    QCOMPARE(entries(server, QModbusDataUnit::Coils, 7, 1), QVector<quint16>{1});
}

void TestModBusServer::mbpollReadsExportedFloat_data()
{
    QTest::addColumn<bool>("wordOrder");
    QTest::addColumn<QString>("mbpollOrder");
    QTest::newRow("low word first") << false << QString();
    QTest::newRow("high word first") << true << QStringLiteral("-B");
}

void TestModBusServer::mbpollReadsExportedFloat()
{
    QFETCH(bool, wordOrder);
    QFETCH(QString, mbpollOrder);

    ThreadedServer threaded(0);
    threaded.call([&] {
        threaded.server->setVarsRepresentation(representation(0, 0, 1, false, wordOrder));
        threaded.server->setSupervisers(
                {superviser(9, ModbusDataEngineeringValue, ModbusTableInputRegisters, 10)});
        threaded.server->setSensorDataInternal({record(9, 1.0)});
    });

    // mbpoll over TCP, addressing from 0, one poll of a 32-bit float from input register 10. -B
    // asks for the high word first.
    QStringList arguments{QStringLiteral("-m"),      QStringLiteral("tcp"),
                          QStringLiteral("-0"),      QStringLiteral("-r"),
                          QStringLiteral("10"),      QStringLiteral("-t"),
                          QStringLiteral("3:float"), QStringLiteral("-1"),
                          QStringLiteral("-p"),      QString::number(threaded.port)};
    if (!mbpollOrder.isEmpty())
        arguments.append(mbpollOrder);
    arguments.append(QStringLiteral("127.0.0.1"));
    QProcess mbpoll;
    mbpoll.start(QStringLiteral("mbpoll"), arguments);
    // waitForFinished() returns false if mbpoll cannot be started or does not finish in 10 s,
    // which fails the test.
    QVERIFY(mbpoll.waitForFinished(10000));
    const QString output = QString::fromUtf8(mbpoll.readAllStandardOutput());
    QVERIFY2(output.contains(QRegularExpression(QStringLiteral("\\[10\\]:\\s+1\\s*$"),
                                                QRegularExpression::MultilineOption)),
             qPrintable(output));
}

void TestModBusServer::clientGetsValuesAndExceptions()
{
    // Each client run starts a Python interpreter, seconds apart on a busy
    // machine: the data must stay valid across all of them.
    ThreadedServer threaded(60000);
    // Nothing has been exported yet, so the read is refused with exception 3.
    QCOMPARE(threaded.client(QStringLiteral("regs"), {QStringLiteral("input"), "0", "1"}),
             QStringList{"exception 3"});

    threaded.call([&] {
        threaded.server->setVarsRepresentation(representation(1, 0, 1, false, true));
        threaded.server->setSupervisers(
                {superviser(70000, ModbusDataSensorId, ModbusTableInputRegisters, 0),
                 superviser(70000, ModbusDataSensorId, ModbusTableDiscreteInputs, 0)});
        threaded.server->setSensorDataInternal({record(70000, 0.0)});
    });
    // 70000 is 0x00011170.
    QCOMPARE(threaded.client(QStringLiteral("regs"), {QStringLiteral("input"), "0", "3"}),
             QStringList{"1 4464 0"});
    // Discrete inputs 16 to 31 hold the low word 0x1170, low byte first: 0x70 then 0x11, each most
    // significant bit first.
    QCOMPARE(threaded.client(QStringLiteral("regs"), {QStringLiteral("discrete"), "16", "16"}),
             QStringList{"0 1 1 1 0 0 0 0 0 0 0 1 0 0 0 1"});
    // A write from the client is refused with exception 1.
    QCOMPARE(threaded.client(QStringLiteral("write"), {"0", "1"}), QStringList{"exception 1"});
}

void TestModBusServer::malformedRequestsLeaveServerAlive()
{
    ThreadedServer threaded(0);
    threaded.call([&] { threaded.server->setSensorDataInternal({record(1, 0.0)}); });

    const QStringList replies
            = threaded.client(QStringLiteral("raw"),
                              {QStringLiteral("63"), // unknown function
                               QStringLiteral("040000007e"), // 126 registers
                               QStringLiteral("04fffe0002"), // past entry 65534
                               QStringLiteral("04"), // truncated request
                               QStringLiteral("mbap:474554202f20485454502f312e300d0a0d0a"), // HTTP
                               QStringLiteral("mbap:ffffffffffff")});
    // Six requests give six lines; the seventh is the client's report that the server still
    // answers.
    QCOMPARE(replies.size(), 7);
    QCOMPARE(replies[0], QStringLiteral("exception 1"));
    QCOMPARE(replies[1], QStringLiteral("exception 3"));
    // Exception 2 is an address out of range, while a count over 125 registers gave exception 3.
    QCOMPARE(replies[2], QStringLiteral("exception 2"));
    // For garbage the server may either answer with an exception or close the connection.
    for (int i = 3; i < 6; ++i)
        QVERIFY2(replies[i] == "closed" || replies[i].startsWith("exception"),
                 qPrintable(replies[i]));
    QCOMPARE(replies[6], QStringLiteral("alive"));
}

void TestModBusServer::framesByTheLengthField_data()
{
    QTest::addColumn<QByteArray>("request"); // sent together with a correct read after it
    QTest::addColumn<QByteArray>("reply"); // hex; empty: none
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("logged"); // the warning it gives; empty: none
    // lengthError shifts the MBAP length field away from the true length of the unit id plus PDU.
    const auto frame = [](const char *pduHex, int lengthError = 0) {
        return RawModbusClient::frame(1, 1, QByteArray::fromHex(pduHex), lengthError);
    };
    const QString diagnostics
            = QStringLiteral("^exception 01 to 127\\.0\\.0\\.1:\\d+: diagnostics \\(function "
                             "0x08, sub-function 0x%1\\) are not served$");
    const QString mismatch
            = QStringLiteral("^closing the connection of 127\\.0\\.0\\.1:\\d+: a request of "
                             "function 0x%1 cannot have %2 data bytes$");
    const QString brokenHeader
            = QStringLiteral("^closing the connection of 127\\.0\\.0\\.1:\\d+: protocol id %1 "
                             "and length %2 cannot start a Modbus TCP frame$");
    // Diagnostics would echo, restart the server (dropping every client) or
    // silence it for every client.
    QTest::newRow("diagnostics: return query data")
            << frame("0800001234") << QByteArray("000100000003018801") << false
            << diagnostics.arg("0000");
    QTest::newRow("diagnostics: restart communications")
            << frame("080001ff00") << QByteArray("000100000003018801") << false
            << diagnostics.arg("0001");
    QTest::newRow("diagnostics: force listen-only")
            << QByteArray::fromHex("000100000006010800040000") << QByteArray("000100000003018801")
            << false << diagnostics.arg("0004");
    // The whole read sent behind a length field 2 or 1 short: its last bytes
    // would start the next frame.
    QTest::newRow("read, length 4") << frame("0400000001", -2) << QByteArray("000100000003018403")
                                    << true << mismatch.arg("04").arg(2);
    QTest::newRow("read, length 5") << frame("0400000001", -1) << QByteArray("000100000003018403")
                                    << true << mismatch.arg("04").arg(3);
    QTest::newRow("read with 2 bytes past its fields")
            << frame("0400000001ffff") << QByteArray("000100000003018403") << true
            << mismatch.arg("04").arg(6);
    // A 253-byte PDU has 252 data bytes, which exception 3 still answers before the close.
    QTest::newRow("longest PDU") << RawModbusClient::frame(1, 1, "\x04" + QByteArray(252, '\0'))
                                 << QByteArray("000100000003018403") << true
                                 << mismatch.arg("04").arg(252);
    // Function codes with the high bit set are answered with exception 1 and no warning, and the
    // connection stays open.
    QTest::newRow("function 0x84")
            << frame("8400000001") << QByteArray("000100000003018401") << false << QString();
    QTest::newRow("function 0x81")
            << frame("8100000001") << QByteArray("000100000003018101") << false << QString();
    // A request to another unit gets no reply, yet the connection stays and the following read is
    // answered.
    QTest::newRow("another unit id")
            << RawModbusClient::frame(1, 9, QByteArray::fromHex("0400000001")) << QByteArray()
            << false << QString();
    // A length of 1 leaves no room for a function code, so the header is refused outright.
    QTest::newRow("length 1: no function code")
            << RawModbusClient::frame(1, 1, QByteArray()) << QByteArray() << true
            << brokenHeader.arg(0).arg(1);
    // A length of 255 means a 254-byte PDU, past the 253 allowed.
    QTest::newRow("length 255") << RawModbusClient::frame(1, 1, "\x04" + QByteArray(253, '\0'))
                                << QByteArray() << true << brokenHeader.arg(0).arg(255);
    QTest::newRow("protocol id 1")
            << QByteArray::fromHex("00010001000601") + frame("0400000001").mid(7) << QByteArray()
            << true << brokenHeader.arg(1).arg(6);
}

void TestModBusServer::framesByTheLengthField()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);
    QFETCH(QString, logged);

    ThreadedServer threaded(0);
    threaded.call([&] {
        threaded.server->setVarsRepresentation(representation(0, 0, 1, false, false));
        threaded.server->setSupervisers(
                {superviser(7, ModbusDataSensorId, ModbusTableInputRegisters, 0)});
        threaded.server->setSensorDataInternal({record(7, 0.0)});
    });
    // Transaction 2 reads input register 0, which holds id 7.
    const QByteArray correctRead = RawModbusClient::frame(2, 1, RawModbusClient::readPdu(4, 0, 1));

    RawModbusClient client(threaded.port);
    RawModbusClient other(threaded.port);
    QVERIFY(client.connected() && other.connected());
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    // In one write: a server that framed by the function code would take
    // bytes of the correct read into the bad request.
    client.send(request + correctRead);
    if (!reply.isEmpty())
        QCOMPARE(client.nextReply().toHex(), reply);
    // On a close, the correct read sent behind the bad request is never answered.
    if (closes)
        QVERIFY(client.waitClosed());
    else
        QCOMPARE(client.nextReply().toHex(), inputRegisterReply(2, 7).toHex());
    // Nothing a client sends silences the server or drops the others.
    other.send(correctRead);
    QCOMPARE(other.nextReply().toHex(), inputRegisterReply(2, 7).toHex());
}

void TestModBusServer::stalledClientIsDroppedWhileOthersAreServed()
{
    ThreadedServer threaded(0);
    threaded.call([&] {
        threaded.server->setVarsRepresentation(representation(0, 0, 1, false, false));
        threaded.server->setSupervisers(
                {superviser(7, ModbusDataSensorId, ModbusTableInputRegisters, 0)});
        threaded.server->setSensorDataInternal({record(7, 0.0)});
    });
    RawModbusClient stalled(threaded.port);
    RawModbusClient reader(threaded.port);
    QVERIFY(stalled.connected() && reader.connected());
    // The stalled client's replies now pile up unread in the server's output toward it.
    stalled.stopReading();

    // The stalled client pipelines reads of 125 registers, 256 at a time;
    // between its batches the reader must get each of its answers.
    const QByteArray blockRead = RawModbusClient::readPdu(4, 0, 125);
    quint16 transactionId = 0;
    QDeadlineTimer deadline(120000);
    // pipeline() keeps sending batches of 256 reads of 125 registers while the client is
    // connected. The deadline keeps the loop from running forever if the server never drops it.
    while (stalled.pipeline(1, blockRead, 256) && !deadline.hasExpired()) {
        ++transactionId;
        reader.send(RawModbusClient::frame(transactionId, 1, RawModbusClient::readPdu(4, 0, 1)));
        QCOMPARE(reader.nextReply().toHex(), inputRegisterReply(transactionId, 7).toHex());
    }
    // Dropped by the server once its requests piled up behind its unread
    // replies, which bounds what it holds.
    QVERIFY(!stalled.connected());
    // At least one batch was sent and the reader was served in between.
    QVERIFY(transactionId > 0);
    // Transaction ids restart at 1 to show the reader's connection keeps working after the drop.
    reader.send(RawModbusClient::frame(1, 1, RawModbusClient::readPdu(4, 0, 1)));
    QCOMPARE(reader.nextReply().toHex(), inputRegisterReply(1, 7).toHex());
}

void TestModBusServer::reportsStartAndStop()
{
    const QString port = QString::number(freeTcpPort());
    ModBusServer server(0, true, 1);
    QSignalSpy messages(&server, &ModBusServer::logMessage);
    QSignalSpy started(&server, &ModBusServer::started);
    QSignalSpy stopped(&server, &ModBusServer::stoped);

    server.connectToDevice(QStringLiteral("127.0.0.1"), port, 1);
    QCOMPARE(server.state(), QModbusDevice::ConnectedState);
    // Connecting again while connected must not start a second time, as the counts below show.
    server.connectToDevice(QStringLiteral("127.0.0.1"), port, 1);
    // Toggling a running server stops it.
    server.toggleDevice(QStringLiteral("127.0.0.1"), port, 1);

    QCOMPARE(server.state(), QModbusDevice::UnconnectedState);
    QCOMPARE(started.size(), 1);
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("START MODBUS"));
    QCOMPARE(messages[1][0].toString(), QStringLiteral("STOP MODBUS"));
}

void TestModBusServer::wireAnswersAsProcessRequestDoes_data()
{
    // -1 leaves the server without data, and 600 s exceeds the one-minute timeout, so both rows
    // check that refusals also match.
    QTest::addColumn<int>("ageS"); // of the records; -1: none
    QTest::addColumn<QString>("delivery");
    QTest::newRow("fresh data, requests in one write") << 0 << QStringLiteral("batch");
    QTest::newRow("fresh data, a byte per write") << 0 << QStringLiteral("trickle");
    QTest::newRow("no data") << -1 << QStringLiteral("batch");
    QTest::newRow("data older than the timeout") << 600 << QStringLiteral("batch");
}

void TestModBusServer::wireAnswersAsProcessRequestDoes()
{
    QFETCH(int, ageS);
    QFETCH(QString, delivery);

    // Every read of the four tables and every way a request is refused.
    // Coils and discrete inputs: whole and partial bytes, the most entries a
    // read may ask for and one more, none, the last entry and past it.
    const QString bitReads = QStringLiteral("0100000020 010000000d 01ffdf0020 01fffe0001 "
                                            "01000007d0 01000007d1 0100000000 01fffe0002 "
                                            "01ffff0001 0200030013 0200000001 02fff00010 "
                                            "0200000800");
    // Holding and input registers alike.
    const QString registerReads = QStringLiteral("0300000002 030000007d 030000007e 03fffd0002 "
                                                 "03fffe0002 0400000003 04fffe0001 04ffff0001 "
                                                 "0400000000");
    // Every write function, each of which must be refused the same way on the wire.
    const QString writes = QStringLiteral("050000ff00 0600000001 0f0000000801ff "
                                          "10000000010200ff 1600000000ffff "
                                          "17000000010000000102ffff");
    // What only processRequest() answers, an unknown function, and the
    // event counter and log after all that: reads count alike whichever way
    // they went.
    const QString others = QStringLiteral("07 11 2b0e0100 63 0b 0c");
    const QStringList pdus = QStringList{bitReads, registerReads, writes, others}
                                     .join(QLatin1Char(' '))
                                     .split(QLatin1Char(' '));
    const QDateTime measured = QDateTime::currentDateTimeUtc().addSecs(-ageS);
    // With no records, exportTwoSensors leaves the server without data.
    const SensorDefVector records = ageS < 0
            ? SensorDefVector()
            : SensorDefVector{record(7, 1.5, measured), record(8, -2.25, measured)};
    // A minute: each client run starts a Python interpreter, seconds apart
    // on a busy machine.
    const int timeoutMs = 60000;
    RequestProbe reference(timeoutMs, true, 1);
    exportTwoSensors(reference, records);
    ThreadedServer threaded(timeoutMs);
    threaded.call([&] { exportTwoSensors(*threaded.server, records); });

    // A read one byte too long ends the stream: it and what came before it
    // are still answered, then the connection closes with a report.
    const QStringList stream = pdus + QStringList{QStringLiteral("0400000001ff")};
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                                 "closing the connection of 127\\.0\\.0\\.1:\\d+: a request of "
                                 "function 0x04 cannot have 5 data bytes")));
    // "trickle" sends one byte per write, so replies must not depend on how the bytes arrive.
    const QStringList replies
            = threaded.client(QStringLiteral("pipeline"), QStringList{delivery} + stream);

    // The wire answers, exceptions included, must equal processRequest() request by request, and
    // then the close.
    QCOMPARE(replies, expectedReplies(reference, stream) + QStringList{QStringLiteral("closed")});
}

void TestModBusServer::manyClientsAreServedAtOnce()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const SensorDefVector records{record(7, 1.5, now), record(8, -2.25, now)};
    RequestProbe reference(0, true, 1);
    exportTwoSensors(reference, records);
    ThreadedServer threaded(0);
    threaded.call([&] { exportTwoSensors(*threaded.server, records); });

    // Every client pipelines a read of each table; one more than the limit
    // is turned away with a report.
    const QStringList pdus{"0100000020", "0200030020", "0300000002", "04fffe0001"};
    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                    "refusing 127\\.0\\.0\\.1:\\d+: 64 clients are connected already")));
    // The client opens one more connection than maxClients; the warning text names 64.
    const QStringList replies = threaded.client(
            QStringLiteral("many"), QStringList{QString::number(ModBusServer::maxClients)} + pdus);

    const QString each = expectedReplies(reference, pdus).join(QLatin1Char(' '));
    QVERIFY2(replies.size() == ModBusServer::maxClients + 1, qPrintable(replies.join('\n')));
    // Each accepted client prints its four replies joined by spaces, identical to the reference.
    QCOMPARE(replies.mid(0, ModBusServer::maxClients),
             QStringList(QVector<QString>(ModBusServer::maxClients, each).toList()));
    QCOMPARE(replies.last(), QStringLiteral("extra closed"));
    // The clients left: new ones are taken again.
    QCOMPARE(threaded.client(QStringLiteral("regs"), {QStringLiteral("input"), "2", "1"}),
             QStringList{"8"});
}

void TestModBusServer::clientThatNeverReadsIsDropped()
{
    ThreadedServer threaded(0);
    threaded.call([&] { exportTwoSensors(*threaded.server, {record(7, 1.5), record(8, -2.25)}); });

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                                 "dropping 127\\.0\\.0\\.1:\\d+: it sent \\d+ bytes of requests "
                                 "while \\d+ bytes of its replies were unread")));
    // Afterwards the server still answers: registers 1 and 2 hold id 8 as an INT32, high word
    // first.
    QCOMPARE(threaded.client(QStringLiteral("flood"), {}), QStringList{"dropped"});
    QCOMPARE(threaded.client(QStringLiteral("regs"), {QStringLiteral("input"), "1", "2"}),
             (QStringList{"0 8"}));
}

// A QCoreApplication main gives the event loop that sockets, queued calls and signal spies need,
// without a GUI.
QTEST_GUILESS_MAIN(TestModBusServer)
#include "tst_modbusserver.moc"
