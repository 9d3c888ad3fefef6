/*
 * Tests AlarmControl against a fake TCP interrogator. initTestCase builds one sqlite configuration
 * with one device and one sensor, and every test that polls shares its DbConfigProvider. A
 * FlagRecorder turns the control's signals into lines such as "started 1", and `only` filters
 * those down to the four flags a status poll reports. Some tests run without a provider, so that
 * starting sends and reports nothing beyond the start itself. The provider is released before the
 * default connection closes.
 */
#include "config/dbconfigprovider.h"
#include "services/alarmcontrol.h"

#include "configfixture.h"
#include "flagrecorder.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/widgettestmain.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The flags a status poll reports, in the order a poll emits them.
const QStringList pollFlags = {"deviceConnected", "commandConnected", "deviceValid", "tcpAbort"};

QStringList pollLines(bool connected, bool valid)
{
    // Each bool prints as 1 or 0, as the recorder's lines do, and tcpAbort is the inverse of
    // valid. For example, pollLines(true, false) gives deviceConnected 1, commandConnected 1,
    // deviceValid 0, tcpAbort 1.
    return {QStringLiteral("deviceConnected %1").arg(connected),
            QStringLiteral("commandConnected %1").arg(connected),
            QStringLiteral("deviceValid %1").arg(valid), QStringLiteral("tcpAbort %1").arg(!valid)};
}

QStringList only(const QStringList &lines, const QStringList &names)
{
    // Keeps the lines whose first word is one of `names`, in their original order.
    QStringList result;
    for (const QString &line : lines) {
        if (names.contains(line.section(QLatin1Char(' '), 0, 0)))
            result << line;
    }
    return result;
}

} // namespace

// The supervisor's status poll against a fake interrogator on a status port
// of its own, its modes and the flags it reports from the main window's calls.
class TestAlarmControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pollJudgesTheReply_data();
    void pollJudgesTheReply();
    void pollRepeatsOnOneConnectionEach();
    void invalidIntervalSendsNothing();
    void noProviderSendsNothing();
    void modesSwitchAndReset();
    void acquisitionTickRunsChannelThenValueTest();
    void flagSlotsActOnlyWhileStarted_data();
    void flagSlotsActOnlyWhileStarted();
    void tcpErrorAbortsExceptCode100_data();
    void tcpErrorAbortsExceptCode100();

private:
    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<DbConfigProvider> provider;
};

void TestAlarmControl::initTestCase()
{
    db = std::make_unique<ConfigFixture>(QStringLiteral("alarm.sqlite"));
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 1);
    ConfigFixture::Sensor sensor;
    sensor.intChannelId = db->intChannelIds(device).at(0);
    db->addSensor(version, sensor);
    // Any fixture error fails the test here, before the provider reads a half-built database.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("alarm.sqlite")));
    provider = std::make_unique<DbConfigProvider>(version);
    QVERIFY(provider->isValid());
    // The tests reach their fake interrogators at this address on a port of their own.
    QCOMPARE(provider->deviceIp, QStringLiteral("127.0.0.1"));
}

void TestAlarmControl::cleanupTestCase()
{
    // The provider goes before the connection it reads through is closed.
    provider.reset();
    ConfigFixture::closeDefaultConnection();
}

void TestAlarmControl::pollJudgesTheReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QStringList>("expected");

    // A reply of ":ACK:1" counts as ready, with or without a fourth part. ":ACK:0", ":ACK" with no
    // state and ":NACK" all show a connected device that is not valid.
    QTest::newRow("ready") << QByteArray(":ACK:1\r\n") << false << pollLines(true, true);
    QTest::newRow("ready, four parts")
            << QByteArray(":ACK:1:5\r\n") << false << pollLines(true, true);
    QTest::newRow("error state") << QByteArray(":ACK:0\r\n") << false << pollLines(true, false);
    QTest::newRow("no state") << QByteArray(":ACK\r\n") << false << pollLines(true, false);
    QTest::newRow("refused") << QByteArray(":NACK\r\n") << false << pollLines(true, false);
    // No answer within the command's time-out.
    QTest::newRow("silence") << QByteArray() << false << pollLines(false, false);
    // The peer closes without answering. Like silence, this reports the device as disconnected.
    QTest::newRow("connection closed") << QByteArray() << true << pollLines(false, false);
}

