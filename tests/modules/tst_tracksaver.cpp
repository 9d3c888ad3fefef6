/*
 * Tests the track recorder that writes sensor acquisitions to CSV files. Each test stores settings
 * through TrackSaverKeys, builds a TrackSaver, calls restoreSettings, switches it on with
 * setWorking and hands it vectors with pushData. Most tests then run the loop once in the test
 * thread through drain, and two run it on a worker thread wired as runOn does and wait there.
 * Results are checked three ways: by listing the folder's files with the times of their rows, by
 * reading cells back through a Python csv script, and by catching the userLogMessage and
 * statusChanged signals. init gives each test row a fresh temporary folder and the default
 * settings, so a row's setting changes stay within that row.
 */
#include "modules/tracksaver/tracksaver.h"
#include "tests/filesizelimit.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace {

// Fixed start of the made-up acquisitions. Tests offset it by seconds or milliseconds and compute
// expected names and times from it; for example, baseTime.addSecs(7) gives the file name
// track_from_2019-05-06_10-00-07.csv.
const QDateTime baseTime(QDate(2019, 5, 6), QTime(10, 0, 0, 0));

// Builds a sensor with fixed title parts (name, s/n 123, channel 2, average 5) and fixed values,
// so that trackFile_data can spell out the expected header and row. The wavelength grows with the
// id, so the sensors of one vector differ.
SensorDef sensor(int id, const QString &name = QStringLiteral("T1"))
{
    SensorDef s;
    s.sensorId = id;
    s.name = name;
    s.serialNum = QStringLiteral("123");
    s.intChannelNumber = 2;
    s.averagePeriod = 5;
    s.wavelength = 1550.125 + id;
    s.power = -12.5;
    s.value = 21.75;
    return s;
}

// One acquisition of the sensors `ids` at `time`.
SensorDefVector acquisition(const QDateTime &time, const QVector<int> &ids = {1})
{
    SensorDefVector data;
    for (int id : ids) {
        SensorDef s = sensor(id, QStringLiteral("S%1").arg(id));
        s.measureTime = time;
        data.append(s);
    }
    return data;
}

// Writes the defaults that restoreSettings reads: ';' as delimiter, wavelength, power and value
// columns on, extra columns off, skipRate 1 (under which newFiles expects every vector as a row),
// and the one-hour span off. The directory key is qualified because the parameter of the same name
// hides the one brought in by the using-directive.
void storeDefaults(const QString &directory)
{
    using namespace TrackSaverKeys;
    setValue(TrackSaverKeys::directory, directory);
    setValue(suffix, QStringLiteral("track_from_"));
    setValue(delimiter, QStringLiteral(";"));
    setValue(saveWavelength, true);
    setValue(savePower, true);
    setValue(saveValue, true);
    setValue(saveAdditional, false);
    setValue(skipRate, 1);
    setValue(timeInterval, qint64(3600000));
    setValue(useTimeInterval, false);
}

// Writes everything queued, in this thread: the loop ends after one batch.
void drain(TrackSaver &saver)
{
    // abort must come before mainLoop. The loop, run here in the calling thread, then writes the
    // batch already queued and returns, instead of leaving the test thread waiting for more data.
    saver.abort();
    saver.mainLoop();
}

// The file as Python's csv module reads it (UTF-8): {"lines", "cells"}.
QJsonObject readWithPython(const QString &path, const QString &delimiter)
{
    // Runs the helper with the file and the delimiter and parses its JSON output. On a one-minute
    // timeout or a nonzero exit it logs stderr and returns an empty object, so the caller's cells
    // read as an empty array.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VARNEX_TESTS_MODULES_DIR "/tracesaverfiles.py"),
                  QStringLiteral("text"), path, delimiter});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Converts a JSON array to a QStringList. Entries that are not strings become empty strings, and a
// value that is not an array gives an empty list.
QStringList strings(const QJsonValue &array)
{
    QStringList result;
    for (const QJsonValue &value : array.toArray())
        result << value.toString();
    return result;
}

QStringList filesIn(const QString &directory)
{
    // Sorted by name. For the names these tests make, name order matches time order; ".csv" also
    // sorts before "_1.csv", so expected lists can be written in the order the files were made.
    return QDir(directory).entryList(QDir::Files, QDir::Name);
}

// Declared ahead so that rowCount can call it.
QStringList filesWithRows(const QString &directory);

// Rows of all files of the directory.
int rowCount(const QString &directory)
{
    // Counts the spaces in the "name: t1 t2 ..." entries. The times hold no space, so a file with
    // n rows, n at least one, adds n spaces: one after the colon and one between each pair of
    // times. This relies on file names without spaces, which holds for the default prefix.
    int rows = 0;
    for (const QString &file : filesWithRows(directory))
        rows += file.count(QLatin1Char(' '));
    return rows;
}

