/*
 * Builds a throwaway SQLite configuration database for tests. The constructor deletes the file,
 * opens a connection named after the object, turns on foreign keys and runs the schema file. The
 * add and set helpers then insert versions, devices with their internal channels, switches with
 * their positions, formulas and sensors, each returning the new row id. Nothing throws: a failing
 * statement appends its text and the error to errors, and insert returns -1, so callers check
 * error() after a batch, as the scanner test does. The static helpers open and close the unnamed
 * default connection, apart from the fixture's own.
 */
#include "configfixture.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

namespace {

// Ids of zero or below become a null integer, so an unset reference is stored as NULL rather than
// 0, which could match no row while foreign keys are on.
QVariant nullable(int id)
{
    return id > 0 ? QVariant(id) : QVariant(QVariant::Int);
}

// Splits an SQL file of the schema's layout into statements.
QStringList splitStatements(const QString &text)
{
    // A statement ends at a line ending in ';', except in a CREATE TRIGGER, whose body holds its
    // own semicolons; that ends only at a line that is exactly END;. For "CREATE TRIGGER t ...
    // BEGIN", "UPDATE x SET a = 1;", "END;" one statement comes out, not two.
    QStringList statements;
    QString current;
    // Set only from the first line of each statement, so a trigger is recognised only when CREATE
    // TRIGGER opens its statement.
    bool inTrigger = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        // Blank and "--" lines are dropped only between statements; inside one they are kept.
        if (current.isEmpty() && (line.isEmpty() || line.startsWith(QLatin1String("--"))))
            continue;
        if (current.isEmpty())
            inTrigger = line.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive);
        // The untrimmed line and its newline are kept, so a "--" comment inside a statement ends
        // at its own line instead of swallowing the rest.
        current += rawLine + QLatin1Char('\n');
        const bool ends = inTrigger ? line.compare(QLatin1String("END;"), Qt::CaseInsensitive) == 0
                                    : line.endsWith(QLatin1Char(';'));
        if (ends) {
            statements.append(current);
            current.clear();
        }
    }
    // Trailing text with no terminator is still returned as a last statement rather than lost.
    if (!current.trimmed().isEmpty())
        statements.append(current);
    return statements;
}

} // namespace

ConfigFixture::ConfigFixture(const QString &filePath)
    // Unique while this object lives, which is as long as the connection.
    : connectionName(QStringLiteral("configfixture_%1").arg(quintptr(this)))
{
    // Removed first so the schema always runs against an empty file.
    QFile::remove(filePath);
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(filePath);
    // On a failed open the schema is not run; later helpers then fail too and add their own
    // errors.
    if (!db.open()) {
        errors.append(db.lastError().text());
        return;
    }
    // SQLite keeps this setting per connection, and it must be on before the schema and every
    // insert so references are checked.
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    QString schemaError;
    if (!runSqlFile(db, schemaFilePath(), &schemaError))
        errors.append(schemaError);
}

// The handle is reset before removeDatabase, because Qt warns about a connection still in use
// while a QSqlDatabase copy of it lives.
ConfigFixture::~ConfigFixture()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

QString ConfigFixture::schemaFilePath()
{
    return QStringLiteral(VARNEX_SCHEMA_FILE);
}

QString ConfigFixture::demoSqlFilePath()
{
    return QStringLiteral(VARNEX_DEMO_SQL_FILE);
}

