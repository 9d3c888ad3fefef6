/*
 * Tests replay of recorded spectra from a folder of files. A restorer reads .csv or .bin files,
 * stamps each spectrum with the time taken from the file name and emits the channel spectra. A
 * builder wires the restorer with data engineering into an Interrogator, which turns peaks into
 * sensor values. Each test gets a fresh configuration database, a temporary folder and a settings
 * file holding the emulation delay and thinning; makeVersion adds a two-channel static device with
 * linear sensors A and B. Helpers synthesise spectra with one Gaussian peak per channel, as
 * delimited text or as little-endian binary floats.
 */
#include "acquisition/dataengineering.h"
#include "acquisition/interrogator.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/testrestoringstaticdevicebuilder.h"
#include "acquisition/testspectrumdatapusher.h"
#include "acquisition/testspectrumdatarestorer.h"
#include "app/apppaths.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"
#include "tests/handeditedsettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>
#include <memory>

namespace {

// The limit only bounds the waits, so passing rows finish as soon as their condition holds.
constexpr int waitMs = 20000; // upper bound of every wait on the worker or the chain

// Sensor A sits on the first channel, B on the second (nm).
constexpr double peakA = 1530.2;
constexpr double peakB = 1550.3;

// The baseline is -40 with a 30-unit peak of standard deviation 0.05 nm, so the maximum of -10
// sits at the centre. For example, 0.1 nm off centre the value is -40 + 30·e^-2, about -35.9.
double gaussian(double x, double centre)
{
    return -40.0 + 30.0 * std::exp(-(x - centre) * (x - centre) / (2.0 * 0.05 * 0.05));
}

QVector<double> wavelengths()
{
    QVector<double> keys;
    // The loop gives 3001 keys, from 1525.00 to 1555.00 nm in steps of 0.01, covering both peaks.
    // This is the 3001-point count the tests compare against.
    for (int i = 0; i <= 3000; ++i)
        keys.append(1525.0 + 0.01 * i);
    return keys;
}

// A title line, then a line per wavelength: peak A on the first channel,
// B on the second.
QByteArray csvSpectrum(const QByteArray &titles = "wl;ch0;ch1", char delimiter = ';')
{
    // Keys are printed with three decimals. Values use QByteArray::number's default format.
    QByteArray text = titles + '\n';
    for (double x : wavelengths()) {
        text += QByteArray::number(x, 'f', 3) + delimiter + QByteArray::number(gaussian(x, peakA))
                + delimiter + QByteArray::number(gaussian(x, peakB)) + '\n';
    }
    return text;
}

void appendFloat(QByteArray &bytes, double value)
{
    char le[4];
    qToLittleEndian<float>(float(value), le);
    bytes.append(le, 4);
}

// `blocks` channel blocks; block c holds peak A for even c, B for odd c.
QByteArray binSpectrum(int blocks)
{
    const QVector<double> keys = wavelengths();
    // The layout is one count byte, then 3001 wavelength floats, then 3001 value floats per block,
    // four bytes each. For two blocks that is 1 + 4·3001·3 = 36013 bytes.
    QByteArray bytes(1, char(blocks));
    for (double x : keys)
        appendFloat(bytes, x);
    for (int c = 0; c < blocks; ++c) {
        for (double x : keys)
            appendFloat(bytes, gaussian(x, c % 2 ? peakB : peakA));
    }
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// clear() drops keys left by an earlier row or by a raw settings file, so only delay and thinning
// remain.
void writeSettings(int delayMs, int thinning)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.clear();
    settings.setValue("/interrogator_emulation/delay", delayMs);
    settings.setValue("/interrogator_emulation/thinning", thinning);
}

} // namespace

class tst_SpectrumReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void replayThroughChain_data();
    void replayThroughChain();
    void replayOrder_data();
    void replayOrder();
    void malformedFiles_data();
    void malformedFiles();
    void everyChannelReplayed_data();
    void everyChannelReplayed();
    void receiversBehind();
    void timeFromName_data();
    void timeFromName();
    void invalidProvider();
    void refusedWithoutFiles_data();
    void refusedWithoutFiles();

