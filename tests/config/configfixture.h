#pragma once

// ConfigFixture: makes a real configuration database file from the shipped
// schema (resources/db/varnex_schema.sql) and fills it through a small API,
// for the tests and benchmarks of every subsystem. Link `varnex_testfixtures`.
//
//     ConfigFixture db("config.sqlite");          // new file, schema + reference rows
//     const int version = db.addVersion();
//     const int device = db.addDevice(version, "Static", 4);   // channels 0..3
//     const QVector<int> channels = db.intChannelIds(device);
//     const int sw = db.addSwitch(version, device, channels[1], 8, "Classic");
//     const int formula = db.addFormula("strain", {"k", "offset"}, {"T"},
//                                       "result = k*(WL - 1550) - T;");
//     ConfigFixture::Sensor s;                    // direct sensor on a channel ...
//     s.intChannelId = channels[0];
//     s.formulaId = formula;
//     const int sensor = db.addSensor(version, s);
//     db.setCoefficient(sensor, "k", 1.2);
//     ConfigFixture::Sensor t = s;                // ... or behind a switch position
//     t.intChannelId = 0;
//     t.switchId = sw;
//     t.switchChannelId = db.switchChannelIds(sw)[3];
//     db.addSensor(version, t);
//     QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
//     ConfigFixture::openDefaultConnection("config.sqlite");   // what the program uses
//
// ConfigFixture::runSqlFile(db.connection(), ConfigFixture::demoSqlFilePath(),
// &error) adds the demo configuration (version 1) of the README's run command.
// buildVersion() makes a whole version (device, channels, switches, formulas,
// sensors with coefficients) in one call. Every value is bound, never spliced
// into SQL. The fixture writes through a connection of its own, so it can be
// used while the default connection is open on the same file. Statements
// that fail are collected in error(); ids returned are then -1.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class ConfigFixture
{
public:
    // One `sensors` row. A sensor is switched when switchId is above 0.
    struct Sensor
    {
        QString name = QStringLiteral("S");
        double bottom = 1530.0; // nm
        double top = 1532.0; // nm
        double wlWindow = 1.0; // nm
        double alertThreshold = -1000.0;
        int intChannelId = 0;
        int switchId = 0;
        int switchChannelId = 0;
        int formulaId = 0; // 0: none (NULL)
        int finderAlgId = 3;
        bool active = true;
        int averagePeriod = 1;
        bool preciseAverage = true;
        double errorValue = -9999.25;
        QString units;
        QString serialNum;
        bool adjustableBounds = false;
    };

    // The four health-flag tables.
    enum FlagTable { SensorFlags, IntChannelFlags, SwChannelFlags };

    // What buildVersion() makes. Sensors are spread in turn over the
    // measuring positions (channels without a switch and switch positions);
    // every sensor gets one of two formulas with its coefficients set.
    struct Layout
    {
        QString deviceType = QStringLiteral("Static");
        int channels = 4;
        int switchedChannels = 0; // the first N channels carry a switch
        int positionsPerSwitch = 0;
        QString switchType = QStringLiteral("Classic");
        int sensors = 12;
    };

    // Creates `filePath` anew (an existing file is replaced) with the schema.
    explicit ConfigFixture(const QString &filePath);
    ~ConfigFixture();
    ConfigFixture(const ConfigFixture &) = delete;
    ConfigFixture &operator=(const ConfigFixture &) = delete;

    static QString schemaFilePath();
    // The demo rows that scripts/make-demo-db.sh adds to a new database.
    static QString demoSqlFilePath();
    // What the sqlite3 command-line tool prints for `sql` on the file at
    // `path`, trimmed; a failure gives "sqlite3 failed: " and its error text.
    static QString sqlite3(const QString &path, const QString &sql);
    // Runs every statement of an SQL file (the schema's layout: a statement
    // ends with a line ending in ";", a trigger with "END;").
    static bool runSqlFile(QSqlDatabase &db, const QString &path, QString *errorText);
    // Registers the Qt default connection ("QSQLITE") on `filePath` with
    // foreign keys on, as the program's start-up does.
    static bool openDefaultConnection(const QString &filePath);
    static void closeDefaultConnection();

    QString error() const { return errors.join(QLatin1Char('\n')); }
    QSqlDatabase &connection() { return db; }

    // Runs one statement with bound values; false (and error()) on failure.
    bool exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or an invalid value.
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    void begin();
    void commit();

    int addVersion(const QString &name = QStringLiteral("Test version"));
    // A device row with `channels` interrogator channels numbered from 0,
    // each with an empty `finder_params` row. A typeName of "" stores NULL.
    int addDevice(int version, const QString &typeName, int channels,
                  const QString &ip = QStringLiteral("127.0.0.1"), int port = 3500,
                  int auxPort = 3501);
    QVector<int> intChannelIds(int deviceId); // ascending channel number
    int addIntChannel(int deviceId, int number); // no change to `channelsnumber`
    int addSwitch(int version, int deviceId, int intChannelId, int positions,
                  const QString &typeName = QStringLiteral("Classic"),
                  const QString &comport = QStringLiteral("ttyS0"),
                  const QString &name = QStringLiteral("SW"));
    QVector<int> switchChannelIds(int switchId); // ascending position number
    void setIntChannelParams(int intChannelId, const QByteArray &params);
    void setSwitchChannelParams(int switchChannelId, const QByteArray &params);

    // A formula with its `coeffnames` and `varnames` rows; `original` holds
    // the stored text "[coefficients](variables){body}".
    int addFormula(const QString &name, const QStringList &coefficients,
                   const QStringList &variables, const QString &body);
    // A sensor with one `coeffvalues` row (NULL, "offset" 0) per coefficient
    // name and one `sensordepends` row per variable name of its formula.
    int addSensor(int version, const Sensor &sensor);
    void setCoefficient(int sensorId, const QString &name, double value);
    void setDependency(int sensorId, const QString &variable, int fromSensorId, int kind);

    // Sensors of the acquisition tests, all on the formula
    // "result = k*(WL - 1550) + b" with k = 1000 and b = 5 (5 at 1550 nm,
    // one more per pm), found by algorithm 3. Returns their ids in order.
    struct LinearSensor
    {
        QString name;
        int intChannelId = 0;
        double bottom = 0.0; // nm
        double top = 0.0; // nm
    };
    QVector<int> addLinearSensors(int version, const QVector<LinearSensor> &sensors);

    // Value-export map entry and health-flag address; codes as stored in
    // `modbusdatakinds.code` and `modbustables.code`.
    int addSensorSuperviser(int version, int sensorId, int dataKindCode, int tableCode, int offset);
    int addAlarmSuperviser(FlagTable table, int version, int ref, int tableCode, int offset);

    int buildVersion(const Layout &layout);

private:
    int insert(const QString &sql, const QVariantList &values);

    QString connectionName;
    QSqlDatabase db;
    QStringList errors;
};
