/*
 * Tests that the two spectrum views (curve and bar) write their spectrum files correctly in every
 * form, and checks the shared file helpers directly. initTestCase builds a config database with
 * one two-channel device and a switch on its second channel, and fixtureChannels builds a data set
 * on top of it. For each row, write builds a view, answers its save prompt with a chosen path,
 * feeds it that data set, runs the named slot and returns the errors the view emitted. The written
 * file is then checked byte by byte, line by line, or through readBack, which parses the JSON that
 * a Python reader prints for it. init deletes the settings file before every row, so each row
 * starts from default settings unless it writes its own.
 */
#include "app/apppaths.h"
#include "channelpoints.h"
#include "tests/app/scriptedprompt.h"
#include "tests/config/configfixture.h"
#include "tests/filesizelimit.h"
#include "tests/handeditedsettings.h"
#include "tests/widgettestmain.h"
#include "views/dynamicpowerwavelength.h"
#include "views/graphsensorstree.h"
#include "views/powerwavelength.h"
#include "views/tracefiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <unistd.h>

#include <memory>

// The seven spectrum files of the two live views, written from two
// channels (channel 0 directly, position 1 of switch "S1" on channel 1)
// and read back by an independent Python reader.
class TestSpectrumFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void everyForm_data();
    void everyForm();
    void noChannelChecked_data();
    void noChannelChecked();
    void csvOptions_data();
    void csvOptions();
    void handTypedDelimiter_data();
    void handTypedDelimiter();
    void csvNumbersExact_data();
    void csvNumbersExact();
    void suffixes_data();
    void suffixes();
    void unwritableTargetReports_data();
    void unwritableTargetReports();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void fullDiskReasonOfWholeWriters_data();
    void fullDiskReasonOfWholeWriters();

private:
    // Builds the data set that every view-driven row writes; the expected values in the checks are
    // derived from it.
    ChannelsVector fixtureChannels() const;
    // Writes through the slot of a freshly fed view; every channel checked
    // unless `checkNone`. Returns the view's error messages.
    QStringList write(const QString &slot, const QString &path, bool checkNone = false);
    // Returns an empty object when the reader fails or runs out of time; callers treat empty as
    // "refused".
    static QJsonObject readBack(const QString &form, const QString &path);

    // Owns the test database from initTestCase until cleanupTestCase.
    std::unique_ptr<ConfigFixture> db;
    // Interrogator channel ids of the fixture device, in order; index 0 is the direct channel and
    // index 1 carries the switch.
    QVector<int> channels;
    int switchId = 0;
    // Switch channel ids of the switch; only index 1 is used in fixtureChannels.
    QVector<int> positions;
    // The single timestamp given to both channels, which everyForm compares in both the split form
    // and the epoch-milliseconds form.
    const QDateTime time = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
};

namespace {

// A data row's slot is "bar:" or "curve:" followed by the slot name; the prefix alone selects the
// view that write builds.
bool isBarSlot(const QString &slot)
{
    return slot.startsWith(QLatin1String("bar:"));
}

} // namespace

void TestSpectrumFiles::initTestCase()
{
    // Registers the plot pointer types with the meta-object system so that signals carrying them
    // can be queued and spied.
    qRegisterMetaType<QCPGraph *>();
    qRegisterMetaType<QCPBars *>();
    db = std::make_unique<ConfigFixture>(QStringLiteral("tracefiles.sqlite"));
    const int version = db->addVersion();
    // Two channels are needed because fixtureChannels and addSwitch both index channels[1].
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    channels = db->intChannelIds(device);
    // The switch sits on the device's second channel. Its name is what the CSV title and the text
    // reader must give back as the switch name.
    switchId = db->addSwitch(version, device, channels[1], 8, QStringLiteral("Classic"),
                             QStringLiteral("ttyS0"), QStringLiteral("Свитч"));
    positions = db->switchChannelIds(switchId);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // The views read the configuration through the default connection, so it must be open before
    // any view is built.
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("tracefiles.sqlite")));
}

