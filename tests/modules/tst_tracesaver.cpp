/*
 * Exercises the trace recorder both as a set of file writers and as a queued worker. Writer tests
 * build a TraceQuantum by hand, call writeTraceQuantum, writeTraceQuantumBin or
 * writeWaveTraceQuantum, and check the file through a Python helper script, the viewer's readers,
 * a plain BIN encoder kept here as a reference, or frozen SHA-256 digests. Queue tests store keys
 * with storeSettings, call restoreSettings, setChannelsNames, setWorking and pushData, then run
 * mainLoop in the test thread through drain() or in a worker QThread. A file-size limit plays a
 * full disk, and the SpectrumFiles rename hook plays a kill.
 */
#include "app/apppaths.h"
#include "app/appsettings.h"
#include "modules/tracesaver/tracesaver.h"
#include "tests/filesizelimit.h"
#include "views/spectrumfilereader.h"
#include "views/tracefiles.h"

#include <qcustomplot.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Shared acquisition time; its 6 ms part is why every expected name ends in ".006", and tests step
// it with addMSecs or addSecs so that each acquisition gets its own file name.
const QDateTime baseTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6));

// Point i of channel c: 1550.1 + 0.05 i nm, -30 - 1.25 c - 0.5 i dB.
double wavelengthAt(int i)
{
    // At most four decimals, so the CSV's four-decimal text loses nothing beyond double rounding:
    // i = 1 gives 1550.15, written "1550.1500".
    return 1550.1 + 0.05 * i;
}

double powerAt(int c, int i)
{
    // Each channel sits 1.25 dB below the one before and each point 0.5 dB below its predecessor:
    // c = 1, i = 1 gives -31.75, the "-31.7500" of the CSV rows.
    return -30.0 - 1.25 * c - 0.5 * i;
}

// One acquisition, a channel per entry of `lengths` with that many points;
// -1 gives a channel without a point container.
ChannelsVector acquisition(const QVector<int> &lengths, const QDateTime &time = baseTime)
{
    ChannelsVector channels;
    for (int c = 0; c < lengths.size(); ++c) {
        ChannelSensors channel;
        channel.time = time;
        // A negative length leaves channel.points null, the missing channel the writers must pad
        // or skip; {2, -1} gives one two-point channel and one without a container.
        if (lengths.at(c) >= 0) {
            channel.points = QSharedPointer<QCPGraphDataContainer>::create();
            QVector<QCPGraphData> points;
            for (int i = 0; i < lengths.at(c); ++i)
                points.append(QCPGraphData(wavelengthAt(i), powerAt(c, i)));
            // Keys already rise with i, so the container is told they are sorted and keeps the
            // order as built.
            channel.points->set(points, true);
        }
        channels.append(channel);
    }
    return channels;
}

// Writes every trace-saver key the recorder reads, so a test starts from CSV, one acquisition in
// every skipRate, no quoting, a title line and ";". A TraceSaver sees the keys when its
// restoreSettings() runs, which is why tests that change them call it again.
void storeSettings(const QString &directory, bool bin = false, int skipRate = 1)
{
    TraceSaverKeys::setValue(TraceSaverKeys::directory, directory);
    TraceSaverKeys::setValue(TraceSaverKeys::binFormat, bin);
    TraceSaverKeys::setValue(TraceSaverKeys::skipRate, skipRate);
    TraceSaverKeys::setValue(TraceSaverKeys::quoted, false);
    TraceSaverKeys::setValue(TraceSaverKeys::addTitle, true);
    TraceSaverKeys::setValue(TraceSaverKeys::delimiter, QStringLiteral(";"));
}

// Writes everything queued, in this thread: the loop ends after one batch.
void drain(TraceSaver &saver)
{
    // abort() comes first so that mainLoop, run here in the calling thread, writes what pushData
    // queued and returns instead of waiting for more; every file exists when drain returns.
    saver.abort();
    saver.mainLoop();
}

QJsonObject readWithPython(const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList(QStringLiteral(VARNEX_TESTS_MODULES_DIR "/tracesaverfiles.py"))
                         + arguments);
    // Waits up to 60 s; a failed start, a timeout or a non-zero exit prints the script's stderr
    // and yields an empty object, so the caller's checks fail on missing keys rather than on a
    // crash.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QStringList textLines(const QString &path, const QString &delimiter = QStringLiteral(";"))
{
    QStringList lines;
    // Only the "lines" array of the helper's "text" reply is kept, one string per line of the
    // file.
    const QJsonArray array = readWithPython({QStringLiteral("text"), path, delimiter})
                                     .value(QStringLiteral("lines"))
                                     .toArray();
    for (const QJsonValue &line : array)
        lines.append(line.toString());
    return lines;
}

TraceQuantum quantum(const ChannelsVector &channels, const QString &fileName,
                     const QStringList &names)
{
    // Only the names are set in the quantum's settings; every other setting keeps its default,
    // which the CSV and wave tests override field by field.
    TraceQuantum item;
    item.channels = channels;
    item.fileName = fileName;
    item.settings.channelsNames = names;
    return item;
}

QStringList filesIn(const QString &directory)
{
    // Sorted by name: the names embed the time as zero-padded yyyy-MM-dd_hh-mm-ss.zzz, so name
    // order is time order and tests can compare with lists built in push order.
    return QDir(directory).entryList(QDir::Files, QDir::Name);
}

// Whether the thread of this process waits in the kernel ("S" in its stat).
bool threadSleeps(pid_t id)
{
    // An unreadable stat file counts as not sleeping, so a QTRY_VERIFY on this keeps polling.
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state follows the name, which is in parentheses and may hold any.
    const int end = line.lastIndexOf(')');
    // In "123 (worker) S 1 ..." the last ')' is followed by a space, so end + 2 lands on the state
    // letter; lastIndexOf copes with a name that itself holds ')'.
    return end >= 0 && line.mid(end + 2, 1) == "S";
}

// A fixed acquisition for the frozen-bytes check: keys on a 1/256 nm grid,
// so every sixteenth wavelength is an exact tie at four decimals; powers
// over fifteen decades, exact ties, values that round to zero or carry
// into a new digit, the infinities, NaN and the extremes of double; and a
// fourth channel shorter than the others.
ChannelsVector frozenAcquisition()
{
    constexpr int points = 300;
    const double scales[] = {1e-6, 1e-3, 0.1, 1.0, 10.0, 1e3, 1e6, 1e9};
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               -0.0,
                               0.0,
                               -0.00004,
                               -0.00005,
                               0.00005,
                               -9.99995,
                               99999.99995,
                               0.03125,
                               -0.09375,
                               1e15,
                               -1e17,
                               1e300,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max(),
                               0.99999,
                               -0.99995};
    // The sizeof quotient gives the 20 entries of specials, so the modulo below cycles through all
    // of them.
    const int specialCount = int(sizeof specials / sizeof specials[0]);
    // Three channels of 300 points and one of 123: the first channel fixes the 300 rows, and the
    // short one is padded in every format.
    const QVector<int> lengths{points, points, points, 123};
    ChannelsVector channels;
    for (int c = 0; c < lengths.size(); ++c) {
        ChannelSensors channel;
        channel.time = baseTime;
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        QVector<QCPGraphData> data;
        for (int i = 0; i < lengths.at(c); ++i) {
            // The modulo gives 0..200000; shifting by 100000 and dividing by 1000 gives -100..100
            // in steps of 0.001, then scaled by one of eight decades. For i = 0, c = 0: (0 -
            // 100000) / 1000 * 1e-6 = -1e-4.
            double value
                    = ((i * 7919 + c * 104729) % 200001 - 100000) / 1000.0 * scales[(i + c) % 8];
            // Every seventh point from i = 3 takes a special value, walking the list per channel:
            // i = 3, c = 0 takes specials[0], NaN; i = 10 takes specials[1], infinity; channel 1
            // starts one entry later.
            if (i % 7 == 3)
                value = specials[(i / 7 + c) % specialCount];
            // i / 256.0 is exact in binary, so i = 8 gives 1500.03125, halfway between 1500.0312
            // and 1500.0313; i = 24, 40 and so on are ties as well.
            data.append(QCPGraphData(1500.0 + i / 256.0, value));
        }
        channel.points->set(data, true);
        channels.append(channel);
    }
    return channels;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so a missing target or partial compares
    // as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

