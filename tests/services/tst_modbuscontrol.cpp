#include "services/modbuscontrol.h"
#include "services/modbuscontrolsettingsdialog.h"

#include "app/apppaths.h"
#include "app/appsettings.h"
#include "services/clientwritelog.h"

#include "modbusclientprocess.h"
#include "rawmodbusclient.h"
#include "tests/app/logfilecapture.h"
#include "tests/widgettestmain.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString group = QStringLiteral("ModbusControl");

void clearSettings()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.remove(group);
    settings.sync();
}

void storeSettings(const QString &address, int port)
{
    AppSettings::instance().setValue(group, QStringLiteral("addr"), address);
    AppSettings::instance().setValue(group, QStringLiteral("port"), port);
    AppSettings::instance().setValue(group, QStringLiteral("slaveId"), 1);
}

// Whether something accepts TCP connections on 127.0.0.1:port.
bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(2000);
}

// The module's messages and command signals in the order they came.
class Recorder : public QObject
{
public:
    explicit Recorder(ModbusControl &control)
    {
        connect(&control, &VarnModule::userLogMessage, this,
                [this](const QString &text, USR_LOG_LEVEL level) {
                    lines.append(QStringLiteral("%1 %2").arg(int(level)).arg(text));
                });
        const auto command = [this](const char *name) {
            return [this, name](int flag) {
                lines.append(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(flag));
            };
        };
        connect(&control, &ModbusControl::toggleAquisition, this, command("toggleAquisition"));
        connect(&control, &ModbusControl::toggleSpectrumWriting, this,
                command("toggleSpectrumWriting"));
        connect(&control, &ModbusControl::toggleDataWriting, this, command("toggleDataWriting"));
    }

    QStringList lines;
};

// A started module on a free port of 127.0.0.1.
struct RunningControl
{
    RunningControl()
        : port(freeTcpPort())
    {
        storeSettings(QStringLiteral("127.0.0.1"), port);
        control.restoreSettings();
        control.setWorking(true);
    }

    QStringList write(int start, const QStringList &values)
    {
        return runModbusClient(QStringList{QStringLiteral("write"), QStringLiteral("127.0.0.1"),
                                           QString::number(port), QStringLiteral("1"),
                                           QString::number(start)}
                               + values);
    }

    quint16 port;
    ModbusControl control;
};

} // namespace

class TestModbusControl : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void clientWriteCommands_data();
    void clientWriteCommands();
    void repeatedWriteActsAgain();
    void malformedWriteIsNotActedOn_data();
    void malformedWriteIsNotActedOn();
    void clientWritesAreInTheLogFile_data();
    void clientWritesAreInTheLogFile();
    void clientWriteLogSharesBudgetBeyondItsHosts();
    void clientWriteLogGroupsHeldWrites_data();
    void clientWriteLogGroupsHeldWrites();
    void statusFollowsServer();
    void portChangeAppliesAtNextStart();
    void refusedListening_data();
    void refusedListening();

    void dialogShowsStoredOrDefaults();
    void dialogValidatorsRefuse_data();
    void dialogValidatorsRefuse();
    void dialogSavesOrRefuses_data();
    void dialogSavesOrRefuses();
};

void TestModbusControl::init()
{
    clearSettings();
}