private:
    // A two-channel static device with sensor A on channel 0 and B on
    // channel 1, both with value = 1000 * (WL - 1550) + 5.
    int makeVersion();

    // Both members are rebuilt in init and dropped in cleanup, so each row starts from an empty
    // database and an empty folder.
    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_SpectrumReplay::initTestCase()
{
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
}

void tst_SpectrumReplay::init()
{
    db = std::make_unique<ConfigFixture>("config.sqlite");
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    writeSettings(10, 1);
}

void tst_SpectrumReplay::cleanup()
{
    // Each test opens the default connection itself, so cleanup closes it before the fixture
    // holding the database goes.
    ConfigFixture::closeDefaultConnection();
    db.reset();
    dir.reset();
}

int tst_SpectrumReplay::makeVersion()
{
    const int version = db->addVersion();
    const int device = db->addDevice(version, "Static", 2);
    const QVector<int> channels = db->intChannelIds(device);
    // The ranges 1529–1531 and 1549–1551 nm bracket peakA 1530.2 and peakB 1550.3, so each sensor
    // finds its own peak.
    db->addLinearSensors(
            version,
            {{"A", channels.at(0), 1529.0, 1531.0}, {"B", channels.at(1), 1549.0, 1551.0}});
    return version;
}

void tst_SpectrumReplay::replayThroughChain_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("text") << "s_2024-01-31_12-00-00.100.csv" << csvSpectrum();
    QTest::newRow("text, upper-case suffix") << "s_2024-01-31_12-00-00.100.CSV" << csvSpectrum();
    QTest::newRow("binary") << "s_2024-01-31_12-00-00.100.bin" << binSpectrum(2);
    QTest::newRow("binary, upper-case suffix") << "s_2024-01-31_12-00-00.100.BIN" << binSpectrum(2);
    // Five blocks meet a two-channel device. The check of two channels in the result shows that
    // the extra blocks are not emitted.
    QTest::newRow("binary, more blocks than channels")
            << "s_2024-01-31_12-00-00.100.bin" << binSpectrum(5);
}

void tst_SpectrumReplay::replayThroughChain()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);

    writeFile(dir->filePath(name), content);
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion());
    QVERIFY(provider.isValid());
    auto builder = std::make_unique<TestRestoringStaticDeviceBuilder>(&provider, dir->path(), true,
                                                                      200.0);
    Interrogator interrogator;
    interrogator.createDevice(builder.get(), true);
    // The builder is destroyed before start, and the replay still runs, so the interrogator does
    // not use the builder after createDevice.
    builder.reset();
    QSignalSpy values(&interrogator, &Interrogator::valuesReceived);
    QSignalSpy spectra(&interrogator, &Interrogator::rawDataReceived);
    interrogator.start();
    // Waiting for two batches of values shows the cyclic replay served the single file a second
    // time.
    QTRY_VERIFY_WITH_TIMEOUT(values.count() >= 2, waitMs); // cyclic: the file again
    interrogator.stop();

    const auto channels = spectra.at(0).at(0).value<ChannelsVector>();
    QCOMPARE(channels.size(), 2);
    QCOMPARE(channels.at(0).intChannelId, provider.channelIds.at(0));
    QCOMPARE(channels.at(1).points->size(), 3001);
    // The stamp "2024-01-31_12-00-00.100" in the name becomes 12:00:00.100 on 31 January 2024.
    QCOMPARE(channels.at(0).time, QDateTime(QDate(2024, 1, 31), QTime(12, 0, 0, 100)));
    const auto sensors = values.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(sensors.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(sensors.at(i).valid);
        // A gives 1000·(1530.2 − 1550) + 5 = −19795 and B gives 1000·0.3 + 5 = 305. The tolerance
        // of 5 allows a peak error of about 5 pm.
        const double expected = 1000.0 * ((i ? peakB : peakA) - 1550.0) + 5.0;
        QVERIFY2(qAbs(sensors.at(i).value - expected) < 5.0,
                 qPrintable(QString::number(sensors.at(i).value)));
    }
}