// Each file of the directory as "name: time time ...", the times of its
// rows (the first cell, after the header).
QStringList filesWithRows(const QString &directory)
{
    QStringList result;
    for (const QString &name : filesIn(directory)) {
        QFile file(QDir(directory).filePath(name));
        // One unreadable file makes the whole result empty rather than partial.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList times;
        // Splitting on '\n' leaves an empty last piece after the final newline; the loop skips it
        // along with the header at index 0.
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            // The first cell is cut at either delimiter, so files written with ',' after a
            // delimiter change still list their times.
            if (!lines.at(i).isEmpty())
                times << QString::fromUtf8(lines.at(i)).section(QRegularExpression("[;,]"), 0, 0);
        }
        // A file holding only a header still appears, as "name: ".
        result << name + QStringLiteral(": ") + times.join(QLatin1Char(' '));
    }
    return result;
}

// The recorder's loop on `worker` once it starts, as the main window runs it.
void runOn(TrackSaver &saver, QThread &worker)
{
    // The saver must live in the worker so that started, emitted there, runs mainLoop in that
    // thread. finished then quits the worker's loop directly from the thread that emits it.
    saver.moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, &saver, &TrackSaver::mainLoop);
    QObject::connect(&saver, &TrackSaver::finished, &worker, &QThread::quit, Qt::DirectConnection);
}

} // namespace

// Qt Test runs each private slot as a test and calls init before each one and before each data
// row. Each _data slot supplies rows to the slot with the same name.
class TestTrackSaver : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void trackFile_data();
    void trackFile();
    void keptVectors_data();
    void keptVectors();
    void newFiles_data();
    void newFiles();

    void storedPrefix_data();
    void storedPrefix();
    void missingDirectory();
    void fullDiskClosesFile();
    void fullDiskLeavesNoEmptyFiles_data();
    void fullDiskLeavesNoEmptyFiles();
    void emptyVectorLeavesFileOpen();
    void abortWritesWhatIsQueued();

private:
    // Replaced in init, which removes the previous folder, so each row writes into an empty folder
    // of its own.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestTrackSaver::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    storeDefaults(dir->path());
}

void TestTrackSaver::trackFile_data()
{
    QTest::addColumn<SensorDefVector>("sensors");
    QTest::addColumn<QString>("columns"); // flags on: w(avelength) p(ower) v(alue) a(dditional)
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("row");

    // The row's time cell keeps the milliseconds, but the expected file name keeps only whole
    // seconds.
    const QDateTime time(QDate(2019, 5, 6), QTime(14, 3, 27, 125));
    SensorDef t1 = sensor(1);
    t1.wavelength = 1550.125;
    t1.measureTime = time;
    QTest::newRow("defaults") << SensorDefVector{t1} << "wpv"
                              << QStringList{"Time", "T1 (s/n=123, CH2, wavelength)",
                                             "T1 (s/n=123, CH2, power)",
                                             "T1 (s/n=123, CH2, AVG5, value)"}
                              << QStringList{"2019-05-06T14:03:27.125", "1550.125", "-12.5",
                                             "21.75"};

    SensorDef switched = t1;
    switched.useSwitch = true;
    switched.switchName = QStringLiteral("S1");
    switched.switchChannelNumber = 4;
    QTest::newRow("switch titles") << SensorDefVector{switched} << "w"
                                   << QStringList{"Time", "T1 (s/n=123, S1, CH4, wavelength)"}
                                   << QStringList{"2019-05-06T14:03:27.125", "1550.125"};

    // With every column flag off, only the time column remains, however many sensors the vector
    // has.
    QTest::newRow("flags off") << SensorDefVector{t1, sensor(2)} << "" << QStringList{"Time"}
                               << QStringList{"2019-05-06T14:03:27.125"};

    // Optical parameters left unset give 0 in both extra columns.
    QTest::newRow("unset parameters 0")
            << SensorDefVector{t1} << "a"
            << QStringList{"Time", "T1 (s/n=123, CH2, cntr_width)", "T1 (s/n=123, CH2, SLSR)"}
            << QStringList{"2019-05-06T14:03:27.125", "0", "0"};

    SensorDef shaped = t1;
    shaped.leftHalfWavelength = 1550.0;
    shaped.rightHalfWavelength = 1550.25;
    shaped.peakPower = -10.0;
    shaped.leftLobePower = -30.0;
    shaped.rightLobePower = -25.5;
    // Worked values: cntr_width 0.25 is 1550.25 minus 1550.0. SLSR 15.5 is the peak power -10
    // minus -25.5, the higher of the two lobe powers.
    QTest::newRow("optical parameters")
            << SensorDefVector{shaped} << "a"
            << QStringList{"Time", "T1 (s/n=123, CH2, cntr_width)", "T1 (s/n=123, CH2, SLSR)"}
            << QStringList{"2019-05-06T14:03:27.125", "0.25", "15.5"};

    SensorDef numbers = t1;
    numbers.wavelength = 1e-05;
    numbers.power = 1.23456789e+10;
    numbers.value = 1550.12345678912;
    // Ten significant digits: 1550.12345678912 becomes 1550.123457, four digits before the point
    // and six after. 1e-05 and 1.23456789e+10 come out in exponent form.
    QTest::newRow("ten significant digits")
            << SensorDefVector{numbers} << "wpv"
            << QStringList{"Time", "T1 (s/n=123, CH2, wavelength)", "T1 (s/n=123, CH2, power)",
                           "T1 (s/n=123, CH2, AVG5, value)"}
            << QStringList{"2019-05-06T14:03:27.125", "1e-05", "1.23456789e+10", "1550.123457"};

    // Non-ASCII names and serial numbers must pass into the title unchanged. The Python reader
    // decodes the file as UTF-8, so the comparison also checks the encoding.
    SensorDef cyrillic = t1;
    cyrillic.name = QStringLiteral("Датчик №1");
    cyrillic.serialNum = QStringLiteral("ДТ-7");
    QTest::newRow("Cyrillic name") << SensorDefVector{cyrillic} << "v"
                                   << QStringList{"Time", "Датчик №1 (s/n=ДТ-7, CH2, AVG5, value)"}
                                   << QStringList{"2019-05-06T14:03:27.125", "21.75"};
}

