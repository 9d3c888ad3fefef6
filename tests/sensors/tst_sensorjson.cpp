/*
 * Tests the sensor JSON export and import against an SQLite file rebuilt for every test. init
 * fills version A with four sensors across two formulas, with coefficients and a chain of
 * dependencies, gives version B only a device, then opens the default connection and a
 * ConfiguratorHost showing A. Exports run through the editor's export slot or through
 * exportSensorJson directly. They are checked by a Python script, byte for byte, or by reading the
 * file back into B through importFile, which scripts the file prompt and collects every message.
 * Results are read back through the sqlite3 helper, and a refused import must leave the `.dump`
 * text unchanged.
 */
#include "configfixture.h"
#include "configuratorfixture.h"
#include "sensors/sensorjsonexport.h"
#include "tests/filesizelimit.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The same file name serves the fixture, the Qt default connection and the sqlite3 helper, so all
// three see one database.
const QString dbFile = QStringLiteral("sensorjson.sqlite");
// The folder named by VARNEX_SENSORS_DATA holds the Python checker and the prepared JSON inputs
// that refusedFiles and valuesAndDefaults read.
const QString dataDir = QStringLiteral(VARNEX_SENSORS_DATA);

QString sql(const QString &query)
{
    // Returns the helper's text output; the checks below count rows by '\n' and compare columns
    // joined by '|'.
    return ConfigFixture::sqlite3(dbFile, query);
}

// One line per active sensor of a version, by name: everything the file
// carries, links printed by name or number, and whether each supplier is a
// sensor of the same version.
QString sensorLines(int version)
{
    // The interro channel number is taken from the sensor's own channel or, through coalesce, from
    // its switch's channel. Coefficients are sorted by name before group_concat so insert order
    // cannot change the text. Each dependency ends in 1 or 0 from t.fk_version = s.fk_version, so
    // a copy in B that still pointed at a sensor of A would print 0 where A prints 1. Ordering by
    // name lets two versions be compared as whole strings.
    return sql(
            QStringLiteral(
                    "SELECT s.name, s.bottom, s.top, s.wl_window, s.alertthreshold, "
                    "s.avarageperiod, s.preciseaverage, s.error_value, s.units, s.serialnum, "
                    "s.adjustableBounds, s.finderAlgId, s.use_switch, "
                    "coalesce(ich.number, swich.number), sch.number, f.name, "
                    "(SELECT group_concat(n || '=' || v) FROM (SELECT cn.name AS n, "
                    "cv.value AS v FROM coeffvalues cv JOIN coeffnames cn "
                    "ON cv.fk_coeffname = cn.idcoeffname WHERE cv.fk_sensor = s.idsensor "
                    "ORDER BY cn.name)), "
                    "(SELECT group_concat(t.name || ':' || vn.name || ':' || tt.name || ':' "
                    "|| (t.fk_version = s.fk_version)) FROM sensordepends d "
                    "JOIN sensors t ON d.fk_thermo = t.idsensor "
                    "JOIN varnames vn ON d.fk_varname = vn.idvarname "
                    "JOIN thermotypes tt ON d.fk_type = tt.idtype WHERE d.fk_owner = s.idsensor) "
                    "FROM sensors s LEFT JOIN intchannels ich ON s.fk_intchannel = ich.idchannel "
                    "LEFT JOIN switches sw ON s.fk_switch = sw.idswitch "
                    "LEFT JOIN intchannels swich ON sw.fk_intchannel = swich.idchannel "
                    "LEFT JOIN channels sch ON s.fk_channel = sch.idchannel "
                    "LEFT JOIN formuls f ON s.fk_formula = f.idformula "
                    "WHERE s.fk_version = %1 AND s.active = 1 ORDER BY s.name")
                    .arg(version));
}

// A device of four channels with a switch of eight positions on channel 1.
void addDevice(ConfigFixture &db, int version)
{
    // intChannelIds(device) then has indices 0..3; the switch takes index 1, and init places S1
    // and S3 on indices 0 and 2.
    const int device = db.addDevice(version, QStringLiteral("Static"), 4);
    db.addSwitch(version, device, db.intChannelIds(device)[1], 8, QStringLiteral("Classic"),
                 QStringLiteral("ttyS0"), QStringLiteral("Alpha"));
}

} // namespace