void tst_SpectrumReplay::replayOrder_data()
{
    QTest::addColumn<int>("thinning");
    QTest::addColumn<bool>("cyclic");
    QTest::addColumn<QString>("extra"); // one more file, or none
    QTest::addColumn<QVector<int>>("expected"); // milliseconds of the replayed stamps
    QTest::addColumn<bool>("ends"); // nothing follows the expected files

    // The files are written in the order 300, 100, 200, yet come out as 100, 200, 300, so the
    // replay follows name order, not creation order.
    QTest::newRow("in name order, once") << 1 << false << "" << QVector<int>{100, 200, 300} << true;
    QTest::newRow("cyclic") << 1 << true << "" << QVector<int>{100, 200, 300, 100, 200} << false;
    QTest::newRow("every second file") << 2 << false << "" << QVector<int>{100, 300} << true;
    // With a step of 0 the position never advances, so the first file repeats and the replay does
    // not end on its own.
    QTest::newRow("step 0 repeats the first")
            << 0 << false << "" << QVector<int>{100, 100, 100} << false;
    // "x.csv" sorts after the "a_…" names. Its missing stamp stops even a cyclic replay, after the
    // three stamped files and before any wrap.
    QTest::newRow("a name without a stamp ends it")
            << 1 << true << "x.csv" << QVector<int>{100, 200, 300} << true;
}

void tst_SpectrumReplay::replayOrder()
{
    QFETCH(int, thinning);
    QFETCH(bool, cyclic);
    QFETCH(QString, extra);
    QFETCH(QVector<int>, expected);
    QFETCH(bool, ends);

    writeSettings(10, thinning);
    if (!extra.isEmpty())
        writeFile(dir->filePath(extra), csvSpectrum());
    // The extra file is written first, so the name order, not the write order, decides where it
    // falls.
    for (const char *ms : {"300", "100", "200"})
        writeFile(dir->filePath(QString("a_2024-01-31_12-00-00.%1.csv").arg(ms)), csvSpectrum());
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion());
    TestSpectrumDataRestorer restorer(&provider, dir->path(), cyclic, 500.0);
    QSignalSpy spectra(&restorer, &DataReader::getRawSensors);
    QSignalSpy stopped(&restorer, &DataReader::stopped);
    restorer.restart();
    QTRY_VERIFY_WITH_TIMEOUT(spectra.count() >= expected.size(), waitMs);
    if (ends) {
        // 200 ms is twenty times the 10 ms delay, so a further file would have arrived in that
        // time.
        QTest::qWait(200); // the replay is over: nothing further arrives
        QCOMPARE(spectra.count(), expected.size());
    }
    restorer.stop();
    QCOMPARE(stopped.count(), 1);
    for (int i = 0; i < expected.size(); ++i) {
        const auto channels = spectra.at(i).at(0).value<ChannelsVector>();
        QCOMPARE(channels.at(0).time.time().msec(), expected.at(i));
    }

    // A restart goes on where the replay was; past the end it begins anew.
    spectra.clear();
    restorer.restart();
    QTRY_VERIFY_WITH_TIMEOUT(spectra.count() >= 1, waitMs);
    restorer.stop();
    const int first = spectra.at(0).at(0).value<ChannelsVector>().at(0).time.time().msec();
    // Only a non-cyclic run with a non-zero step has certainly passed the end, so only there must
    // the restart begin again at 100.
    if (!cyclic && thinning != 0)
        QCOMPARE(first, 100);
}

