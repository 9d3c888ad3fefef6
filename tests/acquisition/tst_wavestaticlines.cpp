/*
 * Tests ContinuousWaveAsStaticDataReader, first by feeding single text lines to onNewData and then
 * through a start and stop exchange over TCP. That exchange uses two FakeInterrogator listeners:
 * one answers commands and the other carries the data stream. An accepted line has three
 * colon-separated fields: anything, then three hexadecimal power characters per wavelength, then
 * comma-separated wavelengths. The selected channel gets the decoded powers; every other channel
 * gets the fixed power, truncated to an integer, at the same wavelengths. described flattens the
 * emitted channels into one string, so each case is a single comparison.
 */
#include "acquisition/dynamic/continuouswaveasstaticdatareader.h"
#include "tests/peers/fakeinterrogator.h"

#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include <memory>

namespace {

constexpr int waitMs = 15000;
// One channel per id, in this order; these appear as 11 and 12 in the described strings.
const QVector<int> channelIds{11, 12};

// "11:1550.1/160,1551.2/255;12:..." for a comparison in one line.
QString described(const ChannelsVector &channels)
{
    QStringList parts;
    for (const ChannelSensors &channel : channels) {
        QStringList points;
        // Points are read in the container's order, so the strings show the wavelengths as the
        // reader stored them.
        for (auto it = channel.points->constBegin(); it != channel.points->constEnd(); ++it)
            points << QStringLiteral("%1/%2").arg(it->key).arg(it->value);
        parts << QString::number(channel.intChannelId) + ':' + points.join(',');
    }
    return parts.join(';');
}

std::unique_ptr<ContinuousWaveAsStaticDataReader> makeReader(quint16 port, quint16 auxPort,
                                                             double fixedPower = 0.0,
                                                             int selected = 0)
{
    // The command strings are what the TCP tests expect to arrive, each with CRLF appended. lines
    // never calls restart, so its ports 1 and 2 are never used.
    return std::make_unique<ContinuousWaveAsStaticDataReader>(
            QHostAddress(QHostAddress::LocalHost), port, auxPort, channelIds,
            ":ACQU:OSAT:CONT:STAR:CHAN:0", ":ACQU:STOP", fixedPower, selected);
}

} // namespace

class tst_WaveAsStaticReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lines_data();
    void lines();
    void refusedStartReadsNothing();
    void startStreamAndStop();
};

void tst_WaveAsStaticReader::initTestCase()
{
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
}

void tst_WaveAsStaticReader::lines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("fixedPower");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("result"); // empty: the line is rejected

    // Codes 0A0 and 0FF are hexadecimal 160 and 255 for the two wavelengths. Channel 12 is not
    // selected, so it gets the fixed power 0.
    QTest::newRow("two peaks") << QByteArray("x:0A00FF:1550.1,1551.2") << 0.0 << 0
                               << "11:1550.1/160,1551.2/255;12:1550.1/0,1551.2/0";
    // An empty first field is accepted. Unselected channel 11 gets 7.9 truncated to 7.
    QTest::newRow("second channel selected, power truncated")
            << QByteArray(":0A00FF:1550.1,1551.2") << 7.9 << 1
            << "11:1550.1/7,1551.2/7;12:1550.1/160,1551.2/255";
    // Powers 001, 002 and 0FF stay with 1552, 1550 and 1551 when the points are ordered by
    // wavelength.
    QTest::newRow("sorted by wavelength") << QByteArray("x:0010020FF:1552,1550,1551") << 0.0 << 0
                                          << "11:1550/2,1551/255,1552/1;12:1550/0,1551/0,1552/0";
    QTest::newRow("empty item is wavelength 0")
            << QByteArray("x:001002003:1550.1,,1551.2") << 0.0 << 0
            << "11:0/2,1550.1/1,1551.2/3;12:0/0,1550.1/0,1551.2/0";
    // 0G1 is not hexadecimal and 15x0 is not a number; each becomes 0 instead of rejecting the
    // line, while abc gives 2748.
    QTest::newRow("not hexadecimal, not a number")
            << QByteArray("x:0G1abc:15x0,1551") << 0.0 << 0 << "11:0/0,1551/2748;12:0/0,1551/0";
    // Index 2 matches neither channel, so both get the fixed power.
    QTest::newRow("selected outside the list")
            << QByteArray("x:0A0:1550") << 0.0 << 2 << "11:1550/0;12:1550/0";
    // Two wavelengths need six code characters, three each; five do not divide evenly, so the line
    // is rejected.
    QTest::newRow("five code characters")
            << QByteArray("x:0A00F:1550.1,1551.2") << 0.0 << 0 << QString();
    // The trailing colon makes an empty fourth field, and a line must have exactly three.
    QTest::newRow("four fields") << QByteArray("x:0A00FF:1550.1,1551.2:") << 0.0 << 0 << QString();
    QTest::newRow("two fields") << QByteArray("0A00FF:1550.1,1551.2") << 0.0 << 0 << QString();
    QTest::newRow("empty wavelengths") << QByteArray("x:0A0:") << 0.0 << 0 << QString();
    QTest::newRow("empty codes") << QByteArray("x::1550") << 0.0 << 0 << QString();
    QTest::newRow("empty chunk") << QByteArray() << 0.0 << 0 << QString();
}

