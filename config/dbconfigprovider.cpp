/*
 * Loads one configuration version from the default database connection into the provider's state
 * and hands it out through getters. load first reads the version's device and its interrogator
 * channels, then the optical-switch scheme; these two steps alone decide `valid`. When both
 * succeed, it reads search parameters, Modbus supervisers, formulas and the active sensors, then
 * completes each sensor's channel numbers, coefficients and dependencies and sorts the sensors.
 * Every statement goes through prepare and run, which log failures. Every row's checked columns go
 * through RowReader and acceptRow, so a bad row is logged and skipped, or it fails the step. The
 * getters convert the stored lists into the containers and ConfigSensor records that the rest of
 * the program uses.
 */
#include "config/dbconfigprovider.h"

#include "config/healthflagcheck.h"
#include "config/rowreader.h"
#include "config/searchparamsloader.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

// Every warning from reportLog and reportError goes to this category.
Q_LOGGING_CATEGORY(logDbConfigProvider, "DbConfigProvider")

namespace {

// Appended to each logged text so that the shared log shows which component wrote the line.
const QString tag = QStringLiteral(" [DB Config Provider].");

// The optical-switch tables. A database made for interrogators without
// switches may lack them; only a version that has switches needs them.
const char *const switchTables[] = {"switches", "switchtypes", "channels"};
// The `switches` table alone decides whether switch rows can be queried at all, both here and for
// the search parameters.
const QLatin1String switchesTable("switches");

// The channel count read from `devices.channelsnumber`: the spectrum frame
// header carries the count in one byte, so no interrogator has more.
constexpr IntRange channelCountRange{0, DbConfigProvider::maxInterrogatorChannels};

} // namespace

// The connection is the default one, taken once at construction. A version of 0 or less loads
// nothing until setVersion is called.
DbConfigProvider::DbConfigProvider(int version, QObject *parent)
    : ConfigProvider(version, parent)
    , database(QSqlDatabase::database())
{
    if (version > 0)
        load();
}

DbConfigProvider::~DbConfigProvider() = default;

// The order is required: the scheme step needs deviceId and channelIds from the device step. The
// channel-number and sort steps need the sensors read before them, and the sort needs the
// intChannelId that updateSwitchIntChannels may replace.
void DbConfigProvider::load()
{
    // One read transaction for the whole load: the version is read as one
    // consistent snapshot, and SQLite takes its file lock once instead of once
    // per statement. When the connection is already inside a transaction the
    // load simply joins it.
    const bool ownTransaction = database.transaction();
    // Empties the lists this class fills, so that rows of the previously loaded version do not mix
    // with the new ones when this load fails or reads fewer rows.
    clear();
    valid = getDeviceChannelsFromDB();
    if (valid)
        valid = getDeviceScheme();
    // After this point a failing query or bad row only logs and leaves its list short.
    // sortConfigurations alone can still turn `valid` false.
    if (valid) {
        getSearchParametersFromDB();
        getSensorSupervisersFromDB();
        getAlarmSupervisersFromDB();
        getFormulaStringsFromDB();
        getCurrentSensorConfigurations(confSensors);
        updateSwitchIntChannels(confSensors);
        updateIntChannelNumbers(confSensors);
        updateSensorsCoefficients(confSensors);
        updateSensorsDependencies(confSensors);
        sortConfigurations(confSensors);
    }
    // The load only reads, so committing just ends the transaction begun above. A transaction
    // joined from outside is left to its owner.
    if (ownTransaction)
        database.commit();
    // A failed load emits nothing. Listeners see `valid` false and cleared lists.
    if (valid)
        emit updated();
}

void DbConfigProvider::clear()
{
    ConfigProvider::clear();
    confSensors.clear();
    formulaNames.clear();
}

// On failure the version becomes -1, so that later code does not take the requested number for a
// loaded one.
void DbConfigProvider::setVersion(int version)
{
    this->version = version;
    load();
    if (!valid)
        this->version = -1;
}

// Each call replaces `query` with a fresh query on the shared connection. Forward-only suits
// results that are walked once, and lets the driver drop rows already read.
bool DbConfigProvider::prepare(QSqlQuery &query, const QString &sql)
{
    query = QSqlQuery(database);
    query.setForwardOnly(true);
    if (query.prepare(sql))
        return true;
    reportQueryFailure(query);
    return false;
}

bool DbConfigProvider::run(QSqlQuery &query)
{
    if (query.exec())
        return true;
    reportQueryFailure(query);
    return false;
}

void DbConfigProvider::reportLog(const QString &text)
{
    qCWarning(logDbConfigProvider).noquote() << text;
    emit logMessage(text);
}

