/*
 * Runs the classic, leoni and sercalo switch devices against an emulator started with a row's
 * fault, performs the row's operations one by one and checks two things: the results, joined with
 * ";", and the exact bytes the emulator received. Each "<kind>Set" slot is paired by name with its
 * "<kind>Set_data" table, and all three share runOperations. The table columns are declared by
 * addColumns, and perform maps each operation word to a device call. extractChanNum separately
 * checks the static parser of the leoni type reply.
 */
#include "plugins/portselector/classicswitchdevice.h"
#include "plugins/portselector/leoniswitchdevice.h"
#include "plugins/portselector/sercaloswitchdevice.h"
#include "tests/peers/switchemulator.h"
#include "tests/plugins/switchline.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

// Each command set against the switch emulator on a pseudo-terminal, through
// the port layer: the bytes a device sends, how it reads the replies, and how
// it fails when the switch answers wrongly or not at all.
class TestSwitchDevices : public QObject
{
    Q_OBJECT

private slots:
    void classicSet_data();
    // Qt runs this once per row that classicSet_data adds, so runOperations always sees a current
    // data row.
    void classicSet() { runOperations(QStringLiteral("classic")); }
    void leoniSet_data();
    void leoniSet() { runOperations(QStringLiteral("leoni")); }
    void sercaloSet_data();
    void sercaloSet() { runOperations(QStringLiteral("sercalo")); }
    void extractChanNum_data();
    void extractChanNum();

private:
    // Uses QFETCH, so it may only be called from a test function whose _data table came from
    // addColumns.
    void runOperations(const QString &kind);
};

namespace {

// A read time-out short enough for many rows, long enough for a loaded machine.
constexpr int readTimeoutMs = 150;
// Longer than any row may take: every faulty exchange must end well before.
constexpr int boundMs = 3000;
// Handed to the emulator along with every row's fault. It is well above readTimeoutMs (400 against
// 150 ms), and each "pause in reply" row expects the read to fail.
constexpr int pauseMs = 400;

// Any kind other than "classic" or "leoni" yields a sercalo device, so a misspelt kind still
// builds something; the Type() comparison in runOperations catches it.
std::unique_ptr<PortSelDevice> makeDevice(const QString &kind, SwitchLine &line)
{
    if (kind == QLatin1String("classic"))
        return std::make_unique<ClassicSwitchDevice>(line.writer(), line.reader());
    if (kind == QLatin1String("leoni"))
        return std::make_unique<LeoniSwitchDevice>(line.writer(), line.reader());
    return std::make_unique<SercaloSwitchDevice>(line.writer(), line.reader());
}

// One operation written as "Identify", "ReadChanNum", "ReadState", "ReadLastError"
// or "Switch <ch>", and its result as text.
QString perform(PortSelDevice &device, const QString &operation)
{
    // Splitting "Switch 4" on one blank gives ["Switch", "4"]; the other operations take no
    // argument and use only the first word.
    const QStringList words = operation.split(QLatin1Char(' '));
    const QString &name = words.first();
    if (name == QLatin1String("Identify")) {
        QByteArray idn;
        const bool ok = device.Identify(idn);
        // An identity read that succeeds but is empty yields "true " with its trailing blank, as
        // the classic "silent identity" row expects.
        return ok ? QStringLiteral("true ") + QString::fromLatin1(idn) : QStringLiteral("false");
    }
    if (name == QLatin1String("ReadChanNum"))
        return QString::number(device.ReadChanNum());
    if (name == QLatin1String("ReadState"))
        return QString::number(device.ReadState());
    if (name == QLatin1String("ReadLastError"))
        return device.ReadLastError();
    if (name == QLatin1String("Switch"))
        return device.Switch(words.at(1).toInt()) ? QStringLiteral("true")
                                                  : QStringLiteral("false");
    // An operation spelt wrongly returns text that no expected result contains, so the row fails
    // at the results comparison instead of passing quietly.
    return QStringLiteral("unknown operation ") + operation;
}

// The order of the columns must match the order of the << values in every newRow, since rows are
// filled positionally.
void addColumns()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("operations"); // separated by ";"
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("results"); // separated by ";"
}

} // namespace

