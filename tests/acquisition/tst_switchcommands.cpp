/*
 * Tests the optical switch drivers against emulated peers. The three serial drivers talk to a
 * SwitchEmulator through its device port, and the TCP driver talks to FakeInterrogator listeners.
 * Each test asks for one channel and then waits for a single channelSwitched report carrying the
 * channel and a success flag. It then checks the bytes the peer received and, for serial drivers,
 * the emulator's final position. Emulator faults cover a wrong confirmed channel, a wrong echo and
 * silence, and the TCP rows cover host and port parsing and the fallback port.
 */
#include "acquisition/switches/leonicomopticalswitch.h"
#include "acquisition/switches/nonamecomopticalswitch.h"
#include "acquisition/switches/sercalocomopticalswitch.h"
#include "acquisition/switches/tcpopticalswitch.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/peers/switchemulator.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 15000; // above three silent tries of 2000 ms

// Any kind other than "leoni" or "sercalo", such as "classic", gets the Noname driver. Every
// driver is built with 8 channels.
std::unique_ptr<OpticalSwitch> makeSerialDriver(const QString &kind, const QString &portText)
{
    // No listed port has that name: the drivers open the port text.
    if (kind == QLatin1String("leoni"))
        return std::make_unique<LeoniComOpticalSwitch>(8, QSerialPortInfo(), portText);
    if (kind == QLatin1String("sercalo"))
        return std::make_unique<SercaloComOpticalSwitch>(8, QSerialPortInfo(), portText);
    return std::make_unique<NonameComOpticalSwitch>(8, QSerialPortInfo(), portText);
}

// Waits for the one report of a request, then a little longer for a second.
QList<QVariant> onlyReport(QSignalSpy &spy)
{
    // The result is an empty list on timeout, and also when a second report arrives within 100 ms,
    // so a caller's size check catches both.
    if (!spy.wait(waitMs))
        return {};
    QTest::qWait(100);
    return spy.size() == 1 ? spy.first() : QList<QVariant>();
}

} // namespace

class tst_OpticalSwitches : public QObject
{
    Q_OBJECT

private slots:
    void serialDriver_data();
    void serialDriver();
    void serialPortMissing();
    void tcpDriver_data();
    void tcpDriver();
    void tcpNoPeer();
};

void tst_OpticalSwitches::serialDriver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("position"); // the emulator's afterwards

    // The Leoni and Sercalo commands carry the channel plus one (0 becomes "ch1" and 3 becomes
    // "SET 4"), while the classic command sends it as given.
    QTest::newRow("leoni sets, then asks")
            << "leoni" << 0 << "none" << QByteArray("ch1\r\nch?\r\n") << true << 0;
    // The emulator ends on position 2, yet the driver reports failure because the confirmed
    // channel is wrong.
    QTest::newRow("leoni confirms a wrong channel")
            << "leoni" << 2 << "wrongchan" << QByteArray("ch3\r\nch?\r\n") << false << 2;
    QTest::newRow("classic") << "classic" << 3 << "none" << QByteArray(":switch:chan 3\n") << true
                             << 3;
    QTest::newRow("classic refuses")
            << "classic" << 3 << "wrongecho" << QByteArray(":switch:chan 3\n") << false << 3;
    QTest::newRow("sercalo") << "sercalo" << 3 << "none" << QByteArray("SET 4\r\n") << true << 3;
    // A silent peer gets the same command three times before the driver reports failure, which
    // waitMs is set to outlast.
    QTest::newRow("sercalo silent, three tries")
            << "sercalo" << 3 << "silent" << QByteArray("SET 4\r\nSET 4\r\nSET 4\r\n") << false
            << 3;
}

void tst_OpticalSwitches::serialDriver()
{
    QFETCH(QString, kind);
    QFETCH(int, channel);
    QFETCH(QString, fault);

    SwitchEmulator emulator(kind, 8);
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    QVERIFY(emulator.setFault(fault));
    std::unique_ptr<OpticalSwitch> driver = makeSerialDriver(kind, emulator.devicePort());
    QCOMPARE(driver->channelsCount(), 8);
    QSignalSpy spy(driver.get(), &OpticalSwitch::channelSwitched);

    driver->switchToChannel(channel);
    const QList<QVariant> report = onlyReport(spy);
    QCOMPARE(report.size(), 2);
    QCOMPARE(report.at(0).toInt(), channel);
    QTEST(report.at(1).toBool(), "ok");
    QTEST(emulator.received(), "written");
    QTEST(emulator.position(), "position");
}