void DbConfigProvider::reportError(const QString &text)
{
    qCWarning(logDbConfigProvider).noquote() << text;
    emit errorMessage(text);
}

// The driver's own text is preferred because it names the SQL problem. The generic text is the
// fallback when the driver gives none.
void DbConfigProvider::reportQueryFailure(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    reportLog(text + tag);
}

// Every problem RowReader recorded is logged. Whether the row is used still rests on isValid
// alone.
bool DbConfigProvider::acceptRow(const RowReader &row)
{
    for (const QString &problem : row.problems())
        reportLog(problem + tag);
    return row.isValid();
}

// Reads the first `devices` row of the version, which joins its type name, and then the
// interrogator channels of that device. Any failure makes the whole load invalid.
bool DbConfigProvider::getDeviceChannelsFromDB()
{
    QSqlQuery query;
    if (!prepare(query,
                 QStringLiteral("SELECT a.iddevice, a.deviceip, a.deviceport, a.auxport, "
                                "a.channelsnumber, b.typename FROM devices a, devicetypes b "
                                "WHERE a.fk_version = ? AND fk_devicetypes = b.iddevicetypes")))
        return false;
    query.bindValue(0, version);
    if (!run(query))
        return false;
    // A version without a device row has nothing to load.
    if (!query.next()) {
        reportLog(QStringLiteral("Device is not found in DataBase") + tag);
        return false;
    }
    RowReader device(query);
    const int id = device.read(0, "devices.iddevice", RowReader::key);
    const int port = device.read(2, "devices.deviceport", RowReader::port);
    const int aux = device.read(3, "devices.auxport", RowReader::port);
    // channelsnumber must lie in 0 to maxInterrogatorChannels; a value outside rejects the row.
    const int channelCount = device.read(4, "devices.channelsnumber", channelCountRange);
    if (!acceptRow(device))
        return false;
    // The members are set only after the row has been accepted, so a rejected row changes none of
    // them.
    deviceId = id;
    deviceIp = query.value(1).toString();
    devicePort = quint16(port);
    auxPort = quint16(aux);
    // The type name must match exactly, including case. An unknown name fails the load.
    const DeviceType type = deviceTypeFromName(query.value(5).toString(), Qt::CaseSensitive);
    if (type == DeviceNotValid) {
        reportLog(QStringLiteral("Device Type is not valid") + tag);
        return false;
    }
    deviceType = type;

    if (!prepare(query,
                 QStringLiteral("SELECT idchannel, number FROM intchannels "
                                "WHERE fk_device = ? ORDER BY 2")))
        return false;
    query.bindValue(0, deviceId);
    if (!run(query))
        return false;
    channelIds.clear();
    channelNumbers.clear();
    // One row more than the count is enough to tell that they differ.
    while (channelIds.size() <= channelCount && query.next()) {
        RowReader channel(query);
        const int id = channel.read(0, "intchannels.idchannel", RowReader::key);
        const int number = channel.read(1, "intchannels.number", RowReader::anyInt);
        // A bad channel row fails the whole load rather than being skipped, since the count would
        // then differ anyway.
        if (!acceptRow(channel)) {
            channelIds.clear();
            channelNumbers.clear();
            return false;
        }
        channelIds.append(id);
        channelNumbers.append(number);
    }
    // The isEmpty test also rejects a device whose count is 0 and which has no channel rows, a
    // case the equality alone would pass.
    if (channelIds.isEmpty() || channelIds.size() != channelCount) {
        reportError(
                QStringLiteral("Number of Database Channels is not equal Number of Device Channels")
                + tag);
        // The device identity is cleared so that the failed device's address and channels are not
        // used for a connection.
        deviceId = 0;
        channelIds.clear();
        channelNumbers.clear();
        deviceIp.clear();
        devicePort = 0;
        return false;
    }
    return true;
}

// Names are compared case-insensitively. The result keeps the order of switchTables, which is the
// order the log message lists them in.
QStringList DbConfigProvider::absentSwitchTables(const QSqlDatabase &db)
{
    const QStringList present = db.tables(QSql::AllTables);
    QStringList absent;
    for (const char *table : switchTables) {
        if (!present.contains(QLatin1String(table), Qt::CaseInsensitive))
            absent.append(QLatin1String(table));
    }
    return absent;
}

