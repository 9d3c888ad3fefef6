/*
 * Drives DataConverter with lines pushed from the test thread and checks what it emits back:
 * spectrum and sensor batches for each parsed line, and result codes for acknowledge or refusal
 * lines. Each test method builds a converter with makeConverter, attaches an Outputs collector,
 * pushes lines, then polls with QTRY until the expected number of spectrum batches has arrived.
 * Lines are handled in push order, so a valid line pushed last shows that earlier rejected or
 * result lines have been handled. The data rows fix the line format: each channel list starts with
 * ':', values are split by ',', and pairs put wavelengths and powers on either side of ';'.
 */
#include "acquisition/dataconverter.h"
#include "app/metatypes.h"

#include <QPointF>
#include <QtTest>

#include <qcustomplot.h>

#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait for the worker

using Points = QList<QPointF>; // (wavelength, power)

// What a converter emits, received queued in the test thread.
struct Outputs
{
    // Every connection uses context as its receiver context, so the lambdas run in the test
    // thread's event loop and are cut when Outputs, and with it context, is destroyed.
    explicit Outputs(DataConverter *converter)
    {
        QObject::connect(converter, &DataConverter::getSensors, &context,
                         [this](const SensorDefVector &batch) { sensors.append(batch); });
        QObject::connect(converter, &DataConverter::getRawSensors, &context,
                         [this](const ChannelsVector &batch) { spectra.append(batch); });
        QObject::connect(converter, &DataConverter::getResult, &context,
                         [this](int error, const QString &text) {
                             // An empty text still leaves the space, giving strings such as "100
                             // ".
                             results.append(QString::number(error) + ' ' + text);
                         });
    }

    QObject context;
    // Holds one entry per emitted batch, so size() counts how many lines produced data.
    QList<SensorDefVector> sensors;
    QList<ChannelsVector> spectra;
    QStringList results;
};

// Reads key as wavelength and value as power, in the container's own order, which for spectra is
// sorted by wavelength.
Points pointsOf(const ChannelSensors &spectrum)
{
    Points points;
    for (auto it = spectrum.points->constBegin(); it != spectrum.points->constEnd(); ++it)
        points.append(QPointF(it->key, it->value));
    return points;
}

QList<Points> spectraPoints(const ChannelsVector &spectra)
{
    QList<Points> all;
    for (const ChannelSensors &spectrum : spectra)
        all.append(pointsOf(spectrum));
    return all;
}

// Only the ids, the third flag (whether result lines are emitted), the kind and the fixed value
// vary here. Kind is passed as an int so the data tables can hold it.
std::unique_ptr<DataConverter> makeConverter(const QVector<int> &ids, int kind,
                                             double fixedValue = 4100, bool results = true)
{
    return std::make_unique<DataConverter>(ids, true, results, true,
                                           static_cast<DataConvertedType>(kind), fixedValue);
}

} // namespace

class tst_DataConverter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void conversion_data();
    void conversion();
    void rejectedLineEmitsNothing_data();
    void rejectedLineEmitsNothing();
    void resultLines_data();
    void resultLines();
    void stopHoldsQueuedLines();
};

void tst_DataConverter::initTestCase()
{
    // Runs once before any converter exists, so that the batch types can be carried by the queued
    // connections in Outputs.
    registerMetaTypes();
}