void TestTrackSaver::trackFile()
{
    QFETCH(SensorDefVector, sensors);
    QFETCH(QString, columns);
    QFETCH(QStringList, header);
    QFETCH(QStringList, row);

    using namespace TrackSaverKeys;
    // The row's column letters replace the stored flags before restoreSettings reads them.
    setValue(saveWavelength, columns.contains('w'));
    setValue(savePower, columns.contains('p'));
    setValue(saveValue, columns.contains('v'));
    setValue(saveAdditional, columns.contains('a'));
    TrackSaver saver;
    saver.restoreSettings();
    saver.setWorking(true);
    saver.pushData(sensors);
    drain(saver);

    // One vector gives one file, named by the prefix and the vector's time to the second.
    const QString name = QStringLiteral("track_from_2019-05-06_14-03-27.csv");
    QCOMPARE(filesIn(dir->path()), QStringList(name));
    const QJsonArray cells = readWithPython(dir->filePath(name), QStringLiteral(";"))
                                     .value(QStringLiteral("cells"))
                                     .toArray();
    // Exactly a header and one row.
    QCOMPARE(cells.size(), 2);
    QCOMPARE(strings(cells.at(0)), header);
    QCOMPARE(strings(cells.at(1)), row);
}

void TestTrackSaver::keptVectors_data()
{
    // Events: "on", "off", or "a" for one acquisition (numbered from 0, a
    // second apart).
    QTest::addColumn<int>("skipRate");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("files");

    const auto name = [](int i) {
        return QStringLiteral("track_from_%1.csv")
                .arg(baseTime.addSecs(i).toString("yyyy-MM-dd_hh-mm-ss"));
    };
    const auto at = [](int i) { return baseTime.addSecs(i).toString("yyyy-MM-ddTHH:mm:ss.zzz"); };
    // Trace with skip 3. Vector 0 comes before on and is dropped. After on, vectors 1 to 4 keep 1
    // and 4. Off closes that file and drops 5 and 6. The next on restarts the count, so 7 and 10
    // are kept in a new file named by 7.
    QTest::newRow("skip 3 over stop and start")
            << 3 << "a on a a a a off a a on a a a a"
            << QStringList{name(1) + ": " + at(1) + " " + at(4),
                           name(7) + ": " + at(7) + " " + at(10)};
    // A skip rate of 0 still keeps each vector.
    QTest::newRow("skip 0 keeps every vector")
            << 0 << "on a a" << QStringList{name(0) + ": " + at(0) + " " + at(1)};
    // Vectors before on or after off make no file, and an on followed by off with no vector
    // between makes none either.
    QTest::newRow("stopped: nothing") << 1 << "a a on off a" << QStringList();
}

