/*
 * Tests the Fft analysis tab end to end: samples go in through addValues, update() turns the
 * buffered samples into spectra and an updateGraphs tick, and the spectrum and parameter CSV
 * exports are read back and checked, some by a Python checker against numpy. Shared state is set
 * up once in initTestCase: a configuration database with sensors A and B on one channel and Ц on
 * another, plus a temporary directory for every exported file. init deletes the settings file
 * before each test, so any settings a test needs must be written before it constructs its Fft.
 * Other tests cover settings kept across a restart, full-disk and unwritable-path handling under a
 * file-size limit, the raw transform, and the tab inside MainWindow.
 */
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "tests/app/scriptedprompt.h"
#include "tests/config/configfixture.h"
#include "tests/filesizelimit.h"
#include "tests/handeditedsettings.h"
#include "tests/widgettestmain.h"
#include "views/fft.h"
#include "views/fftgraph.h"
#include "views/fftransform.h"
#include "views/graphsensorstree.h"
#include "views/graphsensorstreemodel.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Relative path of the SQLite configuration built by ConfigFixture; actionsInTheMainWindow reopens
// it as the default connection after the window is gone.
const QString dbPath = QStringLiteral("ffttab.sqlite");

// One sample stamped with the current time; feed passes a wavelength derived from the value, so
// the wavelength series differs from the value series.
SensorDef sample(int id, double value, double wavelength = 1550.0)
{
    SensorDef d;
    d.sensorId = id;
    d.value = value;
    d.wavelength = wavelength;
    d.measureTime = QDateTime::currentDateTime();
    return d;
}

// findChild searches all descendants by object name and returns null if there is none; the callers
// dereference the result directly.
template<class T>
T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// The start/stop button is a toggle, so it is clicked only when unchecked; calling this on a
// running tab leaves it running.
void start(Fft &tab)
{
    auto *button = child<QToolButton>(&tab, "toolButton_startstop");
    if (!button->isChecked())
        button->click();
}

// One spectrum of the numpy reference: the samples and 2|rfft(x)|/n.
struct Reference
{
    QVector<double> x;
    QVector<double> amplitudes;
};

// The file holds blocks of three lines: a header with the sample count n, the samples, then the
// amplitudes, all space-separated. Lines starting with '#' are skipped. An unreadable file yields
// an empty map, which spectraAgainstNumpy_data then rejects by its size check.
QMap<int, Reference> readReferences()
{
    QMap<int, Reference> references;
    QFile file(QStringLiteral(FFT_TEST_SOURCE_DIR "/data/rfft_amplitudes.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return references;
    const auto numbers = [](const QByteArray &line) {
        QVector<double> values;
        for (const QByteArray &field : line.trimmed().split(' '))
            values << field.toDouble();
        return values;
    };
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith('#'))
            continue;
        // The block is keyed by its trimmed header read as an int, so the keys are the sample
        // counts 7, 8 and 1000 used below.
        Reference &r = references[line.trimmed().toInt()];
        r.x = numbers(file.readLine());
        r.amplitudes = numbers(file.readLine());
    }
    return references;
}

// An unopenable file gives an empty array, so a comparison against expected bytes fails instead of
// erroring.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// SkipEmptyParts drops the trailing newline's empty part and any blank lines, so "t\nv\n" counts
// as 2 lines; an unreadable file counts as 0.
QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The tab's entries in a list of actions, by text ("|" for a separator).
QStringList tabEntries(const QList<QAction *> &actions)
{
    static const QStringList texts{"Clear Spectrums", "Maximum Scale", "Aspect Ratio",
                                   "Select Rect", "Export Data"};
    QStringList entries;
    for (QAction *action : actions) {
        // Only separators without a QObject parent become "|"; parented separators and any action
        // outside the five texts are ignored, and the order of the list is kept.
        if (texts.contains(action->text()))
            entries << action->text();
        else if (action->isSeparator() && !action->parent())
            entries << QStringLiteral("|");
    }
    return entries;
}

} // namespace

// Sensors A, B and C of a small configuration; id 999 is unknown to it.
class TestFftAnalysis : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once before all tests, init before each test function and each data
    // row, and cleanupTestCase once at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Each *_data slot supplies the rows for the test slot of the same name, which reads them with
    // QFETCH.
    void stoppedBuffersNothing();
    void spectraAgainstNumpy_data();
    void spectraAgainstNumpy();
    void sensorsOfTheFeed();
    void silentSensorStopsNoOther();
    void settingsAcrossRestart();
    void spectrumFile_data();
    void spectrumFile();
    void saveDialogNames_data();
    void saveDialogNames();
    void peakStartBin_data();
    void peakStartBin();
    void parameterFilePerPeriod();
    void handTypedDelimiter_data();
    void handTypedDelimiter();
    void unwritableDirectoryReported();
    void fullDiskKeepsEarlierFile_data();
    void fullDiskKeepsEarlierFile();
    void parameterFileOnAFullDisk_data();
    void parameterFileOnAFullDisk();
    void phasesUnwrapped();
    void actionsInTheMainWindow();
    void deletedWhileFed();