void tst_WaveAsStaticReader::lines()
{
    QFETCH(QByteArray, line);
    QFETCH(double, fixedPower);
    QFETCH(int, selected);
    QFETCH(QString, result);

    auto reader = makeReader(1, 2, fixedPower, selected);
    QSignalSpy spectra(reader.get(), &DataReader::getRawSensors);
    // getSensors must never be emitted; an accepted line emits getRawSensors once.
    QSignalSpy sensors(reader.get(), &DataReader::getSensors);
    if (result.isEmpty()) {
        // A rejected line logs one critical message, in its empty or can-not-parse form. Ignoring
        // it keeps it off the output, and the test fails if it never comes.
        QTest::ignoreMessage(
                QtCriticalMsg,
                QRegularExpression("Data quantum do not fit device specification \\((empty|can "
                                   "not parse)\\)"));
    }
    reader->onNewData(line);
    QCOMPARE(sensors.size(), 0);
    if (result.isEmpty()) {
        QCOMPARE(spectra.size(), 0);
        return;
    }
    QCOMPARE(spectra.size(), 1);
    QCOMPARE(described(spectra.first().first().value<ChannelsVector>()), result);
}

void tst_WaveAsStaticReader::refusedStartReadsNothing()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    // The command listener answers any first command with NACK.
    device.addStep({FakeInterrogator::anything(), ":NACK\r\n"});
    auto reader = makeReader(device.port(), data.port());
    QSignalSpy errors(reader.get(), &DataReader::errorMessage);
    QSignalSpy stopped(reader.get(), &DataReader::stopped);

    reader->restart();
    QVERIFY(errors.wait(waitMs));
    QCOMPARE(errors.first().first().toString(),
             QStringLiteral("The device aborted start acquisition command"));
    QCOMPARE(device.received(), QByteArray(":ACQU:OSAT:CONT:STAR:CHAN:0\r\n"));
    // Gives a data connection time to appear before the count is checked. After a refused start
    // none may appear, and stopped is not emitted either.
    QTest::qWait(300);
    QCOMPARE(data.connectionCount(), 0);
    QCOMPARE(stopped.size(), 0);
}

void tst_WaveAsStaticReader::startStreamAndStop()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    FakeInterrogator data(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QVERIFY(data.listen());
    device.addStep({FakeInterrogator::anything(), ":ACK\r\n", 0, false, 0});
    auto reader = makeReader(device.port(), data.port());
    QSignalSpy spectra(reader.get(), &DataReader::getRawSensors);
    QStringList seen;
    // Log lines and the stopped result share one list, so their relative order is checked
    // together.
    connect(reader.get(), &DataReader::logMessage, this, [&](const QString &t) { seen << t; });
    connect(reader.get(), &DataReader::stopped, this,
            [&](bool ok) { seen << QStringLiteral("stopped %1").arg(ok); });

    reader->restart();
    // No data connection follows a refused start, so waiting for one here also shows the ACK was
    // taken.
    QTRY_COMPARE_WITH_TIMEOUT(data.connectionCount(), 1, waitMs);
    data.sendToAll("x:0A00FF:1550.1,1551.2\r\n");
    QVERIFY(spectra.wait(waitMs));
    QCOMPARE(described(spectra.first().first().value<ChannelsVector>()),
             QStringLiteral("11:1550.1/160,1551.2/255;12:1550.1/0,1551.2/0"));

    // stop sends the stop command, logs a line and emits stopped(true): three entries in that
    // order.
    reader->stop();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, waitMs);
    QCOMPARE(seen,
             (QStringList{"Acquisition has been started successfully",
                          "Acquisition has been stoped successfully", "stopped 1"}));
    QCOMPARE(device.received(), QByteArray(":ACQU:OSAT:CONT:STAR:CHAN:0\r\n:ACQU:STOP\r\n"));
    // The stream goes on until the reader goes.
    data.sendToAll("x:0A0:1550\r\n");
    QVERIFY(spectra.wait(waitMs));
}

QTEST_GUILESS_MAIN(tst_WaveAsStaticReader)
#include "tst_wavestaticlines.moc"