// All statements run in one transaction: the first failure rolls every one back and reports that
// statement. A failed commit returns false without setting errorText.
bool ConfigFixture::runSqlFile(QSqlDatabase &db, const QString &path, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (errorText)
            *errorText = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QTextStream stream(&file);
    // The file is read as UTF-8 whatever the locale is.
    stream.setCodec("UTF-8");
    const QStringList statements = splitStatements(stream.readAll());
    db.transaction();
    for (const QString &statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            if (errorText)
                *errorText = query.lastError().text() + QStringLiteral(" in: ") + statement;
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// The unnamed default connection is the one code that opens no connection of its own uses; foreign
// keys are turned on here too because the setting does not carry over from the fixture's
// connection.
bool ConfigFixture::openDefaultConnection(const QString &filePath)
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    database.setDatabaseName(filePath);
    if (!database.open())
        return false;
    QSqlQuery query(database);
    return query.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

void ConfigFixture::closeDefaultConnection()
{
    {
        // Passing false means the handle is only looked up, never reopened; the inner block drops
        // it before removeDatabase.
        QSqlDatabase database = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

// Values bind by position in list order. A failed prepare or a failed exec each record the error
// and return false.
bool ConfigFixture::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        errors.append(query.lastError().text() + QStringLiteral(" in: ") + sql);
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        errors.append(query.lastError().text() + QStringLiteral(" in: ") + sql);
        return false;
    }
    return true;
}

// Gives the first column of the first row, or an invalid QVariant when there is no row or the
// query fails.
QVariant ConfigFixture::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        errors.append(query.lastError().text() + QStringLiteral(" in: ") + sql);
        return QVariant();
    }
    return query.next() ? query.value(0) : QVariant();
}

void ConfigFixture::begin()
{
    db.transaction();
}

// The result of begin() is not checked; only a failed commit is recorded.
void ConfigFixture::commit()
{
    if (!db.commit())
        errors.append(db.lastError().text());
}

// Returns the new row id, or -1 on failure, which later inserts then carry as a reference that
// matches no row.
int ConfigFixture::insert(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        errors.append(query.lastError().text() + QStringLiteral(" in: ") + sql);
        return -1;
    }
    return query.lastInsertId().toInt();
}

int ConfigFixture::addVersion(const QString &name)
{
    // The datetime text is fixed, so every version row is the same apart from its name.
    return insert(QStringLiteral("INSERT INTO version (name, datetime) VALUES (?, ?)"),
                  {name, QStringLiteral("2026-01-01T00:00:00")});
}

int ConfigFixture::addDevice(int version, const QString &typeName, int channels, const QString &ip,
                             int port, int auxPort)
{
    // An empty name stores a NULL type; an unknown name finds no row, and the invalid QVariant
    // from scalar is bound in its place.
    const QVariant typeId = typeName.isEmpty()
            ? QVariant(QVariant::Int)
            : scalar(QStringLiteral("SELECT iddevicetypes FROM devicetypes "
                                    "WHERE typename = ?"),
                     {typeName});
    const int deviceId = insert(QStringLiteral("INSERT INTO devices (fk_version, deviceip, "
                                               "deviceport, auxport, channelsnumber, "
                                               "fk_devicetypes) VALUES (?, ?, ?, ?, ?, ?)"),
                                {version, ip, port, auxPort, channels, typeId});
    // Channels are numbered 0 up to channels - 1.
    for (int number = 0; number < channels; ++number)
        addIntChannel(deviceId, number);
    return deviceId;
}

int ConfigFixture::addIntChannel(int deviceId, int number)
{
    // Each channel gets its own empty finder_params row, so setIntChannelParams changes one
    // channel without touching any other.
    const int paramId
            = insert(QStringLiteral("INSERT INTO finder_params (params) VALUES ('')"), {});
    return insert(QStringLiteral("INSERT INTO intchannels (number, fk_device, fk_param) "
                                 "VALUES (?, ?, ?)"),
                  {number, deviceId, paramId});
}