private:
    // Buffers `x` as successive samples of `id`.
    static void feed(Fft &tab, int id, const QVector<double> &x)
    {
        // One addValues call per sample. The wavelength is 1550 + v/100, so v = 3 gives 1550.03;
        // spectrumFile writes the same formula for its wavelength rows.
        for (double v : x)
            tab.addValues({sample(id, v, 1550.0 + v / 100)});
    }
    // Returns an empty string when the checker succeeds, otherwise its output, so QCOMPARE against
    // QString() prints the reason on failure.
    QString runChecker(const QStringList &arguments);

    // Owns the fixture database; cleanupTestCase closes the default connection before resetting
    // it.
    std::unique_ptr<ConfigFixture> db;
    // Ids returned by addSensor, used as sensor ids in the feed.
    int sensorA = 0;
    int sensorB = 0;
    int sensorC = 0;
    // Holds every exported file; its directory is removed when the test object is destroyed.
    QTemporaryDir dir;
};

void TestFftAnalysis::initTestCase()
{
    // QSignalSpy can only record signal arguments of registered meta types, so QCPGraph* is
    // registered here.
    qRegisterMetaType<QCPGraph *>();
    db = std::make_unique<ConfigFixture>(dbPath);
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    const QVector<int> channels = db->intChannelIds(device);
    ConfigFixture::Sensor sensor;
    // A and B share the first channel and Ц uses the second, so the device needs at least two
    // channels.
    sensor.intChannelId = channels[0];
    sensor.name = QStringLiteral("A");
    sensorA = db->addSensor(version, sensor);
    sensor.name = QStringLiteral("B");
    sensorB = db->addSensor(version, sensor);
    sensor.intChannelId = channels[1];
    // The non-ASCII name is checked later as a CSV column title by the Python checker ("Ц,A").
    sensor.name = QStringLiteral("Ц");
    sensorC = db->addSensor(version, sensor);
    // One check after all the adds, because the fixture collects its error text rather than
    // failing each call.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // The tabs created in the tests read sensor names through this default connection.
    QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
    QVERIFY(dir.isValid());
}

void TestFftAnalysis::init()
{
    // Each test starts without stored settings, so an Fft built here gets its defaults unless the
    // test writes the settings first.
    QFile::remove(settingsFilePath());
}

void TestFftAnalysis::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
    QFile::remove(settingsFilePath());
}

void TestFftAnalysis::stoppedBuffersNothing()
{
    Fft tab;
    // Before start the sample is dropped: no record is created.
    tab.addValues({sample(sensorA, 1.0)});
    QVERIFY(tab.records().empty());
    start(tab);
    // Only this sample arrives while the tab runs; the one after the stop click must not be
    // buffered either.
    tab.addValues({sample(sensorA, 1.0)});
    child<QToolButton>(&tab, "toolButton_startstop")->click();
    QCOMPARE(child<QToolButton>(&tab, "toolButton_startstop")->text(),
             QStringLiteral("Запустить расчет"));
    tab.addValues({sample(sensorA, 2.0)});
    QCOMPARE(tab.records().size(), std::size_t(1));
    // values holds the raw buffered samples until update() consumes them.
    QCOMPARE(tab.records()[0]->fftData->values, QVector<double>{1.0});
}

void TestFftAnalysis::spectraAgainstNumpy_data()
{
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QVector<double>>("amplitudes");
    // A single sample gives a one-bin spectrum: 2·|−2.5|/1 = 5.0.
    QTest::newRow("one sample") << QVector<double>{-2.5} << QVector<double>{5.0};
    const QMap<int, Reference> references = readReferences();
    // Exactly the three references 7, 8 and 1000 are required: an odd count, an even count and a
    // large one.
    QVERIFY(references.size() == 3);
    for (int n : {7, 8, 1000}) {
        QTest::newRow(qPrintable(QStringLiteral("n = %1").arg(n)))
                << references[n].x << references[n].amplitudes;
    }
}

void TestFftAnalysis::spectraAgainstNumpy()
{
    QFETCH(QVector<double>, x);
    QFETCH(QVector<double>, amplitudes);
    Fft tab;
    start(tab);
    // The spy is attached after start, so it counts only the tick from this update.
    QSignalSpy ticks(&tab, &Fft::updateGraphs);
    feed(tab, sensorA, x);
    tab.update();
    QCOMPARE(ticks.size(), 1);
    const FftData<double> &series = *tab.records()[0]->fftData;
    // The spectrum has rfft's length n/2 + 1: 4 bins for n = 7, 5 for n = 8 and 501 for n = 1000.
    QCOMPARE(series.spectrum.size(), amplitudes.size());
    for (int k = 0; k < amplitudes.size(); ++k)
        QVERIFY2(std::abs(series.spectrum[k] - amplitudes[k]) < 1e-9,
                 qPrintable(QString::number(k)));
    // Each update that found new samples appends one maximum, the largest spectrum value;
    // silentSensorStopsNoOther shows a second one.
    QCOMPARE(series.maxima.size(), 1);
    QCOMPARE(series.maxima[0], *std::max_element(series.spectrum.cbegin(), series.spectrum.cend()));
    // update() empties the sample and wavelength buffers once the spectrum is computed.
    QVERIFY(series.values.isEmpty());
    QVERIFY(series.wavelengths.isEmpty());
}