void tst_DataConverter::conversion_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVector<int>>("ids");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<Points>>("spectra"); // per channel with an id above 0
    QTest::addColumn<Points>("sensors"); // in line order

    // Kind 2 reads wavelengths only, and each one gets the fixed value 4100 as its power.
    QTest::newRow("wavelengths, two channels")
            << 2 << QVector<int>{1, 2} << QByteArray(":1530.1,1545.2:1550.0")
            << QList<Points>{{{1530.1, 4100}, {1545.2, 4100}}, {{1550.0, 4100}}}
            << Points{{1530.1, 4100}, {1545.2, 4100}, {1550.0, 4100}};
    QTest::newRow("wavelengths, rest after ; ignored")
            << 2 << QVector<int>{1} << QByteArray(":1530;:99") << QList<Points>{{{1530, 4100}}}
            << Points{{1530, 4100}};
    QTest::newRow("pairs") << 3 << QVector<int>{7} << QByteArray(":1530,1531;:-20,-21")
                           << QList<Points>{{{1530, -20}, {1531, -21}}}
                           << Points{{1530, -20}, {1531, -21}};
    // The spectrum comes back ordered by wavelength, while the sensors keep the order of the line.
    QTest::newRow("pairs, spectrum sorted by wavelength")
            << 3 << QVector<int>{7} << QByteArray(":1531,1530;:-21,-20")
            << QList<Points>{{{1530, -20}, {1531, -21}}} << Points{{1531, -21}, {1530, -20}};
    // Channel 1 has two wavelengths but only one power, so it yields an empty spectrum and no
    // sensors, while channel 2 still converts.
    QTest::newRow("pairs, one channel with unequal counts")
            << 3 << QVector<int>{1, 2} << QByteArray(":1530,1531:1550;:-20:-30")
            << QList<Points>{{}, {{1550, -30}}} << Points{{1550, -30}};
    // Kind 0 reads powers only and uses the fixed value 4100 as the wavelength.
    QTest::newRow("powers with the fixed wavelength")
            << 0 << QVector<int>{3} << QByteArray(":-20,-21")
            << QList<Points>{{{4100, -20}, {4100, -21}}} << Points{{4100, -20}, {4100, -21}};
    // In ":1530,,abc,1531" the empty field is dropped and "abc" becomes 0. That gives sensors
    // 1530, 0, 1531 and the sorted spectrum 0, 1530, 1531.
    QTest::newRow("empty value skipped, letters count 0")
            << 2 << QVector<int>{1} << QByteArray(":1530,,abc,1531")
            << QList<Points>{{{0, 4100}, {1530, 4100}, {1531, 4100}}}
            << Points{{1530, 4100}, {0, 4100}, {1531, 4100}};
    // One list per id is still required, but only id 5 is above 0, so the middle list (1540) is
    // the only output.
    QTest::newRow("channels without an id give nothing")
            << 2 << QVector<int>{0, 5, -1} << QByteArray(":1530:1540:1550")
            << QList<Points>{{{1540, 4100}}} << Points{{1540, 4100}};
}

void tst_DataConverter::conversion()
{
    QFETCH(int, kind);
    QFETCH(QVector<int>, ids);
    QFETCH(QByteArray, line);
    QFETCH(QList<Points>, spectra);
    QFETCH(Points, sensors);

    // Outputs is declared after the converter, so it is destroyed first and its connections are
    // gone before the converter is.
    const auto converter = makeConverter(ids, kind);
    Outputs out(converter.get());
    converter->push(line);
    QTRY_COMPARE_WITH_TIMEOUT(out.spectra.size(), 1, waitMs);
    QCOMPARE(out.sensors.size(), 1);

    // Channels come out only for ids above 0 and in id order, which the indexing of channelIds[i]
    // below relies on.
    QVector<int> channelIds;
    for (int id : ids) {
        if (id > 0)
            channelIds.append(id);
    }
    const ChannelsVector &gotSpectra = out.spectra.first();
    // This comparison also checks the channel count, which keeps channelIds[i] in range in the
    // loop.
    QCOMPARE(spectraPoints(gotSpectra), spectra);
    for (int i = 0; i < gotSpectra.size(); ++i) {
        QCOMPARE(gotSpectra[i].intChannelId, channelIds[i]);
        QCOMPARE(gotSpectra[i].switchId, -1);
        QCOMPARE(gotSpectra[i].useSwitch, false);
        QVERIFY(gotSpectra[i].time.isValid());
    }

    Points gotSensors;
    for (const SensorDef &sensor : out.sensors.first()) {
        gotSensors.append(QPointF(sensor.wavelength, sensor.power));
        QVERIFY(channelIds.contains(sensor.intChannelId));
        QCOMPARE(sensor.sensorId, -1);
        QVERIFY(sensor.measureTime.isValid());
    }
    QCOMPARE(gotSensors, sensors);
}

void tst_DataConverter::rejectedLineEmitsNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("rejected");

    // With ids {1, 2}, a line must have exactly two channel lists, so three lists or one list is
    // refused.
    QTest::newRow("one channel list too many") << 2 << QByteArray(":1:2:3");
    QTest::newRow("one channel list too few") << 0 << QByteArray(":1");
    QTest::newRow("pairs without power part") << 3 << QByteArray(":1530:1540");
    QTest::newRow("pairs with an empty part") << 3 << QByteArray(":1530:1540;");
    QTest::newRow("pairs with three parts") << 3 << QByteArray(":1:2;:3:4;:5:6");
    QTest::newRow("pairs with unequal list counts") << 3 << QByteArray(":1:2;:3");
}