void TestModbusControl::clientWriteCommands_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("expected"); // after the client's line

    QTest::newRow("1 into register 0")
            << 0 << QStringList{"1"}
            << QStringList{"0 Modbus Control: has new data, table N 4, offset = 0, length = 1",
                           "0 Modbus Управление: получена команда запуска опроса",
                           "toggleAquisition(1)"};
    QTest::newRow("0 into register 2")
            << 2 << QStringList{"0"}
            << QStringList{"0 Modbus Control: has new data, table N 4, offset = 2, length = 1",
                           "0 Modbus Управление: получена команда остановки записи данных датчиков",
                           "toggleDataWriting(0)"};
    QTest::newRow("65535 into register 1")
            << 1 << QStringList{"65535"}
            << QStringList{"0 Modbus Control: has new data, table N 4, offset = 1, length = 1",
                           "0 Modbus Управление: получена команда запуска записи спектра",
                           "toggleSpectrumWriting(65535)"};
    QTest::newRow("0x10 on registers 0 to 2")
            << 0 << QStringList{"1", "0", "1"}
            << QStringList{"0 Modbus Control: has new data, table N 4, offset = 0, length = 3",
                           "0 Modbus Управление: получена команда запуска опроса",
                           "toggleAquisition(1)",
                           "0 Modbus Управление: получена команда остановки записи спектра",
                           "toggleSpectrumWriting(0)",
                           "0 Modbus Управление: получена команда запуска записи данных датчиков",
                           "toggleDataWriting(1)"};
    QTest::newRow("7 into register 5")
            << 5 << QStringList{"7"}
            << QStringList{"0 Modbus Control: has new data, table N 4, offset = 5, length = 1",
                           "0 Modbus Управление: получена неизвестная команда"};
}

void TestModbusControl::clientWriteCommands()
{
    QFETCH(int, start);
    QFETCH(QStringList, values);
    QFETCH(QStringList, expected);

    RunningControl running;
    Recorder recorder(running.control);
    QCOMPARE(running.write(start, values), QStringList{"ok"});

    QCOMPARE(recorder.lines.size(), expected.size() + 1);
    const QString function = values.size() == 1 ? QStringLiteral("06") : QStringLiteral("10");
    const QRegularExpression clientLine(
            QStringLiteral("^0 Modbus Control: client 127\\.0\\.0\\.1:\\d+ wrote with function "
                           "0x%1 registers %2 to %3: %4$")
                    .arg(function)
                    .arg(start)
                    .arg(start + values.size() - 1)
                    .arg(values.join(QLatin1String(", "))));
    QVERIFY2(clientLine.match(recorder.lines[0]).hasMatch(), qPrintable(recorder.lines[0]));
    QCOMPARE(recorder.lines.mid(1), expected);
}

void TestModbusControl::repeatedWriteActsAgain()
{
    RunningControl running;
    QSignalSpy acquisition(&running.control, &ModbusControl::toggleAquisition);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(running.write(0, {"1"}), QStringList{"ok"});
    QCOMPARE(acquisition.size(), 2);
    QCOMPARE(acquisition[1][0].toInt(), 1);

    // Past the ten registers: Qt's exception, no command.
    QCOMPARE(running.write(10, {"1"}), QStringList{"exception 2"});
    QCOMPARE(acquisition.size(), 2);
}

void TestModbusControl::malformedWriteIsNotActedOn_data()
{
    QTest::addColumn<QByteArray>("pdu"); // hex
    QTest::addColumn<int>("lengthError"); // of the MBAP length field
    QTest::addColumn<QByteArray>("reply"); // hex, from the transaction id on
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("logged"); // the warning it gives; empty: none
    const QString diagnostics
            = QStringLiteral("^exception 01 to 127\\.0\\.0\\.1:\\d+: diagnostics \\(function "
                             "0x08, sub-function 0x%1\\) are not served$");
    const QString mismatch
            = QStringLiteral("^closing the connection of 127\\.0\\.0\\.1:\\d+: a request of "
                             "function 0x%1 cannot have %2 data bytes$");
    QTest::newRow("0x06 cut inside its value")
            << QByteArray("06000000") << 0 << QByteArray("000100000003018603") << true
            << mismatch.arg("06").arg(3);
    QTest::newRow("0x06 behind a length 2 short")
            << QByteArray("0600020001") << -2 << QByteArray("000100000003018603") << true
            << mismatch.arg("06").arg(2);
    QTest::newRow("0x10 shorter than its byte count")
            << QByteArray("10000000010200") << 0 << QByteArray("000100000003019003") << true
            << mismatch.arg("10").arg(6);
    QTest::newRow("0x10 cut before its byte count")
            << QByteArray("100000") << 0 << QByteArray("000100000003019003") << true
            << mismatch.arg("10").arg(2);
    QTest::newRow("0x06 with a byte past its value")
            << QByteArray("060000000100") << 0 << QByteArray("000100000003018603") << true
            << mismatch.arg("06").arg(5);
    QTest::newRow("function 0x86") << QByteArray("8600000001") << 0
                                   << QByteArray("000100000003018601") << false << QString();
    QTest::newRow("diagnostics: return query data")
            << QByteArray("0800001234") << 0 << QByteArray("000100000003018801") << false
            << diagnostics.arg("0000");
    QTest::newRow("diagnostics: restart communications")
            << QByteArray("0800010000") << 0 << QByteArray("000100000003018801") << false
            << diagnostics.arg("0001");
    QTest::newRow("diagnostics: force listen-only")
            << QByteArray("0800040000") << 0 << QByteArray("000100000003018801") << false
            << diagnostics.arg("0004");
}