// Id 0 gets nothing; an id unknown to the database a curve with the
// default name and no tree item, so it never enters an export.
void TestFftAnalysis::sensorsOfTheFeed()
{
    Fft tab;
    start(tab);
    // Ids 0 and −3 are dropped; 999 and A each get a record in arrival order, so 999 comes first.
    tab.addValues({sample(0, 1.0), sample(-3, 1.0), sample(999, 2.0), sample(sensorA, 3.0)});
    QCOMPARE(tab.records().size(), std::size_t(2));
    QCOMPARE(tab.records()[0]->sensorId, 999);
    QCOMPARE(tab.records()[1]->name, QStringLiteral("A"));
    QCOMPARE(tab.plot()->plot()->graphCount(), 2);
    QCOMPARE(tab.plot()->plot()->graph(0)->name(), QStringLiteral("Unknown"));
    // Only A has a tree item, so the curve for 999 is never among the checked sensors.
    QCOMPARE(tab.tree()->getCheckedSensors(), QVector<int>{sensorA});
}

void TestFftAnalysis::silentSensorStopsNoOther()
{
    Fft tab;
    start(tab);
    feed(tab, sensorA, {1, 2, 3});
    feed(tab, sensorB, {4, 4});
    tab.update();
    // B's first spectrum, from its samples {4, 4}.
    const QVector<double> spectrumB = tab.records()[1]->fftData->spectrum;
    // Only A gets new samples; B stays silent for the next update.
    feed(tab, sensorA, {1, 0});
    QSignalSpy ticks(&tab, &Fft::updateGraphs);
    tab.update();
    QCOMPARE(ticks.size(), 1);
    QCOMPARE(tab.records()[0]->fftData->maxima.size(), 2);
    // The new spectrum uses only the two new samples: rfft of {1, 0} is {1, 1}, and 2·|X|/2 gives
    // {1.0, 1.0}. The earlier 1, 2, 3 are not reused.
    QCOMPARE(tab.records()[0]->fftData->spectrum, (QVector<double>{1.0, 1.0}));
    QCOMPARE(tab.records()[1]->fftData->maxima.size(), 1);
    // B keeps its spectrum and its single maximum even though A was updated.
    QCOMPARE(tab.records()[1]->fftData->spectrum, spectrumB);
    tab.update(); // nothing new anywhere: no tick
    QCOMPARE(ticks.size(), 1);
}

void TestFftAnalysis::settingsAcrossRestart()
{
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        // A stored count of 1000 is not kept: the tab below starts with 128.
        settings.setValue("FFT/data_count", 1000);
    }
    {
        Fft tab;
        QCOMPARE(tab.dataCount(), 128);
        tab.setDataCount(4096);
        QCOMPARE(tab.dataCount(), 4096);
        child<QComboBox>(&tab, "comboBoxTypes")->setCurrentIndex(1);
        child<QDoubleSpinBox>(&tab, "spinBoxZeroFreq")->setValue(2.5);
        child<QSpinBox>(&tab, "spinBoxParamsExportDelay")->setValue(30);
        child<QLineEdit>(&tab, "lineEditSpectrumExportPrefix")->setText("S");
        child<QCheckBox>(&tab, "checkBoxParamsExportOn")->setChecked(true);
        child<QComboBox>(&tab, "comboBoxGraphType")->setCurrentIndex(1);
        QVERIFY(tab.plot()->valuesShown());
        // Leaving this scope destroys the tab while it runs with these values; the next tab shows
        // which values were saved.
        start(tab);
    }
    Fft tab;
    QCOMPARE(tab.dataCount(), 4096);
    QCOMPARE(child<QComboBox>(&tab, "comboBoxTypes")->currentIndex(), 1);
    QCOMPARE(child<QDoubleSpinBox>(&tab, "spinBoxZeroFreq")->value(), 2.5);
    QCOMPARE(child<QSpinBox>(&tab, "spinBoxParamsExportDelay")->value(), 30);
    QCOMPARE(child<QLineEdit>(&tab, "lineEditSpectrumExportPrefix")->text(), QStringLiteral("S"));
    // The parameter export switch, the running state and the graph type all come back at their
    // defaults.
    QVERIFY(!child<QCheckBox>(&tab, "checkBoxParamsExportOn")->isChecked());
    QVERIFY(!child<QToolButton>(&tab, "toolButton_startstop")->isChecked());
    QCOMPARE(child<QComboBox>(&tab, "comboBoxGraphType")->currentIndex(), 0);
    QVERIFY(!tab.plot()->valuesShown());
}

QString TestFftAnalysis::runChecker(const QStringList &arguments)
{
    QProcess checker;
    // The checker script path comes first, followed by the caller's arguments.
    checker.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(FFT_TEST_SOURCE_DIR "/check_fftexport.py")}
                          + arguments);
    // Waits up to 60 s; a checker that hangs becomes a failure message, not a hung test.
    if (!checker.waitForFinished(60000))
        return QStringLiteral("checker did not finish");
    if (checker.exitStatus() != QProcess::NormalExit || checker.exitCode() != 0)
        return QString::fromUtf8(checker.readAllStandardOutput() + checker.readAllStandardError());
    return QString();
}