void TestTrackSaver::keptVectors()
{
    QFETCH(int, skipRate);
    QFETCH(QString, events);
    QFETCH(QStringList, files);

    TrackSaverKeys::setValue(TrackSaverKeys::skipRate, skipRate);
    TrackSaver saver;
    saver.restoreSettings();
    // index advances only on acquisitions, so vector n is dated baseTime plus n seconds whether or
    // not it is kept.
    int index = 0;
    for (const QString &event : events.split(' ')) {
        if (event == QLatin1String("on"))
            saver.setWorking(true);
        else if (event == QLatin1String("off"))
            saver.setWorking(false);
        else
            saver.pushData(acquisition(baseTime.addSecs(index++)));
    }
    // Every event is queued before this single drain. The expected files hold only if each on and
    // off takes effect in order with the vectors around it.
    drain(saver);
    QCOMPARE(filesWithRows(dir->path()), files);
}

void TestTrackSaver::newFiles_data()
{
    // Events, in one batch: "hh:mm:ss.zzz" (a vector of that time, sensors
    // 1 and 2), "ids:1,3" (the sensors of the vectors that follow), "on",
    // "off", "delimiter:," (stored and restored), "span:ms" (spans on).
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("files");

    const QString at = QStringLiteral("2019-05-06T");
    const QString file = QStringLiteral("track_from_2019-05-06_");
    // A span exactly equal to the interval, 10:00 to 11:00 being 3600000 ms, keeps the file. The
    // next row is one millisecond longer and starts a new one.
    QTest::newRow("span: equal keeps the file")
            << "span:3600000 10:00:00.000 10:30:00.000 11:00:00.000"
            << QStringList{file + "10-00-00.csv: " + at + "10:00:00.000 " + at + "10:30:00.000 "
                           + at + "11:00:00.000"};
    QTest::newRow("span: 1 ms more starts a file")
            << "span:3600000 10:00:00.000 11:00:00.001"
            << QStringList{file + "10-00-00.csv: " + at + "10:00:00.000",
                           file + "11-00-00.csv: " + at + "11:00:00.001"};
    // A time before the file's start gives a negative span, which does not start a file even with
    // a one-second interval.
    QTest::newRow("span: clock set back keeps the file")
            << "span:1000 10:00:00.000 09:00:00.000"
            << QStringList{file + "10-00-00.csv: " + at + "10:00:00.000 " + at + "09:00:00.000"};
    // A delimiter change starts a new file, so each file keeps one delimiter in its header and
    // rows.
    QTest::newRow("delimiter changed mid-batch")
            << "10:00:00.000 10:00:01.000 delimiter:, 10:00:02.000 10:00:03.000"
            << QStringList{file + "10-00-00.csv: " + at + "10:00:00.000 " + at + "10:00:01.000",
                           file + "10-00-02.csv: " + at + "10:00:02.000 " + at + "10:00:03.000"};
    // The vector pushed before off goes into the first file, though drain runs later. The
    // following on opens a file named by the next vector.
    QTest::newRow("stop closes after what came before")
            << "10:00:00.000 off on 10:00:05.000"
            << QStringList{file + "10-00-00.csv: " + at + "10:00:00.000",
                           file + "10-00-05.csv: " + at + "10:00:05.000"};
    // Names that would repeat within one second get _1, _2 and so on.
    QTest::newRow("same second: _1")
            << "10:00:00.100 off on 10:00:00.900 off on 10:00:00.950"
            << QStringList{file + "10-00-00.csv: " + at + "10:00:00.100",
                           file + "10-00-00_1.csv: " + at + "10:00:00.900",
                           file + "10-00-00_2.csv: " + at + "10:00:00.950"};
    // A vector with a different sensor set starts a new file with its own header.
    QTest::newRow("new sensor set")
            << "10:00:00.000 ids:1,3 10:00:01.000 10:00:02.000"
            << QStringList{file + "10-00-00.csv: " + at + "10:00:00.000",
                           file + "10-00-01.csv: " + at + "10:00:01.000 " + at + "10:00:02.000"};
}