void TestModbusControl::malformedWriteIsNotActedOn()
{
    QFETCH(QByteArray, pdu);
    QFETCH(int, lengthError);
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);
    QFETCH(QString, logged);

    RunningControl running;
    Recorder recorder(running.control);
    RawModbusClient client(running.port);
    RawModbusClient other(running.port);
    QVERIFY(client.connected() && other.connected());
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    // In one write with a correct write of 1 into register 2 after it: a
    // server that framed by the function code would take its bytes into the
    // bad request, and one that framed by a length field too short would
    // take the rest of the bad request for the start of the next.
    const QByteArray correctWrite = RawModbusClient::frame(2, 1, QByteArray::fromHex("0600020001"));
    client.send(RawModbusClient::frame(1, 1, QByteArray::fromHex(pdu), lengthError) + correctWrite);

    QCOMPARE(client.nextReply().toHex(), reply);
    if (closes)
        QVERIFY(client.waitClosed());
    else
        QCOMPARE(client.nextReply().toHex(), correctWrite.toHex());
    // Nothing a client sends silences the server or drops the others.
    other.send(correctWrite);
    QCOMPARE(other.nextReply().toHex(), correctWrite.toHex());
    const QStringList commands = closes
            ? QStringList{"toggleDataWriting(1)"}
            : QStringList{"toggleDataWriting(1)", "toggleDataWriting(1)"};
    QCOMPARE(recorder.lines.filter(QRegularExpression(QStringLiteral("^toggle"))), commands);
}

void TestModbusControl::clientWritesAreInTheLogFile_data()
{
    // Writes of one value by one client in one connection, "register:value",
    // or "+ms" to move the log's clock on; all else happens at one moment.
    QTest::addColumn<QStringList>("writes");
    // "first to last: values" of each log-file line, in order, after the
    // module wrote what it held back.
    QTest::addColumn<QStringList>("logged");
    const QString counted = QStringLiteral(" (%1 similar messages suppressed)");

    QTest::newRow("start, stop, start") << QStringList{"0:1", "0:0", "0:1"}
                                        << QStringList{"0 to 0: 1", "0 to 0: 0", "0 to 0: 1"};
    QTest::newRow("repeats, then a change")
            << QStringList{"0:1", "0:1", "0:1", "0:1", "0:0"}
            << QStringList{"0 to 0: 1", "0 to 0: 1" + counted.arg(3), "0 to 0: 0"};
    // Held back alone, so written as it was; the first changes nothing either.
    QTest::newRow("a repeated stop")
            << QStringList{"2:0", "2:0"} << QStringList{"2 to 2: 0" + counted.arg(2)};
    QTest::newRow("a repeat held back to the end")
            << QStringList{"1:7", "1:7"} << QStringList{"1 to 1: 7", "1 to 1: 7"};

    // Beyond the budget, each change is held with its own line, in order.
    QStringList flood;
    QStringList floodLogged;
    QStringList sustained;
    QStringList sustainedLogged;
    for (int value = 1; value <= ClientWriteLog::burstLines + 5; ++value) {
        flood << QStringLiteral("5:%1").arg(value);
        floodLogged << QStringLiteral("5 to 5: %1").arg(value);
    }
    QTest::newRow("a flood's held changes at the end") << flood << floodLogged;
    // The budget has room for two of them before the next change, which is
    // held behind the other three.
    QTest::newRow("a flood's held changes before the next change")
            << flood + QStringList{"+200", "5:16"} << floodLogged + QStringList{"5 to 5: 16"};
    for (int value = 1; value <= 3 * ClientWriteLog::linesPerSecond; ++value) {
        sustained << QStringLiteral("+%1").arg(1000 / ClientWriteLog::linesPerSecond)
                  << QStringLiteral("6:%1").arg(value);
        sustainedLogged << QStringLiteral("6 to 6: %1").arg(value);
    }
    QTest::newRow("ten a second for three seconds") << sustained << sustainedLogged;

    // A supervisory system repeats register 3 with the 0 it holds every
    // 100 ms and changes register 4 every 125 ms, for five seconds. Every
    // change has its line; the repeats are counted, once a second, before
    // the first change a second after their last count line, and at the end.
    QStringList between;
    QStringList betweenLogged;
    for (int ms = 0; ms <= 5000; ms += 25) {
        if (ms % 100 == 0)
            between << QStringLiteral("3:0");
        if (ms % 125 == 0 && ms > 0)
            between << QStringLiteral("4:%1").arg(ms / 125);
        between << QStringLiteral("+25");
    }
    const int repeatCounts[] = {2, 10, 10, 10, 10};
    for (int second = 0; second < 5; ++second) {
        betweenLogged << "3 to 3: 0" + counted.arg(repeatCounts[second]);
        for (int change = 1; change <= 8; ++change)
            betweenLogged << QStringLiteral("4 to 4: %1").arg(8 * second + change);
    }
    betweenLogged << "3 to 3: 0" + counted.arg(9);
    QTest::newRow("repeats of one register between changes of another") << between << betweenLogged;
}

