/*
 * Tests the OperatorAlarms module: which alarm message a check produces, how its alert window
 * opens, blocks and is acknowledged, the dead time after an acknowledgement, and the alert sound
 * file. Fixture writes the three timing settings, has the module restore them and replaces its
 * clock with a fixed time that the test moves with at(), so every deadline is checked to the
 * millisecond. Tests feed data with pushSensorData and pushSpectrumData, run a check with
 * onCheckAlarms, and count userLogMessage emissions as raised alarms.
 */
#include "modules/operatoralarms/operatoralarms.h"
#include "modules/operatoralarms/operatoralarmsalertdialog.h"
#include "tests/widgettestmain.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// The milliseconds part, 125, makes the ISO time in messages end in the .125 that the expected
// texts carry.
const QDateTime startTime(QDate(2019, 5, 6), QTime(14, 3, 27, 125));
// A sensor whose value equals its errorValue counts as lost in the rows below.
constexpr double errorValue = -9999.25;

// error defaults to errorValue, so sensor("T1", errorValue) is a lost sensor and sensor("T1",
// 21.5) is a good one.
SensorDef sensor(const QString &name, double value, double error = errorValue)
{
    SensorDef s;
    s.name = name;
    s.value = value;
    s.errorValue = error;
    return s;
}

// The module on a clock the test sets, with its settings at hand.
struct Fixture
{
    // Settings are written before restoreSettings so the module reads them. The defaults are no
    // delay, a 60 s dead time and a 30 s spectrum timeout.
    Fixture(int delaySec = 0, int deadSec = 60, int timeoutSec = 30)
    {
        OperatorAlarmsKeys::setValue(OperatorAlarmsKeys::delayTimeSec, delaySec);
        OperatorAlarmsKeys::setValue(OperatorAlarmsKeys::deadTimeSec, deadSec);
        OperatorAlarmsKeys::setValue(OperatorAlarmsKeys::spectrumsTimeoutSec, timeoutSec);
        alarms.restoreSettings();
        // The clock lambda captures this, so a Fixture must stay where it was built and must not
        // be copied or moved.
        alarms.setClock([this] { return now; });
    }

    void at(qint64 msFromStart) { now = startTime.addMSecs(msFromStart); }

    // Declared before alarms, so it is initialized first. messages is declared after alarms, so
    // the spy attaches to a constructed module and is destroyed before it.
    QDateTime now = startTime;
    OperatorAlarms alarms;
    QSignalSpy messages{&alarms, &VarnModule::userLogMessage};
};

} // namespace

class TestOperatorAlarms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void alarmText_data();
    void alarmText();
    void raisingAndAcknowledging();
    void pendingAlarmBlocksOthers();
    void deadTime_data();
    void deadTime();
    void destructorDeletesWindow();
    void dingIsPcm();
};

void TestOperatorAlarms::initTestCase()
{
    // The program's resources, the alert sound among them.
    Q_INIT_RESOURCE(varnex);
}