void TestFftAnalysis::spectrumFile_data()
{
    QTest::addColumn<int>("buffered"); // samples per sensor
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QString>("format"); // "plain", "quoted", "untitled"
    QTest::addColumn<QString>("delimiter");
    // 700 samples are fewer than N = 1024, 1500 are more (so only the newest 1024 are used), and
    // dataType 1 exports wavelengths instead of values.
    QTest::newRow("padded, plain titles") << 700 << 0 << "plain"
                                          << ";";
    QTest::newRow("newest N of more, quoted") << 1500 << 0 << "quoted"
                                              << ",";
    QTest::newRow("wavelengths, no title") << 300 << 1 << "untitled"
                                           << ";";
}

// The file read back by Python's csv module against numpy.fft.rfft of the
// frame: N = 1024 points at 1000 samples per second.
void TestFftAnalysis::spectrumFile()
{
    QFETCH(int, buffered);
    QFETCH(int, dataType);
    QFETCH(QString, format);
    QFETCH(QString, delimiter);
    // The checker imports numpy, so the row is skipped instead of failed when numpy is absent.
    if (QProcess::execute("/usr/bin/python3", {"-c", "import numpy"}) != 0)
        QSKIP("python3-numpy is missing (scripts/install-deps.sh --tests installs it)");
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        // The CSV format comes from settings written before the tab is constructed.
        settings.setValue("FFT/fft_csv_quoted", format == "quoted");
        settings.setValue("FFT/fft_csv_title", format != "untitled");
        settings.setValue("FFT/fft_csv_delimiter", delimiter);
    }
    Fft tab;
    // With the settings file deleted in init and no data_count stored, N defaults to 1024.
    QCOMPARE(tab.dataCount(), 1024);
    child<QComboBox>(&tab, "comboBoxTypes")->setCurrentIndex(dataType);
    tab.setFrequency(1000.7);
    start(tab);
    QFile samples(dir.filePath("samples.txt"));
    QVERIFY(samples.open(QIODevice::WriteOnly | QIODevice::Text));
    // Sensor 999 is fed but left out of samples.txt, because a sensor with no tree item never
    // reaches the export. The file's lines follow the order Ц then A, matching the names passed to
    // the checker.
    for (int id : {sensorC, 999, sensorA}) {
        QVector<double> x;
        for (int j = 0; j < buffered; ++j)
            x << std::sin(0.05 * j * id) * 3 + 0.01 * id;
        feed(tab, id, x);
        if (id == 999)
            continue;
        for (double v : x)
            samples.write(QByteArray::number(dataType == 0 ? v : 1550.0 + v / 100, 'g', 17) + ' ');
        samples.write("\n");
    }
    samples.close();
    const QString csv = dir.filePath("spectrum.csv");
    tab.exportToCsv(csv);
    // The export is awaited before the checker reads the file.
    tab.waitForExports();
    // Arguments: CSV file, samples file, N, rate, delimiter, then the title mode ("-" no title,
    // "1" quoted, "0" plain), then the expected column names.
    QCOMPARE(runChecker({csv, samples.fileName(), "1024", "1000", delimiter,
                         format == "untitled"         ? "-"
                                 : format == "quoted" ? "1"
                                                      : "0",
                         QString::fromUtf8("Ц,A")}),
             QString());
}

void TestFftAnalysis::saveDialogNames_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("written");
    // The rows show that a name ending in "CSV" or in "csv" without a dot is kept, while "data"
    // gets ".csv" appended.
    QTest::newRow("upper-case extension kept") << "results.CSV"
                                               << "results.CSV";
    QTest::newRow("extension added") << "data"
                                     << "data.csv";
    QTest::newRow("ends in csv without a dot") << "datacsv"
                                               << "datacsv";
}

void TestFftAnalysis::saveDialogNames()
{
    QFETCH(QString, answer);
    QFETCH(QString, written);
    ScriptedPrompt prompt;
    // The scripted prompt stands in for the file dialog and records each request made to it.
    Fft tab(nullptr, &prompt);
    start(tab);
    feed(tab, sensorA, {1, 2});
    // The answer is queued before the export action asks for it.
    prompt.answer(dir.filePath(answer));
    tab.onExportToCsvTriggered();
    tab.waitForExports();
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests()[0].title, QStringLiteral("Export to file"));
    QVERIFY(QFile::exists(dir.filePath(written)));
    // A title plus 1024/2 + 1 = 513 bins, because the two samples are padded to the default N of
    // 1024.
    QCOMPARE(lines(dir.filePath(written)).size(), 1 + 1024 / 2 + 1);
    // Removed so the next row's existence check cannot pass on this file.
    QFile::remove(dir.filePath(written));
}