void TestModbusControl::clientWritesAreInTheLogFile()
{
    QFETCH(QStringList, writes);
    QFETCH(QStringList, logged);

    LogFileCapture log(QStringLiteral("tst_modbuscontrol"));
    {
        RunningControl running;
        qint64 nowMs = 0;
        running.control.setLogClock([&nowMs] { return nowMs; });
        RawModbusClient client(running.port);
        QVERIFY(client.connected());
        quint16 transaction = 1;
        for (const QString &write : writes) {
            if (write.startsWith(QLatin1Char('+'))) {
                nowMs += write.mid(1).toLongLong();
                continue;
            }
            const int address = write.section(QLatin1Char(':'), 0, 0).toInt();
            const int value = write.section(QLatin1Char(':'), 1, 1).toInt();
            const QByteArray pdu
                    = QByteArray::fromHex(QStringLiteral("06%1%2")
                                                  .arg(address, 4, 16, QLatin1Char('0'))
                                                  .arg(value, 4, 16, QLatin1Char('0'))
                                                  .toLatin1());
            const QByteArray request = RawModbusClient::frame(transaction++, 1, pdu);
            client.send(request);
            QCOMPARE(client.nextReply().toHex(), request.toHex());
        }
        // As the main window does when it starts to close, before the log
        // file ends.
        running.control.writeHeldBackLines();
        QVERIFY(log.stop());
    }

    const QRegularExpression clientLine(
            QStringLiteral("\\tINF\\tModbusControl\\tModbus Control: client 127\\.0\\.0\\.1:\\d+ "
                           "wrote with function 0x06 registers (.*)$"));
    QStringList lines;
    for (const QString &line : log.lines()) {
        const QRegularExpressionMatch match = clientLine.match(line);
        if (match.hasMatch())
            lines << match.captured(1);
    }
    QCOMPARE(lines, logged);
}