double fromBits(quint64 bits)
{
    double value;
    // memcpy takes the 64 bits over as they are, without a numeric conversion, so sign and NaN
    // payload bits reach the double unchanged.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Doubles a conversion to float can get wrong: NaNs with sign and payload
// (a signalling one comes out quiet), the infinities and both zeros; the
// ends of float's range, the values just inside and the tie just outside
// them; float's smallest normal and subnormal values, the ties around them
// and the values that vanish to a signed zero; double's subnormals and
// extremes; ties between two floats, which go to the even one.
const QVector<double> &binCornerValues()
{
    const double flt = std::numeric_limits<float>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const double overflowTie = flt + std::ldexp(1.0, 103); // halfway to 2^128
    // Static, so the vector is built on the first call and every later call returns that same
    // vector; the locals above only feed that first build.
    static const QVector<double> values{
            fromBits(0x7ff8000000000000), // quiet NaN
            fromBits(0xfff8000000000000), // negative quiet NaN
            fromBits(0x7ffabcdef0123456), // quiet NaN with a payload
            fromBits(0x7ff0000000000001), // signalling NaN, low payload only
            fromBits(0xfff4000000000000), // negative signalling NaN
            inf,
            -inf,
            0.0,
            -0.0,
            flt,
            -flt,
            std::nextafter(flt, inf),
            overflowTie,
            -overflowTie,
            std::nextafter(overflowTie, 0.0),
            3.5e38,
            std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max(),
            1e300,
            -1e-300,
            double(std::numeric_limits<float>::min()),
            std::nextafter(double(std::numeric_limits<float>::min()), 0.0),
            std::ldexp(1.0, -149), // float's smallest subnormal
            std::ldexp(1.0, -150), // a tie with zero
            -std::ldexp(1.0, -150),
            std::nextafter(std::ldexp(1.0, -150), 1.0),
            3 * std::ldexp(1.0, -150),
            1e-45,
            -1e-46,
            std::numeric_limits<double>::denorm_min(),
            -std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::min(),
            1 + std::ldexp(1.0, -24), // a tie, down to 1
            1 + 3 * std::ldexp(1.0, -24), // a tie, up
            1 + std::ldexp(1.0, -24) + std::ldexp(1.0, -52),
            16777217.0,
            -16777219.0,
            1550.123456789,
            -60.987654321,
            0.1,
            -1e-10,
    };
    return values;
}

// One acquisition of corner values in every key and power; lengths as in
// acquisition().
ChannelsVector cornerAcquisition(const QVector<int> &lengths)
{
    const QVector<double> &corners = binCornerValues();
    ChannelsVector channels;
    for (int c = 0; c < lengths.size(); ++c) {
        ChannelSensors channel;
        channel.time = baseTime;
        if (lengths.at(c) >= 0) {
            channel.points = QSharedPointer<QCPGraphDataContainer>::create();
            QVector<QCPGraphData> points;
            // Keys step through the table three entries at a time from entry 5, values one at a
            // time offset by 7 per channel, both wrapping at its end: i = 0, c = 0 gives key
            // +infinity and value the quiet NaN at entry 0.
            for (int i = 0; i < lengths.at(c); ++i)
                points.append(QCPGraphData(corners.at((3 * i + 5) % corners.size()),
                                           corners.at((i + 7 * c) % corners.size())));
            // Taken as sorted: sorting by these keys would reorder the points.
            channel.points->set(points, true);
        }
        channels.append(channel);
    }
    return channels;
}

// The BIN file written the plain way, one value at a time: the reference
// the recorder's writer must match byte for byte. N, the first channel's
// wavelengths, then each channel's powers, little-endian float32; a short
// channel padded with NaN, a long one cut.
QByteArray plainBinBytes(const ChannelsVector &channels)
{
    // The first byte is the channel count; the data rows stop at 255 channels, the most one byte
    // holds, and binRefusesOver255Channels covers 256.
    QByteArray out(1, char(uchar(channels.size())));
    const QCPGraphDataContainer *first
            = channels.isEmpty() ? nullptr : channels.first().points.data();
    // The first channel alone fixes N: a missing or empty first channel gives N = 0 and a file of
    // the single count byte.
    const int points = first ? first->size() : 0;
    auto put = [&out](float value) {
        char bytes[4];
        qToLittleEndian<float>(value, bytes);
        out.append(bytes, 4);
    };
    // Only the first channel's keys are written; the other channels' keys never reach the file.
    for (int i = 0; i < points; ++i)
        put(float(first->at(i)->key));
    for (const ChannelSensors &channel : channels) {
        for (int i = 0; i < points; ++i) {
            // For lengths {5, 3}: N = 5, so channel 1 gives three powers and two NaNs, and a
            // channel longer than N loses its tail.
            put(channel.points && i < channel.points->size()
                        ? float(channel.points->at(i)->value)
                        : std::numeric_limits<float>::quiet_NaN());
        }
    }
    return out;
}

} // namespace

class TestTraceSaver : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void binFile_data();
    void binFile();
    void binRefusesOver255Channels();
    void binBytesAsWrittenPlainly_data();
    void binBytesAsWrittenPlainly();
    void csvFile_data();
    void csvFile();
    void waveFile_data();
    void waveFile();
    void viewerReopensFiles();
    void filesKeepTheirBytes_data();
    void filesKeepTheirBytes();

    void recordedAcquisitions_data();
    void recordedAcquisitions();
    void fileNames_data();
    void fileNames();
    void formatFixedAtQueueTime();
    void withoutNamesEveryAcquisitionComplains();
    void longQueueDropsOldest();

    void unwritableDirectory();
    void fullDiskKeepsOlderFile();
    void lostSpectraAreCounted_data();
    void lostSpectraAreCounted();
    void nameHoldsWholeFileAtEveryStep_data();
    void nameHoldsWholeFileAtEveryStep();
    void startRemovesStalePartials();
    void storedEmptyDelimiter();
    void abortWritesWhatIsQueued();
    void writesWithoutBeingWoken();

private:
    // Replaced in init() before each test, so every test writes into its own empty folder.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestTraceSaver::init()
{
    // Qt runs init() before every test function: the reassignment destroys the previous
    // QTemporaryDir, and the default keys are stored pointing into the new one.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    storeSettings(dir->path());
}

void TestTraceSaver::binFile_data()
{
    QTest::addColumn<QVector<int>>("lengths");
    QTest::addColumn<int>("size");

    // Size is 1 + 4 * N * (channels + 1), the count byte plus a wavelength column and one power
    // column per channel: 3 x 100 gives 1 + 4 * 100 * 4 = 1601.
    QTest::newRow("3 x 100") << QVector<int>{100, 100, 100} << 1601;
    // N comes from the first channel, 5; four channels give 1 + 4 * 5 * 5 = 101, the short and
    // missing ones filled with NaN.
    QTest::newRow("short and missing channels") << QVector<int>{5, 3, -1, 7} << 1 + 4 * 5 * 5;
    // An empty first channel leaves N = 0: the file is the count byte alone, whatever the second
    // channel holds.
    QTest::newRow("first channel empty") << QVector<int>{0, 4} << 1;
    // Long enough to be converted in several pieces, one of them cut short.
    QTest::newRow("2500 points, one channel of 1500")
            << QVector<int>{2500, 1500, 2500} << 1 + 4 * 2500 * 4;
}