void TestFftAnalysis::peakStartBin_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("zeroFreq");
    QTest::addColumn<int>("peakBin"); // -1: "nan"
    // A constant of 10 and tones at the bins 5, 10 and 11 (S = 0.25, 0.2,
    // 0.1): the start bin decides which wins.
    QTest::newRow("rate 1000, 0.01 Hz: from bin 1") << 1000 << 0.01 << 5;
    // Without a cut, bin 0's constant of 10 is the peak.
    QTest::newRow("no cut: bin 0") << 1000 << 0.0 << 0;
    // With rate 1, df = 1/1023, so 0.01 Hz is bin 10.23: the search starts at bin 11, which wins
    // over the larger bins 5 and 10.
    QTest::newRow("rate 1, 0.01 Hz: from bin 11") << 1 << 0.01 << 11;
    // With a zero rate there is no frequency axis, and both fields read "nan".
    QTest::newRow("rate 0") << 0 << 0.01 << -1;
    // At rate 1 the top bin 512 is near 0.5 Hz, far below 99 Hz, so no bin is left and both fields
    // are "nan".
    QTest::newRow("cut at N/2") << 1 << 99.0 << -1;
}

void TestFftAnalysis::peakStartBin()
{
    QFETCH(int, rate);
    QFETCH(double, zeroFreq);
    QFETCH(int, peakBin);
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        // N is set to 1024 so the tones sit exactly on bins 5, 10 and 11.
        settings.setValue("FFT/data_count", 1024);
    }
    Fft tab;
    tab.setFrequency(rate);
    child<QDoubleSpinBox>(&tab, "spinBoxZeroFreq")->setValue(zeroFreq);
    start(tab);
    QVector<double> x;
    for (int j = 0; j < 1024; ++j)
        x << 10.0 + 0.5 * std::cos(2 * M_PI * 5 * j / 1024)
                        + 0.4 * std::cos(2 * M_PI * 10 * j / 1024)
                        + 0.2 * std::cos(2 * M_PI * 11 * j / 1024);
    feed(tab, sensorA, x);
    const QString name = dir.filePath("peak.csv");
    // Opens the file and writes its title and one line of values; turning the export off closes it
    // before it is read back.
    tab.exportParamsToCsv(name);
    tab.onExportParamsToggled(false);
    const QStringList file = lines(name);
    QCOMPARE(file.size(), 2);
    // With default settings the title is unquoted, underscore-joined, and uses ";".
    QCOMPARE(file[0], QStringLiteral("Timestamp;A_Peak_Freq_Hz;A_Peak_Amp_m/s2"));
    const QStringList fields = file[1].split(';');
    QCOMPARE(fields.size(), 3);
    QVERIFY(QDateTime::fromString(fields[0], "yyyy-MM-ddTHH:mm:ss.zzz").isValid());
    if (peakBin < 0) {
        QCOMPARE(fields[1], QStringLiteral("nan"));
        QCOMPARE(fields[2], QStringLiteral("nan"));
        return;
    }
    // The expected frequency step is rate/(N − 1); bin 5 at rate 1000 gives 5000/1023, written as
    // "4.88758553".
    const double df = double(rate) / 1023;
    QCOMPARE(fields[1], QString::number(peakBin * df, 'f', 8));
    const QMap<int, double> amplitudes{{0, 10.0}, {5, 0.25}, {11, 0.1}};
    // Bin 10 never wins in these rows, so the map holds only bins 0, 5 and 11.
    QVERIFY2(std::abs(fields[2].toDouble() - amplitudes[peakBin]) < 1e-8, qPrintable(fields[2]));
}

// One file while the export is on: a title and a line per period; off and
// on again starts a new file.
void TestFftAnalysis::parameterFilePerPeriod()
{
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue("FFT/fft_csv_quoted", true);
        // The folder where the period timer creates PARAMS_*.csv files.
        settings.setValue("FFT/params_export_dir", dir.path());
    }
    Fft tab;
    auto *on = child<QCheckBox>(&tab, "checkBoxParamsExportOn");
    // The export is switched on before the tab starts.
    on->setChecked(true);
    start(tab);
    // B is fed before A, so its tree item and its columns come first.
    feed(tab, sensorB, {1, 2, 3});
    feed(tab, sensorA, {1, 2, 3});
    const QString first = dir.filePath("first.csv");
    tab.exportParamsToCsv(first);
    QVERIFY(tab.paramsFileOpen());
    // While a file is open, a call with another name appends to it; ignored.csv is never created
    // and first.csv gains a second line of values.
    tab.exportParamsToCsv(dir.filePath("ignored.csv"));
    QStringList file = lines(first);
    QCOMPARE(file.size(), 3);
    // Tree order: B came first.
    QCOMPARE(file[0],
             QStringLiteral("\"Timestamp\";\"B Peak Freq, Hz\";\"B Peak Amp, m/s2\";"
                            "\"A Peak Freq, Hz\";\"A Peak Amp, m/s2\""));
    QVERIFY(!QFile::exists(dir.filePath("ignored.csv")));

    on->setChecked(false);
    QVERIFY(!tab.paramsFileOpen());
    // Switching off closes first.csv; switching on again lets the next timeout start a new PARAMS_
    // file.
    on->setChecked(true);
    tab.onParamsExportTimeout();
    const QStringList made = QDir(dir.path()).entryList({"PARAMS_*.csv"});
    QCOMPARE(made.size(), 1);
    QCOMPARE(lines(dir.filePath(made[0])).size(), 2);
    // first.csv kept its title and two lines.
    QCOMPARE(lines(first).size(), 3);
    tab.onExportParamsToggled(false);
    QFile::remove(dir.filePath(made[0]));
}