void TestSwitchDevices::runOperations(const QString &kind)
{
    QFETCH(QString, fault);
    QFETCH(QString, operations);
    QFETCH(QByteArray, sent);
    QFETCH(QString, results);

    SwitchEmulator emulator(kind);
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    // The fault is set before the line is opened, so even the first exchange meets the faulty
    // emulator.
    QVERIFY(emulator.setFault(fault, pauseMs));
    SwitchLine line(emulator.devicePort(), readTimeoutMs);
    QVERIFY(line.isOpen());
    const std::unique_ptr<PortSelDevice> device = makeDevice(kind, line);
    // Confirms that makeDevice built the class the row was meant for.
    QCOMPARE(QString::fromLatin1(device->Type()), kind);

    QStringList got;
    // A single operation without ";" splits into a one-element list; an empty string would become
    // one unknown operation.
    for (const QString &operation : operations.split(QLatin1Char(';'))) {
        QElapsedTimer clock;
        clock.start();
        got << perform(*device, operation);
        // Each operation is timed on its own. A device that waits forever on a silent or paused
        // switch fails here, naming the operation, rather than hanging the run.
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(operation));
    }
    // For example, "Switch 4;ReadState;Switch 12;ReadState" yields "true;4;true;12".
    QCOMPARE(got.join(QLatin1Char(';')), results);
    // Covers every operation together, so a command sent twice or left out fails even when the
    // results match.
    QCOMPARE(emulator.received(), sent);
}

void TestSwitchDevices::classicSet_data()
{
    addColumns();
    QTest::newRow("identify") << "none"
                              << "Identify" << QByteArray("*idn?\n")
                              << "true Varnex emulated optical switch 1x16, classic";
    QTest::newRow("channel count") << "none"
                                   << "ReadChanNum" << QByteArray("*channum?\n") << "16";
    // "chan 12\n" is one byte longer than the first read.
    QTest::newRow("switch and read back")
            << "none"
            << "Switch 4;ReadState;Switch 12;ReadState"
            << QByteArray(":switch:chan 4\n*state?\n:switch:chan 12\n*state?\n")
            << "true;4;true;12";
    QTest::newRow("refused switch, error text")
            << "none"
            << "Switch 20;ReadLastError;Switch 1;ReadLastError"
            << QByteArray(":switch:chan 20\n*error?\n:switch:chan 1\n*error?\n")
            << "false;Code 4: Not in range;true;Code 0: Success";
    // ReadLastError returns an empty string here, which is why the expected text ends with a bare
    // ";".
    QTest::newRow("silent") << "silent"
                            << "ReadState;Switch 2;ReadChanNum;ReadLastError"
                            << QByteArray("*state?\n:switch:chan 2\n*channum?\n*error?\n")
                            << "-1;false;-1;";
    QTest::newRow("silent identity") << "silent"
                                     << "Identify" << QByteArray("*idn?\n") << "true ";
    // An unusable state reply is drained, so the next exchange starts clean.
    QTest::newRow("garbage") << "garbage"
                             << "ReadState;ReadState" << QByteArray("*state?\n*state?\n")
                             << "-1;-1";
    QTest::newRow("garbage error code") << "garbage"
                                        << "ReadLastError" << QByteArray("*error?\n") << "";
    QTest::newRow("overlong") << "overlong"
                              << "ReadState;Switch 3" << QByteArray("*state?\n:switch:chan 3\n")
                              << "-1;false";
    QTest::newRow("unterminated") << "unterminated"
                                  << "ReadState" << QByteArray("*state?\n") << "-1";
    // The emulator's error reply makes both queries return -1.
    QTest::newRow("device error") << "err"
                                  << "ReadState;ReadChanNum" << QByteArray("*state?\n*channum?\n")
                                  << "-1;-1";
    QTest::newRow("pause in reply") << "pause"
                                    << "ReadState" << QByteArray("*state?\n") << "-1";
}

void TestSwitchDevices::leoniSet_data()
{
    addColumns();
    QTest::newRow("identify") << "none"
                              << "Identify" << QByteArray("type?\r\n") << "true eol 1x16";
    // The channel count is read with the same "type?" query as Identify and taken from the reply
    // "eol 1x16", parsed as in the extractChanNum rows.
    QTest::newRow("channel count") << "none"
                                   << "ReadChanNum" << QByteArray("type?\r\n") << "16";
    // One more on the wire, one less back.
    QTest::newRow("switch and read back")
            << "none"
            << "Switch 0;Switch 11;ReadState" << QByteArray("ch1\r\nch?\r\nch12\r\nch?\r\nch?\r\n")
            << "true;true;11";
    // The wire channel is one above the argument: Switch 3 sends "ch4", and Switch 16 sends
    // "ch17", which the switch does not take. Each Switch is followed by a "ch?" read-back, and
    // ReadLastError stays empty.
    QTest::newRow("out of range stays")
            << "none"
            << "Switch 3;Switch 16;ReadLastError" << QByteArray("ch4\r\nch?\r\nch17\r\nch?\r\n")
            << "true;false;";
    // Under silence Identify fails, and a failed Switch still sends its "ch?" check after "ch2".
    QTest::newRow("silent") << "silent"
                            << "ReadState;Switch 1;Identify;ReadChanNum"
                            << QByteArray("ch?\r\nch2\r\nch?\r\ntype?\r\ntype?\r\n")
                            << "-1;false;false;-1";
    QTest::newRow("garbage") << "garbage"
                             << "ReadState;ReadChanNum" << QByteArray("ch?\r\ntype?\r\n")
                             << "-1;-1";
    QTest::newRow("overlong line") << "overlong"
                                   << "Identify" << QByteArray("type?\r\n") << "false";
    // A reply ended by LF alone, without CR, is not accepted as a line.
    QTest::newRow("LF alone") << "lfonly"
                              << "ReadState" << QByteArray("ch?\r\n") << "-1";
    QTest::newRow("unterminated") << "unterminated"
                                  << "ReadState" << QByteArray("ch?\r\n") << "-1";
    QTest::newRow("device error") << "err"
                                  << "ReadState" << QByteArray("ch?\r\n") << "-1";
    QTest::newRow("pause in reply") << "pause"
                                    << "ReadState" << QByteArray("ch?\r\n") << "-1";
}