void tst_SpectrumReplay::malformedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<QVector<int>>("points"); // per record, when emitted
    QTest::addColumn<QString>("message"); // a part of the expected message

    QTest::newRow("text, a field that is not a number")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("wl;c0;c1\n1530;1;2\n1531;x;2\n")
            << false << QVector<int>{} << "line 3";
    QTest::newRow("text, empty last field")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("wl;c0;c1\n1530;1;2\n1531;1;\n")
            << false << QVector<int>{} << "line 3";
    QTest::newRow("text, blank line")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("wl;c0;c1\n1530;1;2\n\n1531;1;2\n")
            << false << QVector<int>{} << "line 3";
    QTest::newRow("text, titles only")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("wl;c0;c1\n") << true
            << QVector<int>{0, 0} << "";
    QTest::newRow("text, second channel missing")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("wl;c0\n1530;1\n1531;2\n") << true
            << QVector<int>{2, 2} << QString::fromUtf8("Нет спектра на");
    QTest::newRow("text, titles naming no channel")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("wl;c9;;x;c0;c1\n1530;1;2\n") << true
            << QVector<int>{1, 1} << "";
    QTest::newRow("text, quoted title naming no channel")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("\"wl\";\"x\";\"1\"\n1530;1;2\n")
            << true << QVector<int>{1, 1} << "column 2 has a title that names no channel: \"x\"";
    QTest::newRow("text, two-digit channel number")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("wl;channel 10;channel 1\n1530;1;2\n")
            << true << QVector<int>{1, 1} << QString::fromUtf8("Нет спектра на");
    QTest::newRow("text, lines too short and too long")
            << "m_2024-01-31_12-00-00.000.csv"
            << QByteArray("wl;c0;c1\n1530\n1531;1\n1532;1;2;3;4\n") << true << QVector<int>{2, 1}
            << "";
    QTest::newRow("text, fill position past the line")
            << "m_2024-01-31_12-00-00.000.csv" << QByteArray("wl;c0\n1530\n") << true
            << QVector<int>{0, 0} << QString::fromUtf8("Нет спектра на");
    QTest::newRow("binary, empty") << "m_2024-01-31_12-00-00.000.bin" << QByteArray() << false
                                   << QVector<int>{} << "empty";
    // The count byte is 2 with no data after it, and two empty channels are emitted.
    QTest::newRow("binary, header only") << "m_2024-01-31_12-00-00.000.bin" << QByteArray(1, 2)
                                         << true << QVector<int>{0, 0} << "";
    QTest::newRow("binary, no blocks") << "m_2024-01-31_12-00-00.000.bin" << QByteArray(9, '\0')
                                       << true << QVector<int>{0, 0} << "";
    QTest::newRow("binary, truncated block")
            << "m_2024-01-31_12-00-00.000.bin" << binSpectrum(2).left(1 + 4 * 3001 * 2 + 7) << true
            << QVector<int>{2001, 2001} << "";
    QTest::newRow("binary, over the size limit")
            << "m_2024-01-31_12-00-00.000.bin"
            << QByteArray(int(TestSpectrumDataPusher::maxFileBytes + 1), '\x02') << false
            << QVector<int>{} << "larger than 64 MB";
}

void tst_SpectrumReplay::malformedFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, emitted);
    QFETCH(QVector<int>, points);
    QFETCH(QString, message);

    writeFile(dir->filePath(name), content);
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion());
    TestSpectrumDataRestorer restorer(&provider, dir->path(), false, 10.0);
    QSignalSpy spectra(&restorer, &DataReader::getRawSensors);
    QSignalSpy messages(&restorer, &DataReader::logMessage);
    restorer.restart();
    // A row that emits nothing has no signal to wait for, so the 50 ms pause below gives any stray
    // emission time to show.
    if (emitted)
        QTRY_COMPARE_WITH_TIMEOUT(spectra.count(), 1, waitMs);
    if (!message.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), waitMs);
    QTest::qWait(50);
    restorer.stop();

    QCOMPARE(spectra.count(), emitted ? 1 : 0);
    if (!message.isEmpty())
        QVERIFY2(messages.at(0).at(0).toString().contains(message),
                 qPrintable(messages.at(0).at(0).toString()));
    if (emitted) {
        const auto channels = spectra.at(0).at(0).value<ChannelsVector>();
        QCOMPARE(channels.size(), points.size());
        for (int c = 0; c < points.size(); ++c)
            QCOMPARE(channels.at(c).points->size(), points.at(c));
    }
}