void TestTrackSaver::newFiles()
{
    QFETCH(QString, events);
    QFETCH(QStringList, files);

    TrackSaver saver;
    saver.restoreSettings();
    saver.setWorking(true);
    // Sensors 1 and 2 until an ids event changes them; the new set applies to the vectors after
    // it.
    QVector<int> ids{1, 2};
    for (const QString &event : events.split(' ')) {
        // The text after the first colon; time events ignore it.
        const QString argument = event.section(':', 1);
        if (event == QLatin1String("on")) {
            saver.setWorking(true);
        } else if (event == QLatin1String("off")) {
            saver.setWorking(false);
        } else if (event.startsWith(QLatin1String("ids:"))) {
            ids.clear();
            for (const QString &id : argument.split(','))
                ids << id.toInt();
        } else if (event.startsWith(QLatin1String("delimiter:"))) {
            // Stored, then reread, so the change reaches the saver between vectors of the same
            // batch.
            TrackSaverKeys::setValue(TrackSaverKeys::delimiter, argument);
            saver.restoreSettings();
        } else if (event.startsWith(QLatin1String("span:"))) {
            // Both the interval and the switch must be stored before restoreSettings for spans to
            // apply.
            TrackSaverKeys::setValue(TrackSaverKeys::timeInterval, argument.toLongLong());
            TrackSaverKeys::setValue(TrackSaverKeys::useTimeInterval, true);
            saver.restoreSettings();
        } else {
            const QTime time = QTime::fromString(event, QStringLiteral("hh:mm:ss.zzz"));
            // Any other event must parse as a time, so a mistyped event fails here instead of
            // pushing an invalid time.
            QVERIFY(time.isValid());
            saver.pushData(acquisition(QDateTime(baseTime.date(), time), ids));
        }
    }
    drain(saver);
    QCOMPARE(filesWithRows(dir->path()), files);
    // Each file's header and rows use its own delimiter; the titles hold
    // commas, so only ";" files are read back as cells.
    for (const QString &name : filesIn(dir->path())) {
        const QString path = dir->filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.readLine();
        if (header.startsWith("Time,")) {
            QVERIFY(events.contains(QLatin1String("delimiter:,")));
            continue;
        }
        QVERIFY(header.startsWith("Time;"));
        const QJsonArray cells = readWithPython(path, QStringLiteral(";"))
                                         .value(QStringLiteral("cells"))
                                         .toArray();
        for (const QJsonValue &row : cells)
            QCOMPARE(row.toArray().size(), 1 + 3 * ids.size());
    }
}

void TestTrackSaver::storedPrefix_data()
{
    QTest::addColumn<QString>("prefix"); // as a hand-edited settings file holds it
    QTest::addColumn<bool>("plain");

    QTest::newRow("the default") << "track_from_" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("spaces and letters beyond ASCII") << QString::fromUtf8("tür 5 – ") << true;
    QTest::newRow("dots before a name") << "..track_" << true;
    QTest::newRow("one folder up") << "../up_" << false;
    QTest::newRow("into a subfolder") << "sub/track_" << false;
    QTest::newRow("a backslash") << "..\\up_" << false;
    QTest::newRow("an absolute path") << "/tmp/up_" << false;
    // The explicit length 9 keeps the NUL inside the string instead of ending it there.
    QTest::newRow("a NUL") << QString::fromLatin1("cut\0here_", 9) << false;
    QTest::newRow("a tab") << "tab\t_" << false;
    QTest::newRow("a line end") << "line\n_" << false;
    QTest::newRow("DEL") << "del\x7f_" << false;
    QTest::newRow("a C1 control") << QString(QChar(0x85)) << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
}

// A prefix from the settings file becomes part of a name in the chosen
// folder, or, when it is not a plain file name, is refused with one message
// and the default prefix is used: nothing is written outside the folder.
void TestTrackSaver::storedPrefix()
{
    QFETCH(QString, prefix);
    QFETCH(bool, plain);

    // The name-part check is tested on its own first, then through the recorder.
    QCOMPARE(TrackSettings::isPlainNamePart(prefix), plain);
    const QString folder = dir->filePath(QStringLiteral("tracks"));
    // sub exists, so a prefix with a slash would have a real folder to write into; the later check
    // finds it empty.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    TrackSaverKeys::setValue(TrackSaverKeys::directory, folder);
    TrackSaverKeys::setValue(TrackSaverKeys::suffix, prefix);
    // The store returns the prefix unchanged, control characters included, so any refusal comes
    // from the recorder.
    QCOMPARE(TrackSaverKeys::value(TrackSaverKeys::suffix, QVariant()).toString(), prefix);

    TrackSaver saver;
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    // ignoreMessage both silences and requires the critical line; the test fails if a refused
    // prefix does not log it.
    if (!plain)
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^The stored file prefix .* is not a plain file "
                                                "name; the default prefix track_from_ is used$"));
    saver.restoreSettings();
    saver.setWorking(true);
    saver.pushData(acquisition(baseTime));
    drain(saver);

    // Expected name: the prefix, or track_from_ when refused, then the time to the second and
    // .csv.
    const QString name = (plain ? prefix : QStringLiteral("track_from_"))
            + baseTime.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) + QStringLiteral(".csv");
    // Hidden files too: a name may begin with a dot.
    const QDir::Filters files = QDir::Files | QDir::Hidden;
    QCOMPARE(QDir(folder).entryList(files), QStringList({name}));
    QCOMPARE(QDir(folder + QStringLiteral("/sub")).entryList(files), QStringList());
    // Nothing but tracks appears in the temporary folder, so no file landed above the chosen
    // folder.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("tracks")}));
    // A refusal gives one user message at error level; a plain prefix gives none.
    QCOMPARE(messages.count(), plain ? 0 : 1);
    if (!plain) {
        QVERIFY(messages.at(0).at(0).toString().startsWith(
                QStringLiteral("The stored track file prefix is not a plain file name")));
        QCOMPARE(messages.at(0).at(1).value<USR_LOG_LEVEL>(), USR_LOG_ERROR);
    }
}