void TestModbusControl::clientWriteLogSharesBudgetBeyondItsHosts()
{
    qint64 nowMs = 0;
    ClientWriteLog log([&nowMs] { return nowMs; });
    const auto write = [&log](const QString &host, int n) {
        return log.add(host, QStringLiteral("%1 wrote %2").arg(host).arg(n), true);
    };
    // Every host the table holds spends its burst, so none can be forgotten.
    for (int host = 0; host < ClientWriteLog::maxHosts; ++host) {
        for (int n = 0; n < ClientWriteLog::burstLines; ++n)
            QCOMPARE(write(QStringLiteral("10.0.0.%1").arg(host), n).size(), 1);
    }
    // Hosts beyond it share one budget.
    for (int n = 0; n < ClientWriteLog::burstLines; ++n)
        QCOMPARE(write(QStringLiteral("10.0.1.1"), n).size(), 1);
    QVERIFY(write(QStringLiteral("10.0.1.2"), 0).isEmpty());
    QVERIFY(log.owesCounts());

    // Hosts whose budget is full again make room for new ones.
    nowMs += 1000;
    QCOMPARE(write(QStringLiteral("10.0.1.3"), 0), QStringList{"10.0.1.3 wrote 0"});
    QCOMPARE(log.takeDue(), QStringList{"10.0.1.2 wrote 0"});
    QVERIFY(!log.owesCounts());
}