void TestOperatorAlarms::cleanup()
{
    // Deferred deletions of acknowledged windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestOperatorAlarms::alarmText_data()
{
    QTest::addColumn<bool>("working");
    QTest::addColumn<SensorDefVector>("sensors");
    QTest::addColumn<qint64>("spectrumAgeMs"); // -1: no spectrum ever arrived
    QTest::addColumn<QString>("text"); // "%at" stands for the check's time; empty: none

    const SensorDefVector good{sensor("T1", 21.5), sensor("T2", 22.0)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Nothing pushed and no spectrum: no alarm.
    QTest::newRow("nothing arrived") << true << SensorDefVector() << qint64(-1) << "";
    // Only the first lost sensor, T2, is named; T3 gets no message of its own.
    QTest::newRow("first lost sensor")
            << true
            << SensorDefVector{sensor("T1", 21.5), sensor("T2", errorValue),
                               sensor("T3", errorValue)}
            << qint64(0) << "Sensor \"T2\" has been lost at %at";
    // A NaN value counts as lost when the wavelength carries the error value.
    SensorDefVector notFound{sensor("T1", 21.5), sensor("T2", nan)};
    notFound[1].wavelength = errorValue;
    QTest::newRow("not found, value NaN")
            << true << notFound << qint64(0) << "Sensor \"T2\" has been lost at %at";
    // A sensor whose value and error value are both NaN is not taken as lost.
    QTest::newRow("NaN pair is not lost")
            << true << SensorDefVector{sensor("T1", nan, nan)} << qint64(0) << "";
    // With the 30 s timeout, a gap of exactly 30000 ms is still fine and 30001 ms raises, so the
    // limit must be strictly passed.
    QTest::newRow("gap 30000 ms") << true << good << qint64(30000) << "";
    QTest::newRow("gap 30001 ms") << true << good << qint64(30001)
                                  << "Can not get spectrums for 30 seconds at %at";
    // A missing-spectrum alarm needs a first arrival to measure the gap from.
    QTest::newRow("no spectrum ever") << true << good << qint64(-1) << "";
    // With both a lost sensor and a 60 s gap, the sensor message is the one raised.
    QTest::newRow("lost sensor before missing spectra")
            << true << SensorDefVector{sensor("E1", errorValue)} << qint64(60000)
            << "Sensor \"E1\" has been lost at %at";
    // A stopped module raises nothing, even with a lost sensor and a long gap.
    QTest::newRow("stopped") << false << SensorDefVector{sensor("E1", errorValue)} << qint64(60000)
                             << "";
}

void TestOperatorAlarms::alarmText()
{
    QFETCH(bool, working);
    QFETCH(SensorDefVector, sensors);
    QFETCH(qint64, spectrumAgeMs);
    QFETCH(QString, text);

    Fixture f;
    f.alarms.setWorking(working);
    // Arrivals count in every state; the checks they run see a fresh gap.
    if (spectrumAgeMs >= 0)
        f.alarms.pushSpectrumData(ChannelsVector());
    // -1 maps to 0, so rows without a spectrum check at the start time. A 30001 row pushes a
    // spectrum at 0 and checks at 30001 ms.
    f.at(qMax<qint64>(spectrumAgeMs, 0));
    f.alarms.pushSensorData(sensors);
    f.alarms.onCheckAlarms();

    if (text.isEmpty()) {
        QCOMPARE(f.messages.count(), 0);
        QVERIFY(!f.alarms.isAlarmPending());
        QVERIFY(!f.alarms.alertWindow());
        return;
    }
    QCOMPARE(f.messages.count(), 1);
    QCOMPARE(f.messages.at(0).at(0).toString(),
             QString(text).replace("%at", f.now.toString(Qt::ISODateWithMs)));
    QVERIFY(f.alarms.isAlarmPending());
}

void TestOperatorAlarms::raisingAndAcknowledging()
{
    Fixture f(0, 60);
    f.alarms.setWorking(true);
    // A lost sensor raises at the push itself; no onCheckAlarms is called.
    f.alarms.pushSensorData({sensor("T1", errorValue)});

    // The message at once, at level 1, with the time of raising.
    QCOMPARE(f.messages.count(), 1);
    QCOMPARE(f.messages.at(0).at(0).toString(),
             QStringLiteral("Sensor \"T1\" has been lost at 2019-05-06T14:03:27.125"));
    QCOMPARE(f.messages.at(0).at(1).value<USR_LOG_LEVEL>(), USR_LOG_WARNING);
    QPointer<OperatorAlarmsAlertDialog> window = f.alarms.alertWindow();
    QVERIFY(window);
    QCOMPARE(int(window->windowFlags()), 0x1803);
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("labelAlert"))->text(),
             f.messages.at(0).at(0).toString());

    // With no delay it opens at the next turn of the event loop, modal,
    // and the sound loops.
    QVERIFY(!window->isVisible());
    // QTRY_VERIFY spins the event loop until the window shows.
    QTRY_VERIFY(window->isVisible());
    QVERIFY(window->isModal());
    QCOMPARE(window->sound().source(), QUrl(QStringLiteral("qrc:/ding.wav")));
    QCOMPARE(window->sound().loopCount(), int(QSoundEffect::Infinite));
    QCOMPARE(window->sound().volume(), 1.0);

    // Escape and close requests change nothing.
    QTest::keyClick(window, Qt::Key_Escape);
    // close() returns false, meaning the window refused the request.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QVERIFY(f.alarms.isAlarmPending());

    f.at(5000);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pushButtonAcknowledge")),
                      Qt::LeftButton);
    QVERIFY(!f.alarms.isAlarmPending());
    // The window is deleted later rather than at once, so QTRY_VERIFY spins the loop until the
    // QPointer goes null.
    QTRY_VERIFY(!window);
    // The dead time runs from the acknowledgement.
    f.at(5000 + 59999);
    f.alarms.onCheckAlarms();
    QCOMPARE(f.messages.count(), 1);
    // Exactly 60000 ms after the acknowledgement, the sensor that is still lost raises a second
    // alarm.
    f.at(5000 + 60000);
    f.alarms.onCheckAlarms();
    QCOMPARE(f.messages.count(), 2);
}