void TestSpectrumFiles::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestSpectrumFiles::init()
{
    // Each row starts from default CSV options and a default export path; csvOptions and
    // handTypedDelimiter depend on this.
    QFile::remove(settingsFilePath());
}

// 20001 points from 1500 nm in steps of 0.005 nm on channel 0; three on
// the switch position.
ChannelsVector TestSpectrumFiles::fixtureChannels() const
{
    // Channel 0 repeats a sawtooth from -60 upward in steps of 0.25 every 100 points. For example,
    // i = 3 gives -59.25 at key 1500.015, and i = 20000 gives -60 at key 1600.000.
    QVector<double> values(20001);
    for (int i = 0; i < values.size(); ++i)
        values[i] = -60.0 + 0.25 * (i % 100);
    ChannelSensors first = channelOf(values, channels.at(0));
    QVector<QCPGraphData> points;
    for (int i = 0; i < first.points->size(); ++i)
        points.append(QCPGraphData(1500.0 + 0.005 * i, values.at(i)));
    // The second argument tells the container the keys are already sorted, so it keeps the order
    // given.
    first.points->set(points, true);
    // The switch position gets only three points, so in the CSV its column runs out after the
    // first three rows.
    ChannelSensors second = channelOf({-1.5, 2.25, 1e-7}, channels.at(1), 1550.0);
    second.useSwitch = true;
    second.switchId = switchId;
    second.switchChannelId = positions.at(1);
    // Both channels carry the same fixed time; everyForm compares against the member, not the
    // channels.
    first.time = time;
    second.time = time;
    return {first, second};
}

QStringList TestSpectrumFiles::write(const QString &slot, const QString &path, bool checkNone)
{
    // The prompt answers the view's file question with `path`, so no dialog is shown.
    ScriptedPrompt prompt;
    prompt.answer(path);
    std::unique_ptr<SensorsChannelsWidget> view;
    // The bar view takes the prompt in its constructor, while the curve view receives it through a
    // setter.
    if (isBarSlot(slot)) {
        view = std::make_unique<DynamicPowerWavelength>(nullptr, &prompt);
    } else {
        auto curves = std::make_unique<PowerWavelength>();
        curves->setUserPrompt(&prompt);
        view = std::move(curves);
    }
    // The spy is attached before any data arrives so that errors raised while channels are
    // received are also collected.
    QSignalSpy errors(view.get(), SIGNAL(errorMessage(QString)));
    view->channelsReceived(fixtureChannels());
    view->processChannels(); // the bar view checks every channel here
    auto *selectAll = view->findChild<QToolButton *>(QStringLiteral("toolButtonSelectAll"));
    // Checking and then unchecking makes the button change state. The bar view has already checked
    // every channel in processChannels, so only a real toggle to unchecked leaves no channel
    // selected.
    selectAll->setChecked(true);
    if (checkNone)
        selectAll->setChecked(false);
    // Strips the view prefix: "curve:onExportSpectrumToCsv" gives "onExportSpectrumToCsv".
    const QByteArray name = slot.mid(slot.indexOf(QLatin1Char(':')) + 1).toLatin1();
    // A direct call runs the slot, and so the whole write, before the spy is read below.
    QMetaObject::invokeMethod(view.get(), name.constData(), Qt::DirectConnection);
    QStringList messages;
    for (const QList<QVariant> &error : errors)
        messages << error.at(0).toString();
    return messages;
}

QJsonObject TestSpectrumFiles::readBack(const QString &form, const QString &path)
{
    // The reader script lives in the test source directory given at build time, and it prints the
    // file's content as JSON.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VARNEX_TESTS_VIEWS_DIR "/tracefiles.py"), QStringLiteral("read"),
                  form, path});
    // Waits at most 60 seconds; a timeout or a non-zero exit writes the reader's stderr to the log
    // and yields an empty object.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