void TestModbusControl::clientWriteLogGroupsHeldWrites_data()
{
    // Writes of host 10.0.0.1, or of the host named before a space:
    // "c:text" changes, "r:text" repeats; "+ms" moves the clock on, "due"
    // takes the lines due, "all" takes every held line, "|" marks how far the
    // lines given came; "full" fills the table with other hosts, which have
    // written one change and so are busy for a line's worth of budget
    // (1000 / linesPerSecond ms), "full:n" with hosts that wrote n changes.
    // A step after "~" runs, but the lines it gives are left out.
    QTest::addColumn<QStringList>("steps");
    // The lines given, in order, the ones taken at the end last.
    QTest::addColumn<QStringList>("lines");
    const QString counted = QStringLiteral(" (%1 similar messages suppressed)");
    const QString merged = QStringLiteral(" (%1 writes merged, not all the same; the last shown)");
    const QString mergedByHosts
            = QStringLiteral(" (%1 writes by %2 hosts merged, not all the same; the last shown)");
    const QString countedByHosts = QStringLiteral(" (%1 similar messages by %2 hosts suppressed)");

    QStringList burst;
    for (int n = 1; n <= ClientWriteLog::burstLines; ++n)
        burst << QStringLiteral("b%1").arg(n);
    const auto steps = [](const QString &kind, const QStringList &texts) {
        QStringList all;
        for (const QString &text : texts)
            all << kind + QLatin1Char(':') + text;
        return all;
    };

    QTest::newRow("a held change is not replaced by a repeat")
            << steps("c", burst) + QStringList{"c:c1", "r:x", "r:x", "c:c2"}
            << burst + QStringList{"c1", "x" + counted.arg(2), "c2"};
    QTest::newRow("repeats counted by their text")
            << QStringList{"r:x", "r:y", "r:x", "r:x", "+1000", "due", "r:y"}
            << QStringList{"x" + counted.arg(3), "y", "y"};
    // Ten count lines spend their own budget, not the changes'.
    QStringList texts;
    for (int n = 1; n <= ClientWriteLog::burstLines; ++n)
        texts << QStringLiteral("r%1").arg(n);
    QTest::newRow("repeats of ten texts, then a burst of changes")
            << steps("r", texts) + steps("c", burst) << texts + burst;
    QStringList changes;
    for (int n = 1; n <= ClientWriteLog::maxHeldChanges + 2; ++n)
        changes << QStringLiteral("c%1").arg(n);
    QTest::newRow("changes past the held groups")
            << steps("c", burst) + steps("c", changes)
            << burst + changes.mid(0, ClientWriteLog::maxHeldChanges - 1)
                    + QStringList{changes.last() + merged.arg(3)};
    QStringList repeats;
    for (int n = 1; n <= ClientWriteLog::maxRepeatTexts + 1; ++n)
        repeats << QStringLiteral("r%1").arg(n);
    QTest::newRow("repeats past the held texts")
            << steps("r", repeats) + QStringList{"r:" + repeats.last()}
            << repeats.mid(0, ClientWriteLog::maxRepeatTexts - 1)
                    + QStringList{repeats.last() + merged.arg(3)};

    // A host that wrote through the shared entry, beyond a full table, when
    // the table has room again.
    const QString lineLater = QStringLiteral("+%1").arg(1000 / ClientWriteLog::linesPerSecond);
    QTest::newRow("a host's held change of the shared entry before its next")
            << QStringList{"full"} + steps("c", burst) + QStringList{"c:c1", lineLater, "c:c2"}
            << burst + QStringList{"c1", "c2"};
    QStringList later;
    for (int n = 1; n <= ClientWriteLog::burstLines; ++n)
        later << QStringLiteral("l%1").arg(n);
    QStringList last;
    for (int n = 1; n <= 8; ++n)
        last << QStringLiteral("z%1").arg(n);
    // Within the second, the one budget has room for one line at once and
    // eight lines later: 19 of the host's lines in all.
    QTest::newRow("a host of the shared entry within one budget")
            << QStringList{"full"} + steps("c", burst) + QStringList{lineLater} + steps("c", later)
                    + QStringList{"|", "+800"} + steps("c", last) + QStringList{"|"}
            << burst + later.mid(0, 1) + QStringList{"|"} + later.mid(1, 8) + QStringList{"|"}
                    + later.mid(9) + last;
    QTest::newRow("changes of two hosts merged in the shared entry")
            << QStringList{"full"} + steps("c", burst)
                    + steps("c", changes.mid(0, ClientWriteLog::maxHeldChanges))
                    + QStringList{"10.0.0.2 c:d1"}
            << burst + changes.mid(0, ClientWriteLog::maxHeldChanges - 1)
                    + QStringList{"d1" + mergedByHosts.arg(2).arg(2)};
    QTest::newRow("one text repeated by two hosts in the shared entry")
            << QStringList{"full", "r:x", "10.0.0.2 r:x", "r:x"}
            << QStringList{"x" + countedByHosts.arg(3).arg(2)};

    // A host leaves the shared entry once the table has room and the shared
    // entry holds none of its writes. Two hosts meet a table whose hosts
    // spent their burst, then write for a minute, together above one budget,
    // each within its own: a line of its own for every write, in order.
    QStringList twoHosts{QStringLiteral("full:%1").arg(ClientWriteLog::burstLines)};
    QStringList twoHostsLines;
    for (int ms = 0; ms <= 60000; ms += 125) {
        for (const int host : {200, 201}) {
            if (host == 201 && ms % 250 != 0)
                continue;
            const QString text = QStringLiteral("w%1").arg(twoHostsLines.size() + 1);
            twoHosts << QStringLiteral("10.0.0.%1 c:%2").arg(host).arg(text);
            twoHostsLines << text;
        }
        twoHosts << QStringLiteral("+125");
    }
    QTest::newRow("two hosts after a full table") << twoHosts << twoHostsLines;
    // More hosts than the shared entry tells apart write through it at once,
    // then one host floods it; the table's hosts go quiet. A host new to the
    // log three seconds on writes on an entry of its own, with a full burst.
    QStringList flooded{"full"};
    for (int host = 0; host < 100; ++host)
        flooded << QStringLiteral("~10.0.2.%1 c:h").arg(host);
    QStringList fresh;
    for (int ms = 0, n = 1; ms < 3500; ms += 10) {
        flooded << QStringLiteral("~10.0.0.9 c:f%1").arg(ms);
        if (ms >= 3000 && ms % 100 == 0) {
            fresh << QStringLiteral("n%1").arg(n++);
            flooded << "10.0.0.5 c:" + fresh.last();
        }
        flooded << QStringLiteral("+10");
    }
    QTest::newRow("a new host while one floods the shared entry")
            << flooded + QStringList{"~all"} << fresh;
    // Moving hands no fresh budget. The shared entry gives the host's held
    // change at the held-back interval; 50 ms later the host moves with what
    // is left: nine of its eleven changes at once. A count line the shared
    // entry gave 100 ms before the move keeps the host's next count line
    // behind its change, as on one entry.
    QStringList eleven;
    for (int n = 1; n <= ClientWriteLog::burstLines + 1; ++n)
        eleven << QStringLiteral("l%1").arg(n);
    QTest::newRow("a host's budget moves with it")
            << QStringList{"full"} + steps("c", burst)
                    + QStringList{"c:c1", "+1000", "due", "|", "+50"} + steps("c", eleven)
                    + QStringList{"|"}
            << burst + QStringList{"c1", "|"} + eleven.mid(0, ClientWriteLog::burstLines - 1)
                    + QStringList{"|"} + eleven.mid(ClientWriteLog::burstLines - 1);
    QTest::newRow("a host's count line spacing moves with it")
            << QStringList{"full", "r:x", "r:x", "+1000", "due", "+100", "r:y", "c:c1"}
            << QStringList{"x" + counted.arg(2), "c1", "y"};
}