void tst_DataConverter::rejectedLineEmitsNothing()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, rejected);

    const auto converter = makeConverter({1, 2}, kind);
    Outputs out(converter.get());
    // The first and last lines are valid for the same kind, so the rejected middle line is the
    // only one that can be missing from the two expected batches.
    const QByteArray first = kind == 3 ? ":1530:1540;:-1:-2" : ":1530:1540";
    const QByteArray last = kind == 3 ? ":1531:1541;:-3:-4" : ":1531:1541";
    converter->push(first);
    converter->push(rejected);
    converter->push(last);

    // Lines are taken in order: once the last one is out, the rejected one
    // has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(out.spectra.size(), 2, waitMs);
    QCOMPARE(out.sensors.size(), 2);
    // The values of the last line, as the kind pairs them.
    const QList<Points> lastValues = kind == 3 ? QList<Points>{{{1531, -3}}, {{1541, -4}}}
            : kind == 2                        ? QList<Points>{{{1531, 4100}}, {{1541, 4100}}}
                                               : QList<Points>{{{4100, 1531}}, {{4100, 1541}}};
    // Kind 0 treats the listed numbers as powers, so they land in the value column with 4100 as
    // the key.
    QCOMPARE(spectraPoints(out.spectra.last()), lastValues);
}

void tst_DataConverter::resultLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("resultsWanted");
    QTest::addColumn<QStringList>("results");

    // An acknowledge emits code 100, and a refusal emits 101 with the text after ":NACK:".
    // Matching ignores case and a missing leading colon.
    QTest::newRow("acknowledge") << QByteArray(":ACK") << true << QStringList{"100 "};
    QTest::newRow("acknowledge, lower case, no colon")
            << QByteArray("ack") << true << QStringList{"100 "};
    QTest::newRow("refusal") << QByteArray(":NACK:busy") << true << QStringList{"101 busy"};
    QTest::newRow("refusal without text") << QByteArray(":NACK") << true << QStringList{"101 "};
    QTest::newRow("other word dropped") << QByteArray(":STAT 1") << true << QStringList{};
    // With the results flag off, even an acknowledge emits nothing.
    QTest::newRow("acknowledge not wanted") << QByteArray(":ACK") << false << QStringList{};
}

void tst_DataConverter::resultLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, resultsWanted);
    QFETCH(QStringList, results);

    const auto converter = makeConverter({1}, 2, 4100, resultsWanted);
    Outputs out(converter.get());
    converter->push(line);
    // Because output comes in push order, the batch from this data line shows that the result line
    // before it has been handled.
    converter->push(":1530");
    QTRY_COMPARE_WITH_TIMEOUT(out.spectra.size(), 1, waitMs);
    QCOMPARE(out.sensors.size(), 1); // the result line gave no data
    QCOMPARE(out.results, results);
}

void tst_DataConverter::stopHoldsQueuedLines()
{
    const auto converter = makeConverter({1}, 2);
    Outputs out(converter.get());
    converter->push(":1530");
    QTRY_COMPARE_WITH_TIMEOUT(out.spectra.size(), 1, waitMs);

    // After stop, pushed lines are held rather than converted. The 300 ms wait gives any wrongly
    // running conversion time to show up.
    converter->stop();
    converter->push(":1531");
    converter->push(":1532");
    QTest::qWait(300);
    QCOMPARE(out.spectra.size(), 1);

    // restart converts the held lines in order, so the last sensor batch comes from ":1532".
    converter->restart();
    QTRY_COMPARE_WITH_TIMEOUT(out.spectra.size(), 3, waitMs);
    QCOMPARE(out.sensors.last().first().wavelength, 1532.0);

    // Ending with lines still held must not hang.
    converter->stop();
    // The converter is then destroyed while ":1533" is still held.
    converter->push(":1533");
}

// Builds a QCoreApplication, whose event loop is run by QTRY and qWait to deliver the queued
// emissions.
QTEST_GUILESS_MAIN(tst_DataConverter)
#include "tst_dataconverter.moc"
