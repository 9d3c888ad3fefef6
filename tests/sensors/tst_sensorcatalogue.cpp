/*
 * Tests sensorcatalogue::lookUp, which takes a configuration version's sensors, matches them by
 * serial number against a separate SQLite catalogue file, and fills in windows, formulas and
 * coefficients. init builds the catalogue with the sqlite3 tool from catalogueSql and a fresh
 * configuration with one version, a two-channel device and the formula gauge; cleanup removes
 * both. Each test checks the returned messages, what the configuration holds afterwards through
 * selects or a .dump compared before and after, and that lookUp leaves no connection of its own
 * name open.
 */
#include "configfixture.h"
#include "sensors/sensorcatalogue.h"
#include "tests/widgettestmain.h"

#include <QFile>
#include <QSqlDatabase>
#include <QtTest>

#include <memory>

namespace {

const QString dbFile = QStringLiteral("catalogue-config.sqlite");
// The file name that the missing-file message asks the user to provide.
const QString catalogueFile = QStringLiteral("sensors_coeffs.sqlite");

// Type 2 has no formula in the configuration. Serial "2" is there to catch
// a serial number "type" read as the column of that name.
const char *const catalogueSql
        = "CREATE TABLE types (id INTEGER PRIMARY KEY, typename TEXT);"
          "INSERT INTO types VALUES (1, 'gauge'), (2, 'nameless');"
          "CREATE TABLE sensors (serial_num TEXT, type INTEGER, peak_wavelength REAL, k REAL, "
          "mul REAL, offset REAL);"
          "INSERT INTO sensors VALUES ('SN1', 1, 1550.25, 7.5, 5, 9), ('SN5', 2, 1560, 1, 1, 1), "
          "('2', 2, 1570, 1, 1, 1);";

} // namespace

class TestSensorCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fillsFoundSensors();
    void noSerialNumbers();
    void missingFile();
    void unusableCatalogue_data();
    void unusableCatalogue();

private:
    // Output of the sqlite3 tool on the configuration file: one line per row, with columns joined
    // by '|'.
    QString sql(const QString &query) { return ConfigFixture::sqlite3(dbFile, query); }
    // Adds a sensor named by its serial on the device's first channel; formulaId 0 means no
    // formula.
    int addSensor(const QString &serial, double window, int formulaId);

    std::unique_ptr<ConfigFixture> db;
    int version = -1;
    int channel = -1;
    int gauge = -1; // [k, mul, offset, z](T); the catalogue has no column z
};

void TestSensorCatalogue::init()
{
    // Closes any earlier default connection before the configuration file is rebuilt.
    ConfigFixture::closeDefaultConnection();
    QFile::remove(catalogueFile);
    // The tool prints nothing when every statement succeeds, so any output fails init.
    QCOMPARE(ConfigFixture::sqlite3(catalogueFile, QLatin1String(catalogueSql)), QString());
    db = std::make_unique<ConfigFixture>(dbFile);
    version = db->addVersion();
    channel = db->intChannelIds(db->addDevice(version, QStringLiteral("Static"), 2))[0];
    gauge = db->addFormula(QStringLiteral("gauge"),
                           {QStringLiteral("k"), QStringLiteral("mul"), QStringLiteral("offset"),
                            QStringLiteral("z")},
                           {QStringLiteral("T")}, QStringLiteral("result = k*mul*z + offset;"));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
}

void TestSensorCatalogue::cleanup()
{
    db.reset();
    ConfigFixture::closeDefaultConnection();
    QFile::remove(catalogueFile);
}

// The window is the width that lookUp centres on the catalogue's peak wavelength.
int TestSensorCatalogue::addSensor(const QString &serial, double window, int formulaId)
{
    ConfigFixture::Sensor s;
    s.name = serial;
    s.serialNum = serial;
    s.wlWindow = window;
    s.intChannelId = channel;
    s.formulaId = formulaId;
    return db->addSensor(version, s);
}