void TestAlarmControl::pollJudgesTheReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, close);
    QFETCH(QStringList, expected);

    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addStep({FakeInterrogator::exactly(":STAT?\r\n"), reply, 0, close, 0});
    // The second interval paces the status poll. With both set to a minute, only the poll made at
    // start falls within the test.
    AlarmControl control(60000, 60000, provider.get());
    control.setStatusPort(peer.port());
    FlagRecorder recorder(&control);

    control.start();
    // Starting reports clearState and then started, before any poll result.
    QCOMPARE(recorder.lines.mid(0, 2), (QStringList{"clearState", "started 1"}));
    // The four poll lines must appear exactly once and in order, whatever else the recorder holds.
    QTRY_COMPARE_WITH_TIMEOUT(only(recorder.lines, pollFlags), expected, 10000);
    QCOMPARE(peer.received(), QByteArray(":STAT?\r\n"));
    // One poll, one connection.
    QCOMPARE(peer.connectionCount(), 1);
}

void TestAlarmControl::pollRepeatsOnOneConnectionEach()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addStep({FakeInterrogator::exactly(":STAT?\r\n"), ":ACK:1\r\n", 0, false, 0});
    // Held in a unique_ptr so it can be destroyed mid-test. That stops further polls before the
    // connections and requests are counted.
    auto control = std::make_unique<AlarmControl>(60000, 100, provider.get());
    control->setStatusPort(peer.port());
    control->start();
    // With a 100 ms poll interval, three requests come soon after start.
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 3, 10000);
    control.reset();

    // Each poll opens a connection of its own and sends one request on it. The retry gives
    // connections that are still being counted time to settle.
    QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), peer.requests().size(), 5000);
    QCOMPARE(peer.received(), QByteArray(":STAT?\r\n").repeated(peer.requests().size()));
}

void TestAlarmControl::invalidIntervalSendsNothing()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    // A poll interval of 0 is refused at start. The control logs once, stays stopped, and emits no
    // flags.
    AlarmControl control(60000, 0, provider.get());
    control.setStatusPort(peer.port());
    FlagRecorder recorder(&control);
    QSignalSpy logged(&control, &AlarmControl::logMessage);

    control.start();
    QCOMPARE(logged.count(), 1);
    QCOMPARE(logged.at(0).at(0).toString(),
             QStringLiteral("Error: Alarm timeouts not valid [Alarm Control]"));
    QVERIFY(!control.isStarted());
    // The 300 ms wait would let a deferred poll or a late flag show.
    QTest::qWait(300);
    QCOMPARE(recorder.lines, QStringList{});
    QCOMPARE(peer.connectionCount(), 0);
}

void TestAlarmControl::noProviderSendsNothing()
{
    // Without a provider, start reports only itself, even with a 50 ms poll interval running
    // through the 200 ms wait.
    AlarmControl control(60000, 50, nullptr);
    FlagRecorder recorder(&control);
    control.start();
    QTest::qWait(200);
    QCOMPARE(recorder.lines, (QStringList{"clearState", "started 1"}));
}

void TestAlarmControl::modesSwitchAndReset()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addStep({FakeInterrogator::anything(), ":ACK:1\r\n", 0, false, 0});
    AlarmControl control(60000, 1000, provider.get());
    control.setStatusPort(peer.port());
    FlagRecorder recorder(&control);
    control.start();
    // The first poll must have been judged before the recorder is emptied, or its flags would mix
    // into the mode switches' lines.
    QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(only(recorder.lines, pollFlags), pollLines(true, true), 10000);
    recorder.take();

    control.startAcquisition(false);
    // Both switches report resetState with the same arguments, and then the new acquisition state.
    QCOMPARE(recorder.take(), (QStringList{"resetState 1 0 1", "acquisitionState 1"}));
    control.stopAcquisition(false);
    QCOMPARE(recorder.take(), (QStringList{"resetState 1 0 1", "acquisitionState 0"}));
    // The next poll comes one poll interval later, not at once.
    const int before = peer.connectionCount();
    // 50 ms is well under the 1000 ms poll interval, so any connection in this window would have
    // been an immediate poll.
    QTest::qWait(50);
    QCOMPARE(peer.connectionCount(), before);
    QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), before + 1, 10000);

    control.stop();
    // Stopping reports clearState and then started 0.
    QCOMPARE(recorder.take({"clearState", "started"}), (QStringList{"clearState", "started 0"}));
    control.startAcquisition(true);
    control.stopAcquisition(true);
    // Once stopped, the acquisition switches report nothing.
    QCOMPARE(recorder.take({"resetState", "acquisitionState"}), QStringList{});
}