void TestFftAnalysis::handTypedDelimiter_data()
{
    QTest::addColumn<QByteArray>("line"); // typed into the settings file
    QTest::addColumn<QString>("delimiter"); // of the file written

    // Unquoted ";" or "," falls back to ";", the default; only the quoted forms are read as given.
    QTest::newRow(";") << QByteArray("fft_csv_delimiter=;") << ";";
    QTest::newRow(",") << QByteArray("fft_csv_delimiter=,") << ";";
    QTest::newRow("\";\"") << QByteArray(R"(fft_csv_delimiter=";")") << ";";
    QTest::newRow("\",\"") << QByteArray(R"(fft_csv_delimiter=",")") << ",";
}

// The INI format reads an unquoted ";" or "," as no separator at all.
void TestFftAnalysis::handTypedDelimiter()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, delimiter);

    // The line is written as raw text under an [FFT] group, bypassing QSettings' own quoting.
    QVERIFY(writeSettingsText("[FFT]\n" + line + '\n'));
    Fft tab;
    start(tab);
    feed(tab, sensorA, {1, 2, 3});
    const QString name = dir.filePath("typed.csv");
    tab.exportParamsToCsv(name);
    tab.onExportParamsToggled(false);
    const QStringList file = lines(name);
    QCOMPARE(file.size(), 2);
    QCOMPARE(file[0], QStringLiteral("Timestamp%1A_Peak_Freq_Hz%1A_Peak_Amp_m/s2").arg(delimiter));
    // Exactly three fields means no number in the line contains the delimiter.
    QCOMPARE(file[1].split(delimiter).size(), 3);
    QFile::remove(name);
}

void TestFftAnalysis::unwritableDirectoryReported()
{
    // A regular file used as a directory component makes every open below fail with ENOTDIR.
    QFile blocker(dir.filePath("not-a-directory"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Fft tab;
    start(tab);
    feed(tab, sensorA, {1, 2});
    QSignalSpy log(&tab, &Fft::logMessage);
    tab.exportToCsv(blocker.fileName() + "/spectrum.csv");
    tab.waitForExports();
    tab.exportParamsToCsv(blocker.fileName() + "/params.csv");
    // One message from the spectrum export and one from the parameter export; the first is checked
    // word for word.
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0][0].toString(),
             QStringLiteral("File not open: ") + QString::fromLocal8Bit(strerror(ENOTDIR)));
    // A failed open leaves no parameter file marked open.
    QVERIFY(!tab.paramsFileOpen());
    // The next period tries again under its own name.
    tab.exportParamsToCsv(dir.filePath("params.csv"));
    QVERIFY(tab.paramsFileOpen());
}

void TestFftAnalysis::fullDiskKeepsEarlierFile_data()
{
    QTest::addColumn<int>("count"); // N, which sets the file's size
    QTest::addColumn<int>("limit"); // bytes any file may reach
    QTest::addColumn<bool>("written");

    // N = 256: a file of some 13 KB, which Qt keeps in its buffer until the
    // flush.
    QTest::newRow("nothing free") << 256 << 0 << false;
    QTest::newRow("one page free") << 256 << 4096 << false;
    QTest::newRow("two pages free") << 256 << 8192 << false;
    QTest::newRow("three pages free") << 256 << 12288 << false;
    // 64 KB holds the whole file, which must then match the unlimited export byte for byte.
    QTest::newRow("room for the file") << 256 << 64 * 1024 << true;
    // N = 1024: past the buffer, handed to the disk at once.
    QTest::newRow("large file, one page free") << 1024 << 4096 << false;
}