void TestTraceSaver::binFile()
{
    QFETCH(QVector<int>, lengths);
    QFETCH(int, size);

    TraceSaver saver;
    const QString path = dir->filePath(QStringLiteral("s.bin"));
    // One name is enough here, since the BIN layout has no title line.
    QVERIFY(saver.writeTraceQuantumBin(quantum(acquisition(lengths), path, {"A"})));

    const QJsonObject file = readWithPython({QStringLiteral("bin"), path});
    QCOMPARE(file.value(QStringLiteral("size")).toInt(), size);
    QCOMPARE(file.value(QStringLiteral("count")).toInt(), lengths.size());
    // qMax guards a first length of -1, a missing channel, which also gives N = 0.
    const int points = qMax(0, lengths.first());
    const QJsonArray wavelengths = file.value(QStringLiteral("wavelengths")).toArray();
    QCOMPARE(wavelengths.size(), points);
    for (int i = 0; i < points; ++i)
        QCOMPARE(float(wavelengths.at(i).toDouble()), float(wavelengthAt(i)));
    const QJsonArray powers = file.value(QStringLiteral("powers")).toArray();
    for (int c = 0; c < lengths.size(); ++c) {
        const QJsonArray channel = powers.at(c).toArray();
        QCOMPARE(channel.size(), points);
        for (int i = 0; i < points; ++i) {
            // Cells past a channel's own length are checked for JSON null, as the helper reports
            // the NaN padding.
            if (i < lengths.at(c))
                QCOMPARE(float(channel.at(i).toDouble()), float(powerAt(c, i)));
            else
                QVERIFY2(channel.at(i).isNull(), "NaN below a short channel");
        }
    }
}

void TestTraceSaver::binRefusesOver255Channels()
{
    TraceSaver saver;
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    const QString path = dir->filePath(QStringLiteral("s.bin"));
    // 256 channels of two points, one more than the count byte holds: the write fails before a
    // file appears, with one error that names the path.
    QVERIFY(!saver.writeTraceQuantumBin(quantum(acquisition(QVector<int>(256, 2)), path, {"A"})));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.at(0).at(0).toString().startsWith(
            QStringLiteral("Unable to write into file \"%1\": ").arg(path)));
    QCOMPARE(messages.at(0).at(1).value<USR_LOG_LEVEL>(), USR_LOG_ERROR);
}

// Every value and layout the BIN writer may meet, written by the recorder
// and by the plain reference above. The digests were taken from the files
// of an earlier build, so they pin the reference too.
void TestTraceSaver::binBytesAsWrittenPlainly_data()
{
    QTest::addColumn<QVector<int>>("lengths");
    QTest::addColumn<QByteArray>("sha256");

    QTest::newRow("one point") << QVector<int>{1}
                               << QByteArray("16176e255da0fa935c0071a694c5a6f0"
                                             "eb64f18914aab3a6361eb369953dd155");
    QTest::newRow("three channels of three") << QVector<int>{3, 3, 3}
                                             << QByteArray("9a786cd488139bb8c19c69e120c41b5f"
                                                           "fcd3cf2411d5c35602f10328c792a2cb");
    QTest::newRow("padded, cut, missing and empty channels")
            << QVector<int>{1037, 513, 2000, -1, 0, 1037}
            << QByteArray("943d2f61c930bab668dc13582c2e889f"
                          "efb76325776510706d51517b74f6d096");
    QTest::newRow("first channel empty") << QVector<int>{0, 5}
                                         << QByteArray("dbc1b4c900ffe48d575b5da5c6380401"
                                                       "25f65db0fe3e24494b76ea986457d986");
    // Same digest as the row before: with N = 0 both files are the single count byte 2, whether
    // the first channel is empty or has no container.
    QTest::newRow("first channel missing") << QVector<int>{-1, 4}
                                           << QByteArray("dbc1b4c900ffe48d575b5da5c6380401"
                                                         "25f65db0fe3e24494b76ea986457d986");
    // 255 channels, the most the count byte allows.
    QTest::newRow("255 channels") << QVector<int>(255, 9)
                                  << QByteArray("1827bfe272feb515601c2d66cb4f351f"
                                                "6bf2ba24073e3b32e235d894e326d877");
    // Eight channels around 20001 points: the 19999-point channel is padded with two NaNs and the
    // 20003-point one cut by two.
    QTest::newRow("full size") << QVector<int>{20001, 20001, 19999, 20001,
                                               20001, 20001, 20001, 20003}
                               << QByteArray("11b44924a4d7bd723c25fc6f3ef26526"
                                             "6ebccff2095e1d4877d2e66239d5d4d0");
}

void TestTraceSaver::binBytesAsWrittenPlainly()
{
    QFETCH(QVector<int>, lengths);
    QFETCH(QByteArray, sha256);

    const ChannelsVector channels = cornerAcquisition(lengths);
    TraceSaver saver;
    const QString path = dir->filePath(QStringLiteral("s.bin"));
    QVERIFY(saver.writeTraceQuantumBin(quantum(channels, path, {"A"})));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray expected = plainBinBytes(channels);
    int differs = 0;
    // Index of the first differing byte, or the shorter length when one file is a prefix of the
    // other; only the failure message uses it.
    while (differs < qMin(bytes.size(), expected.size())
           && bytes.at(differs) == expected.at(differs))
        ++differs;
    QVERIFY2(bytes == expected,
             qPrintable(QStringLiteral("%1 bytes for %2, first difference at %3: %4 for %5")
                                .arg(bytes.size())
                                .arg(expected.size())
                                .arg(differs)
                                .arg(QString::fromLatin1(bytes.mid(differs, 8).toHex()))
                                .arg(QString::fromLatin1(expected.mid(differs, 8).toHex()))));
    // The byte comparison ties the recorder to the reference, and the digest ties both to the
    // frozen files.
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    QVERIFY2(digest == sha256, digest.constData());
}

void TestTraceSaver::csvFile_data()
{
    QTest::addColumn<QVector<int>>("lengths");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<bool>("addTitle");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("lines"); // the first lines of the file

    const QVector<int> two{2, 2};
    // Powers print with four decimals: channel 1 at i = 0 is -30 - 1.25 = -31.25, written
    // "-31.2500".
    QTest::newRow("default") << two << QStringList{"A", "B"} << false << true << ";"
                             << QStringList{"Wavelength;A;B", "1550.1000;-30.0000;-31.2500",
                                            "1550.1500;-30.5000;-31.7500"};
    QTest::newRow("quoted") << two << QStringList{"A", "B"} << true << true << ";"
                            << QStringList{"\"Wavelength\";\"A\";\"B\"",
                                           "1550.1000;-30.0000;-31.2500"};
    // Quoting touches only the title line, so without a title the rows come out bare even with
    // quoted set.
    QTest::newRow("no title, quoting ignored")
            << two << QStringList{"A", "B"} << true << false << ";"
            << QStringList{"1550.1000;-30.0000;-31.2500", "1550.1500;-30.5000;-31.7500"};
    QTest::newRow("multi-character delimiter")
            << two << QStringList{"A", "B"} << false << true
            << "::" << QStringList{"Wavelength::A::B", "1550.1000::-30.0000::-31.2500"};
    QTest::newRow("Cyrillic name") << two << QStringList{"Канал 1", "B"} << false << true << ";"
                                   << QStringList{"Wavelength;Канал 1;B"};
    // Channel B has one point, so the second row ends in an empty cell after the delimiter and
    // still holds three cells.
    QTest::newRow("short channel: empty cell")
            << QVector<int>{2, 1} << QStringList{"A", "B"} << false << true << ";"
            << QStringList{"Wavelength;A;B", "1550.1000;-30.0000;-31.2500", "1550.1500;-30.5000;"};
    QTest::newRow("surplus names dropped") << two << QStringList{"A", "B", "C"} << false << true
                                           << ";" << QStringList{"Wavelength;A;B"};
    // Channels without a name are titled with their zero-based index, 1 and 2 here.
    QTest::newRow("missing name: channel index")
            << QVector<int>{1, 1, 1} << QStringList{"A"} << false << true << ";"
            << QStringList{"Wavelength;A;1;2"};
}