void TestAlarmControl::acquisitionTickRunsChannelThenValueTest()
{
    FakeInterrogator peer(FakeInterrogator::Tcp);
    QVERIFY(peer.listen());
    peer.addStep({FakeInterrogator::anything(), ":ACK:1\r\n", 0, false, 0});
    // An acquisition tick every 50 ms, and the status poll held to the one made at start.
    AlarmControl control(50, 60000, provider.get());
    control.setStatusPort(peer.port());
    FlagRecorder recorder(&control);
    control.start();
    QTRY_COMPARE_WITH_TIMEOUT(only(recorder.lines, pollFlags), pollLines(true, true), 10000);
    control.startAcquisition(true);
    recorder.take();

    // No data has come: both tests find it overdue, spectra first.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.lines.contains("dataReceived 0"), 10000);
    // Only the first two results are compared, because more ticks may have run by the time the
    // lines are taken.
    const QStringList received = only(recorder.take(), {"spectrumReceived", "dataReceived"});
    QCOMPARE(received.mid(0, 2), (QStringList{"spectrumReceived 0", "dataReceived 0"}));
    // The acquisition ticks send nothing to the interrogator, so only the start's connection
    // exists.
    QCOMPARE(peer.connectionCount(), 1);
}

namespace {

// The main window's calls that set one flag, and what they report.
struct FlagCall
{
    // Row name for the data-driven test.
    const char *name;
    std::function<void(AlarmControl &)> call;
    // The single line the recorder must show after the call while the control runs.
    const char *reported;
};

// With the arguments used here, start calls report 1 and stop calls report 0. toggleSpectrumWrite
// reports its own argument.
const FlagCall flagCalls[] = {
        {"startDataWrite(false)", [](AlarmControl &c) { c.startDataWrite(false); },
         "dataWriting 1"},
        {"stopDataWrite(true)", [](AlarmControl &c) { c.stopDataWrite(true); }, "dataWriting 0"},
        {"toggleSpectrumWrite(false)", [](AlarmControl &c) { c.toggleSpectrumWrite(false); },
         "spectrumWriting 0"},
        {"toggleSpectrumWrite(true)", [](AlarmControl &c) { c.toggleSpectrumWrite(true); },
         "spectrumWriting 1"},
        {"startModbusServer", [](AlarmControl &c) { c.startModbusServer(); }, "modbusWriting 1"},
        {"stopModbusServer", [](AlarmControl &c) { c.stopModbusServer(); }, "modbusWriting 0"},
        {"startExtDbServer(false)", [](AlarmControl &c) { c.startExtDbServer(false); },
         "extDbWriting 1"},
        {"stopExtDbServer(true)", [](AlarmControl &c) { c.stopExtDbServer(true); },
         "extDbWriting 0"},
};

} // namespace

void TestAlarmControl::flagSlotsActOnlyWhileStarted_data()
{
    QTest::addColumn<int>("index");
    // One row per entry, named after the call.
    for (int i = 0; i < int(std::size(flagCalls)); ++i)
        QTest::newRow(flagCalls[i].name) << i;
}

void TestAlarmControl::flagSlotsActOnlyWhileStarted()
{
    QFETCH(int, index);
    const FlagCall &flagCall = flagCalls[index];
    // No provider: the poll at start sends nothing and reports nothing.
    AlarmControl control(60000, 60000, nullptr);
    FlagRecorder recorder(&control);

    flagCall.call(control);
    // Before start, the call changes nothing that is reported.
    QCOMPARE(recorder.take(), QStringList{});
    control.start();
    // Drops the lines from starting, so only the call's own line remains.
    recorder.take();
    flagCall.call(control);
    QCOMPARE(recorder.take(), QStringList{flagCall.reported});
    control.stop();
    // Drops the lines from stopping.
    recorder.take();
    flagCall.call(control);
    QCOMPARE(recorder.take(), QStringList{});
}

void TestAlarmControl::tcpErrorAbortsExceptCode100_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("expected");

    // While started, code 1 reports resetState 0 0 1 and then tcpAbort 1, and logs the message.
    // Code 100, and any code while stopped, report and log nothing.
    QTest::newRow("code 1") << true << 1 << QStringList{"resetState 0 0 1", "tcpAbort 1"};
    QTest::newRow("code 100") << true << 100 << QStringList{};
    QTest::newRow("not started") << false << 1 << QStringList{};
}

void TestAlarmControl::tcpErrorAbortsExceptCode100()
{
    QFETCH(bool, started);
    QFETCH(int, code);
    QFETCH(QStringList, expected);

    AlarmControl control(60000, 60000, nullptr);
    if (started)
        control.start();
    // The recorder attaches after start, so start's own lines never reach it.
    FlagRecorder recorder(&control);
    QSignalSpy logged(&control, &AlarmControl::logMessage);
    // The message must reach logMessage unchanged.
    control.tcpError(code, QStringLiteral("Connection refused: 127.0.0.1"));
    QCOMPARE(recorder.take(), expected);
    QCOMPARE(logged.count(), expected.isEmpty() ? 0 : 1);
    if (!expected.isEmpty())
        QCOMPARE(logged.at(0).at(0).toString(), QStringLiteral("Connection refused: 127.0.0.1"));
}

VARNEX_WIDGET_TEST_MAIN(TestAlarmControl)
#include "tst_alarmcontrol.moc"