// A spectrum file over an earlier one, with the disk full past `limit`: a
// file-size limit, with the signal that would end the process ignored. The
// file is written whole, or the message names the system's reason and the
// earlier file stays, with no temporary file beside it.
void TestFftAnalysis::fullDiskKeepsEarlierFile()
{
    QFETCH(int, count);
    QFETCH(int, limit);
    QFETCH(bool, written);

    Fft tab;
    // The count is checked as accepted, because the file's size depends on it.
    tab.setDataCount(count);
    QCOMPARE(tab.dataCount(), count);
    tab.setFrequency(1000);
    start(tab);
    for (int id : {sensorA, sensorB}) {
        QVector<double> x;
        for (int j = 0; j < count; ++j)
            x << std::sin(0.05 * j * id) * 3000 + 0.01 * id;
        feed(tab, id, x);
    }
    const QString reference = dir.filePath("reference.csv");
    tab.exportToCsv(reference);
    tab.waitForExports();
    const QByteArray whole = contents(reference);
    // Larger than three pages, so every limited row except the last-but-one cuts the file.
    QVERIFY2(whole.size() > 12288, qPrintable(QString::number(whole.size())));

    QDir folder(dir.filePath("fulldisk"));
    // A fresh folder per row, so the final listing sees only this row's files.
    QVERIFY(folder.removeRecursively() && folder.mkpath("."));
    const QString path = folder.filePath("spectrum.csv");
    // 400 lines of 17 bytes give 6800 bytes, written before any limit applies.
    const QByteArray earlier = QByteArray("earlier;spectrum\n").repeated(400);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), qint64(earlier.size()));
    }

    QSignalSpy log(&tab, &Fft::logMessage);
    {
        // The limit applies only inside this scope, export and wait included, and is lifted at its
        // end.
        const FileSizeLimit fullDisk(limit);
        QVERIFY(fullDisk.isSet());
        tab.exportToCsv(path);
        tab.waitForExports();
    }

    if (written) {
        QCOMPARE(log.size(), 0);
        QVERIFY(contents(path) == whole);
    } else {
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0][0].toString(),
                 QStringLiteral("File not written: ") + QString::fromLocal8Bit(strerror(EFBIG)));
        QVERIFY(contents(path) == earlier);
    }
    // QDir::Hidden also lists dot-named files, so no temporary file of any name may remain.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"spectrum.csv"});
}

void TestFftAnalysis::parameterFileOnAFullDisk_data()
{
    QTest::addColumn<int>("room"); // bytes the file may grow past its title
    QTest::addColumn<int>("linesKept"); // in the file once the disk refused

    // −1 sets the limit to half the title, so even the title cannot be written.
    QTest::newRow("no room for the title") << -1 << 0;
    // The limit is the title plus 10 bytes, so the first line of values is cut.
    QTest::newRow("no room for the first line of values") << 10 << 0;
    // The limit is the title, one line and 10 bytes, so the second line is cut and the file keeps
    // two lines.
    QTest::newRow("room for one line of values and a part") << 10 << 2;
}

// Lines of values, the disk full past `room` bytes more than one line and
// the title hold: a line the disk cut is cut off again, the message names
// the system's reason, and a file left without a line of values is removed,
// so that a disk that stays full leaves no empty file for each period.
void TestFftAnalysis::parameterFileOnAFullDisk()
{
    QFETCH(int, room);
    QFETCH(int, linesKept);

    Fft tab;
    start(tab);
    feed(tab, sensorA, {1, 2, 3});
    QDir folder(dir.filePath("fullparams"));
    QVERIFY(folder.removeRecursively() && folder.mkpath("."));
    // The sizes of the title and of a line, from a file with room.
    const QString sized = folder.filePath("sized.csv");
    // Two periods give the title and a full line; each size below adds 1 for the newline that
    // lines() strips.
    tab.exportParamsToCsv(sized);
    tab.exportParamsToCsv(sized);
    tab.onExportParamsToggled(false);
    const QStringList sizedLines = lines(sized);
    QCOMPARE(sizedLines.size(), 3);
    const int title = sizedLines[0].size() + 1;
    const int line = sizedLines[1].size() + 1;
    QVERIFY(QFile::remove(sized));

    const QString path = folder.filePath("params.csv");
    QSignalSpy log(&tab, &Fft::logMessage);
    {
        // The limit is computed from the measured sizes: title/2 when room is −1, otherwise the
        // title, plus one line when linesKept is above 0, plus room.
        const FileSizeLimit fullDisk(room < 0 ? title / 2 : title + line * (linesKept > 0) + room);
        QVERIFY(fullDisk.isSet());
        // Up to three periods, stopping at the first logged message.
        for (int period = 0; period < 3 && log.isEmpty(); ++period)
            tab.exportParamsToCsv(path);
    }
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0][0].toString(),
             QStringLiteral("File not written: ") + QString::fromLocal8Bit(strerror(EFBIG)));
    // After the refusal the file is closed, so the next period opens its own file.
    QVERIFY(!tab.paramsFileOpen());
    if (linesKept == 0) {
        QVERIFY(!QFile::exists(path));
    } else {
        const QByteArray kept = contents(path);
        // A file that ends in a newline and has exactly linesKept newlines shows that the partial
        // line was cut back.
        QVERIFY2(kept.endsWith('\n') && kept.count('\n') == linesKept, kept.constData());
    }
    // With room back, the next period writes a file of its own.
    const QString next = folder.filePath("next.csv");
    tab.exportParamsToCsv(next);
    tab.onExportParamsToggled(false);
    QCOMPARE(lines(next).size(), 2);
}