void TestTraceSaver::csvFile()
{
    QFETCH(QVector<int>, lengths);
    QFETCH(QStringList, names);
    QFETCH(bool, quoted);
    QFETCH(bool, addTitle);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, lines);

    TraceSaver saver;
    const QString path = dir->filePath(QStringLiteral("s.csv"));
    TraceQuantum item = quantum(acquisition(lengths), path, names);
    item.settings.quoted = quoted;
    item.settings.addTitle = addTitle;
    item.settings.delimiter = delimiter;
    // A name count that differs from the channel count must make the writer warn with "channel
    // names for"; ignoreMessage fails the row if that warning does not come.
    if (names.size() != lengths.size())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("channel names for"));
    QVERIFY(saver.writeTraceQuantum(item));

    const QJsonObject file = readWithPython({QStringLiteral("text"), path, delimiter});
    const QJsonArray written = file.value(QStringLiteral("lines")).toArray();
    // Rows follow the first channel's length, plus one for the title: {2, 1} with a title gives 3
    // lines.
    QCOMPARE(written.size(), lengths.first() + (addTitle ? 1 : 0));
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(written.at(i).toString(), lines.at(i));
    // Every row has the title line's cell count, as the viewer demands.
    const QJsonArray cells = file.value(QStringLiteral("cells")).toArray();
    for (const QJsonValue &row : cells)
        QCOMPARE(row.toArray().size(), lengths.size() + 1);
    if (quoted && addTitle)
        QCOMPARE(cells.at(0).toArray().at(0).toString(), QStringLiteral("Wavelength"));
}

void TestTraceSaver::waveFile_data()
{
    QTest::addColumn<QVector<double>>("first"); // the first channel's wavelengths
    QTest::addColumn<int>("secondLength"); // points of a second channel
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<QStringList>("lines");

    // Four significant digits: 1550.123 prints "1550" and 12345.6 "1.235e+04"; the second
    // channel's one key, 1550.1, prints "1550", and rows run to the longer channel, leaving empty
    // cells below the shorter.
    QTest::newRow("4 significant digits, short channel")
            << QVector<double>{1.5, 1550.123, 12345.6} << 1 << false
            << QStringList{"A Wavelength;B Wavelength", "1.5;1550", "1550;", "1.235e+04;"};
    // Here the first channel is the shorter, one point against two, so the second row begins with
    // an empty cell; 0.00012346 prints "0.0001235".
    QTest::newRow("quoted, longer second channel")
            << QVector<double>{0.00012346} << 2 << true
            << QStringList{"\"A Wavelength\";\"B Wavelength\"", "0.0001235;1550", ";1550"};
}

void TestTraceSaver::waveFile()
{
    QFETCH(QVector<double>, first);
    QFETCH(int, secondLength);
    QFETCH(bool, quoted);
    QFETCH(QStringList, lines);

    // The first channel starts empty only so that its container exists, then is refilled with the
    // row's wavelengths at a fixed -40 dB; the expected lines hold wavelengths only.
    ChannelsVector channels = acquisition({0, secondLength});
    QVector<QCPGraphData> points;
    for (double wavelength : first)
        points.append(QCPGraphData(wavelength, -40.0));
    channels[0].points->set(points, true);

    TraceSaver saver;
    const QString path = dir->filePath(QStringLiteral("w.csv"));
    TraceQuantum item = quantum(channels, path, {"A", "B"});
    item.settings.quoted = quoted;
    QVERIFY(saver.writeWaveTraceQuantum(item));
    QCOMPARE(textLines(path), lines);
}

void TestTraceSaver::viewerReopensFiles()
{
    const ChannelsVector channels = acquisition({50, 50, 50});
    TraceSaver saver;
    const QString csvPath = dir->filePath(QStringLiteral("s.csv"));
    const QString binPath = dir->filePath(QStringLiteral("s.bin"));
    QVERIFY(saver.writeTraceQuantum(quantum(channels, csvPath, {"A", "B", "C"})));
    QVERIFY(saver.writeTraceQuantumBin(quantum(channels, binPath, {"A", "B", "C"})));

    // The viewer's own readers must accept both files: names come from the CSV title, and the BIN
    // holds float32, so its values are compared after a cast to float.
    const SpectrumFileContent csv = readCsvSpectra(csvPath);
    const SpectrumFileContent bin = readBinSpectra(binPath);
    QCOMPARE(csv.status, SpectrumFileContent::Ok);
    QCOMPARE(bin.status, SpectrumFileContent::Ok);
    QCOMPARE(csv.names, QStringList({"A", "B", "C"}));
    QCOMPARE(csv.spectra.size(), 3);
    QCOMPARE(bin.spectra.size(), 3);
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(csv.spectra.at(c).points->size(), 50);
        QCOMPARE(bin.spectra.at(c).points->size(), 50);
        for (int i = 0; i < 50; ++i) {
            const QCPGraphData *fromCsv = csv.spectra.at(c).points->at(i);
            const QCPGraphData *fromBin = bin.spectra.at(c).points->at(i);
            // A 1e-9 tolerance: the four-decimal text gives the value back up to double rounding
            // in the parse.
            QVERIFY(qAbs(fromCsv->key - wavelengthAt(i)) < 1e-9);
            QVERIFY(qAbs(fromCsv->value - powerAt(c, i)) < 1e-9);
            QCOMPARE(float(fromBin->key), float(wavelengthAt(i)));
            QCOMPARE(float(fromBin->value), float(powerAt(c, i)));
        }
    }
}

// The recorder's files, byte for byte as the viewer and outside readers
// have them: the digests were taken from the files of an earlier build and
// are frozen here, so any change of number formatting, cell layout or byte
// order shows.
void TestTraceSaver::filesKeepTheirBytes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("bin");
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<bool>("addTitle");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("sha256");

    const int spectrum = TraceSaver::SpectrumMode;
    // 6001 = 1 + 4 * 300 * 5: 300 rows from the first channel, one wavelength column and four
    // power columns.
    QTest::newRow("bin") << spectrum << true << false << true << ";" << 6001
                         << QByteArray("c4b303ceb94611e77c296f9d0647dd7a"
                                       "f82d2124240b5408fbfc07f30693d5d3");
    QTest::newRow("csv") << spectrum << false << false << true << ";" << 19993
                         << QByteArray("0c85cdaf8d95d09079f88eb24f5b8315"
                                       "265afae33bad167111fd086af4dfa77f");
    QTest::newRow("csv quoted, long delimiter")
            << spectrum << false << true << true << " | " << 22411
            << QByteArray("f077544770e402a9fccd71a4ebbdf969fe14251cc636902ab4e2a3821553a45d");
    QTest::newRow("csv without title")
            << spectrum << false << false << false << ";" << 19958
            << QByteArray("a06ed9b95783b0242fb7f3a2bef7c36a8c503a05fd3ca0d6a7b8f2b3623d512f");
    QTest::newRow("wave quoted")
            << int(TraceSaver::WaveMode) << false << true << true << ";" << 5368
            << QByteArray("2b9015a8543b7ca43d54bcb8d881054120a4e349d1fb862343f3c9bfa1b97d54");
}