void TestSensorCatalogue::fillsFoundSensors()
{
    // Window 0.4 around peak 1550.25 must give bottom 1550.05 and top 1550.45.
    const int found = addSensor(QStringLiteral("SN1"), 0.4, 0);
    addSensor(QStringLiteral("SN-missing1"), 1.0, 0);
    addSensor(QStringLiteral("type"), 1.0, 0);
    addSensor(QStringLiteral("SN-missing2"), 1.0, 0);
    // SN5's type has no formula of its name, so the sensor must stay exactly as this snapshot
    // shows.
    const int untyped = addSensor(QStringLiteral("SN5"), 1.0, gauge);
    db->setCoefficient(untyped, QStringLiteral("k"), 3.0);
    // A sensor without a serial is skipped and does not appear among the missing serials.
    addSensor(QString(), 1.0, 0);
    const QString untypedBefore
            = sql(QStringLiteral("SELECT s.bottom, s.top, s.fk_formula, group_concat(v.value) "
                                 "FROM sensors s JOIN coeffvalues v ON v.fk_sensor = s.idsensor "
                                 "WHERE s.idsensor = %1")
                          .arg(untyped));

    const QStringList messages = sensorcatalogue::lookUp(QSqlDatabase::database(), version,
                                                         sensorcatalogue::findFile());
    // Three messages in this order: serials absent from the catalogue, listed in insertion order;
    // serials whose type has no formula; and coefficients that the catalogue lacks.
    QVERIFY2(messages.size() == 3, qPrintable(messages.join(QLatin1String(" / "))));

    QCOMPARE(messages.at(0),
             QStringLiteral("В базе данных отсутствуют датчики со следующими серийными номерами:"
                            "\nSN-missing1\ntype\nSN-missing2"));
    QVERIFY2(messages.at(1).endsWith(QStringLiteral("\nSN5 (nameless)")),
             qPrintable(messages.at(1)));
    QVERIFY2(messages.at(2).endsWith(QStringLiteral("\nSN1: z")), qPrintable(messages.at(2)));

    QCOMPARE(sql(QStringLiteral("SELECT bottom, top, fk_formula FROM sensors WHERE idsensor = %1")
                         .arg(found)),
             QStringLiteral("1550.05|1550.45|%1").arg(gauge));
    // Besides k from the catalogue, SN1 must end with mul 1.0, offset 0.0, and z 1.0 for the
    // column the catalogue lacks.
    QCOMPARE(sql(QStringLiteral("SELECT group_concat(n || '=' || v) FROM (SELECT c.name AS n, "
                                "v.value AS v FROM coeffvalues v JOIN coeffnames c "
                                "ON v.fk_coeffname = c.idcoeffname WHERE v.fk_sensor = %1 "
                                "ORDER BY c.name)")
                         .arg(found)),
             QStringLiteral("k=7.5,mul=1.0,offset=0.0,z=1.0"));
    QCOMPARE(sql(QStringLiteral("SELECT s.bottom, s.top, s.fk_formula, group_concat(v.value) "
                                "FROM sensors s JOIN coeffvalues v ON v.fk_sensor = s.idsensor "
                                "WHERE s.idsensor = %1")
                         .arg(untyped)),
             untypedBefore);
    // Only SN1 and SN5 have a formula; the unmatched sensors gained none.
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensors WHERE fk_formula IS NOT NULL")),
             QStringLiteral("2"));
    // lookUp must have removed the connection it opened to the catalogue.
    QVERIFY(!QSqlDatabase::contains(QLatin1String(sensorcatalogue::connectionName)));
}

void TestSensorCatalogue::noSerialNumbers()
{
    addSensor(QString(), 1.0, gauge);
    const QString before = sql(QStringLiteral(".dump"));
    const QStringList messages = sensorcatalogue::lookUp(QSqlDatabase::database(), version,
                                                         sensorcatalogue::findFile());
    QCOMPARE(messages,
             QStringList{QStringLiteral("Ошибка чтения данных из базы данных. Проверьте наличие "
                                        "датчиков с серийными номерами в конфигурации.")});
    // A .dump compared before and after shows that the failed look-up wrote nothing.
    QCOMPARE(sql(QStringLiteral(".dump")), before);
    QVERIFY(!QSqlDatabase::contains(QLatin1String(sensorcatalogue::connectionName)));
}