// Used when any switch table is missing: the version is still valid unless it uses switches.
// Evidence of switches is a `switches` row for this version and device, when that table exists, or
// any active sensor with use_switch set.
bool DbConfigProvider::schemeWithoutSwitchTables()
{
    channelsDefinition.clear();
    QSqlQuery query;
    bool hasSwitches = false;
    if (!missingSwitchTables.contains(switchesTable)) {
        if (!prepare(query,
                     QStringLiteral("SELECT 1 FROM switches WHERE fk_version = ? "
                                    "AND fk_device_id = ? LIMIT 1")))
            return false;
        query.bindValue(0, version);
        query.bindValue(1, deviceId);
        if (!run(query))
            return false;
        // One row is enough; the LIMIT keeps the query from scanning further.
        hasSwitches = query.next();
    }
    if (!hasSwitches) {
        // Without switch rows the sensors are the only witness of a switch.
        if (!prepare(query,
                     QStringLiteral("SELECT 1 FROM sensors WHERE fk_version = ? AND active = 1 "
                                    "AND use_switch <> 0 LIMIT 1")))
            return false;
        query.bindValue(0, version);
        if (!run(query))
            return false;
        hasSwitches = query.next();
    }
    // No switch in use: the scheme stays empty, as for a version whose tables exist but hold no
    // switches.
    if (!hasSwitches)
        return true;
    // The version really needs the missing tables, so the load fails and the message names them.
    reportLog(QStringLiteral("Version %1 uses optical switches, but these switch tables are "
                             "missing: %2")
                      .arg(QString::number(version), missingSwitchTables.join(QLatin1String(", ")))
              + tag);
    return false;
}

// With all switch tables present, builds channelsDefinition with one entry per interrogator
// channel, in the order of channelIds. It attaches each switch row to the channel whose id equals
// its fk_intchannel, then lists each switch's positions from `channels`. It returns true with an
// empty scheme when the version has no switch rows.
bool DbConfigProvider::getDeviceScheme()
{
    missingSwitchTables = absentSwitchTables(database);
    if (!missingSwitchTables.isEmpty())
        return schemeWithoutSwitchTables();

    QSqlQuery query;
    if (!prepare(query,
                 QStringLiteral(
                         "SELECT s.idswitch, s.comport, s.fk_intchannel, s.name, t.name "
                         "FROM switches AS s INNER JOIN switchtypes AS t "
                         "ON s.fk_type = t.idtype WHERE fk_version = ? AND fk_device_id = ?")))
        return false;
    query.bindValue(0, version);
    query.bindValue(1, deviceId);
    if (!run(query))
        return false;

    channelsDefinition.clear();
    for (int i = 0; i < channelIds.size(); ++i) {
        IntChannelDef channel;
        channel.id = channelIds.at(i);
        channel.number = channelNumbers.at(i);
        channelsDefinition.append(channel);
    }

    // Keyed by channel position, so that the configurations come out in
    // channel order whatever order the switch rows have.
    QMap<int, SwitchConfig> configByPosition;
    QList<QSerialPortInfo> availablePorts;
    bool portsListed = false;
    bool anySwitch = false;
    // Rows come in any order; each is placed by matching its channel id, not by its row position.
    while (query.next()) {
        anySwitch = true;
        RowReader row(query);
        const int switchId = row.read(0, "switches.idswitch", RowReader::key);
        const int intChannelId = row.read(2, "switches.fk_intchannel", RowReader::reference);
        if (!acceptRow(row)) {
            channelsDefinition.clear();
            return false;
        }
        const QString comport = query.value(1).toString();
        int position = -1;
        for (int i = 0; i < channelsDefinition.size(); ++i) {
            if (channelsDefinition.at(i).id == intChannelId) {
                position = i;
                break;
            }
        }
        // A switch that points at a channel not belonging to this device makes the scheme, and so
        // the load, invalid.
        if (position < 0) {
            channelsDefinition.clear();
            reportLog(QStringLiteral("Switch %1 is on an interrogator channel that the device "
                                     "does not have")
                              .arg(switchId)
                      + tag);
            return false;
        }
        // A second switch row on the same channel overwrites the first's id and name, and
        // QMap::insert also replaces its config.
        IntChannelDef &channel = channelsDefinition[position];
        channel.switchId = switchId;
        channel.switchName = query.value(3).toString();
        SwitchConfig config = SwitchConfig::fromType(query.value(4).toString(), comport);
        // The serial port list is read at most once per load, and not at all when no switch is
        // serial.
        if (config.isSerial()) {
            if (!portsListed) {
                availablePorts = QSerialPortInfo::availablePorts();
                portsListed = true;
            }
            config.port = SwitchConfig::portNamed(comport, availablePorts);
        }
        configByPosition.insert(position, config);
    }
    // An empty scheme makes channelNames fall back to plain interrogator channel numbers.
    if (!anySwitch) {
        channelsDefinition.clear();
        return true;
    }

    // Prepared once and bound again for each switch; its error clears the partly built scheme.
    QSqlQuery positions;
    if (!prepare(positions,
                 QStringLiteral("SELECT idchannel, number FROM channels "
                                "WHERE fk_switch = ? ORDER BY 2"))) {
        channelsDefinition.clear();
        return false;
    }
    for (IntChannelDef &channel : channelsDefinition) {
        if (channel.switchId > 0) {
            positions.bindValue(0, channel.switchId);
            if (!run(positions)) {
                channelsDefinition.clear();
                return false;
            }
            // Positions come in ascending `number` order, which is the order channelNames lists
            // them in.
            while (positions.next()) {
                RowReader row(positions);
                ChannelDef position;
                position.id = row.read(0, "channels.idchannel", RowReader::key);
                position.number = row.read(1, "channels.number", RowReader::anyInt);
                if (!acceptRow(row)) {
                    channelsDefinition.clear();
                    return false;
                }
                channel.switchChannels.append(position);
            }
        } else {
            // A channel without a switch gets itself as its single position. Every entry then has
            // at least one position, and the channel's own id and number.
            ChannelDef own;
            own.id = channel.id;
            own.number = channel.number;
            channel.switchChannels.append(own);
        }
    }
    // QMap iterates keys in ascending order, so the configs follow channel order. For example,
    // switches on channel positions 2 and 0 come out as position 0, then position 2.
    for (const SwitchConfig &config : qAsConst(configByPosition))
        switchConfigs.append(config);
    return true;
}