// An impulse pair whose bin 4 lies a whole turn from bin 3 before
// unwrapping; the upper half mirrors the lower.
void TestFftAnalysis::phasesUnwrapped()
{
    // The raw transform is used without the tab; amplitudes here are the unscaled |X_k|, so bin 0
    // is 0.5 + 2.0 − 1.0 = 1.5.
    FFTransform<double> engine(8);
    const double x[8] = {0.5, 0, 0, 2.0, 0, 0, -1.0, 0};
    double amplitude[8];
    double phase[8];
    engine.transform(x, amplitude, phase);
    const double wantAmplitude[8] = {1.5, 2.581513812160046, 2.5, 1.958516386867086,
                                     2.5, 1.958516386867086, 2.5, 2.581513812160046};
    // The phase at 8 − k equals the phase at k, not its negative; bin 1's −5.07 lies outside (−π,
    // π] as a result of unwrapping.
    const double wantPhase[8]
            = {0,   -5.074381741733287,   0.9272952180016122, -0.21310281373910026,
               0.0, -0.21310281373910026, 0.9272952180016122, -5.074381741733287};
    for (int k = 0; k < 8; ++k) {
        QVERIFY2(std::abs(amplitude[k] - wantAmplitude[k]) < 1e-12, qPrintable(QString::number(k)));
        QVERIFY2(std::abs(phase[k] - wantPhase[k]) < 1e-12, qPrintable(QString::number(k)));
    }
}

// The tab in the real window: opened at start by its (invisible) action,
// its actions once in the tool bar and the menu while shown, deleted when
// the action goes off.
void TestFftAnalysis::actionsInTheMainWindow()
{
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        // A stored tab_fft makes the window open the tab at start with its action checked.
        settings.setValue("mainwindow/tab_fft", true);
    }
    ScriptedPrompt prompt;
    auto window = std::make_unique<MainWindow>(nullptr, &prompt);
    window->show();
    auto *action = child<QAction>(window.get(), "actionFFT");
    QVERIFY(action->isChecked());
    // The window's own tab widget (the settings dialog has one of that name).
    auto *splitter = qobject_cast<QSplitter *>(window->centralWidget());
    auto *tabs = qobject_cast<QTabWidget *>(splitter->widget(0));
    auto *tab = window->findChild<Fft *>();
    QVERIFY(tab);
    QCOMPARE(tabs->tabText(tabs->indexOf(tab)), QStringLiteral("FFT"));
    const QStringList five{"Clear Spectrums", "Maximum Scale", "Aspect Ratio", "Select Rect",
                           "Export Data"};
    // Three switches away and back check that the entries are added only once each time and
    // removed when the tab is not current.
    for (int round = 0; round < 3; ++round) {
        tabs->setCurrentIndex(0);
        QCOMPARE(tabEntries(window->toolBar()->actions()), QStringList());
        tabs->setCurrentWidget(tab);
        // The tool bar shows the five entries followed by a separator; the submenu shows a
        // separator followed by the five.
        QCOMPARE(tabEntries(window->toolBar()->actions()), five + QStringList{"|"});
        QCOMPARE(tabEntries(window->submenuAction()->actions()), QStringList{"|"} + five);
    }
    // "Select Rect" and "Aspect Ratio" name what the next click does.
    QAction *select = nullptr;
    QAction *aspect = nullptr;
    for (QAction *a : window->toolBar()->actions()) {
        if (a->text() == "Select Rect")
            select = a;
        if (a->text() == "Aspect Ratio")
            aspect = a;
    }
    // The tooltip describes the next click, so the checked aspect action reads "Stretch Image".
    QVERIFY(aspect->isChecked());
    QCOMPARE(aspect->toolTip(), QStringLiteral("Stretch Image"));
    select->trigger();
    QCOMPARE(select->toolTip(), QStringLiteral("Scale using Mouse wheel"));
    QSignalSpy exported(tab, &Fft::logMessage);
    // An empty answer cancels the save dialog that Export Data opens.
    prompt.answer(QString());
    for (QAction *a : window->toolBar()->actions()) {
        if (five.contains(a->text()) && a->text() != "Select Rect" && a->text() != "Aspect Ratio")
            a->trigger();
    }
    // The last prompt request must be the save dialog raised by Export Data.
    QCOMPARE(prompt.requests().last().kind, QStringLiteral("save"));

    QPointer<Fft> alive(tab);
    action->setChecked(false);
    // setChecked emits toggled but not triggered, so the handler is called directly; it must
    // delete the tab.
    window->onTriggeredFftTab();
    QVERIFY(!alive);
    QCOMPARE(tabEntries(window->toolBar()->actions()), QStringList());
    window.reset();
    // The default connection is opened again after the window is destroyed, because later tests
    // still need it.
    QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
}

// Under the sanitizers: a running tab with buffers, a pending tick and an
// open parameter file goes away cleanly.
void TestFftAnalysis::deletedWhileFed()
{
    auto tab = std::make_unique<Fft>();
    start(*tab);
    feed(*tab, sensorA, {1, 2, 3});
    feed(*tab, sensorB, {1});
    tab->update();
    // Leaves unprocessed samples for A after the update.
    feed(*tab, sensorA, {4});
    child<QCheckBox>(tab.get(), "checkBoxParamsExportOn")->setChecked(true);
    const QString name = dir.filePath("teardown.csv");
    tab->exportParamsToCsv(name);
    QVERIFY(tab->paramsFileOpen());
    // Long enough for one period of the parameter timer to run before deletion.
    QTest::qWait(1100);
    tab.reset();
    // At least the title and one line; the wait may have added another.
    QVERIFY(lines(name).size() >= 2); // the wait may have run a period
}

VARNEX_WIDGET_TEST_MAIN(TestFftAnalysis)
#include "tst_ffttab.moc"