void TestTraceSaver::filesKeepTheirBytes()
{
    QFETCH(int, mode);
    QFETCH(bool, bin);
    QFETCH(bool, quoted);
    QFETCH(bool, addTitle);
    QFETCH(QString, delimiter);
    QFETCH(int, size);
    QFETCH(QByteArray, sha256);

    // Keys are stored before restoreSettings so the saver reads this row's format, quoting, title
    // and delimiter.
    storeSettings(dir->path(), bin);
    TraceSaverKeys::setValue(TraceSaverKeys::quoted, quoted);
    TraceSaverKeys::setValue(TraceSaverKeys::addTitle, addTitle);
    TraceSaverKeys::setValue(TraceSaverKeys::delimiter, delimiter);
    TraceSaver saver;
    saver.restoreSettings();
    saver.setMode(TraceSaver::Mode(mode));
    // Names with a space, Cyrillic letters and a double quote bring the title's encoding and
    // quoting into the digest.
    saver.setChannelsNames({"CH 1", "Канал 2", "C\"3", "D"});
    saver.setWorking(true);
    saver.pushData(frozenAcquisition());
    drain(saver);

    const QStringList files = filesIn(dir->path());
    QCOMPARE(files.size(), 1);
    QFile file(dir->filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    const QString found = QStringLiteral("%1 bytes, sha256 %2; begins %3")
                                  .arg(bytes.size())
                                  .arg(QString::fromLatin1(digest))
                                  .arg(QString::fromUtf8(bytes.left(120).toHex()));
    QVERIFY2(bytes.size() == size && digest == sha256, qPrintable(found));
}

void TestTraceSaver::recordedAcquisitions_data()
{
    // Events: "on", "off", or "a" for one acquisition (numbered from 0).
    QTest::addColumn<int>("skipRate");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QVector<int>>("recorded");

    // Acquisitions are numbered in push order, whether or not recording is on, and the expected
    // names come from those numbers.
    const QStringList ten = QString("on a a a a a a a a a a").split(' ');
    // Rate 3 keeps the first of every three: 0, 3, 6 and 9 out of ten.
    QTest::newRow("rate 3") << 3 << ten << QVector<int>{0, 3, 6, 9};
    QTest::newRow("rate 1") << 1 << QString("on a a a").split(' ') << QVector<int>{0, 1, 2};
    // Rates 0 and -2 record every acquisition, as rate 1 does.
    QTest::newRow("rate 0") << 0 << QString("on a a a").split(' ') << QVector<int>{0, 1, 2};
    QTest::newRow("rate -2") << -2 << QString("on a a").split(' ') << QVector<int>{0, 1};
    // Acquisition 0 comes before "on" and is not counted; 1 is recorded at once and 2 skipped; 3
    // and 4 come while off; after "on" again 5 is recorded at once, then 8, three later.
    QTest::newRow("off: not counted, on again: recorded at once")
            << 3 << QString("a on a a off a a on a a a a").split(' ') << QVector<int>{1, 5, 8};
    // Items queued before "off" are still written by the drain.
    QTest::newRow("switched off with items queued")
            << 1 << QString("on a a off").split(' ') << QVector<int>{0, 1};
}

void TestTraceSaver::recordedAcquisitions()
{
    QFETCH(int, skipRate);
    QFETCH(QStringList, events);
    QFETCH(QVector<int>, recorded);

    storeSettings(dir->path(), false, skipRate);
    TraceSaver saver;
    saver.restoreSettings();
    saver.setChannelsNames({"A"});
    // index grows on acquisitions only and feeds addMSecs, giving each one a distinct name.
    int index = 0;
    for (const QString &event : events) {
        if (event == QLatin1String("on"))
            saver.setWorking(true);
        else if (event == QLatin1String("off"))
            saver.setWorking(false);
        else
            saver.pushData(acquisition({3}, baseTime.addMSecs(index++)));
    }
    drain(saver);

    QStringList expected;
    for (int i : recorded)
        expected.append(QStringLiteral("spectrum_%1.csv")
                                .arg(baseTime.addMSecs(i).toString("yyyy-MM-dd_hh-mm-ss.zzz")));
    QCOMPARE(filesIn(dir->path()), expected);
}

void TestTraceSaver::fileNames_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<bool>("bin");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");

    QTest::newRow("csv") << baseTime << false << int(TraceSaver::SpectrumMode)
                         << "spectrum_2024-01-02_03-04-05.006.csv";
    QTest::newRow("bin") << baseTime << true << int(TraceSaver::SpectrumMode)
                         << "spectrum_2024-01-02_03-04-05.006.bin";
    // Wave mode writes CSV, so the stored BIN flag does not change the name.
    QTest::newRow("wave, bin ignored")
            << baseTime << true << int(TraceSaver::WaveMode) << "wave_2024-01-02_03-04-05.006.csv";
    // An invalid time formats as an empty string, leaving only the prefix and the extension.
    QTest::newRow("no valid time")
            << QDateTime() << false << int(TraceSaver::SpectrumMode) << "spectrum_.csv";
}

void TestTraceSaver::fileNames()
{
    QFETCH(QDateTime, time);
    QFETCH(bool, bin);
    QFETCH(int, mode);
    QFETCH(QString, name);

    // A "%" in the directory survives the one-step substitution.
    const QString directory = dir->filePath(QStringLiteral("d%2"));
    // Were the path built with chained QString::arg calls, a later call would replace the "%2" of
    // "d%2"; the file must still land in this folder.
    QVERIFY(QDir().mkpath(directory));
    storeSettings(directory, bin);
    TraceSaver saver;
    saver.restoreSettings();
    saver.setMode(TraceSaver::Mode(mode));
    saver.setChannelsNames({"A"});
    saver.setWorking(true);
    saver.pushData(acquisition({3}, time));
    drain(saver);
    // Exactly one file, with the expected name, in the folder whose name still holds "%2".
    QCOMPARE(filesIn(directory), QStringList(name));
}

void TestTraceSaver::formatFixedAtQueueTime()
{
    TraceSaver saver;
    saver.restoreSettings();
    saver.setChannelsNames({"A", "B"});
    saver.setWorking(true);
    saver.pushData(acquisition({4, 4}, baseTime));
    // The second acquisition is queued while BIN is stored.
    storeSettings(dir->path(), true);
    saver.restoreSettings();
    saver.pushData(acquisition({4, 4}, baseTime.addMSecs(1)));
    storeSettings(dir->path(), false);
    saver.restoreSettings(); // switched back before anything is written
    // Each item keeps the format it was queued with, so switching back to CSV does not reach the
    // queued BIN item.
    drain(saver);

    const QStringList files = filesIn(dir->path());
    QCOMPARE(files.size(), 2);
    // baseTime sorts before baseTime + 1 ms, so the CSV file comes first.
    const QString csv = dir->filePath(files.at(0));
    const QString bin = dir->filePath(files.at(1));
    QVERIFY(csv.endsWith(".csv") && bin.endsWith(".bin"));
    QCOMPARE(textLines(csv).first(), QStringLiteral("Wavelength;A;B"));
    // Two channels of four points: 1 + 4 * 4 * 3 = 49 bytes.
    QCOMPARE(QFileInfo(bin).size(), 1 + 4 * 4 * 3);
}