void DbConfigProvider::getSearchParametersFromDB()
{
    // The scheme step has made sure that a version loaded without the
    // `switches` table has no switch.
    SearchParamsLoader loader(database, version, !missingSwitchTables.contains(switchesTable),
                              [this](const QString &text) { reportLog(text + tag); });
    loader.load(searchParams);
}

// A failing statement leaves the list as read so far. A row whose id or sensor reference fails
// RowReader is skipped; the other rows still load.
void DbConfigProvider::getSensorSupervisersFromDB()
{
    QSqlQuery query;
    if (!prepare(
                query,
                QStringLiteral(
                        "SELECT sensorsupervisers.idsensorsuperviser, sensorsupervisers.fk_sensor, "
                        "sensors.name, sensorsupervisers.data_offset, modbusdatakinds.code, "
                        "modbustables.code FROM sensorsupervisers INNER JOIN sensors "
                        "ON (sensorsupervisers.fk_sensor = sensors.idsensor) "
                        "INNER JOIN modbusdatakinds "
                        "ON (sensorsupervisers.fk_data_kind = modbusdatakinds.idmodbusdatakind) "
                        "INNER JOIN modbustables "
                        "ON (sensorsupervisers.fk_modbus_table = modbustables.idmodbustable) "
                        "WHERE sensorsupervisers.fk_version = ?;")))
        return;
    query.bindValue(0, version);
    if (!run(query))
        return;
    while (query.next()) {
        RowReader row(query);
        SensorSuperviser superviser;
        superviser.id = row.read(0, "sensorsupervisers.idsensorsuperviser", RowReader::key);
        superviser.fk_sensor = row.read(1, "sensorsupervisers.fk_sensor", RowReader::reference);
        if (!acceptRow(row))
            continue;
        superviser.offset = query.value(3).toInt();
        superviser.dataKind = query.value(4).toInt();
        superviser.table = query.value(5).toInt();
        superviser.valid = false;
        sensorSupervisers.append(superviser);
    }
}