// Each slot starts from the state init builds. versionA and versionB hold addVersion ids and stay
// -1 until init has run.
class TestSensorJson : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportFile_data();
    void exportFile();
    void exportFailureKeepsFile();
    void fullDiskKeepsEarlierExport_data();
    void fullDiskKeepsEarlierExport();
    void roundTrip();
    void refusedFiles_data();
    void refusedFiles();
    void valuesAndDefaults();
    void fileReadTwice();

private:
    // What the configurator reported while importing `path`: each
    // errorMessage, and each box as "box: " and its text.
    QStringList importFile(const QString &path);

    // cleanup resets host before db, so the editor is gone before the fixture that owns the file.
    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<ConfiguratorHost> host;
    int versionA = -1;
    int versionB = -1;
    QVector<int> sensors; // S1 .. S4 of version A
};

void TestSensorJson::init()
{
    // The default connection is closed before the fixture builds the file and reopened only after
    // every row is written, so the host loads finished data.
    ConfigFixture::closeDefaultConnection();
    db = std::make_unique<ConfigFixture>(dbFile);
    versionA = db->addVersion(QStringLiteral("A"));
    versionB = db->addVersion(QStringLiteral("B"));
    addDevice(*db, versionA);
    addDevice(*db, versionB);
    // "strain" has coefficients k and offset and the variable T. "plain" has only a. "unused" is
    // never given a sensor.
    const int strain = db->addFormula(
            QStringLiteral("strain"), {QStringLiteral("k"), QStringLiteral("offset")},
            {QStringLiteral("T")}, QStringLiteral("result = k*WL + offset + T;"));
    const int plain = db->addFormula(QStringLiteral("plain"), {QStringLiteral("a")}, {},
                                     QStringLiteral("result = a*WL;"));
    db->addFormula(QStringLiteral("unused"), {QStringLiteral("u")}, {},
                   QStringLiteral("result = u;"));
    // Both lookups filter on versionA, so they take A's device channels and A's switch, not B's.
    const QVector<int> channels = db->intChannelIds(
            db->scalar(QStringLiteral("SELECT iddevice FROM devices WHERE fk_version = ?"),
                       {versionA})
                    .toInt());
    const int alpha = db->scalar(QStringLiteral("SELECT idswitch FROM switches "
                                                "WHERE fk_version = ?"),
                                 {versionA})
                              .toInt();

    // S1 direct, S2 behind the switch, both on "strain"; S3 direct on
    // "plain", the supplier S1 names before it appears; S4 inactive.
    ConfigFixture::Sensor s;
    s.formulaId = strain;
    s.name = QStringLiteral("S1");
    s.intChannelId = channels[0];
    s.units = QStringLiteral("µε");
    s.serialNum = QStringLiteral("SN-1");
    sensors = {db->addSensor(versionA, s)};
    s.name = QStringLiteral("S2");
    // S2 reuses S1's struct, so it keeps the strain formula, units and serial number, and moves
    // from a direct channel to position index 3 of the switch.
    s.intChannelId = 0;
    s.switchId = alpha;
    s.switchChannelId = db->switchChannelIds(alpha)[3];
    s.bottom = 1535.125;
    s.top = 1537.0625;
    sensors << db->addSensor(versionA, s);
    // The struct is reset so that S3 inherits none of S1's placement, units or serial number.
    s = ConfigFixture::Sensor();
    s.formulaId = plain;
    s.name = QStringLiteral("S3");
    s.intChannelId = channels[2];
    s.wlWindow = 0.75;
    s.alertThreshold = 12.5;
    s.averagePeriod = 4;
    s.preciseAverage = false;
    s.adjustableBounds = true;
    s.finderAlgId = 5;
    sensors << db->addSensor(versionA, s);
    // S4 copies all of S3 except `active`. sensorLines keeps only active rows, so it lists three
    // sensors per version.
    s.name = QStringLiteral("S4");
    s.active = false;
    sensors << db->addSensor(versionA, s);
    db->setCoefficient(sensors[0], QStringLiteral("k"), 1.5);
    db->setCoefficient(sensors[0], QStringLiteral("offset"), 0.25);
    // S2 gets only k; its offset stays unset, so the export also carries a sensor with one of its
    // two coefficients.
    db->setCoefficient(sensors[1], QStringLiteral("k"), 2.0);
    db->setCoefficient(sensors[2], QStringLiteral("a"), 0.5);
    // S1's T is supplied by S3 and S2's by S1, so the dependencies form a chain over three
    // sensors.
    db->setDependency(sensors[0], QStringLiteral("T"), sensors[2], 1);
    db->setDependency(sensors[1], QStringLiteral("T"), sensors[0], 2);
    // A fixture error would otherwise surface later as a confusing UI mismatch.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
    host = std::make_unique<ConfiguratorHost>();
    host->editor->setOptionsVersion(versionA);
}