void TestTrackSaver::missingDirectory()
{
    // A folder that does not exist; the recorder must not create it.
    const QString missing = dir->filePath(QStringLiteral("missing"));
    TrackSaverKeys::setValue(TrackSaverKeys::directory, missing);
    TrackSaver saver;
    saver.restoreSettings();
    saver.setWorking(true);
    saver.pushData(acquisition(baseTime));
    saver.pushData(acquisition(baseTime.addSecs(1)));
    // Made after pushData but before drain, which is enough because the messages come while the
    // queue is written.
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    // Two open failures and one closing warning are expected; ignoreMessage fails the test if any
    // of them is missing.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Can not open file"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Can not open file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Track recording stopped while"));
    drain(saver);

    // Each vector told, and the count at the worker's end.
    QCOMPARE(messages.count(), 3);
    QString reason;
    for (int i = 0; i < 2; ++i) {
        const QString path = missing
                + QStringLiteral("/track_from_%1.csv")
                          .arg(baseTime.addSecs(i).toString("yyyy-MM-dd_hh-mm-ss"));
        const QString text = messages.at(i).at(0).toString();
        const QString prefix = QString("Can not open file \"%1\" to save track: ").arg(path);
        // Each message must carry a non-empty reason after the path. The last reason is kept to
        // build the expected count message.
        QVERIFY2(text.startsWith(prefix) && text.size() > prefix.size(), qPrintable(text));
        QCOMPARE(messages.at(i).at(1).value<USR_LOG_LEVEL>(), USR_LOG_ERROR);
        reason = text.mid(prefix.size());
    }
    // At the worker's end, the 2 lost rows are counted once, with the last reason.
    QCOMPARE(messages.at(2).at(0).toString(),
             QStringLiteral("Track recording stopped while the track files could not be "
                            "written: 2 rows were lost (%1)")
                     .arg(reason));
    QCOMPARE(messages.at(2).at(1).value<USR_LOG_LEVEL>(), USR_LOG_ERROR);
    QVERIFY(!QFileInfo::exists(missing)); // not created
    QCOMPARE(saver.status(), MODULE_STOPPED); // the worker's end stops it
}

void TestTrackSaver::fullDiskClosesFile()
{
    // A file-size limit stands for a full disk: writes past it fail with
    // EFBIG once the signal that would end the process is ignored. The
    // header and the first row fit under it, the second row only half.
    QVector<int> ids;
    for (int i = 1; i <= 100; ++i)
        ids << i;
    TrackSaver saver;
    saver.restoreSettings();
    saver.setWorking(true);
    for (int i = 0; i < 3; ++i)
        saver.pushData(acquisition(baseTime.addSecs(i), ids));
    // The default settings measure the same header and row layout the recorder writes, with ';' as
    // in storeDefaults.
    const TrackSettings defaults;
    QByteArray row;
    TrackText::appendRow(row, acquisition(baseTime, ids), defaults, ";");
    // Worked bytes: with a header of H bytes and a row of R bytes, the limit H + 1 + 3R/2 lets the
    // header and the first row fit and stops the second row halfway. The third vector opens a new
    // file, which the per-file limit allows.
    const qint64 limit = TrackText::header(acquisition(baseTime, ids), defaults).size() + 1
            + row.size() * 3 / 2;

    // The old limit and handler are saved because both apply to the whole process and must be
    // restored.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(limit);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Can not write file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Track recording resumed"));
    drain(saver);
    // Restored right after drain, before any later QCOMPARE could return early and leave the limit
    // in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    const QString first = QStringLiteral("track_from_2019-05-06_10-00-00.csv");
    // One write error and one resume message, nothing more.
    QCOMPARE(messages.count(), 2);
    const QString text = messages.at(0).at(0).toString();
    QVERIFY2(text.startsWith(QStringLiteral("Can not write file \"%1\" to save track: ")
                                     .arg(dir->filePath(first))),
             qPrintable(text));
    QCOMPARE(messages.at(0).at(1).value<USR_LOG_LEVEL>(), USR_LOG_ERROR);
    // The third vector went in: the recorder says so, with the one lost.
    QCOMPARE(messages.at(1).at(0).toString(),
             QStringLiteral("Track recording resumed: 1 rows were lost while the track files "
                            "could not be written (%1)")
                     .arg(qt_error_string(EFBIG)));
    QCOMPARE(messages.at(1).at(1).value<USR_LOG_LEVEL>(), USR_LOG_WARNING);
    // The failed row is cut off; the next vector opened a file of its own.
    QCOMPARE(filesWithRows(dir->path()),
             QStringList({first + ": 2019-05-06T10:00:00.000",
                          "track_from_2019-05-06_10-00-02.csv: 2019-05-06T10:00:02.000"}));
}