void DbConfigProvider::getAlarmSupervisersFromDB()
{
    // Describes one superviser table, so that the four tables share one reading loop. perVersion
    // says whether the statement has the version placeholder to bind.
    struct FlagTable
    {
        QString sql;
        bool perVersion;
        QVector<ModbusSuperviser> *list;
        // The first two columns, as "table.column", and the second's range.
        const char *keyColumn;
        const char *refColumn;
        IntRange refRange;
    };
    const FlagTable tables[] = {
            {QStringLiteral("SELECT a.idalarmsensorsuperviser, a.fk_sensor, a.data_offset, b.code "
                            "FROM alarmsensorsupervisers a INNER JOIN modbustables b "
                            "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;"),
             true, &alarmSensorSupervisers, "alarmsensorsupervisers.idalarmsensorsuperviser",
             "alarmsensorsupervisers.fk_sensor", RowReader::reference},
            {QStringLiteral("SELECT a.idalarmintchannelsuperviser, a.fk_intchannel, a.data_offset, "
                            "b.code FROM alarmintchannelsupervisers a INNER JOIN modbustables b "
                            "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;"),
             true, &alarmIntChannelSupervisers,
             "alarmintchannelsupervisers.idalarmintchannelsuperviser",
             "alarmintchannelsupervisers.fk_intchannel", RowReader::reference},
            {QStringLiteral("SELECT a.idalarmswchannelsuperviser, a.fk_swchannel, a.data_offset, "
                            "b.code FROM alarmswchannelsupervisers a INNER JOIN modbustables b "
                            "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;"),
             true, &alarmSwChannelSupervisers,
             "alarmswchannelsupervisers.idalarmswchannelsuperviser",
             "alarmswchannelsupervisers.fk_swchannel", RowReader::reference},
            // System flags belong to no version.
            {QStringLiteral("SELECT a.idalarmsystemsuperviser, a.code, a.data_offset, b.code "
                            "FROM alarmsystemsupervisers a INNER JOIN modbustables b "
                            "ON (a.fk_modbus_table = b.idmodbustable);"),
             false, &alarmSystemSupervisers, "alarmsystemsupervisers.idalarmsystemsuperviser",
             "alarmsystemsupervisers.code", RowReader::anyInt},
    };
    // A failing statement ends the whole method, so later tables stay unread and
    // markHealthFlagValidity is not called.
    for (const FlagTable &table : tables) {
        QSqlQuery query;
        if (!prepare(query, table.sql))
            return;
        if (table.perVersion)
            query.bindValue(0, version);
        if (!run(query))
            return;
        while (query.next()) {
            RowReader row(query);
            ModbusSuperviser flag;
            flag.id = row.read(0, table.keyColumn, RowReader::key);
            // The second column is a foreign key in the three per-version tables and a plain code
            // for system flags, hence the per-table range.
            flag.ref = row.read(1, table.refColumn, table.refRange);
            if (!acceptRow(row))
                continue;
            flag.data_offset = query.value(2).toInt();
            flag.table = query.value(3).toInt();
            flag.valid = false;
            table.list->append(flag);
        }
    }
    // Called once, after all four lists have been read, so that it sees every flag together.
    markHealthFlagValidity(alarmSensorSupervisers, alarmIntChannelSupervisers,
                           alarmSwChannelSupervisers, alarmSystemSupervisers);
}

// Formulas are not tied to a version: every row of `formuls` is read. A row with a bad id is
// skipped, so its text and name are both absent.
void DbConfigProvider::getFormulaStringsFromDB()
{
    QSqlQuery query;
    if (!prepare(query, QStringLiteral("SELECT idformula, formula, name FROM formuls")))
        return;
    if (!run(query))
        return;
    while (query.next()) {
        RowReader row(query);
        const int id = row.read(0, "formuls.idformula", RowReader::key);
        if (!acceptRow(row))
            continue;
        formulaStrings.insert(id, query.value(1).toString());
        formulaNames.insert(id, query.value(2).toString());
    }
}

void DbConfigProvider::getCurrentSensorConfigurations(QVector<ConfSensor> &sensors)
{
    QSqlQuery query;
    if (!prepare(query,
                 QStringLiteral("SELECT idsensor, bottom, top, wl_window, fk_switch, fk_channel, "
                                "fk_intchannel, use_switch, name, fk_formula, avarageperiod, "
                                "preciseaverage, error_value, units, serialnum, adjustableBounds "
                                "FROM sensors WHERE fk_version = ? AND active = 1")))
        return;
    query.bindValue(0, version);
    if (!run(query))
        return;
    while (query.next()) {
        RowReader row(query);
        // The key columns checked are idsensor, fk_switch, fk_channel, fk_intchannel and
        // fk_formula.
        const SensorKeys keys = readSensorKeys(row, {0, 4, 5, 6, 9});
        if (!acceptRow(row))
            continue;
        ConfSensor sensor;
        sensor.sensorId = keys.sensorId;
        sensor.switchId = keys.switchId;
        sensor.switchChannelId = keys.switchChannelId;
        sensor.intChannelId = keys.intChannelId;
        sensor.formulaId = keys.formulaId;
        sensor.bottom = query.value(1).toDouble();
        sensor.top = query.value(2).toDouble();
        sensor.wlWindow = query.value(3).toDouble();
        // Any non-zero integer counts as true, not just 1.
        sensor.useSwitch = query.value(7).toLongLong() != 0;
        sensor.name = query.value(8).toString();
        sensor.averagePeriod = query.value(10).toInt();
        sensor.preciseAverage = query.value(11).toLongLong() != 0;
        sensor.errorValue = query.value(12).toDouble();
        sensor.units = query.value(13).toString();
        sensor.serialNum = query.value(14).toString();
        sensor.adjustableBounds = query.value(15).toLongLong() != 0;
        sensors.append(sensor);
    }
}