void TestSensorJson::cleanup()
{
    host.reset();
    db.reset();
    ConfigFixture::closeDefaultConnection();
}

QStringList TestSensorJson::importFile(const QString &path)
{
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    // Clearing the prompt leaves requests() holding only this import's prompts, which matters when
    // one test imports twice.
    host->prompt.clear();
    host->prompt.answer(path);
    host->editor->onImportFromJsonClicked();
    QStringList reported;
    // Critical boxes are listed before the errorMessage signals whatever order they came in, and
    // the expected lists in refusedFiles_data follow that order.
    for (const ScriptedPrompt::Request &request : host->prompt.requests()) {
        if (request.kind == QLatin1String("critical"))
            reported << QStringLiteral("box: ") + request.text;
    }
    for (const QList<QVariant> &error : qAsConst(errors))
        reported << error.at(0).toString();
    return reported;
}

// The chosen name keeps its extension only when it already ends in lower-case ".json"; "a.JSON" is
// written as "a.JSON.json".
void TestSensorJson::exportFile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("extension kept") << "plain.json"
                                    << "plain.json";
    QTest::newRow("capitals get .json") << "a.JSON"
                                        << "a.JSON.json";
}

// The layout, the types and what is left out, as Python's json reads them.
void TestSensorJson::exportFile()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    // Removing the old output makes the QFile::exists check prove that this run wrote the file.
    QFile::remove(written);
    // NULL columns are written as "" and 0.
    QVERIFY(db->exec(QStringLiteral("UPDATE sensors SET units = NULL, alertthreshold = NULL "
                                    "WHERE idsensor = ?"),
                     {sensors[2]}));
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    host->prompt.answer(chosen);
    host->editor->onExportToJsonClicked();
    QCOMPARE(errors.count(), 0);
    QVERIFY(QFile::exists(written));

    // The checker must print exactly "ok" within 30 s; any other output fails the comparison and
    // shows what it printed.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {dataDir + QStringLiteral("/check_sensorjson.py"), written});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
}

