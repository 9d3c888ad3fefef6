/*
 * Tests the command-sequence starters of dynamic devices. The static predicates of
 * CommandSequenceStarter decide which device answers count as accepted. sequence runs a
 * DynamicDeviceStarter or a DynWaveDeviceStarter against a FakeInterrogator that replies from a
 * script, recording log, error, started and aborted signals in the order they arrive. It then
 * compares every command the peer received with the expected list, matching the clock commands by
 * pattern.
 */
#include "acquisition/dynamic/dynamicdevicestarter.h"
#include "acquisition/dynamic/dynwavedevicestarter.h"
#include "tests/peers/fakeinterrogator.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Upper bound for the starter to report its outcome in sequence.
constexpr int waitMs = 15000;

} // namespace

class tst_DynamicStarters : public QObject
{
    Q_OBJECT

private slots:
    void predicates_data();
    void predicates();
    void sequence_data();
    void sequence();
};

void tst_DynamicStarters::predicates_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("firstStop");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<bool>("status");
    // Only the first stop tolerates ":NACK" with a reason, a plain answer must be exactly ":ACK",
    // and a status must be exactly ":ACK:1"; a trailing blank or an empty answer fails all three.
    QTest::newRow(":ACK") << QByteArray(":ACK") << true << true << false;
    QTest::newRow(":NACK with a reason") << QByteArray(":NACK:busy") << true << false << false;
    QTest::newRow(":ACK:1") << QByteArray(":ACK:1") << false << false << true;
    QTest::newRow(":ACK and a blank") << QByteArray(":ACK ") << false << false << false;
    QTest::newRow("empty") << QByteArray() << false << false << false;
}

void tst_DynamicStarters::predicates()
{
    QFETCH(QByteArray, answer);
    QTEST(CommandSequenceStarter::firstStopAccepted(answer), "firstStop");
    QTEST(CommandSequenceStarter::plainAccepted(answer), "plain");
    QTEST(CommandSequenceStarter::statusAccepted(answer), "status");
}

void tst_DynamicStarters::sequence_data()
{
    QTest::addColumn<bool>("wave");
    QTest::addColumn<QVector<int>>("thresholds"); // one channel each, gain = threshold / 10
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QStringList>("sent"); // DATE and TIME: the clock commands
    QTest::addColumn<QStringList>("events");

    const QString ok = QStringLiteral("log:Device has been configured successfully");
    const QString denied = QStringLiteral("error:Device has denied configurating");
    QTest::newRow("no channels") << false << QVector<int>() << true
                                 << QStringList{":ACK*3", ":ACK:1"}
                                 << QStringList{":ACQU:STOP", ":ACQU:STAR", ":ACQU:STOP", ":STAT?"}
                                 << QStringList{ok, "started"};
    // Gain is threshold / 10 in integer division, so 40 and 45 both give gain 4. Seven commands
    // come before ":STAT?", hence ":ACK*7".
    QTest::newRow("thresholds 40, 45")
            << false << QVector<int>{40, 45} << true << QStringList{":ACK*7", ":ACK:1"}
            << QStringList{":ACQU:STOP",
                           ":ACQU:STAR",
                           ":ACQU:CONF:THRE:CHAN:0:40",
                           ":ACQU:CONF:THRE:CHAN:1:45",
                           ":ACQU:CONF:GAIN:CHAN:0:4",
                           ":ACQU:CONF:GAIN:CHAN:1:4",
                           ":ACQU:STOP",
                           ":STAT?"}
            << QStringList{ok, "started"};
    // The wave starter adds the date and time after the first stop and the rate 7 after the gains,
    // which makes eight answered commands.
    QTest::newRow("wave, one channel, rate 7")
            << true << QVector<int>{30} << true << QStringList{":ACK*8", ":ACK:1"}
            << QStringList{":ACQU:STOP",
                           "DATE",
                           "TIME",
                           ":ACQU:STAR",
                           ":ACQU:CONF:THRE:CHAN:0:30",
                           ":ACQU:CONF:GAIN:CHAN:0:3",
                           ":ACQU:CONF:RATE:7",
                           ":ACQU:STOP",
                           ":STAT?"}
            << QStringList{ok, "started"};
    // A refused first stop still passes firstStopAccepted, so the sequence goes on as in the "no
    // channels" row.
    QTest::newRow("first stop answered :NACK")
            << false << QVector<int>() << true << QStringList{":NACK:busy", ":ACK*2", ":ACK:1"}
            << QStringList{":ACQU:STOP", ":ACQU:STAR", ":ACQU:STOP", ":STAT?"}
            << QStringList{ok, "started"};
    // The first stop and the start are acknowledged, then the second stop is tried 20 times, each
    // refused, before the starter gives up.
    QStringList twentyStops{":ACQU:STOP", ":ACQU:STAR"};
    for (int i = 0; i < 20; ++i)
        twentyStops << ":ACQU:STOP";
    QTest::newRow("20 :NACK to the second stop")
            << false << QVector<int>() << true << QStringList{":ACK*2", ":NACK*20"} << twentyStops
            << QStringList{denied, "aborted"};
    // ":ACK:2" fails statusAccepted, so a refused status aborts the start after every command was
    // sent.
    QTest::newRow(":ACK:2 to the status")
            << false << QVector<int>() << true << QStringList{":ACK*3", ":ACK:2"}
            << QStringList{":ACQU:STOP", ":ACQU:STAR", ":ACQU:STOP", ":STAT?"}
            << QStringList{denied, "aborted"};
    // ":ACK " to the start fails plainAccepted, so nothing is sent after the second command.
    QTest::newRow(":ACK and a blank refused")
            << false << QVector<int>() << true << QStringList{":ACK", ":ACK "}
            << QStringList{":ACQU:STOP", ":ACQU:STAR"} << QStringList{denied, "aborted"};
    QTest::newRow("no device") << true << QVector<int>() << false << QStringList() << QStringList()
                               << QStringList{"error:Can not configure device", "aborted"};
}