// For each sensor with useSwitch set, replaces intChannelId with the interrogator channel its
// switch sits on, and sets switchChannelNumber from the position row. Sensors without a switch are
// left untouched.
void DbConfigProvider::updateSwitchIntChannels(QVector<ConfSensor> &sensors)
{
    // Prepared at the first switched sensor: without one the switch tables
    // are not needed.
    QSqlQuery switchChannel, positionNumber;
    bool prepared = false;
    for (ConfSensor &sensor : sensors) {
        if (!sensor.useSwitch)
            continue;
        if (!prepared) {
            if (!prepare(switchChannel,
                         QStringLiteral("SELECT fk_intchannel FROM switches "
                                        "WHERE idswitch = ?"))
                || !prepare(positionNumber,
                            QStringLiteral("SELECT number FROM channels "
                                           "WHERE idchannel = ?")))
                return;
            prepared = true;
        }
        switchChannel.bindValue(0, sensor.switchId);
        // If the switch lookup finds no row or a bad one, the sensor keeps the fk_intchannel read
        // from `sensors`.
        if (run(switchChannel)) {
            if (switchChannel.next()) {
                RowReader row(switchChannel);
                const int intChannelId
                        = row.read(0, "switches.fk_intchannel", RowReader::reference);
                if (acceptRow(row))
                    sensor.intChannelId = intChannelId;
            } else {
                reportLog(QStringLiteral("Switch interrogator channel is not found") + tag);
            }
            // finish releases the result so the same prepared statement can run again for the next
            // sensor.
            switchChannel.finish();
        }
        // -1 stays when the position is missing or its number is rejected. Such sensors sort
        // before every real position.
        sensor.switchChannelNumber = -1;
        positionNumber.bindValue(0, sensor.switchChannelId);
        if (run(positionNumber)) {
            if (positionNumber.next()) {
                RowReader row(positionNumber);
                const int number = row.read(0, "channels.number", RowReader::anyInt);
                if (acceptRow(row))
                    sensor.switchChannelNumber = number;
            } else {
                reportLog(QStringLiteral("Number of channel is not found") + tag);
            }
            positionNumber.finish();
        }
    }
}

// Sets each sensor's interrogator channel number from its intChannelId. It gives -1 when the
// statement fails, no row matches or the number is rejected, which puts the sensor first after
// sorting and outside every ordered run.
void DbConfigProvider::updateIntChannelNumbers(QVector<ConfSensor> &sensors)
{
    QSqlQuery query;
    if (!prepare(query, QStringLiteral("SELECT number FROM intchannels WHERE idchannel = ?")))
        return;
    for (ConfSensor &sensor : sensors) {
        sensor.intChannelNumber = -1;
        query.bindValue(0, sensor.intChannelId);
        if (!run(query))
            continue;
        if (query.next()) {
            RowReader row(query);
            const int number = row.read(0, "intchannels.number", RowReader::anyInt);
            if (acceptRow(row))
                sensor.intChannelNumber = number;
        }
        query.finish();
    }
}

// Coefficient names become std::string keys of the sensor's map. A sensor whose statement fails
// keeps no coefficients from it.
void DbConfigProvider::updateSensorsCoefficients(QVector<ConfSensor> &sensors)
{
    QSqlQuery query;
    if (!prepare(query,
                 QStringLiteral("SELECT b.name, a.value FROM coeffvalues a, coeffnames b "
                                "WHERE a.fk_sensor = ? AND b.idcoeffname = a.fk_coeffname")))
        return;
    for (ConfSensor &sensor : sensors) {
        query.bindValue(0, sensor.sensorId);
        if (!run(query))
            continue;
        while (query.next()) {
            // emplace keeps the first row of a name.
            sensor.coefficients.emplace(query.value(0).toString().toStdString(),
                                        query.value(1).toDouble());
        }
    }
}

// Each accepted row adds one dependency named by its variable. Rows with a bad sensor or type
// reference are skipped, and the others still load.
void DbConfigProvider::updateSensorsDependencies(QVector<ConfSensor> &sensors)
{
    QSqlQuery query;
    if (!prepare(query,
                 QStringLiteral("SELECT b.name, a.fk_thermo, a.fk_type "
                                "FROM sensordepends a, varnames b "
                                "WHERE a.fk_varname = b.idvarname AND a.fk_owner = ?")))
        return;
    for (ConfSensor &sensor : sensors) {
        query.bindValue(0, sensor.sensorId);
        if (!run(query))
            continue;
        while (query.next()) {
            RowReader row(query);
            DependedValue dependency;
            dependency.sensorId = row.read(1, "sensordepends.fk_thermo", RowReader::reference);
            dependency.kind = row.read(2, "sensordepends.fk_type", RowReader::reference);
            if (!acceptRow(row))
                continue;
            dependency.name = query.value(0).toString().toStdString();
            sensor.dependencies.append(dependency);
        }
    }
}