void tst_OpticalSwitches::serialPortMissing()
{
    NonameComOpticalSwitch driver(4, QSerialPortInfo(), QStringLiteral("/dev/no-such-switch"));
    QSignalSpy spy(&driver, &OpticalSwitch::channelSwitched);
    // The driver must log this critical message; if ignoreMessage's pattern is never matched,
    // QTest fails the test.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("Can not send command to the optical switch on .* to "
                                            "switch channel  1"));
    driver.switchToChannel(1);
    const QList<QVariant> report = onlyReport(spy);
    QCOMPARE(report, (QList<QVariant>{1, false}));
}

void tst_OpticalSwitches::tcpDriver_data()
{
    QTest::addColumn<QString>("address"); // %1: the switch's port
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("atFallback");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("ok");

    // The channel is padded to two digits, so 5 becomes ":CHAN:05\r\n", and the reply confirms it
    // in the form "CHAN = 05".
    QTest::newRow("one digit padded") << "127.0.0.1:%1" << 5 << QByteArray("CHAN = 05") << false
                                      << QByteArray(":CHAN:05\r\n") << true;
    QTest::newRow("two digits") << "127.0.0.1:%1" << 12 << QByteArray("CHAN = 12") << false
                                << QByteArray(":CHAN:12\r\n") << true;
    // Any reply other than the matching confirmation gives a failed report, though the command was
    // still sent.
    QTest::newRow("other answer") << "127.0.0.1:%1" << 1 << QByteArray("ERR") << false
                                  << QByteArray(":CHAN:01\r\n") << false;
    // A third part after the port is ignored, and the request still reaches the addressed
    // listener.
    QTest::newRow("three parts") << "127.0.0.1:%1:9" << 2 << QByteArray("CHAN = 02") << false
                                 << QByteArray(":CHAN:02\r\n") << true;
    // With no port, a port that is not a number, or a host name, the request goes to the fallback
    // port passed as the fourth constructor argument.
    QTest::newRow("no port") << "127.0.0.1" << 3 << QByteArray("CHAN = 03") << true
                             << QByteArray(":CHAN:03\r\n") << true;
    QTest::newRow("port not a number") << "127.0.0.1:x%1" << 3 << QByteArray("CHAN = 03") << true
                                       << QByteArray(":CHAN:03\r\n") << true;
    QTest::newRow("host name not looked up") << "localhost:%1" << 3 << QByteArray("CHAN = 03")
                                             << true << QByteArray(":CHAN:03\r\n") << true;
}

void tst_OpticalSwitches::tcpDriver()
{
    QFETCH(QString, address);
    QFETCH(int, channel);
    QFETCH(QByteArray, reply);
    QFETCH(bool, atFallback);

    FakeInterrogator addressed(FakeInterrogator::Tcp);
    FakeInterrogator fallback(FakeInterrogator::Tcp);
    QVERIFY(addressed.listen());
    QVERIFY(fallback.listen());
    // Both listeners run, but only the expected one gets a reply step, and the check at the end
    // requires the other to receive nothing.
    FakeInterrogator &peer = atFallback ? fallback : addressed;
    peer.addStep({FakeInterrogator::anything(), reply + "\r\n"});

    if (address.contains(QLatin1String("%1")))
        address = address.arg(addressed.port());
    TcpOpticalSwitch driver(16, address, nullptr, fallback.port());
    QCOMPARE(driver.channelsCount(), 16);
    QSignalSpy spy(&driver, &OpticalSwitch::channelSwitched);
    driver.switchToChannel(channel);
    const QList<QVariant> report = onlyReport(spy);
    QCOMPARE(report.size(), 2);
    QCOMPARE(report.at(0).toInt(), channel);
    QTEST(report.at(1).toBool(), "ok");
    QTEST(peer.received(), "sent");
    QVERIFY((atFallback ? addressed : fallback).received().isEmpty());
}

void tst_OpticalSwitches::tcpNoPeer()
{
    // The port comes from a listener that has already closed, so nothing accepts the connection
    // and the report must be a failure.
    quint16 port = 0;
    {
        FakeInterrogator gone(FakeInterrogator::Tcp);
        QVERIFY(gone.listen());
        port = gone.port();
    }
    TcpOpticalSwitch driver(8, QStringLiteral("127.0.0.1:%1").arg(port));
    QSignalSpy spy(&driver, &OpticalSwitch::channelSwitched);
    driver.switchToChannel(4);
    QCOMPARE(onlyReport(spy), (QList<QVariant>{4, false}));
}

QTEST_GUILESS_MAIN(tst_OpticalSwitches)
#include "tst_switchcommands.moc"