void tst_DynamicStarters::sequence()
{
    QFETCH(bool, wave);
    QFETCH(QVector<int>, thresholds);
    QFETCH(bool, listening);
    QFETCH(QStringList, replies);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, events);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addReplies(replies);
    // For the "no device" row a server listens and is destroyed at once, leaving a port with no
    // listener, so the connection fails and nothing is sent.
    std::unique_ptr<FakeInterrogator> gone;
    quint16 port = peer.port();
    if (!listening) {
        gone = std::make_unique<FakeInterrogator>(FakeInterrogator::Tcp);
        QVERIFY(gone->listen());
        port = gone->port();
        gone.reset();
    }

    QVector<SearchParams> params;
    for (int threshold : thresholds) {
        SearchParams p;
        p.threshold = threshold;
        p.gain = threshold / 10;
        params.append(p);
    }
    std::unique_ptr<DeviceStarter> starter;
    if (wave)
        starter = std::make_unique<DynWaveDeviceStarter>(QHostAddress(QHostAddress::LocalHost),
                                                         port, params, 7, DeviceWaveDynamic);
    else
        starter = std::make_unique<DynamicDeviceStarter>(QHostAddress(QHostAddress::LocalHost),
                                                         port, params, DeviceDynamic);
    QStringList seen;
    connect(starter.get(), &DeviceStarter::logMessage, this,
            [&](const QString &text) { seen << "log:" + text; });
    connect(starter.get(), &DeviceStarter::errorMessage, this,
            [&](const QString &text) { seen << "error:" + text; });
    connect(starter.get(), &DeviceStarter::deviceStarted, this, [&] { seen << "started"; });
    connect(starter.get(), &DeviceStarter::deviceAborted, this, [&] { seen << "aborted"; });
    // Failures must come through errorMessage and deviceAborted; the separate error signal must
    // stay silent.
    QSignalSpy errors(starter.get(), &DeviceStarter::error);

    starter->start();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, waitMs);
    // After two events the 50 ms pause catches any third event, which would make the comparison
    // fail.
    QTest::qWait(50); // nothing may follow the outcome
    QCOMPARE(seen, events);
    QCOMPARE(errors.size(), 0);

    // Splitting on LF leaves an empty last element only when the final command ended with its line
    // break.
    QList<QByteArray> commands = peer.received().split('\n');
    QCOMPARE(commands.takeLast(), QByteArray()); // every command ends in CR LF
    QCOMPARE(commands.size(), sent.size());
    // Date and time depend on the clock, so they are checked by format instead of by value.
    const QRegularExpression date("^:SYST:DATE:\\d{4}:\\d\\d:\\d\\d$");
    const QRegularExpression time("^:SYST:TIME:\\d\\d:\\d\\d:\\d\\d$");
    for (int i = 0; i < sent.size(); ++i) {
        QVERIFY(commands.at(i).endsWith('\r'));
        // chopped(1) removes the CR that the previous check confirmed.
        const QString command = QString::fromLatin1(commands.at(i).chopped(1));
        if (sent.at(i) == QLatin1String("DATE"))
            QVERIFY2(date.match(command).hasMatch(), qPrintable(command));
        else if (sent.at(i) == QLatin1String("TIME"))
            QVERIFY2(time.match(command).hasMatch(), qPrintable(command));
        else
            QCOMPARE(command, sent.at(i));
    }
}

QTEST_GUILESS_MAIN(tst_DynamicStarters)
#include "tst_dynamicstarters.moc"