// Sorts sensors by interrogator channel number, then orders the sensors within each channel.
// Switched channels are ordered by switch position and then by `bottom`; other channels by
// `bottom` alone. The count is read again from `devices`; without a device row it is 0 and no run
// is ordered inside.
void DbConfigProvider::sortConfigurations(QVector<ConfSensor> &sensors)
{
    QSqlQuery query;
    if (!prepare(query, QStringLiteral("SELECT channelsnumber FROM devices WHERE fk_version = ?")))
        return;
    query.bindValue(0, version);
    if (!run(query))
        return;
    int channelCount = 0;
    if (query.next()) {
        RowReader row(query);
        channelCount = row.read(0, "devices.channelsnumber", channelCountRange);
        // A count outside the range here invalidates the load even though the device step accepted
        // its own row.
        if (!acceptRow(row)) {
            // Another device row of the version than the one loaded: the
            // version is as invalid as if the loaded row held that count.
            valid = false;
            return;
        }
    }
    query.finish();

    const auto byChannel = [](const ConfSensor &a, const ConfSensor &b) {
        return a.intChannelNumber < b.intChannelNumber;
    };
    const auto byPosition = [](const ConfSensor &a, const ConfSensor &b) {
        return a.switchChannelNumber < b.switchChannelNumber;
    };
    const auto byBottom
            = [](const ConfSensor &a, const ConfSensor &b) { return a.bottom < b.bottom; };
    // std::sort is not stable, so sensors sharing a channel number have no set order until the run
    // sorts below.
    std::sort(sensors.begin(), sensors.end(), byChannel);
    // The runs of channel numbers 0 to channelCount - 1 are ordered within;
    // walking the runs present keeps the pass linear in the sensors whatever
    // the count.
    for (auto run = sensors.begin(); run != sensors.end();) {
        // The vector is sorted by channel, so upper_bound finds the end of the run of equal
        // channel numbers. For channel numbers 0,1,1,1 with a count of 2, the run at 1 has three
        // sensors and is ordered. The single sensor at 0 needs no sort.
        const auto runEnd = std::upper_bound(run, sensors.end(), *run, byChannel);
        const int channel = run->intChannelNumber;
        if (channel >= 0 && channel < channelCount && std::distance(run, runEnd) >= 2) {
            // The run's first sensor decides for the whole run whether it is ordered as switched.
            if (!run->useSwitch) {
                std::sort(run, runEnd, byBottom);
            } else {
                std::sort(run, runEnd, byPosition);
                // Each group of equal switch positions is then ordered by `bottom`. For example,
                // positions 1,1,2 with bottoms 5,3,4 become 3,5 and then 4.
                for (auto group = run; group != runEnd;) {
                    const auto groupEnd = std::upper_bound(group, runEnd, *group, byPosition);
                    std::sort(group, groupEnd, byBottom);
                    group = groupEnd;
                }
            }
        }
        run = runEnd;
    }
}

// Without a switch scheme, each interrogator channel number gives one name. With a scheme, a
// switched channel gives one name per position. For example, channel 2 with switch "SW" and
// positions 1 and 2 gives "Interro Channel 2 Switch SW Channel 1" and "... Channel 2". Entries
// with id 0 or less are skipped.
QStringList DbConfigProvider::channelNames() const
{
    QStringList names;
    if (channelsDefinition.isEmpty()) {
        for (int number : channelNumbers)
            names.append(tr("Interro Channel %1").arg(number));
        return names;
    }
    for (const IntChannelDef &channel : channelsDefinition) {
        if (channel.id <= 0)
            continue;
        if (channel.switchId > 0) {
            for (const ChannelDef &position : channel.switchChannels) {
                // One multi-argument arg(): a "%n" inside the switch name stays text.
                names.append(tr("Interro Channel %1 Switch %2 Channel %3")
                                     .arg(QString::number(channel.number), channel.switchName,
                                          QString::number(position.number)));
            }
        } else {
            names.append(tr("Interro Channel %1").arg(channel.number));
        }
    }
    return names;
}