QVector<int> ConfigFixture::intChannelIds(int deviceId)
{
    QVector<int> ids;
    QSqlQuery query(db);
    // Ordered by number, so index i is channel number i, which is what at(0) and at(1) rely on.
    // Errors are not recorded here; a failure just gives an empty list.
    query.prepare(QStringLiteral("SELECT idchannel FROM intchannels WHERE fk_device = ? "
                                 "ORDER BY number"));
    query.bindValue(0, deviceId);
    query.exec();
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

int ConfigFixture::addSwitch(int version, int deviceId, int intChannelId, int positions,
                             const QString &typeName, const QString &comport, const QString &name)
{
    // An unknown switch type finds no row and is bound as null.
    const QVariant typeId
            = scalar(QStringLiteral("SELECT idtype FROM switchtypes WHERE name = ?"), {typeName});
    const int switchId
            = insert(QStringLiteral("INSERT INTO switches (name, comport, "
                                    "fk_intchannel, fk_type, fk_device_id, "
                                    "fk_version, channel_count) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {name, comport, intChannelId, typeId, deviceId, version, positions});
    // Each position becomes a channels row with its own params row, as internal channels have.
    for (int number = 0; number < positions; ++number) {
        const int paramId = insert(QStringLiteral("INSERT INTO finder_params (params) "
                                                  "VALUES ('')"),
                                   {});
        insert(QStringLiteral("INSERT INTO channels (number, fk_switch, fk_param) "
                              "VALUES (?, ?, ?)"),
               {number, switchId, paramId});
    }
    return switchId;
}

QVector<int> ConfigFixture::switchChannelIds(int switchId)
{
    QVector<int> ids;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT idchannel FROM channels WHERE fk_switch = ? "
                                 "ORDER BY number"));
    query.bindValue(0, switchId);
    query.exec();
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

void ConfigFixture::setIntChannelParams(int intChannelId, const QByteArray &params)
{
    // The params row is found through the channel's fk_param, so only that channel's row changes.
    exec(QStringLiteral("UPDATE finder_params SET params = ? WHERE idparam = "
                        "(SELECT fk_param FROM intchannels WHERE idchannel = ?)"),
         {params, intChannelId});
}

void ConfigFixture::setSwitchChannelParams(int switchChannelId, const QByteArray &params)
{
    exec(QStringLiteral("UPDATE finder_params SET params = ? WHERE idparam = "
                        "(SELECT fk_param FROM channels WHERE idchannel = ?)"),
         {params, switchChannelId});
}

int ConfigFixture::addFormula(const QString &name, const QStringList &coefficients,
                              const QStringList &variables, const QString &body)
{
    // For the linear formula this gives "[k,b](){result = k*(WL - 1550) + b;}", while the
    // coefficients and variables columns store the names joined with ", ".
    const QString original = QStringLiteral("[%1](%2){%3}")
                                     .arg(coefficients.join(QLatin1Char(',')),
                                          variables.join(QLatin1Char(',')), body);
    const int formulaId = insert(QStringLiteral("INSERT INTO formuls (name, formula, "
                                                "coefficients, variables, original, comments) "
                                                "VALUES (?, ?, ?, ?, ?, '')"),
                                 {name, body, coefficients.join(QStringLiteral(", ")),
                                  variables.join(QStringLiteral(", ")), original});
    for (const QString &coefficient : coefficients)
        insert(QStringLiteral("INSERT INTO coeffnames (name, fk_formula) VALUES (?, ?)"),
               {coefficient, formulaId});
    for (const QString &variable : variables)
        insert(QStringLiteral("INSERT INTO varnames (name, fk_formula) VALUES (?, ?)"),
               {variable, formulaId});
    return formulaId;
}

int ConfigFixture::addSensor(int version, const Sensor &sensor)
{
    // use_switch is derived from switchId alone; the channel ids are stored as given.
    const bool switched = sensor.switchId > 0;
    const int sensorId = insert(
            QStringLiteral("INSERT INTO sensors (name, bottom, top, wl_window, alertthreshold, "
                           "use_switch, fk_intchannel, fk_switch, fk_channel, fk_formula, "
                           "fk_version, avarageperiod, preciseaverage, error_value, units, "
                           "serialnum, adjustableBounds, finderAlgId, active) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {sensor.name, sensor.bottom, sensor.top, sensor.wlWindow, sensor.alertThreshold,
             switched ? 1 : 0, nullable(sensor.intChannelId), nullable(sensor.switchId),
             nullable(sensor.switchChannelId), nullable(sensor.formulaId), version,
             sensor.averagePeriod, sensor.preciseAverage ? 1 : 0, sensor.errorValue, sensor.units,
             sensor.serialNum, sensor.adjustableBounds ? 1 : 0, sensor.finderAlgId,
             sensor.active ? 1 : 0});
    // A coefficient row is made for each coefficient name of the formula, with offset at 0.0 and
    // the rest NULL until setCoefficient fills them, and one sensordepends row for each variable,
    // for setDependency to fill.
    if (sensorId > 0 && sensor.formulaId > 0) {
        exec(QStringLiteral("INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor) "
                            "SELECT CASE WHEN name = 'offset' THEN 0.0 ELSE NULL END, "
                            "idcoeffname, ? FROM coeffnames WHERE fk_formula = ? "
                            "ORDER BY idcoeffname"),
             {sensorId, sensor.formulaId});
        exec(QStringLiteral("INSERT INTO sensordepends (fk_owner, fk_varname) "
                            "SELECT ?, idvarname FROM varnames WHERE fk_formula = ? "
                            "ORDER BY idvarname"),
             {sensorId, sensor.formulaId});
    }
    return sensorId;
}

void ConfigFixture::setCoefficient(int sensorId, const QString &name, double value)
{
    // Only the coefficient rows made by addSensor can be updated; an unknown name changes nothing
    // and raises no error.
    exec(QStringLiteral("UPDATE coeffvalues SET value = ? WHERE fk_sensor = ? AND fk_coeffname IN "
                        "(SELECT idcoeffname FROM coeffnames WHERE name = ?)"),
         {value, sensorId, name});
}

QVector<int> ConfigFixture::addLinearSensors(int version, const QVector<LinearSensor> &sensors)
{
    // Each call adds a new linear formula, even within one version.
    const int formula
            = addFormula(QStringLiteral("linear"), {QStringLiteral("k"), QStringLiteral("b")}, {},
                         QStringLiteral("result = k*(WL - 1550) + b;"));
    QVector<int> ids;
    for (const LinearSensor &linear : sensors) {
        Sensor sensor;
        sensor.formulaId = formula;
        sensor.finderAlgId = 3;
        sensor.name = linear.name;
        sensor.intChannelId = linear.intChannelId;
        sensor.bottom = linear.bottom;
        sensor.top = linear.top;
        const int id = addSensor(version, sensor);
        // With k = 1000 and b = 5, a wavelength of 1550.002 yields 1000 * 0.002 + 5 = 7.
        setCoefficient(id, QStringLiteral("k"), 1000.0);
        setCoefficient(id, QStringLiteral("b"), 5.0);
        ids.append(id);
    }
    return ids;
}

void ConfigFixture::setDependency(int sensorId, const QString &variable, int fromSensorId, int kind)
{
    // The dependency row must already exist from addSensor; for an unknown variable this updates
    // nothing.
    exec(QStringLiteral("UPDATE sensordepends SET fk_thermo = ?, fk_type = ? WHERE fk_owner = ? "
                        "AND fk_varname IN (SELECT idvarname FROM varnames WHERE name = ?)"),
         {fromSensorId, kind, sensorId, variable});
}

int ConfigFixture::addSensorSuperviser(int version, int sensorId, int dataKindCode, int tableCode,
                                       int offset)
{
    return insert(QStringLiteral("INSERT INTO sensorsupervisers (fk_sensor, fk_data_kind, "
                                 "fk_modbus_table, data_offset, fk_version) VALUES (?, "
                                 "(SELECT idmodbusdatakind FROM modbusdatakinds WHERE code = ?), "
                                 "(SELECT idmodbustable FROM modbustables WHERE code = ?), ?, ?)"),
                  {sensorId, dataKindCode, tableCode, offset, version});
}

int ConfigFixture::addAlarmSuperviser(FlagTable table, int version, int ref, int tableCode,
                                      int offset)
{
    // Each entry holds the table name, an opening parenthesis and its reference column; the
    // statement completes the column list. The enum value is used directly as the index.
    static const char *const tables[]
            = {"alarmsensorsupervisers (fk_sensor", "alarmintchannelsupervisers (fk_intchannel",
               "alarmswchannelsupervisers (fk_swchannel"};
    // The table part comes from the fixed list above, never from a caller's text.
    return insert(QStringLiteral("INSERT INTO %1, fk_modbus_table, data_offset, fk_version) "
                                 "VALUES (?, (SELECT idmodbustable FROM modbustables "
                                 "WHERE code = ?), ?, ?)")
                          .arg(QLatin1String(tables[table])),
                  {ref, tableCode, offset, version});
}

int ConfigFixture::buildVersion(const Layout &layout)
{
    begin();
    const int version = addVersion(QStringLiteral("Built version"));
    const int deviceId = addDevice(version, layout.deviceType, layout.channels);
    const QVector<int> channels = intChannelIds(deviceId);

    // Measuring positions: (intChannelId, switchId, switchChannelId).
    struct Position
    {
        int intChannelId;
        int switchId;
        int switchChannelId;
    };
    QVector<Position> positions;
    for (int i = 0; i < channels.size(); ++i) {
        // The first switchedChannels channels each get a switch whose positions are measuring
        // positions; the rest measure on the channel itself.
        if (i < layout.switchedChannels && layout.positionsPerSwitch > 0) {
            const int switchId = addSwitch(
                    version, deviceId, channels.at(i), layout.positionsPerSwitch, layout.switchType,
                    QStringLiteral("ttyS%1").arg(i), QStringLiteral("SW%1").arg(i));
            for (int position : switchChannelIds(switchId))
                positions.append({channels.at(i), switchId, position});
        } else {
            positions.append({channels.at(i), 0, 0});
        }
    }

    const int temperature
            = addFormula(QStringLiteral("temperature"),
                         {QStringLiteral("A"), QStringLiteral("WL0"), QStringLiteral("offset")}, {},
                         QStringLiteral("result = A*(WL - WL0) + offset;"));
    const int strain = addFormula(
            QStringLiteral("strain"),
            {QStringLiteral("k"), QStringLiteral("WL0"), QStringLiteral("offset")},
            {QStringLiteral("T")}, QStringLiteral("result = k*(WL - WL0) + offset - T;"));

    int lastTemperatureSensor = 0;
    // Sensors go round the positions in turn. With 3 positions, sensor i = 4 lands on position 1
    // in slot 1, so its window is 1512.0..1513.5 nm. Slots wrap after 40, and zero channels give
    // no sensors.
    for (int i = 0; i < layout.sensors && !positions.isEmpty(); ++i) {
        const Position &position = positions.at(i % positions.size());
        const int slot = i / positions.size();
        Sensor sensor;
        // Even indexes are temperature sensors, odd ones strain sensors; sensor i - 1 is then
        // always a temperature sensor created just before.
        const bool isTemperature = i % 2 == 0;
        sensor.name = QStringLiteral("%1%2").arg(isTemperature ? "T" : "E").arg(i + 1);
        sensor.bottom = 1510.0 + 2.0 * (slot % 40);
        sensor.top = sensor.bottom + 1.5;
        // A switched sensor stores no internal channel, which nullable turns into NULL.
        sensor.intChannelId = position.switchId > 0 ? 0 : position.intChannelId;
        sensor.switchId = position.switchId;
        sensor.switchChannelId = position.switchChannelId;
        sensor.formulaId = isTemperature ? temperature : strain;
        sensor.units = QString::fromUtf8(isTemperature ? "\xC2\xB0"
                                                         "C"
                                                       : "\xC2\xB5\xCE\xB5");
        // Padded to five digits, so sensor 1 is SN00001.
        sensor.serialNum = QStringLiteral("SN%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        const int sensorId = addSensor(version, sensor);
        setCoefficient(sensorId, isTemperature ? QStringLiteral("A") : QStringLiteral("k"),
                       isTemperature ? 100.0 : 1200.0);
        // WL0 is the middle of the 1.5 nm window.
        setCoefficient(sensorId, QStringLiteral("WL0"), sensor.bottom + 0.75);
        if (isTemperature)
            lastTemperatureSensor = sensorId;
        else
            setDependency(sensorId, QStringLiteral("T"), lastTemperatureSensor, 1);
    }
    commit();
    return version;
}

QString ConfigFixture::sqlite3(const QString &path, const QString &sql)
{
    // Runs the sqlite3 command-line tool on the file, apart from any Qt connection.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {path, sql});
    // A timeout after 10 s or a nonzero exit returns standard error under a "sqlite3 failed: "
    // prefix, the only mark that tells it from output.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ")
                + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