void tst_SpectrumReplay::everyChannelReplayed_data()
{
    QTest::addColumn<QByteArray>("separatorLine"); // typed into the settings file; empty: none
    QTest::addColumn<QByteArray>("titles");
    QTest::addColumn<char>("delimiter"); // of the file

    QTest::newRow("quoted positions")
            << QByteArray() << QByteArray(R"("Wavelength";"0";"1")") << ';';
    QTest::newRow("quoted names ending in the position")
            << QByteArray() << QByteArray(R"("Wavelength";"Channel 0";"Channel 1")") << ';';
    QTest::newRow("quoted lower-case names")
            << QByteArray() << QByteArray(R"("WaveLength";"channel 0";"channel 1")") << ';';
    QTest::newRow("separator typed as ;")
            << QByteArray("spectrum_csv_delimiter=;") << QByteArray("wl;ch0;ch1") << ';';
    QTest::newRow("separator typed as ,")
            << QByteArray("spectrum_csv_delimiter=,") << QByteArray("wl;ch0;ch1") << ';';
    QTest::newRow("separator typed as \";\"")
            << QByteArray(R"(spectrum_csv_delimiter=";")") << QByteArray("wl;ch0;ch1") << ';';
    // In an INI file QSettings treats an unquoted comma as a list separator. This row and the one
    // typed as "," check both written forms.
    QTest::newRow("separator typed as \",\"")
            << QByteArray(R"(spectrum_csv_delimiter=",")") << QByteArray("wl,ch0,ch1") << ',';
}

// A file whose titles name both channels replays both, with no report of a
// missing spectrum or of a title.
void tst_SpectrumReplay::everyChannelReplayed()
{
    QFETCH(QByteArray, separatorLine);
    QFETCH(QByteArray, titles);
    QFETCH(char, delimiter);

    // The raw text keeps each value exactly as typed, which QSettings::setValue would not do.
    QVERIFY(writeSettingsText("[interrogator_emulation]\ndelay=10\nthinning=1\n\n[auxiliary]\n"
                              + separatorLine + '\n'));
    writeFile(dir->filePath("q_2024-01-31_12-00-00.000.csv"), csvSpectrum(titles, delimiter));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion());
    TestSpectrumDataRestorer restorer(&provider, dir->path(), false, 10.0);
    QSignalSpy spectra(&restorer, &DataReader::getRawSensors);
    QSignalSpy messages(&restorer, &DataReader::logMessage);
    restorer.restart();
    // The worker reports a file's faults before it emits the file.
    QTRY_COMPARE_WITH_TIMEOUT(spectra.count(), 1, waitMs);
    restorer.stop();

    QStringList reported;
    for (const QList<QVariant> &message : messages)
        reported << message.at(0).toString();
    // Any logMessage at all fails the row and prints every report.
    QVERIFY2(reported.isEmpty(), qPrintable(reported.join('\n')));
    const auto channels = spectra.at(0).at(0).value<ChannelsVector>();
    QCOMPARE(channels.size(), 2);
    for (const ChannelSensors &channel : channels)
        QCOMPARE(channel.points->size(), 3001);
}