void TestSpectrumFiles::everyForm_data()
{
    QTest::addColumn<QString>("slot"); // "curve:" or "bar:" and the slot's name
    QTest::addColumn<QString>("form"); // the Python reader's form

    QTest::newRow("binary db_coupled") << "curve:onSaveSpectrumToFile"
                                       << "bin-coupled";
    QTest::newRow("binary data only") << "curve:onSaveDataOnlyToFile"
                                      << "bin-data";
    QTest::newRow("binary independent") << "curve:onExportSpectrumToInnerFormat"
                                        << "bin-independent";
    QTest::newRow("text db_coupled") << "bar:onSaveSpectrumToFile"
                                     << "text-coupled";
    QTest::newRow("text data only") << "bar:onSaveDataOnlyToFile"
                                    << "text-data";
    QTest::newRow("text independent") << "bar:onExportSpectrumToInnerFormat"
                                      << "text-independent";
}

void TestSpectrumFiles::everyForm()
{
    QFETCH(QString, slot);
    QFETCH(QString, form);

    // One file per form in the working directory; removing it first keeps a stale file from
    // passing the read-back.
    const QString path = QDir::current().absoluteFilePath(form + QStringLiteral(".dat"));
    QFile::remove(path);
    // A successful write must emit no error message at all.
    QCOMPARE(write(slot, path), QStringList());
    const QJsonObject file = readBack(form, path);
    QVERIFY2(!file.isEmpty(), "the Python reader refused the file");

    // Only the coupled and independent binary forms are checked for a fixed leading byte header;
    // the data-only binary form has no such header.
    if (form == QLatin1String("bin-coupled") || form == QLatin1String("bin-independent")) {
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(raw.read(10), QByteArray("\x00\x00\x00\x06VARNEX", 10));
    }
    const QString kind = form.startsWith(QLatin1String("bin")) ? "osatrace" : "dynamictrace";
    const QString header
            = form.endsWith(QLatin1String("independent")) ? "independent" : "db_coupled";
    // The data-only forms carry no header, so the reader returns none for them.
    if (!form.endsWith(QLatin1String("data")))
        QCOMPARE(file.value("header").toArray(), QJsonArray({"VARNEX", kind, header}));

    const ChannelsVector expected = fixtureChannels();
    const QJsonArray written = file.value("channels").toArray();
    QCOMPARE(written.size(), expected.size());
    for (int c = 0; c < expected.size(); ++c) {
        const ChannelSensors &channel = expected.at(c);
        const QJsonObject record = written.at(c).toObject();
        // Each field group is compared only when the reader reports it, because the forms differ
        // in which channel fields they hold.
        if (record.contains("intChannelId")) {
            // Converted through a variant so that a boolean and a number from the reader compare
            // alike.
            QCOMPARE(record.value("useSwitch").toVariant().toInt(), int(channel.useSwitch));
            QCOMPARE(record.value("intChannelId").toInt(), channel.intChannelId);
            QCOMPARE(record.value("switchId").toInt(), channel.switchId);
            QCOMPARE(record.value("switchChannelId").toInt(), channel.switchChannelId);
        }
        // The time is compared as Julian day, milliseconds since midnight and time spec, all from
        // the fixed member time.
        if (record.contains("time")) {
            const QJsonArray expectedTime{qint64(time.date().toJulianDay()),
                                          time.time().msecsSinceStartOfDay(), int(Qt::UTC)};
            QCOMPARE(record.value("time").toArray(), expectedTime);
        }
        // JSON numbers arrive as doubles; the milliseconds fit a double exactly, so the cast back
        // to an integer is lossless.
        if (record.contains("msecs"))
            QCOMPARE(qint64(record.value("msecs").toDouble()), time.toMSecsSinceEpoch());
        if (record.contains("intChannelName")) {
            // Null strings in the binary form, empty fields in the text form.
            const bool text = form.startsWith(QLatin1String("text"));
            const QJsonValue none = text ? QJsonValue(QString()) : QJsonValue();
            QCOMPARE(record.value("intChannelName"), QJsonValue(c == 0 ? "0" : "1"));
            QCOMPARE(record.value("switchName"), c == 0 ? none : QJsonValue("Свитч"));
            QCOMPARE(record.value("switchChannelName"), c == 0 ? none : QJsonValue("1"));
        }
        // A form gives either bare powers (binary, exact doubles) or key/value pairs (text); their
        // combined count must equal the channel's point count.
        const QJsonArray powers = record.value("powers").toArray();
        const QJsonArray points = record.value("points").toArray();
        QCOMPARE(powers.size() + points.size(), channel.points->size());
        for (int i = 0; i < channel.points->size(); ++i) {
            const QCPGraphData &point = *channel.points->at(i);
            if (!powers.isEmpty()) {
                QCOMPARE(powers.at(i).toDouble(), point.value); // doubles, exact
                continue;
            }
            // Six significant digits in the text forms.
            const QJsonArray pair = points.at(i).toArray();
            // Both sides go through six significant digits: key 1500.01 becomes "1500.01" and
            // value -59.5 becomes "-59.5", so the text must match what that rounding gives.
            QCOMPARE(pair.at(0).toDouble(), QString::number(point.key, 'g', 6).toDouble());
            QCOMPARE(pair.at(1).toDouble(), QString::number(point.value, 'g', 6).toDouble());
        }
    }
}