void TestTraceSaver::withoutNamesEveryAcquisitionComplains()
{
    TraceSaver saver;
    saver.restoreSettings();
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    saver.pushData(acquisition({2}));
    saver.setWorking(true);
    saver.pushData(acquisition({2}));
    saver.pushData(ChannelsVector()); // no channel: silently ignored
    drain(saver);

    // Two complaints in all, each the same error text; the empty vector adds none, and no file is
    // written.
    QCOMPARE(messages.count(), 2);
    for (const QList<QVariant> &message : messages) {
        QCOMPARE(message.at(0).toString(),
                 QStringLiteral("... Unable to restart. Data titles are not found. [Trace Saver]"));
        QCOMPARE(message.at(1).value<USR_LOG_LEVEL>(), USR_LOG_ERROR);
    }
    QVERIFY(filesIn(dir->path()).isEmpty());
}

void TestTraceSaver::longQueueDropsOldest()
{
    TraceSaver saver;
    saver.restoreSettings();
    saver.setChannelsNames({"A"});
    saver.setWorking(true);
    // Twelve acquisitions one second apart queue before any writing, since the loop runs only
    // inside drain().
    for (int i = 0; i < 12; ++i)
        saver.pushData(acquisition({2}, baseTime.addSecs(i)));
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    // The warning names the queue's size when the batch starts, all twelve items.
    QTest::ignoreMessage(QtWarningMsg, "TraceSaverWorker: too long queue, size = 12");
    drain(saver);

    QStringList expected;
    for (int i = 2; i < 12; ++i)
        expected.append(QStringLiteral("spectrum_%1.csv")
                                .arg(baseTime.addSecs(i).toString("yyyy-MM-dd_hh-mm-ss.zzz")));
    // Only 2 to 11 are written: the two oldest are dropped and counted, leaving the newest ten.
    QCOMPARE(filesIn(dir->path()), expected);
    QCOMPARE(saver.droppedCount(), 2);
    // The first drop at once, the total when the loop ends.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0).at(1).value<USR_LOG_LEVEL>(), USR_LOG_WARNING);
    // The closing message carries the total of 2.
    QVERIFY(messages.at(1).at(0).toString().contains(QLatin1String("2")));
    QCOMPARE(messages.at(1).at(1).value<USR_LOG_LEVEL>(), USR_LOG_WARNING);
}

void TestTraceSaver::unwritableDirectory()
{
    // Below a regular file no one, root included, can create a file.
    const QString blocker = dir->filePath(QStringLiteral("file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString good = dir->filePath(QStringLiteral("good"));
    QVERIFY(QDir().mkpath(good));

    storeSettings(blocker + QStringLiteral("/below"), true);
    TraceSaver saver;
    saver.restoreSettings();
    saver.setChannelsNames({"A"});
    saver.setWorking(true);
    saver.pushData(acquisition({2}));
    // The second item is queued as CSV for the good folder, after the stored directory changes.
    storeSettings(good);
    saver.restoreSettings();
    saver.pushData(acquisition({2}));
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    // The resumption is also logged as a Qt warning; ignoreMessage hides it and fails the test if
    // it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Trace recording resumed"));
    drain(saver);

    QCOMPARE(messages.count(), 2);
    const QString prefix = QStringLiteral("Unable to write into file "
                                          "\"%1/below/spectrum_2024-01-02_03-04-05.006.bin\": ")
                                   .arg(blocker);
    QVERIFY2(messages.at(0).at(0).toString().startsWith(prefix),
             qPrintable(messages.at(0).at(0).toString()));
    QVERIFY(messages.at(0).at(0).toString().size() > prefix.size()); // with the reason
    QCOMPARE(messages.at(0).at(1).value<USR_LOG_LEVEL>(), USR_LOG_ERROR);
    QCOMPARE(filesIn(good).size(), 1); // the worker went on, and says so
    // The second message counts the one lost spectrum and repeats the system's reason, taken from
    // the first message after its prefix.
    QCOMPARE(messages.at(1).at(0).toString(),
             QStringLiteral("Trace recording resumed: 1 spectra were lost while the trace "
                            "files could not be written (%1)")
                     .arg(messages.at(0).at(0).toString().mid(prefix.size())));
    QCOMPARE(messages.at(1).at(1).value<USR_LOG_LEVEL>(), USR_LOG_WARNING);
}

void TestTraceSaver::fullDiskKeepsOlderFile()
{
    TraceSaver saver;
    const QString path = dir->filePath(QStringLiteral("s.csv"));
    QVERIFY(saver.writeTraceQuantum(quantum(acquisition({2}), path, {"A"})));
    const QStringList older = textLines(path);

    // A file-size limit stands for a full disk: writes past it fail with
    // EFBIG once the signal that would end the process is ignored.
    rlimit saved{};
    // The current limit is saved so that it and the SIGXFSZ handler can be restored right after
    // the write, before any check can end the test.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 64 KiB; two channels of 5000 points need 5000 rows of at least some 27 bytes, about 135 000,
    // so the write runs past the limit.
    limited.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    const bool written
            = saver.writeTraceQuantum(quantum(acquisition({5000, 5000}), path, {"A", "B"}));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.at(0).at(0).toString().startsWith(
            QStringLiteral("Unable to write into file \"%1\": ").arg(path)));
    // The older two-point content is still under the name, so the failed write never replaced it.
    QCOMPARE(textLines(path), older);
    QCOMPARE(filesIn(dir->path()), QStringList("s.csv")); // no partial file left
}

void TestTraceSaver::lostSpectraAreCounted_data()
{
    QTest::addColumn<bool>("roomBack"); // the disk frees while recording, or never

    QTest::newRow("room back") << true;
    QTest::newRow("switched off while full") << false;
}

// A disk that stays full for several spectra: each is told with the
// system's words, and the count of the lost once, when a file goes in again
// or at the switch-off that comes first, so that the files and the counts
// told add up to the spectra handed.
void TestTraceSaver::lostSpectraAreCounted()
{
    QFETCH(bool, roomBack);
    constexpr int lost = 5;

    TraceSaver saver;
    saver.restoreSettings();
    saver.setChannelsNames({"A"});
    // The saver runs mainLoop in its own thread here, so files and messages arrive while the test
    // waits.
    QThread worker;
    saver.moveToThread(&worker);
    connect(&worker, &QThread::started, &saver, &TraceSaver::mainLoop);
    connect(&saver, &TraceSaver::finished, &worker, &QThread::quit, Qt::DirectConnection);
    // USR_LOG_LEVEL travels in a queued signal across threads and must be registered for that.
    qRegisterMetaType<USR_LOG_LEVEL>();
    // Filled in this thread, queued from the worker.
    QStringList messages;
    QVector<USR_LOG_LEVEL> levels;
    // The context object is this, living in the test thread, so the lambda runs there during the
    // QTRY waits and the lists need no lock.
    connect(&saver, &VarnModule::userLogMessage, this,
            [&messages, &levels](const QString &text, USR_LOG_LEVEL level) {
                messages << text;
                levels << level;
            });
    // Ends the worker on every exit, a failed check that returns early included, before the
    // QThread on the stack is destroyed.
    const auto stopWorker = qScopeGuard([&] {
        saver.abort();
        worker.wait(20000);
    });
    worker.start();
    saver.setWorking(true);

    int handed = 0;
    saver.pushData(acquisition({3}, baseTime.addSecs(handed++)));
    // One file, the spectrum at baseTime, goes in before the disk fills.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir->path()).size(), 1, 20000);

    // A file-size limit below one file stands for a full disk. One spectrum
    // at a time, so that none is dropped from the queue.
    FileSizeLimit fullDisk(16);
    // The limit must have taken effect, or the failures below would not come from it.
    QVERIFY(fullDisk.isSet());
    for (int i = 0; i < lost; ++i) {
        saver.pushData(acquisition({3}, baseTime.addSecs(handed++)));
        // Each push waits for its own error, so the queue never holds more than one item.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), i + 1, 20000);
    }
    QString reason;
    for (int i = 0; i < lost; ++i) {
        // The lost spectra are those at baseTime + 1 s to + 5 s; each message names its file and
        // adds the system's reason, kept to check the later count.
        const QString prefix
                = QStringLiteral("Unable to write into file \"%1/spectrum_%2.csv\": ")
                          .arg(dir->path(),
                               baseTime.addSecs(i + 1).toString("yyyy-MM-dd_hh-mm-ss.zzz"));
        QVERIFY2(messages.at(i).startsWith(prefix), qPrintable(messages.at(i)));
        reason = messages.at(i).mid(prefix.size());
        QVERIFY(!reason.isEmpty());
    }
    QCOMPARE(filesIn(dir->path()).size(), 1);

    // The count comes once: the first file that goes in, or a switch-off
    // while still full, tells it; the files after, and a new start, do not.
    QString told;
    USR_LOG_LEVEL toldLevel = USR_LOG_INFO;
    if (roomBack) {
        // With the limit lifted, the next spectrum is written and brings the count with it.
        fullDisk.lift();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Trace recording resumed"));
        saver.pushData(acquisition({3}, baseTime.addSecs(handed++)));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), lost + 1, 20000);
        told = QStringLiteral("Trace recording resumed: %1 spectra were lost while the trace "
                              "files could not be written (%2)");
        toldLevel = USR_LOG_WARNING;
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Trace recording stopped while"));
        // Switching off while still full reports the count at once, as an error; switching on
        // after lifting the limit must not repeat it.
        saver.setWorking(false);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), lost + 1, 20000);
        fullDisk.lift();
        saver.setWorking(true);
        told = QStringLiteral("Trace recording stopped while the trace files could not be "
                              "written: %1 spectra were lost (%2)");
        toldLevel = USR_LOG_ERROR;
    }
    saver.pushData(acquisition({3}, baseTime.addSecs(handed++)));
    // With room back the first file, the resuming one and this one make 3; switched off, the first
    // and this one make 2.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir->path()).size(), roomBack ? 3 : 2, 20000);
    QCOMPARE(messages.at(lost), told.arg(lost).arg(reason));
    QCOMPARE(levels.at(lost), toldLevel);
    // Files plus lost equal the spectra handed: 3 + 5 = 8 with room back, 2 + 5 = 7 without.
    QCOMPARE(filesIn(dir->path()).size() + lost, handed); // every spectrum handed
    saver.abort();
    QVERIFY(worker.wait(20000));
    // After the worker ends there is still one count message only, none repeated for later files
    // or at the new start.
    QCOMPARE(messages.size(), lost + 1);
}