void TestTrackSaver::fullDiskLeavesNoEmptyFiles_data()
{
    QTest::addColumn<int>("rowsBefore"); // written before the disk fills
    QTest::addColumn<bool>("roomBack"); // the disk frees while recording, or never

    QTest::newRow("full from the start, room back") << 0 << true;
    QTest::newRow("full after two rows, room back") << 2 << true;
    QTest::newRow("full from the start, stopped while full") << 0 << false;
    QTest::newRow("full after two rows, stopped while full") << 2 << false;
}

// A disk that stays full for many vectors: each lost vector is told with
// the system's words, the files made meanwhile are removed (no trail of
// empty files), and the count of the lost is told once, when a row goes in
// again or at the stop that comes first, so that the rows in the files and
// the counts told add up to the vectors handed.
void TestTrackSaver::fullDiskLeavesNoEmptyFiles()
{
    QFETCH(int, rowsBefore);
    QFETCH(bool, roomBack);
    // Vectors handed while the disk is full; each must give its own error message.
    constexpr int lost = 50;
    const auto name = [](int i) {
        return QStringLiteral("track_from_%1.csv")
                .arg(baseTime.addSecs(i).toString("yyyy-MM-dd_hh-mm-ss"));
    };
    const auto at = [](int i) { return baseTime.addSecs(i).toString("yyyy-MM-ddTHH:mm:ss.zzz"); };

    TrackSaver saver;
    saver.restoreSettings();
    QThread worker;
    runOn(saver, worker);
    // Lets the queued connection carry USR_LOG_LEVEL from the worker thread to this one.
    qRegisterMetaType<USR_LOG_LEVEL>();
    // Filled in this thread, queued from the worker.
    QStringList messages;
    QVector<USR_LOG_LEVEL> levels;
    // The receiver is this test object, so the lambda runs in the test thread whenever QTRY
    // processes events.
    connect(&saver, &VarnModule::userLogMessage, this,
            [&messages, &levels](const QString &text, USR_LOG_LEVEL level) {
                messages << text;
                levels << level;
            });
    // On any early return from a failed check, the guard aborts the saver and waits for the
    // worker, so the QThread is not destroyed while running.
    const auto stopWorker = qScopeGuard([&] {
        saver.abort();
        worker.wait();
    });
    worker.start();
    saver.setWorking(true);

    int index = 0;
    for (; index < rowsBefore; ++index)
        saver.pushData(acquisition(baseTime.addSecs(index)));
    // Waits until the first rows are on disk, so the limit set next cannot catch them.
    QTRY_COMPARE_WITH_TIMEOUT(rowCount(dir->path()), rowsBefore, 20000);

    // A file-size limit below one header stands for a full disk.
    FileSizeLimit fullDisk(16);
    QVERIFY(fullDisk.isSet());
    for (int i = 0; i < lost; ++i)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Can not write file"));
    for (int i = 0; i < lost; ++i)
        saver.pushData(acquisition(baseTime.addSecs(index + i)));
    // All fifty error messages must arrive before the files are listed.
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), lost, 20000);
    const QStringList whileFull = filesWithRows(dir->path());

    QStringList before;
    if (rowsBefore > 0)
        before << name(0) + ": " + at(0) + " " + at(1);
    // While full, the only file is the one written before, holding the first two rows. Files
    // opened for the lost vectors are gone.
    QCOMPARE(whileFull, before);
    const QString reason = qt_error_string(EFBIG);
    for (int i = 0; i < lost; ++i) {
        // A vector that went to the file with rows failed there.
        const QString file = rowsBefore > 0 && i == 0 ? name(0) : name(index + i);
        QCOMPARE(messages.at(i),
                 QStringLiteral("Can not write file \"%1\" to save track: %2")
                         .arg(dir->filePath(file), reason));
    }
    // index now counts every vector handed so far: rowsBefore plus 50.
    index += lost;

    // The count comes once: the first row that goes in, or a stop while
    // still full, tells it; the rows after, and a new start, do not again.
    QString told;
    USR_LOG_LEVEL toldLevel = USR_LOG_INFO;
    if (roomBack) {
        fullDisk.lift();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Track recording resumed"));
        // With the limit lifted, these two vectors go into a new file named by the first of them.
        saver.pushData(acquisition(baseTime.addSecs(index)));
        saver.pushData(acquisition(baseTime.addSecs(index + 1)));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(dir->path()), rowsBefore + 2, 20000);
        // Exactly one more message: the resume warning with the count.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), lost + 1, 20000);
        told = QStringLiteral("Track recording resumed: %1 rows were lost while the track "
                              "files could not be written (%2)");
        toldLevel = USR_LOG_WARNING;
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Track recording stopped while"));
        // Stopping while still full tells the count as an error. The later start and rows must not
        // repeat it.
        saver.setWorking(false);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), lost + 1, 20000);
        fullDisk.lift();
        saver.setWorking(true);
        saver.pushData(acquisition(baseTime.addSecs(index)));
        saver.pushData(acquisition(baseTime.addSecs(index + 1)));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(dir->path()), rowsBefore + 2, 20000);
        told = QStringLiteral("Track recording stopped while the track files could not be "
                              "written: %1 rows were lost (%2)");
        toldLevel = USR_LOG_ERROR;
    }
    QCOMPARE(messages.at(lost), told.arg(lost).arg(reason));
    QCOMPARE(levels.at(lost), toldLevel);
    QCOMPARE(filesWithRows(dir->path()),
             before + QStringList(name(index) + ": " + at(index) + " " + at(index + 1)));
    // Worked count for rowsBefore 2: index is 52 and the files hold 4 rows, so 4 + 50 equals 52 +
    // 2.
    QCOMPARE(rowCount(dir->path()) + lost, index + 2); // every vector handed
    saver.abort();
    QVERIFY(worker.wait(20000));
    // No message came after abort, so the count was told only once.
    QCOMPARE(messages.size(), lost + 1);
}