void TestSpectrumFiles::noChannelChecked_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QByteArray>("content");

    // Coupled and independent binary files, with no channel selected, hold only their fixed byte
    // header, extended per form by the header word.
    const QByteArray binaryHeader = QByteArray("\0\0\0\6VARNEX\0\0\0\10osatrace", 22);
    QTest::newRow("binary db_coupled")
            << "curve:onSaveSpectrumToFile" << binaryHeader + QByteArray("\0\0\0\12db_coupled", 14);
    // Data-only files, with nothing selected, are empty.
    QTest::newRow("binary data only") << "curve:onSaveDataOnlyToFile" << QByteArray();
    QTest::newRow("binary independent") << "curve:onExportSpectrumToInnerFormat"
                                        << binaryHeader + QByteArray("\0\0\0\13independent", 15);
    QTest::newRow("text db_coupled")
            << "bar:onSaveSpectrumToFile" << QByteArray("VARNEX\ndynamictrace\ndb_coupled\n");
    QTest::newRow("text data only") << "bar:onSaveDataOnlyToFile" << QByteArray();
    QTest::newRow("text independent") << "bar:onExportSpectrumToInnerFormat"
                                      << QByteArray("VARNEX\ndynamictrace\nindependent\n");
    // The CSV keeps its title and a line end for an empty data part.
    QTest::newRow("csv") << "curve:onExportSpectrumToCsv" << QByteArray("WaveLength\n\n");
}

void TestSpectrumFiles::noChannelChecked()
{
    QFETCH(QString, slot);
    QFETCH(QByteArray, content);

    const QString path = QDir::current().absoluteFilePath(
            QStringLiteral("none") + (slot.endsWith("Csv") ? ".csv" : ".dat"));
    QFile::remove(path);
    // Unchecking every channel is not an error: the view must still write the file and report
    // nothing.
    QCOMPARE(write(slot, path, true), QStringList());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestSpectrumFiles::csvOptions_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstRow");

    QTest::newRow("defaults") << QVariantMap()
                              << "WaveLength;Interrogator channel 0;Switch <Свитч>, Channel 1"
                              << "1500.000;-60.0000;-1.5000";
    QTest::newRow("quoted, long delimiter")
            << QVariantMap{{"auxiliary/spectrum_csv_quoted", true},
                           {"auxiliary/spectrum_csv_delimiter", "<>"}}
            << "\"WaveLength\"<>\"Interrogator channel 0\"<>\"Switch <Свитч>, Channel 1\""
            << "1500.000<>-60.0000<>-1.5000";
    QTest::newRow("no title") << QVariantMap{{"auxiliary/spectrum_csv_title", false}} << QString()
                              << "1500.000;-60.0000;-1.5000";
}