// A failing statement reports and leaves the file as it was.
void TestSensorJson::exportFailureKeepsFile()
{
    // `old` is written before the export, so the final comparison proves that the failed export
    // left the file byte for byte as it was.
    const QString path = QStringLiteral("kept.json");
    const QByteArray old("{\"old\": true}\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
    }
    // Renaming a table that the export reads makes its statement fail before anything is written.
    QVERIFY(db->exec(QStringLiteral("ALTER TABLE thermotypes RENAME TO thermotypes_gone")));
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    host->prompt.answer(path);
    host->editor->onExportToJsonClicked();
    // Exactly one error is expected, and it carries the statement's own text after the fixed
    // prefix.
    QCOMPARE(errors.count(), 1);
    QVERIFY2(
            errors.at(0).at(0).toString().startsWith(QStringLiteral("Can not get configuration: ")),
            qPrintable(errors.at(0).at(0).toString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
}

void TestSensorJson::fullDiskKeepsEarlierExport_data()
{
    // The first four limits are all below the document's size, which the test asserts is over
    // 12288 bytes, so each must fail. 64 KB is above it and must succeed.
    QTest::addColumn<int>("limit"); // bytes any file may reach
    QTest::addColumn<bool>("written");

    QTest::newRow("nothing free") << 0 << false;
    QTest::newRow("one page free") << 4096 << false;
    QTest::newRow("two pages free") << 8192 << false;
    QTest::newRow("three pages free") << 12288 << false;
    QTest::newRow("room for the file") << 64 * 1024 << true;
}

// The demo configuration's file (about 16 KB, which Qt keeps in its buffer
// until the flush) over an earlier export, with the disk full past `limit`:
// a file-size limit, with the signal that would end the process ignored.
// The file is written whole, or the message names the system's reason and
// the earlier export stays, with no temporary file beside it.
void TestSensorJson::fullDiskKeepsEarlierExport()
{
    QFETCH(int, limit);
    QFETCH(bool, written);

    // The demo configuration gives a document of realistic size. Version 1 of it is the one
    // exported below.
    ConfigFixture demo(QStringLiteral("demo.sqlite"));
    QString error;
    QVERIFY2(ConfigFixture::runSqlFile(demo.connection(), ConfigFixture::demoSqlFilePath(), &error),
             qPrintable(error));
    QByteArray whole;
    // `whole` is the exact byte content a successful export must leave in the file.
    QVERIFY2(sensorJsonDocument(demo.connection(), 1, &whole, &error), qPrintable(error));
    // This check keeps the data rows meaningful: if the document shrank below 12288 bytes or grew
    // past 64 KB, a row's expectation would no longer follow from its limit.
    QVERIFY(whole.size() > 12288 && whole.size() < 64 * 1024);

    QDir folder(QDir::current().absoluteFilePath(QStringLiteral("fulldisk")));
    // A fresh folder lets the final entryList see only what the export left behind.
    QVERIFY(folder.removeRecursively() && folder.mkpath(QStringLiteral(".")));
    const QString path = folder.filePath(QStringLiteral("sensors.json"));
    // 18 bytes repeated 400 times gives 7200 bytes. It is written before the limit applies, so it
    // can be larger than the 0 and 4096 byte limits.
    const QByteArray earlier = QByteArray("{\"earlier\": true}\n").repeated(400);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), qint64(earlier.size()));
    }

    QString problem;
    {
        // The limit lives only inside this scope, so the checks below read and compare files
        // without it. isSet is checked so that a limit that failed to apply is not taken for a
        // pass.
        const FileSizeLimit fullDisk(limit);
        QVERIFY(fullDisk.isSet());
        problem = exportSensorJson(demo.connection(), 1, path);
    }

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (written) {
        QCOMPARE(problem, QString());
        QVERIFY(file.readAll() == whole);
    } else {
        // The message ends with strerror(EFBIG) converted from the local 8-bit encoding, the
        // system's text for a file that is too large.
        QCOMPARE(problem,
                 QStringLiteral("Can not write file: ") + QString::fromLocal8Bit(strerror(EFBIG)));
        QVERIFY(file.readAll() == earlier);
    }
    // Hidden is included so a leftover dot-named temporary file would also show up.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"sensors.json"});
}

// Version A written and read into B: the same sensors, values, placements
// and dependencies, the formulas reused.
void TestSensorJson::roundTrip()
{
    const QString path = QStringLiteral("trip.json");
    host->prompt.answer(path);
    host->editor->onExportToJsonClicked();
    // The formula count is taken before the import; it must not grow because B reuses the formulas
    // of the same name.
    const QString formulas = sql(QStringLiteral("SELECT count(*) FROM formuls"));

    host->editor->setOptionsVersion(versionB);
    QCOMPARE(importFile(path), QStringList());
    const QString linesA = sensorLines(versionA);
    // Two newlines mean three active lines, S1 to S3; S4 is inactive and excluded.
    QCOMPARE(linesA.count(QLatin1Char('\n')), 2);
    QCOMPARE(sensorLines(versionB), linesA);
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM formuls")), formulas);
    // The editor now shows B, and its model must list the three imported rows.
    QCOMPARE(host->model()->rowCount(), 3);
}