void tst_SpectrumReplay::receiversBehind()
{
    // At full speed a receiver that keeps every acquisition stalls the
    // replay after eight; letting them go lets it go on.
    writeSettings(0, 1);
    writeFile(dir->filePath("a_2024-01-31_12-00-00.100.csv"), QByteArray("wl;c0;c1\n1530;1;2\n"));
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion());
    // Delay 0 and cyclic mode let the single file repeat as fast as the replay allows.
    TestSpectrumDataRestorer restorer(&provider, dir->path(), true, 0.0);
    QSignalSpy spectra(&restorer, &DataReader::getRawSensors);
    restorer.restart();
    // The spy holds the argument lists of all eight emissions, and the replay stops there instead
    // of going on.
    QTRY_COMPARE_WITH_TIMEOUT(spectra.count(), 8, waitMs);
    QTest::qWait(200);
    QCOMPARE(spectra.count(), 8);
    // Clearing drops the stored arguments, after which at least one more spectrum must arrive.
    spectra.clear();
    QTRY_VERIFY_WITH_TIMEOUT(spectra.count() >= 1, waitMs);
    restorer.stop();
}

void tst_SpectrumReplay::timeFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("time");

    const QDateTime stamp(QDate(2024, 1, 31), QTime(12, 0, 0, 300));
    QTest::newRow("text") << "a_2024-01-31_12-00-00.300.csv" << stamp;
    QTest::newRow("binary, upper case") << "prefix_2024-01-31_12-00-00.300.BIN" << stamp;
    QTest::newRow("no stamp") << "x.csv" << QDateTime();
    // Month 13 yields a default, invalid QDateTime, the same as a name with no stamp.
    QTest::newRow("month 13") << "c_2024-13-31_12-00-00.000.bin" << QDateTime();
}

void tst_SpectrumReplay::timeFromName()
{
    QFETCH(QString, name);
    QFETCH(QDateTime, time);
    QCOMPARE(TestSpectrumDataPusher::timeFromName(name), time);
}

void tst_SpectrumReplay::invalidProvider()
{
    TestRestoringStaticDeviceBuilder builder(nullptr, dir->path(), true, 200.0);
    QVERIFY(!builder.buildReader());
    QVERIFY(!builder.buildEngineering());
    QVERIFY(!builder.buildStarter());
    // Deleting a null pointer does nothing, so this line only checks that buildInverter can be
    // called without a provider.
    delete builder.buildInverter();
}

void tst_SpectrumReplay::refusedWithoutFiles_data()
{
    QTest::addColumn<QString>("folder"); // under the temporary directory
    QTest::addColumn<QString>("fileName"); // written there; empty: none
    QTest::addColumn<QString>("why");

    // "gone" is never created under the temporary directory.
    QTest::newRow("missing folder") << "gone" << QString() << "does not exist";
    QTest::newRow("empty folder") << "." << QString() << "holds no spectrum files";
    QTest::newRow("other files only") << "."
                                      << "notes.txt"
                                      << "holds no spectrum files";
}

// A replay with nothing to replay is refused with the folder named, never
// started into a silent run.
void tst_SpectrumReplay::refusedWithoutFiles()
{
    QFETCH(QString, folder);
    QFETCH(QString, fileName);
    QFETCH(QString, why);

    // The file holds a single byte and has no spectrum suffix.
    if (!fileName.isEmpty())
        writeFile(dir->filePath(fileName), "x");
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
    DbConfigProvider provider(makeVersion());
    QVERIFY(provider.isValid());
    const QString path = dir->filePath(folder);
    TestRestoringStaticDeviceBuilder builder(&provider, path, true, 200.0);
    QSignalSpy errors(&builder, &DeviceBuilder::errorMessage);
    Interrogator interrogator;
    interrogator.createDevice(&builder, true);
    QSignalSpy started(&interrogator, &Interrogator::started);
    interrogator.start();

    // start never emits started, and the builder reports exactly once, naming the folder by its
    // absolute path with native separators.
    QCOMPARE(started.count(), 0);
    QCOMPARE(errors.count(), 1);
    const QString message = errors.at(0).at(0).toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(QDir(path).absolutePath()))
                     && message.contains(why),
             qPrintable(message));
}

QTEST_GUILESS_MAIN(tst_SpectrumReplay)
#include "tst_spectrumreplay.moc"