// A file written again under its name (a replay that starts over), with
// the writer held where a kill or a failed rename strikes: between the
// bytes being whole in the partial file and the rename.
void TestTraceSaver::nameHoldsWholeFileAtEveryStep_data()
{
    QTest::addColumn<bool>("bin");
    QTest::addColumn<QString>("fault"); // "", "rename fails" or "killed"

    // Each format gets three rows: a clean write, a refused rename, and a kill between the
    // complete partial file and the rename.
    for (const bool bin : {false, true}) {
        const char *format = bin ? "bin" : "csv";
        QTest::addRow("%s", format) << bin << QString();
        QTest::addRow("%s, rename fails", format) << bin << QStringLiteral("rename fails");
        QTest::addRow("%s, killed before the rename", format) << bin << QStringLiteral("killed");
    }
}

void TestTraceSaver::nameHoldsWholeFileAtEveryStep()
{
    QFETCH(bool, bin);
    QFETCH(QString, fault);

    TraceSaver saver;
    const QString path
            = dir->filePath(bin ? QStringLiteral("spectrum_2024-01-02_03-04-05.006.bin")
                                : QStringLiteral("spectrum_2024-01-02_03-04-05.006.csv"));
    auto write = [&saver, bin, &path](const ChannelsVector &channels) {
        const TraceQuantum item = quantum(channels, path, {"A", "B"});
        return bin ? saver.writeTraceQuantumBin(item) : saver.writeTraceQuantum(item);
    };
    // The first write under the name gives the older content the later checks look for.
    QVERIFY(write(acquisition({3, 3})));
    const QByteArray older = fileBytes(path);
    QVERIFY(!older.isEmpty());

    QByteArray underName; // what the name held at that moment
    QByteArray partialBytes;
    QString partialPath;
    // The hook runs with the partial file complete and the rename not yet done: it records both
    // files' bytes and the partial's path, and its result decides whether the rename goes ahead.
    SpectrumFiles::setBeforeRenameHook([&](const QString &partial, const QString &target) {
        underName = fileBytes(target);
        partialPath = partial;
        partialBytes = fileBytes(partial);
        // Both faults return false and refuse the rename, so the killed case starts as a refused
        // rename too.
        return fault.isEmpty();
    });
    // The guard clears the static hook even if a check ends the test early, so later rows and
    // tests write without it.
    const auto unhook = qScopeGuard([] { SpectrumFiles::setBeforeRenameHook({}); });
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    const bool written = write(acquisition({5, 5}));
    SpectrumFiles::setBeforeRenameHook({});

    // While the partial was complete, the name still held the older bytes.
    QCOMPARE(underName, older);
    // The partial sits beside the target with ".part" appended.
    QCOMPARE(partialPath, path + QStringLiteral(".part"));
    QVERIFY(!partialBytes.isEmpty() && partialBytes != older);
    QCOMPARE(written, fault.isEmpty());
    QCOMPARE(messages.count(), fault.isEmpty() ? 0 : 1);
    if (fault == QLatin1String("killed")) // a kill leaves the partial file as it was
        putFile(partialPath, partialBytes);
    // Only a clean write replaces the name's bytes; a refused rename and a kill both leave the
    // older file.
    QCOMPARE(fileBytes(path), fault.isEmpty() ? partialBytes : older);

    // The next start clears what the kill left, and says so.
    if (fault == QLatin1String("killed")) {
        QTest::ignoreMessage(QtInfoMsg,
                             qPrintable(QStringLiteral("Removed 1 stale partial files of killed "
                                                       "writes from %1")
                                                .arg(QDir::toNativeSeparators(dir->path()))));
    }
    // A new saver drained at once runs the start-up cleanup in the stored folder: only the target
    // remains, and after a kill the ".part" is reported removed.
    TraceSaver next;
    next.restoreSettings();
    drain(next);
    QCOMPARE(filesIn(dir->path()), QStringList(QFileInfo(path).fileName()));
    QCOMPARE(fileBytes(path), fault.isEmpty() ? partialBytes : older);
}