void TestSensorJson::refusedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("reported");
    const QString settings
            = QStringLiteral("Can not get settings group \"generalSettings\" from the file");
    // Builds the final refusal message that names the stage at which the import stopped.
    const auto denied = [](const char *stage) {
        return QStringLiteral("Restore procedure has been denied due to finding/adding %1 "
                              "problems")
                .arg(QLatin1String(stage));
    };
    // The parser's own words and where it stopped, columns in characters.
    const auto syntax = [](const char *error, int line, int column, int byte) {
        return QStringList{QStringLiteral("Can not parse the file as JSON: %1 at line %2, "
                                          "column %3 (byte %4)")
                                   .arg(QLatin1String(error))
                                   .arg(line)
                                   .arg(column)
                                   .arg(byte)};
    };
    // Each row's list is compared whole, so an extra or missing message also fails.
    QTest::newRow("not JSON") << "bad-notjson.json" << syntax("illegal value", 1, 2, 1);
    QTest::newRow("decimal comma")
            << "bad-decimalcomma.json" << syntax("unterminated object", 6, 50, 231);
    QTest::newRow("stray comma") << "bad-straycomma.json"
                                 << syntax("object is missing after a comma", 7, 11, 260);
    QTest::newRow("UTF-16 file") << "bad-utf16.json" << syntax("illegal value", 1, 2, 1);
    QTest::newRow("no generalSettings") << "bad-nosettings.json" << QStringList{settings};
    QTest::newRow("sensor without name")
            << "bad-sensorname.json"
            << QStringList{QStringLiteral("Can not get sensor parameters from the file")};
    QTest::newRow("unknown intChannel")
            << "bad-intchannel.json"
            << QStringList{QStringLiteral("Can not find interro channel for sensor \"Lost\""),
                           denied("sensor")};
    // A channel number past int is no channel, not channel 0.
    QTest::newRow("intChannel 2^32")
            << "bad-intchannel-wide.json"
            << QStringList{QStringLiteral("Can not find interro channel for sensor \"Lost\""),
                           denied("sensor")};
    // 1e300 is far past int and must be refused the same way as the 2^32 row above.
    QTest::newRow("intChannel 1e300")
            << "bad-intchannel-huge.json"
            << QStringList{QStringLiteral("Can not find interro channel for sensor \"Lost\""),
                           denied("sensor")};
    QTest::newRow("swChannel past int")
            << "bad-swchannel-wide.json"
            << QStringList{QStringLiteral("Can not find switch channel for sensor \"Lost\""),
                           denied("sensor")};
    QTest::newRow("unknown coefficient")
            << "bad-coefficient.json"
            << QStringList{QStringLiteral("Can not find coefficient \"zz\""),
                           denied("coefficients")};
    QTest::newRow("unknown varName")
            << "bad-varname.json"
            << QStringList{QStringLiteral("Can not find variable \"Q\""), denied("dependence")};
    QTest::newRow("formula of that name, other names")
            << "bad-othernames.json"
            << QStringList{QStringLiteral("There is already formula \"strain\" in the current "
                                          "configuration, but it has different variables "
                                          "and/or coefficients"),
                           denied("formula")};
    QTest::newRow("bad header") << "bad-header.json"
                                << QStringList{QStringLiteral("Formula Description is not "
                                                              "correct!"),
                                               denied("formula")};
    QTest::newRow("no result")
            << "bad-noresult.json"
            << QStringList{QStringLiteral("Formula is not parsed: Result is not assigned!"),
                           denied("formula")};
    // The compile error comes as a critical box, so importFile lists it with the "box: " prefix
    // ahead of the signalled refusal.
    QTest::newRow("compile error")
            << "bad-compile.json"
            << QStringList{QStringLiteral("box: Formula is not parsed: Assignment to extrenal "
                                          "variable: k"),
                           denied("formula")};
}

// The first problem is named and nothing of the file stays, whatever was
// stored before it.
void TestSensorJson::refusedFiles()
{
    QFETCH(QString, file);
    QFETCH(QStringList, reported);
    // Importing into B leaves A's rows as they were, and the dump then covers every table,
    // including formulas and coefficient names.
    host->editor->setOptionsVersion(versionB);
    const QString before = sql(QStringLiteral(".dump"));
    QCOMPARE(importFile(dataDir + QLatin1Char('/') + file), reported);
    QCOMPARE(sql(QStringLiteral(".dump")), before);
}