// The switch position has three points: its cells are empty after them.
void TestSpectrumFiles::csvOptions()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, title);
    QFETCH(QString, firstRow);

    {
        // The settings object lives in its own block so that it is destroyed, and its values
        // written to disk, before the view reads them.
        QSettings ini(settingsFilePath(), QSettings::IniFormat);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            ini.setValue(it.key(), it.value());
    }
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("export.csv"));
    QCOMPARE(write(QStringLiteral("curve:onExportSpectrumToCsv"), path), QStringList());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A null title marks the "no title" row, where data starts on the first line.
    const int first = title.isNull() ? 0 : 1;
    if (!title.isNull())
        QCOMPARE(lines.at(0), title);
    // One title line, 20001 data rows of channel 0, and the empty string that split leaves after
    // the final line end.
    QCOMPARE(lines.size(), first + 20001 + 1); // the last line end
    QCOMPARE(lines.at(first), firstRow);
    const QString delimiter = settings.value("auxiliary/spectrum_csv_delimiter", ";").toString();
    // Row 3 is channel 0's fourth point (key 1500.015, value -59.25). The switch channel has only
    // three points, so its cell is empty and the row ends with the delimiter.
    QCOMPARE(lines.at(first + 3),
             QStringLiteral("1500.015%1-59.2500%1").arg(delimiter)); // past the short channel
    QCOMPARE(lines.at(first + 20000), QStringLiteral("1600.000%1-60.0000%1").arg(delimiter));
    QCOMPARE(lines.last(), QString());

    const QSettings ini(settingsFilePath(), QSettings::IniFormat);
    // The export remembers the chosen file's directory, here the working directory, under the
    // export path key.
    QCOMPARE(ini.value("spectrum_export/path").toString(), QDir::currentPath());
}

void TestSpectrumFiles::handTypedDelimiter_data()
{
    QTest::addColumn<QByteArray>("line"); // typed into the settings file
    QTest::addColumn<QString>("delimiter"); // of the file written

    QTest::newRow(";") << QByteArray("spectrum_csv_delimiter=;") << ";";
    // An unquoted comma reads as no value, so the default ";" is used instead.
    QTest::newRow(",") << QByteArray("spectrum_csv_delimiter=,") << ";";
    QTest::newRow("\";\"") << QByteArray(R"(spectrum_csv_delimiter=";")") << ";";
    // Quoting is the only way to get a comma as the delimiter from a hand-edited file.
    QTest::newRow("\",\"") << QByteArray(R"(spectrum_csv_delimiter=",")") << ",";
}

// The INI format reads an unquoted ";" or "," as no separator at all.
void TestSpectrumFiles::handTypedDelimiter()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, delimiter);

    // Writes the raw text, bypassing QSettings, so the INI parser sees exactly what a person would
    // type.
    QVERIFY(writeSettingsText("[auxiliary]\n" + line + '\n'));
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("typed.csv"));
    QCOMPARE(write(QStringLiteral("curve:onExportSpectrumToCsv"), path), QStringList());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines.at(0),
             QStringLiteral("WaveLength%1Interrogator channel 0%1Switch <Свитч>, Channel 1")
                     .arg(delimiter));
    QCOMPARE(lines.at(1), QStringLiteral("1500.000%1-60.0000%1-1.5000").arg(delimiter));
}

void TestSpectrumFiles::csvNumbersExact_data()
{
    QTest::addColumn<int>("keyPrecision");
    QTest::newRow("0 digits") << 0;
    QTest::newRow("3 digits (curve view)") << 3;
    QTest::newRow("4 digits (trace recorder)") << 4;
    QTest::newRow("8 digits") << 8;
    QTest::newRow("12 digits") << 12;
}