void TestSwitchDevices::sercaloSet_data()
{
    addColumns();
    // Both operations send "ID", so the count of 16 comes from the "SW1x16" part of the identity
    // reply.
    QTest::newRow("identify") << "none"
                              << "Identify;ReadChanNum" << QByteArray("ID\nID\n")
                              << "true SERCALO SW1x16-9N|SN 4711;16";
    // One-based on the wire: Switch 2 sends "SET 3", and the reply to "POS" is reported as 2.
    QTest::newRow("switch and read back")
            << "none"
            << "Switch 2;ReadState" << QByteArray("SET 3\nPOS\n") << "true;2";
    // A successful transaction clears the previous failure.
    QTest::newRow("device refuses, then succeeds")
            << "none"
            << "Switch 20;ReadLastError;ReadState;ReadLastError" << QByteArray("SET 21\nPOS\n")
            << "false;device: 3;0;";
    // The device's error code stays in ReadLastError after a later failure of the same kind.
    // ReadChanNum fails through the "ID" query.
    QTest::newRow("device error") << "err"
                                  << "ReadState;ReadLastError;ReadChanNum;ReadLastError"
                                  << QByteArray("POS\nID\n") << "-1;device: 12;-1;device: 12";
    // Switch 20 in the previous row sends nothing more after "SET 21", while here a silent switch
    // is named in the error text instead of a device code.
    QTest::newRow("silent") << "silent"
                            << "Switch 1;ReadLastError;ReadChanNum;ReadLastError"
                            << QByteArray("SET 2\nID\n")
                            << "false;no reply from switch device;-1;no reply from switch device";
    QTest::newRow("garbage") << "garbage"
                             << "ReadState;ReadLastError" << QByteArray("POS\n")
                             << "-1;unexpected reply from switch device";
    QTest::newRow("overlong") << "overlong"
                              << "Identify;ReadLastError" << QByteArray("ID\n")
                              << "false;unexpected reply from switch device";
    QTest::newRow("unterminated") << "unterminated"
                                  << "ReadState;ReadLastError" << QByteArray("POS\n")
                                  << "-1;unexpected reply from switch device";
    // Switch 4 sends "SET 5", and an echo that differs counts as an unexpected reply.
    QTest::newRow("wrong echo") << "wrongecho"
                                << "Switch 4;ReadLastError" << QByteArray("SET 5\n")
                                << "false;unexpected reply from switch device";
    QTest::newRow("pause in reply") << "pause"
                                    << "ReadState;ReadLastError" << QByteArray("POS\n")
                                    << "-1;unexpected reply from switch device";
}

void TestSwitchDevices::extractChanNum_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");
    // Only the counts 8 and 16 are shown as accepted; 0 and 17 are refused with -1.
    QTest::newRow("1x8") << QByteArray("eol 1x8") << 8;
    QTest::newRow("no blank, 16") << QByteArray("eol1x16") << 16;
    QTest::newRow("17") << QByteArray("eol 1x17") << -1;
    QTest::newRow("0") << QByteArray("eol 1x0") << -1;
    // The prefix must be lower-case "eol".
    QTest::newRow("upper case") << QByteArray("EOL 1x8") << -1;
    QTest::newRow("trailing text") << QByteArray("eol 1x8 b") << -1;
    QTest::newRow("nothing between") << QByteArray("eolx8") << -1;
    // A count too large for an int gives -1 rather than a wrapped value.
    QTest::newRow("overflow") << QByteArray("eol 1x99999999999") << -1;
    QTest::newRow("empty") << QByteArray("") << -1;
}

void TestSwitchDevices::extractChanNum()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    // Static, so it is tested without a port or an emulator.
    QCOMPARE(LeoniSwitchDevice::ExtractChanNum(text.constData()), count);
}

// Builds a QCoreApplication without a GUI, which is enough for the serial line and the emulator.
QTEST_GUILESS_MAIN(TestSwitchDevices)
#include "tst_switchdevices.moc"