void TestSensorCatalogue::missingFile()
{
    addSensor(QStringLiteral("SN1"), 0.4, 0);
    QVERIFY(QFile::remove(catalogueFile));
    const QString before = sql(QStringLiteral(".dump"));
    const QStringList messages = sensorcatalogue::lookUp(QSqlDatabase::database(), version,
                                                         sensorcatalogue::findFile());
    QCOMPARE(messages,
             QStringList{QStringLiteral("Ошибка чтения базы данных. Проверьте наличие файла "
                                        "sensors_coeffs.sqlite в папке с ПО Varnex.")});
    // lookUp must not create the catalogue file while trying to open it.
    QVERIFY(!QFile::exists(catalogueFile));
    QCOMPARE(sql(QStringLiteral(".dump")), before);
    QVERIFY(!QSqlDatabase::contains(QLatin1String(sensorcatalogue::connectionName)));
}

void TestSensorCatalogue::unusableCatalogue_data()
{
    // SQL run on the catalogue, or "file:" and the bytes the file is
    // replaced with.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message"); // the only one; "…" ends a prefix

    const QString notNumbers = QStringLiteral("В базе данных датчиков значения не числа (датчики "
                                              "не изменены):\nSN1: ");
    // The unreadable message begins with the catalogue's absolute path.
    const QString unreadable = QStringLiteral("Ошибка чтения базы данных датчиков %1: …")
                                       .arg(QFileInfo(catalogueFile).absoluteFilePath());
    QTest::newRow("NULL peak") << "UPDATE sensors SET peak_wavelength = NULL"
                               << notNumbers + "peak_wavelength";
    QTest::newRow("text peak") << "UPDATE sensors SET peak_wavelength = 'near 1550'"
                               << notNumbers + "peak_wavelength";
    // SQLite reads 9e999 as infinity, which must be refused like a non-number.
    QTest::newRow("infinite peak")
            << "UPDATE sensors SET peak_wavelength = 9e999" << notNumbers + "peak_wavelength";
    QTest::newRow("text coefficient") << "UPDATE sensors SET k = 'seven'" << notNumbers + "k";
    // 4096 '#' bytes form no SQLite database.
    QTest::newRow("not a database") << "file:" + QString(4096, QLatin1Char('#')) << unreadable;
    QTest::newRow("empty file") << "file:" << unreadable;
    QTest::newRow("no types table") << "DROP TABLE types" << unreadable;
}

// A catalogue row or file the look-up cannot trust is reported once and
// changes nothing.
void TestSensorCatalogue::unusableCatalogue()
{
    QFETCH(QString, change);
    QFETCH(QString, message);

    // SN1 carries a formula and k = 3, so any write the look-up made would show in the dump.
    const int sensor = addSensor(QStringLiteral("SN1"), 0.4, gauge);
    db->setCoefficient(sensor, QStringLiteral("k"), 3.0);
    if (change.startsWith(QLatin1String("file:"))) {
        QFile file(catalogueFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(change.mid(5).toUtf8());
    } else {
        QCOMPARE(ConfigFixture::sqlite3(catalogueFile, change), QString());
    }
    const QString before = sql(QStringLiteral(".dump"));

    const QStringList messages = sensorcatalogue::lookUp(QSqlDatabase::database(), version,
                                                         sensorcatalogue::findFile());
    QCOMPARE(messages.size(), 1);
    // A trailing ellipsis marks a prefix. chopped(1) removes it before startsWith compares.
    if (message.endsWith(QChar(0x2026)))
        QVERIFY2(messages.at(0).startsWith(message.chopped(1)), qPrintable(messages.at(0)));
    else
        QCOMPARE(messages.at(0), message);
    QCOMPARE(sql(QStringLiteral(".dump")), before);
    QVERIFY(!QSqlDatabase::contains(QLatin1String(sensorcatalogue::connectionName)));
}

VARNEX_WIDGET_TEST_MAIN(TestSensorCatalogue)
#include "tst_sensorcatalogue.moc"