void TestOperatorAlarms::pendingAlarmBlocksOthers()
{
    Fixture f(3600); // the window waits an hour
    f.alarms.setWorking(true);
    f.alarms.pushSpectrumData(ChannelsVector());
    // 31 s after the only spectrum exceeds the 30 s timeout, which raises the first alarm.
    f.at(31000);
    f.alarms.onCheckAlarms();
    QCOMPARE(f.messages.count(), 1);
    OperatorAlarmsAlertDialog *window = f.alarms.alertWindow();
    QVERIFY(window);

    // In the delay: no second alarm, no second window, nothing shown yet.
    f.alarms.pushSensorData({sensor("T1", errorValue)});
    // The lost sensor would raise an alarm too, but the pending alarm holds it back.
    f.at(120000);
    f.alarms.onCheckAlarms();
    QCOMPARE(f.messages.count(), 1);
    QCOMPARE(f.alarms.alertWindow(), window);
    QVERIFY(!window->isVisible());

    // A stop leaves the pending alarm as it is.
    f.alarms.setWorking(false);
    QVERIFY(f.alarms.isAlarmPending());
    QCOMPARE(f.alarms.alertWindow(), window);
}

void TestOperatorAlarms::deadTime_data()
{
    QTest::addColumn<int>("deadSec");
    QTest::addColumn<qint64>("checkAfterMs"); // from the acknowledgement
    QTest::addColumn<bool>("raised");

    // The rows check the 60 s dead time on both sides of its boundary, a zero dead time that
    // raises at the very next check, and a clock set back before the acknowledgement.
    QTest::newRow("within") << 60 << qint64(59999) << false;
    QTest::newRow("boundary raises again") << 60 << qint64(60000) << true;
    QTest::newRow("dead time 0: next check") << 0 << qint64(0) << true;
    QTest::newRow("clock set back: silent") << 60 << qint64(-1000) << false;
}

void TestOperatorAlarms::deadTime()
{
    QFETCH(int, deadSec);
    QFETCH(qint64, checkAfterMs);
    QFETCH(bool, raised);

    Fixture f(0, deadSec);
    f.alarms.setWorking(true);
    f.alarms.pushSensorData({sensor("T1", errorValue)});
    QVERIFY(f.alarms.isAlarmPending());
    // Acknowledged at the start time while the sensor stays lost, so a later check raises again
    // once the dead time has run.
    f.alarms.onAlarmAcknowledged();
    f.at(checkAfterMs);
    f.alarms.onCheckAlarms();
    QCOMPARE(f.messages.count(), raised ? 2 : 1);
    QCOMPARE(f.alarms.isAlarmPending(), raised);
}

void TestOperatorAlarms::destructorDeletesWindow()
{
    QPointer<OperatorAlarmsAlertDialog> window;
    {
        Fixture f;
        f.alarms.setWorking(true);
        f.alarms.pushSensorData({sensor("T1", errorValue)});
        window = f.alarms.alertWindow();
        QTRY_VERIFY(window && window->isVisible());
    }
    // No event is processed after the Fixture dies, so the window went with the module's
    // destruction, not through a deferred delete.
    QVERIFY(!window);
}

void TestOperatorAlarms::dingIsPcm()
{
    QFile file(QStringLiteral(":/ding.wav"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    // Longer than the 44-byte header, so at least one data byte follows it.
    QVERIFY(wav.size() > 44);
    const auto u16 = [&wav](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&wav](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    // The checks assume the plain 44-byte layout: the RIFF header, the fmt chunk from offset 12
    // and the data chunk header at 36.
    QCOMPARE(wav.mid(0, 4), QByteArray("RIFF"));
    // The RIFF size counts everything after the file's first 8 bytes.
    QCOMPARE(int(u32(4)), wav.size() - 8);
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(u16(20), quint16(1)); // PCM
    QCOMPARE(u16(22), quint16(1)); // mono
    QCOMPARE(u16(34), quint16(16)); // bits per sample
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    const quint32 bytes = u32(40);
    QCOMPARE(int(bytes), wav.size() - 44);
    // Dividing the data bytes by 2 bytes per 16-bit mono sample, then by the sample rate read at
    // offset 24, gives the length. For example, 22050 bytes at 22050 Hz is 0.5 s.
    const double seconds = double(bytes) / 2 / u32(24);
    QVERIFY(seconds > 0.1 && seconds < 2.0); // short: it loops
}

VARNEX_WIDGET_TEST_MAIN(TestOperatorAlarms)
#include "tst_operatoralarms.moc"