// Every number of a CSV row as the standard library writes it exactly in
// fixed notation, with a text stream's rules on top ("nan", no sign on a
// negative value that rounds to zero): values on both sides of the
// midpoints between two results, exact binary ties, fifteen decades either
// way, and the edges of double.
void TestSpectrumFiles::csvNumbersExact()
{
    QFETCH(int, keyPrecision);

    // Builds the expected text for one number: "nan" for NaN, else std::to_chars in fixed
    // notation.
    const auto exact = [](double value, int precision) {
        if (std::isnan(value))
            return QByteArray("nan");
        // 400 bytes hold the longest fixed form used here: the largest double has 309 integer
        // digits, plus a sign, a point and at most 12 decimals.
        char text[400];
        const std::to_chars_result result = std::to_chars(text, text + sizeof text, value,
                                                          std::chars_format::fixed, precision);
        QByteArray written(text, int(result.ptr - text));
        // Drops the minus sign when a negative value above -1 prints as all zeros. For example,
        // -0.00004 at four digits gives "-0.0000", whose six characters after the sign are zeros
        // and a point, so the result is "0.0000".
        if (value < 0 && value > -1
            && written.count('0') + written.count('.') == written.size() - 1)
            written.remove(0, 1);
        return written;
    };

    QVector<double> values{0.0,
                           -0.0,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           0x1p40 / 1e4,
                           std::nextafter(0x1p40 / 1e4, 0.0),
                           0x1p40,
                           -0x1p40};
    // A fixed seed makes the generated values, and any reported failure, the same on every run.
    std::mt19937_64 random(20260101);
    // Both columns are covered: the key at the row's precision and the value at the four digits
    // the value column uses.
    for (int precision : {keyPrecision, 4}) {
        const double scale = std::pow(10.0, precision);
        for (int i = 0; i < 4000; ++i) {
            // A midpoint between two results, as a double, and its neighbours.
            const double whole = double(random() % 100000000) - 50000000.0;
            // With precision 3, whole = 7 gives 7.5 / 1000 = 0.0075, the point halfway between
            // 0.007 and 0.008.
            double midpoint = (whole + 0.5) / scale;
            // Steps three doubles down, so the seven values appended below run from three below
            // the midpoint's double to three above it.
            for (int step = 0; step < 3; ++step)
                midpoint = std::nextafter(midpoint, -1e300);
            for (int step = 0; step < 7; ++step) {
                values.append(midpoint);
                midpoint = std::nextafter(midpoint, 1e300);
            }
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // Exact binary fractions: ties at some number of digits.
        const double tie = std::ldexp(double(random() % 2000001) - 1000000.0, -int(random() % 24));
        values.append(tie);
        // Fifteen decades either way of 1.
        const double mantissa = double(random() % 2000000001) / 1e9 - 1.0;
        values.append(mantissa * std::pow(10.0, double(int(random() % 31) - 15)));
    }

    ChannelSensors channel;
    channel.points = QSharedPointer<QCPGraphDataContainer>::create();
    QVector<QCPGraphData> points;
    for (double value : values)
        points.append(QCPGraphData(value, value));
    // Key and value are the same number; keeping the given order lines row i up with values[i].
    channel.points->set(points, true);
    SpectrumFiles::CsvOptions options;
    options.title = false;
    options.keyPrecision = keyPrecision;
    // Title off, so row i is value i alone; the text ends with a line end, which leaves one empty
    // trailing piece.
    const QList<QByteArray> rows = SpectrumFiles::csvBytes({channel}, {}, options).split('\n');
    // 13 fixed values, 2 × 4000 × 7 midpoint values and 2 × 20000 random values give 96013 rows,
    // plus the empty piece.
    QCOMPARE(rows.size(), values.size() + 1);
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray expected
                = exact(values.at(i), keyPrecision) + ';' + exact(values.at(i), 4);
        // Fails at the first mismatch rather than comparing all rows, so the log shows one case.
        if (rows.at(i) != expected) {
            char bits[64];
            // The hexadecimal float form prints the exact bits of the failing value, which a
            // decimal print could round away.
            std::snprintf(bits, sizeof bits, "%a", values.at(i));
            QFAIL(qPrintable(QStringLiteral("%1: %2 written, %3 expected")
                                     .arg(QLatin1String(bits), QString::fromLatin1(rows.at(i)),
                                          QString::fromLatin1(expected))));
        }
    }
}