void TestModbusControl::clientWriteLogGroupsHeldWrites()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);

    qint64 nowMs = 0;
    ClientWriteLog log([&nowMs] { return nowMs; });
    QStringList given;
    for (const QString &rowStep : steps) {
        const bool leftOut = rowStep.startsWith(QLatin1Char('~'));
        const QString step = leftOut ? rowStep.mid(1) : rowStep;
        QStringList stepLines;
        if (step.startsWith(QLatin1Char('+'))) {
            nowMs += step.mid(1).toLongLong();
        } else if (step == QLatin1String("due")) {
            stepLines = log.takeDue();
        } else if (step == QLatin1String("all")) {
            stepLines = log.takeAll();
        } else if (step == QLatin1String("|")) {
            stepLines << step;
        } else if (step.startsWith(QLatin1String("full"))) {
            const int changes = step == QLatin1String("full") ? 1 : step.mid(5).toInt();
            for (int host = 0; host < ClientWriteLog::maxHosts; ++host) {
                for (int n = 0; n < changes; ++n)
                    QCOMPARE(log.add(QStringLiteral("10.0.1.%1").arg(host), "f", true).size(), 1);
            }
        } else {
            const int space = step.indexOf(QLatin1Char(' '));
            const QString host = space < 0 ? QStringLiteral("10.0.0.1") : step.left(space);
            const QString write = step.mid(space + 1);
            stepLines = log.add(host, write.mid(2), write.startsWith("c:"));
        }
        if (!leftOut)
            given += stepLines;
    }
    given += log.takeAll();
    QCOMPARE(given, lines);
    QVERIFY(!log.owesCounts());
    QCOMPARE(log.msUntilDue(), qint64(-1));
}

void TestModbusControl::statusFollowsServer()
{
    storeSettings(QStringLiteral("127.0.0.1"), freeTcpPort());
    ModbusControl control;
    control.restoreSettings();
    QSignalSpy status(&control, &VarnModule::statusChanged);

    control.setWorking(false);
    QCOMPARE(control.status(), MODULE_STOPPED);
    control.setWorking(true);
    control.setWorking(true);
    QCOMPARE(control.status(), MODULE_WORKING);
    control.setWorking(false);
    QCOMPARE(control.status(), MODULE_STOPPED);
    QCOMPARE(status.size(), 2);
    QCOMPARE(status[0][0].value<MODULE_STATUS>(), MODULE_WORKING);
    QCOMPARE(status[1][0].value<MODULE_STATUS>(), MODULE_STOPPED);
}

void TestModbusControl::portChangeAppliesAtNextStart()
{
    RunningControl running;
    const quint16 newPort = freeTcpPort();
    storeSettings(QStringLiteral("127.0.0.1"), newPort);
    running.control.restoreSettings();
    QVERIFY(listening(running.port));
    QVERIFY(!listening(newPort));

    running.control.setWorking(false);
    running.control.setWorking(true);
    QVERIFY(listening(newPort));
    QVERIFY(!listening(running.port));
}

void TestModbusControl::refusedListening_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("level"); // of the one message before the status
    QTest::newRow("stored port 0")
            << QStringLiteral("127.0.0.1") << 0 << int(MODULE_STOPPED) << int(USR_LOG_ERROR);
    QTest::newRow("beyond loopback") << QStringLiteral("0.0.0.0") << int(freeTcpPort())
                                     << int(MODULE_WORKING) << int(USR_LOG_WARNING);
}