// Values of another type read as 0 or "", missing keys take defaults, names
// with quotes are found, a formula of the same names in another order is
// reused untouched, a new one keeps its line breaks in `original`.
void TestSensorJson::valuesAndDefaults()
{
    // The strain row is taken before the import so that a reused formula can be checked as
    // untouched, id included.
    const QString strainRow = sql(QStringLiteral("SELECT * FROM formuls WHERE name = 'strain'"));
    host->editor->setOptionsVersion(versionB);
    QCOMPARE(importFile(dataDir + QStringLiteral("/values.json")), QStringList());

    const QString columns = QStringLiteral(
            "name, bottom, top, wl_window, alertthreshold, avarageperiod, preciseaverage, "
            "error_value, quote(units), quote(serialnum), adjustableBounds, finderAlgId, "
            "use_switch, quote(fk_intchannel) IS 'NULL', "
            "(SELECT number FROM channels WHERE idchannel = fk_channel), "
            "(SELECT count(*) FROM coeffvalues WHERE fk_sensor = idsensor), "
            "(SELECT quote(fk_thermo) FROM sensordepends WHERE fk_owner = idsensor)");
    // Single quotes in the name are doubled so that a name with a quote can sit inside the SQL
    // string literal.
    const auto row = [&columns, this](const QString &name) {
        return sql(QStringLiteral("SELECT %1 FROM sensors WHERE fk_version = %2 AND name = '%3'")
                           .arg(columns)
                           .arg(versionB)
                           .arg(QString(name).replace(QLatin1Char('\''), QStringLiteral("''"))));
    };
    const QString obrien = QStringLiteral("O'Brien \"x\"");
    // For this sensor, quote(units) '' means an empty string was stored rather than NULL. The 1
    // after use_switch means it has no interro channel. Channel number 3, one coefficient row and
    // a NULL supplier follow.
    QCOMPARE(row(obrien),
             QStringLiteral("O'Brien \"x\"|1550.123456|1551.0|0.0|-1000.0|0|0|1450.0|''|NULL|1|0"
                            "|1|1|3|1|NULL"));
    const QString obrienId = sql(
            QStringLiteral("SELECT idsensor FROM sensors WHERE name = '%1'").arg("O''Brien \"x\""));
    // For "Plain", units and serial are NULL, the interro channel is set (0), there is no switch
    // channel (empty field) and there are no coefficients. Its supplier is the id of the
    // quoted-name sensor, so a dependency resolves to a sensor of the same file.
    QCOMPARE(row(QStringLiteral("Plain")),
             QStringLiteral("Plain|1560.0|1562.0|6.0|-1000.0|1|1|1450.0|NULL|NULL|1|0|0|0||0|")
                     + obrienId);

    QCOMPARE(sql(QStringLiteral("SELECT * FROM formuls WHERE name = 'strain'")), strainRow);
    // Four formulas: strain, plain and unused from init, plus the one new formula from the file.
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM formuls")), QStringLiteral("4"));
    // The expected "1|1|0|g|T|g" means: the comments keep their LF, `original` keeps both its CRLF
    // and its LFs, the stored `formula` holds no newline (instr is 0), and the coefficients,
    // variables and coefficient-name rows are each just g or T.
    QCOMPARE(sql(QStringLiteral(
                     "SELECT comments = 'two' || char(10) || 'lines', "
                     "original = '[g]' || char(13, 10) || '(T)' || char(10) || '{var y = g*T;' "
                     "|| char(10) || 'result = y;}', instr(formula, char(10)), coefficients, "
                     "variables, (SELECT group_concat(name) FROM coeffnames "
                     "WHERE fk_formula = idformula) FROM formuls WHERE name = 'it''s \"new\"'")),
             QStringLiteral("1|1|0|g|T|g"));
}

// Read twice into one version, each copy's dependencies name its own sensors.
void TestSensorJson::fileReadTwice()
{
    const QString path = QStringLiteral("twice.json");
    host->prompt.answer(path);
    host->editor->onExportToJsonClicked();
    host->editor->setOptionsVersion(versionB);
    QCOMPARE(importFile(path), QStringList());
    // The highest id after the first import splits the two copies: ids above it belong to the
    // second.
    const QString firstLast = sql(QStringLiteral("SELECT max(idsensor) FROM sensors"));
    QCOMPARE(importFile(path), QStringList());
    // The comparison is true when owner and supplier fall on the same side of firstLast. The
    // expected "4|4" means two dependencies per copy, both copies in B, and all four rows match.
    QCOMPARE(sql(QStringLiteral("SELECT count(*), sum((o.idsensor > %1) = (t.idsensor > %1)) "
                                "FROM sensordepends d JOIN sensors o ON d.fk_owner = o.idsensor "
                                "JOIN sensors t ON d.fk_thermo = t.idsensor "
                                "WHERE o.fk_version = %2")
                         .arg(firstLast)
                         .arg(versionB)),
             QStringLiteral("4|4"));
}

VARNEX_WIDGET_TEST_MAIN(TestSensorJson)
#include "tst_sensorjson.moc"