void TestSpectrumFiles::suffixes_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    // The suffix test is case-sensitive: ".DAT" does not count, so ".dat" is appended.
    QTest::newRow("upper-case DAT") << "bar:onSaveDataOnlyToFile"
                                    << "x.DAT"
                                    << "x.DAT.dat";
    QTest::newRow("dat kept") << "curve:onSaveDataOnlyToFile"
                              << "y.dat"
                              << "y.dat";
    QTest::newRow("csv appended") << "curve:onExportSpectrumToCsv"
                                  << "z"
                                  << "z.csv";
}

void TestSpectrumFiles::suffixes()
{
    QFETCH(QString, slot);
    QFETCH(QString, chosen);
    QFETCH(QString, written);

    QDir::current().mkdir(QStringLiteral("suffixes"));
    QDir dir(QDir::current().absoluteFilePath(QStringLiteral("suffixes")));
    // The directory is emptied so that the listing below holds only the file just written.
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
    QCOMPARE(write(slot, dir.absoluteFilePath(chosen)), QStringList());
    QCOMPARE(dir.entryList(QDir::Files), QStringList{written});
}

void TestSpectrumFiles::unwritableTargetReports_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("readOnlyDirectory"); // else the target is a directory

    QTest::newRow("binary onto a directory") << "curve:onSaveSpectrumToFile" << false;
    QTest::newRow("text onto a directory") << "bar:onSaveSpectrumToFile" << false;
    QTest::newRow("csv onto a directory") << "curve:onExportSpectrumToCsv" << false;
    QTest::newRow("text in a read-only directory") << "bar:onSaveDataOnlyToFile" << true;
}

void TestSpectrumFiles::unwritableTargetReports()
{
    QFETCH(QString, slot);
    QFETCH(bool, readOnlyDirectory);

    // Root ignores directory write permission, so the read-only case could not fail.
    if (readOnlyDirectory && geteuid() == 0)
        QSKIP("root writes into read-only directories");
    const QString suffix = slot.endsWith("Csv") ? ".csv" : ".dat";
    QDir base = QDir::current();
    base.mkdir(QStringLiteral("locked"));
    QDir locked(base.absoluteFilePath(QStringLiteral("locked")));
    // Write permission is granted first so that the target can be created or replaced from an
    // earlier run.
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString target = locked.absoluteFilePath(QStringLiteral("old") + suffix);
    // When the target is a directory, a file inside it stands for the old content; otherwise the
    // target file itself does.
    const QString keep = readOnlyDirectory ? target : target + QStringLiteral("/inside");
    QFile::remove(keep);
    if (!readOnlyDirectory)
        QVERIFY(locked.mkpath(target));
    {
        QFile old(keep);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    // Only now is the directory made read-only, after the old file has been written into it.
    if (readOnlyDirectory)
        QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);

    const QStringList errors = write(slot, target);
    // Permission is restored before the checks, so a failing check still leaves the directory
    // usable for the next row.
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(errors.size(), 1);
    // The single error message must name the path that failed.
    QVERIFY2(errors.at(0).contains(target), qPrintable(errors.at(0)));
    QFile old(keep);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old content"));
}

void TestSpectrumFiles::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("slot");

    QTest::newRow("csv") << "curve:onExportSpectrumToCsv";
    QTest::newRow("binary db_coupled") << "curve:onSaveSpectrumToFile";
    QTest::newRow("binary data only") << "curve:onSaveDataOnlyToFile";
    QTest::newRow("binary independent") << "curve:onExportSpectrumToInnerFormat";
    QTest::newRow("text db_coupled") << "bar:onSaveSpectrumToFile";
    QTest::newRow("text data only") << "bar:onSaveDataOnlyToFile";
    QTest::newRow("text independent") << "bar:onExportSpectrumToInnerFormat";
}