void TestTrackSaver::emptyVectorLeavesFileOpen()
{
    TrackSaver saver;
    saver.restoreSettings();
    saver.setWorking(true);
    saver.pushData(acquisition(baseTime));
    saver.pushData(SensorDefVector());
    saver.pushData(acquisition(baseTime.addSecs(1)));
    // The empty vector only logs a warning, and the next vector's row joins the same file as the
    // first.
    QTest::ignoreMessage(QtWarningMsg, "Empty SensorDefVector");
    drain(saver);
    QCOMPARE(filesWithRows(dir->path()),
             QStringList("track_from_2019-05-06_10-00-00.csv: 2019-05-06T10:00:00.000 "
                         "2019-05-06T10:00:01.000"));
}

void TestTrackSaver::abortWritesWhatIsQueued()
{
    TrackSaver saver;
    saver.restoreSettings();
    QThread worker;
    runOn(saver, worker);
    // Direct receivers that ask for the status: no deadlock, since the
    // signal is emitted outside the lock. Filled in both threads, read once
    // the worker has ended.
    QStringList ends;
    // Records the signalled status, the status read back and the rows on disk at that moment. It
    // runs in whichever thread emits the signal.
    connect(
            &saver, &VarnModule::statusChanged, &saver,
            [&ends, &saver, this](MODULE_STATUS status) {
                ends << QStringLiteral("status %1 %2 rows:%3")
                                .arg(status)
                                .arg(saver.status())
                                .arg(rowCount(dir->path()));
            },
            Qt::DirectConnection);
    connect(
            &saver, &TrackSaver::finished, &saver, [&ends] { ends << QStringLiteral("finished"); },
            Qt::DirectConnection);
    worker.start();
    // This first status change is emitted in the test thread, before any vector exists.
    saver.setWorking(true);

    // The acquisition's own thread, as the main window's direct connection has it.
    std::thread acquisitionThread([&saver] {
        for (int i = 0; i < 8; ++i)
            saver.pushData(acquisition(baseTime.addMSecs(i), {1, 2, 3}));
    });
    // join makes every push happen before abort, so all eight vectors are queued when the worker
    // is told to stop.
    acquisitionThread.join();
    saver.abort();
    QVERIFY(worker.wait(10000));

    // The rows are all in the file before the stop is reported.
    QCOMPARE(ends, QStringList({"status 1 1 rows:0", "status 0 0 rows:8", "finished"}));
    // Nothing is left in the queue once the worker has ended.
    QCOMPARE(saver.queuedCount(), 0);
}

QTEST_GUILESS_MAIN(TestTrackSaver)
#include "tst_tracksaver.moc"