// Copies each loaded sensor into a ConfigSensor in the sorted order. A switch id with no channel
// in the scheme, including every sensor when the scheme is empty, gets the switch name "Unknown".
ConfigurationSensors DbConfigProvider::getConfigSensors() const
{
    QHash<int, QString> switchNames;
    for (auto it = channelsDefinition.crbegin(); it != channelsDefinition.crend(); ++it)
        switchNames.insert(it->switchId, it->switchName); // the first channel wins
    ConfigurationSensors sensors;
    sensors.reserve(confSensors.size());
    for (const ConfSensor &record : confSensors) {
        ConfigSensor sensor;
        sensor.sensorId = record.sensorId;
        sensor.top = record.top;
        sensor.bottom = record.bottom;
        sensor.wlWindow = record.wlWindow;
        sensor.useSwitch = record.useSwitch;
        sensor.intChannelId = record.intChannelId;
        sensor.switchId = record.switchId;
        sensor.switchChannelId = record.switchChannelId;
        sensor.intChannelNumber = record.intChannelNumber;
        sensor.switchChannelNumber = record.switchChannelNumber;
        sensor.name = record.name;
        sensor.switchName = switchNames.value(record.switchId, QStringLiteral("Unknown"));
        sensor.averagePeriod = record.averagePeriod;
        sensor.preciseAverage = record.preciseAverage;
        sensor.errorValue = record.errorValue;
        sensor.units = record.units;
        sensor.serialNum = record.serialNum;
        sensor.adjustableBounds = record.adjustableBounds;
        sensors.append(sensor);
    }
    return sensors;
}

// For example, a switched sensor "T1" on channel 2, position 5, with serial 123 gives "T1 (2-5)
// [S/N=123]" when both flags are set.
QStringList DbConfigProvider::sensorNames(bool withChannels, bool withSerialNumber) const
{
    QStringList names;
    names.reserve(confSensors.size());
    for (const ConfSensor &sensor : confSensors) {
        QString name = sensor.name;
        if (withChannels) {
            if (sensor.useSwitch)
                name += QStringLiteral(" (%1-%2)")
                                .arg(sensor.intChannelNumber)
                                .arg(sensor.switchChannelNumber);
            else
                name += QStringLiteral(" (%1)").arg(sensor.intChannelNumber);
        }
        if (withSerialNumber)
            name += QStringLiteral(" [S/N=%1]").arg(sensor.serialNum);
        names.append(name);
    }
    return names;
}

QStringList DbConfigProvider::sensorSerialNums() const
{
    QStringList numbers;
    numbers.reserve(confSensors.size());
    for (const ConfSensor &sensor : confSensors)
        numbers.append(sensor.serialNum);
    return numbers;
}

std::map<int, std::string> DbConfigProvider::getFormulaStrings() const
{
    std::map<int, std::string> texts;
    for (auto it = formulaStrings.cbegin(); it != formulaStrings.cend(); ++it)
        texts.emplace(it.key(), it.value().toStdString());
    return texts;
}

// std::map::emplace keeps the first sensor of a repeated id.
std::map<int, int> DbConfigProvider::getSensorsFormulas() const
{
    std::map<int, int> formulas;
    for (const ConfSensor &sensor : confSensors)
        formulas.emplace(sensor.sensorId, sensor.formulaId);
    return formulas;
}

std::multimap<int, DependedValue> DbConfigProvider::getSensorsDependencies() const
{
    std::multimap<int, DependedValue> dependencies;
    for (const ConfSensor &sensor : confSensors) {
        for (const DependedValue &dependency : sensor.dependencies)
            dependencies.emplace(sensor.sensorId, dependency);
    }
    return dependencies;
}

std::map<int, SensorCoefficients> DbConfigProvider::getSensorsCoefficients() const
{
    std::map<int, SensorCoefficients> coefficients;
    for (const ConfSensor &sensor : confSensors)
        coefficients.emplace(sensor.sensorId, sensor.coefficients);
    return coefficients;
}

// Numbers the channels by their position in channelIds, not by their database number. For example,
// channel numbers 1 and 2 become 0 and 1. Each entry gets switchId -1, whatever the scheme holds.
ChannelsDefinition DbConfigProvider::getChannelIdsAsChannels() const
{
    ChannelsDefinition channels;
    channels.reserve(channelIds.size());
    for (int i = 0; i < channelIds.size(); ++i) {
        IntChannelDef channel;
        channel.id = channelIds.at(i);
        channel.number = i;
        channel.switchId = -1;
        channels.append(channel);
    }
    return channels;
}

std::map<int, std::string> DbConfigProvider::getFormulNames() const
{
    std::map<int, std::string> names;
    for (auto it = formulaNames.cbegin(); it != formulaNames.cend(); ++it)
        names.emplace(it.key(), it.value().toStdString());
    return names;
}