// The disk fills after 4 KB (a file-size limit, with the signal that would
// end the process ignored); every file of the fixture is far larger. The
// file the operator chose keeps its old bytes, no temporary file is left
// and the view reports the failure once.
void TestSpectrumFiles::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, slot);

    QDir::current().mkdir(QStringLiteral("fulldisk"));
    QDir dir(QDir::current().absoluteFilePath(QStringLiteral("fulldisk")));
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
    const QString suffix = slot.endsWith("Csv") ? ".csv" : ".dat";
    const QString target = dir.absoluteFilePath(QStringLiteral("old") + suffix);
    // 12 bytes × 500 = 6000 bytes, more than the 4096-byte limit.
    const QByteArray old = QByteArray("old content\n").repeated(500); // past the limit itself
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), qint64(old.size()));
    }

    // The limit applies to this process only and stays until lift.
    FileSizeLimit fullDisk(4096); // bytes
    QVERIFY(fullDisk.isSet());
    const QStringList errors = write(slot, target);
    // Lifted right after the write, so the checks and later rows run without it.
    fullDisk.lift();

    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).startsWith(QStringLiteral("Cannot write the file %1: ").arg(target)),
             qPrintable(errors.at(0)));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == old);
    // Hidden files are listed too, so a leftover temporary file of any name would show up here.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("old") + suffix});
}

void TestSpectrumFiles::fullDiskReasonOfWholeWriters_data()
{
    QTest::addColumn<bool>("unsynced"); // writeWholeUnsynced, else writeWhole
    QTest::addColumn<int>("size"); // bytes of the new file

    // Qt keeps a write under 16 KiB in its buffer until the flush, which
    // the disk then takes only in part; a larger one goes out at once.
    for (const bool unsynced : {false, true}) {
        const char *writer = unsynced ? "unsynced" : "synced";
        QTest::addRow("%s, buffered", writer) << unsynced << 10 * 1024;
        QTest::addRow("%s, written at once", writer) << unsynced << 40 * 1024;
    }
}

// The disk fills after one page: the write fails with the system's own
// reason, not Qt's "Unknown error" for a write cut short, and the old file
// stays with nothing left beside it.
void TestSpectrumFiles::fullDiskReasonOfWholeWriters()
{
    QFETCH(bool, unsynced);
    QFETCH(int, size);

    QDir dir(QDir::current().absoluteFilePath(QStringLiteral("fulldisk")));
    // Starts from an empty directory so that any file beside old.dat comes from this write.
    QVERIFY(dir.removeRecursively() && dir.mkpath(QStringLiteral(".")));
    const QString target = dir.absoluteFilePath(QStringLiteral("old.dat"));
    const QByteArray old = QByteArray("old content\n").repeated(500);
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), qint64(old.size()));
    }

    bool written = true;
    QString reason;
    {
        // The block ends the limit before the checks.
        const FileSizeLimit fullDisk(4096); // bytes
        QVERIFY(fullDisk.isSet());
        const QByteArray bytes(size, 'x');
        // Both writers return false on failure and put the reason into `reason`.
        written = unsynced ? SpectrumFiles::writeWholeUnsynced(target, false, bytes, &reason)
                           : SpectrumFiles::writeWhole(target, false, bytes, &reason);
    }

    QVERIFY(!written);
    // EFBIG is the error a write past the file-size limit gets from the system; the reason must be
    // its own text.
    QCOMPARE(reason, QString::fromLocal8Bit(strerror(EFBIG)));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == old);
    // Only the old file may remain: the failed writer must leave nothing else behind.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.dat")});
}

// Expands to the program's main, which runs this test class with a widget application.
VARNEX_WIDGET_TEST_MAIN(TestSpectrumFiles)
#include "tst_tracefiles.moc"