// What killed writes left in the recorder's folders is removed when the
// worker starts and when it first writes into another folder; anything
// else there stays.
void TestTraceSaver::startRemovesStalePartials()
{
    const QString first = dir->filePath(QStringLiteral("first"));
    const QString second = dir->filePath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    // Names of the recorder's own form with ".part" appended, one per prefix and format, stand for
    // the leftovers of killed writes.
    const QStringList stale{"spectrum_2024-01-02_03-04-05.006.csv.part",
                            "spectrum_2024-01-02_03-04-05.007.bin.part",
                            "wave_2024-01-02_03-04-05.008.csv.part"};
    // These stay: a ".part" not of the recorder's form, a complete file, and a ".partial".
    const QStringList others{"notes.part", "spectrum_2024-01-02_03-04-05.009.csv",
                             "spectrum_2024-01-02_03-04-05.010.csv.partial"};
    for (const QString &name : stale + others)
        putFile(first + QLatin1Char('/') + name, "cut");
    putFile(second + QStringLiteral("/wave_2024-01-02_03-04-05.011.csv.part"), "cut");

    // Recording into the second folder for one acquisition, then back to
    // the first before the worker starts.
    storeSettings(second);
    TraceSaver saver;
    saver.restoreSettings();
    saver.setChannelsNames({"A"});
    saver.setWorking(true);
    saver.pushData(acquisition({3}));
    // The queued item keeps the second folder while the stored one is now the first, so the start
    // cleans the first folder and the first write cleans the second.
    storeSettings(first);
    saver.restoreSettings();
    // The exact texts pin the counts: 3 files in the first folder, 1 in the second.
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("Removed 3 stale partial files of killed "
                                                   "writes from %1")
                                            .arg(QDir::toNativeSeparators(first))));
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("Removed 1 stale partial files of killed "
                                                   "writes from %1")
                                            .arg(QDir::toNativeSeparators(second))));
    drain(saver);

    QStringList kept = others;
    kept.sort();
    QCOMPARE(filesIn(first), kept);
    // The second folder keeps only the new spectrum, its stale wave partial removed.
    QCOMPARE(filesIn(second), QStringList("spectrum_2024-01-02_03-04-05.006.csv"));
}

// A settings file holding an empty delimiter, which the dialog refuses but
// a hand edit or an older file gives.
void TestTraceSaver::storedEmptyDelimiter()
{
    // The key is written empty directly, without the dialog.
    TraceSaverKeys::setValue(TraceSaverKeys::delimiter, QString());
    const QByteArray stored = fileBytes(settingsFilePath());
    // The settings file must really hold the empty value, or the saver would read something else.
    QVERIFY(stored.contains("\ndelimiter=\n"));

    TraceSaver saver;
    QSignalSpy messages(&saver, &VarnModule::userLogMessage);
    saver.restoreSettings();
    // restoreSettings warns once, naming ";" as the delimiter in use.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             QStringLiteral("The stored trace delimiter is empty; the files use \";\" until "
                            "another is set"));
    QCOMPARE(messages.at(0).at(1).value<USR_LOG_LEVEL>(), USR_LOG_WARNING);
    // The warning leaves the stored empty value alone: the settings file keeps its bytes.
    QCOMPARE(fileBytes(settingsFilePath()), stored);

    saver.setChannelsNames({"A", "B"});
    saver.setWorking(true);
    saver.pushData(acquisition({2, 2}));
    drain(saver);
    const QStringList files = filesIn(dir->path());
    QCOMPARE(files.size(), 1);
    // The file uses ";" exactly as if it had been stored.
    QCOMPARE(textLines(dir->filePath(files.first())),
             QStringList({"Wavelength;A;B", "1550.1000;-30.0000;-31.2500",
                          "1550.1500;-30.5000;-31.7500"}));
    // No further warning while writing, only the one from restoreSettings.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(fileBytes(settingsFilePath()), stored);
}

void TestTraceSaver::abortWritesWhatIsQueued()
{
    TraceSaver saver;
    saver.restoreSettings();
    saver.setChannelsNames({"A", "B"});
    QThread worker;
    saver.moveToThread(&worker);
    connect(&worker, &QThread::started, &saver, &TraceSaver::mainLoop);
    connect(&saver, &TraceSaver::finished, &worker, &QThread::quit, Qt::DirectConnection);
    // Filled in the worker thread, read once it has ended.
    QStringList ends;
    // DirectConnection runs the lambda in the emitting worker thread; ends is read only after
    // worker.wait() returns, so the two threads never touch it at once.
    connect(
            &saver, &VarnModule::statusChanged, &saver,
            [&ends, this](MODULE_STATUS status) {
                if (status == MODULE_STOPPED)
                    ends << QStringLiteral("stopped:%1").arg(filesIn(dir->path()).size());
            },
            Qt::DirectConnection);
    connect(
            &saver, &TraceSaver::finished, &saver, [&ends] { ends << QStringLiteral("finished"); },
            Qt::DirectConnection);
    worker.start();
    saver.setWorking(true);

    // The acquisition's own thread, as the main window's direct connection has it.
    std::thread acquisitionThread([&saver] {
        // Eight acquisitions of two 2000-point channels are queued from a plain std::thread
        // calling pushData directly.
        for (int i = 0; i < 8; ++i)
            saver.pushData(acquisition({2000, 2000}, baseTime.addSecs(i)));
    });
    acquisitionThread.join();
    // abort() right after the last push: the worker still writes all eight before it reports
    // MODULE_STOPPED.
    saver.abort();
    QVERIFY(worker.wait(10000));

    // All eight files exist when the stopped status is emitted, and finished follows it.
    QCOMPARE(ends, QStringList({"stopped:8", "finished"}));
    QCOMPARE(saver.status(), MODULE_STOPPED);
}

void TestTraceSaver::writesWithoutBeingWoken()
{
    // A push below the wake threshold does not wake the worker: it must
    // find the acquisition by itself, also when it fell asleep while the
    // recorder was switched off.
    storeSettings(dir->path());
    TraceSaver saver;
    saver.restoreSettings();
    saver.setChannelsNames({"A"});
    QThread worker;
    saver.moveToThread(&worker);
    // Set in the worker thread by the DirectConnection lambda, connected before mainLoop so it
    // runs first; atomic because the test thread polls it.
    std::atomic<pid_t> workerId{0};
    connect(
            &worker, &QThread::started, &saver, [&workerId] { workerId = gettid(); },
            Qt::DirectConnection);
    connect(&worker, &QThread::started, &saver, &TraceSaver::mainLoop);
    connect(&saver, &TraceSaver::finished, &worker, &QThread::quit, Qt::DirectConnection);
    worker.start();
    // A failed check still ends the worker before its thread object goes.
    const auto stop = qScopeGuard([&saver, &worker] {
        saver.abort();
        worker.wait(10000);
    });
    // Switched off and idle, the worker's only sleep is its wait for work.
    QTRY_VERIFY(workerId != 0);
    // Sleeping while switched off means the worker has reached its wait for work, so the first
    // push finds it asleep.
    QTRY_VERIFY(threadSleeps(workerId));
    saver.setWorking(true);
    saver.pushData(acquisition({3}, baseTime));
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir->path()).size(), 1, 10000);
    saver.pushData(acquisition({3}, baseTime.addSecs(1)));
    // The second file must also come, after the worker has gone back to waiting between the two
    // pushes.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir->path()).size(), 2, 10000);

    saver.abort();
    QVERIFY(worker.wait(10000));
    // Names one second apart, both at the 6 ms of baseTime.
    QCOMPARE(filesIn(dir->path()),
             QStringList({"spectrum_2024-01-02_03-04-05.006.csv",
                          "spectrum_2024-01-02_03-04-06.006.csv"}));
}

QTEST_GUILESS_MAIN(TestTraceSaver)
#include "tst_tracesaver.moc"