void TestModbusControl::refusedListening()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(int, status);
    QFETCH(int, level);

    storeSettings(address, port);
    ModbusControl control;
    control.restoreSettings();
    QSignalSpy messages(&control, &VarnModule::userLogMessage);
    QSignalSpy statuses(&control, &VarnModule::statusChanged);
    control.setWorking(true);

    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0][1].value<USR_LOG_LEVEL>(), USR_LOG_LEVEL(level));
    QVERIFY(messages[0][0].toString().contains(port == 0 ? QStringLiteral("port 0") : address));
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(int(statuses[0][0].value<MODULE_STATUS>()), status);
    QCOMPARE(int(control.status()), status);
}

void TestModbusControl::dialogShowsStoredOrDefaults()
{
    ModbusControlSettingsDialog dialog;
    auto *address = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditAddr"));
    auto *port = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditPort"));
    auto *slaveId = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditSlaveId"));
    dialog.show();
    QCOMPARE(address->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(port->text(), QStringLiteral("503"));
    QCOMPARE(slaveId->text(), QStringLiteral("1"));
    dialog.hide();

    storeSettings(QStringLiteral("10.0.0.5"), 15020);
    dialog.show();
    QCOMPARE(address->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(port->text(), QStringLiteral("15020"));
}

void TestModbusControl::dialogValidatorsRefuse_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("port 65535") << "lineEditPort"
                                << "65535" << true;
    QTest::newRow("port 65536") << "lineEditPort"
                                << "65536" << false;
    QTest::newRow("slave id 254") << "lineEditSlaveId"
                                  << "254" << true;
    QTest::newRow("slave id 255") << "lineEditSlaveId"
                                  << "255" << false;
}

void TestModbusControl::dialogValidatorsRefuse()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    ModbusControlSettingsDialog dialog;
    dialog.show();
    auto *edit = dialog.findChild<QLineEdit *>(field);
    edit->clear();
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text() == text, accepted);
}

void TestModbusControl::dialogSavesOrRefuses_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("storedPort");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("visible");
    QTest::newRow("Ok") << "Ok"
                        << "1502" << 1502 << true << false;
    QTest::newRow("Apply") << "Apply"
                           << "1502" << 1502 << true << true;
    QTest::newRow("Cancel") << "Cancel"
                            << "1502" << 15020 << false << false;
    QTest::newRow("Ok, empty port") << "Ok"
                                    << "" << 15020 << false << true;
    QTest::newRow("Apply, port 0") << "Apply"
                                   << "0" << 15020 << false << true;
}

void TestModbusControl::dialogSavesOrRefuses()
{
    QFETCH(QString, button);
    QFETCH(QString, portText);
    QFETCH(int, storedPort);
    QFETCH(bool, saved);
    QFETCH(bool, visible);

    storeSettings(QStringLiteral("127.0.0.1"), 15020);
    ModbusControlSettingsDialog dialog;
    QSignalSpy settingsSaved(&dialog, &ModbusControlSettingsDialog::settingsSaved);
    dialog.show();
    auto *port = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditPort"));
    port->setText(portText);
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEditAddr"))
            ->setText(QStringLiteral("127.0.0.2"));

    const QMap<QString, QDialogButtonBox::StandardButton> buttons{
            {"Ok", QDialogButtonBox::Ok},
            {"Apply", QDialogButtonBox::Apply},
            {"Cancel", QDialogButtonBox::Cancel}};
    dialog.findChild<QDialogButtonBox *>()->button(buttons[button])->click();

    QCOMPARE(settingsSaved.size(), saved ? 1 : 0);
    QCOMPARE(dialog.isVisible(), visible);
    QCOMPARE(AppSettings::instance().value(group, QStringLiteral("port")).toInt(), storedPort);
    QCOMPARE(AppSettings::instance().value(group, QStringLiteral("addr")).toString(),
             saved ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.1"));
    QCOMPARE(port->property("refused").toBool(), !saved && button != "Cancel");
}

VARNEX_WIDGET_TEST_MAIN(TestModbusControl)
#include "tst_modbuscontrol.moc"
