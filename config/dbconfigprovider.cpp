#include "config/dbconfigprovider.h"

#include "config/dynamicchannelparams.h"
#include "config/healthflagcheck.h"
#include "config/staticchannelparams.h"
#include "config/tarskchannelparams.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

Q_LOGGING_CATEGORY(logDbConfigProvider, "DbConfigProvider")

namespace {

const QString tag = QStringLiteral(" [DB Config Provider].");

// The same stored text read into the three channel-parameter records; each
// takes its own keys and keeps its defaults for the rest.
void applyChannelParams(SearchParams &params, const QByteArray &text)
{
    const StaticChannelParams staticParams(text);
    const DynamicChannelParams dynamicParams(text);
    const TarskChannelParams tarskParams(text);
    params.smoothing = staticParams.smoothing;
    params.invertion = staticParams.invertion;
    params.use_smoothing = staticParams.use_smoothing;
    params.threshold = dynamicParams.threshold;
    params.gain = dynamicParams.gain;
    params.wloffset = dynamicParams.wloffset;
    params.mantissa = tarskParams.mantissa;
    params.exponent = tarskParams.exponent;
    params.sigma = tarskParams.sigma;

    // The Gaussian widths of the filtered-prominence finder, in samples; a
    // width below 1 would give an empty kernel, so such a value is ignored.
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    const auto readWidth = [&root](const QString &key, int &width) {
        const QJsonValue value = root.value(key);
        if (value.isDouble() && value.toInt(0) >= 1)
            width = value.toInt();
    };
    readWidth(QStringLiteral("filter_sigma"), params.filterSigma);
    readWidth(QStringLiteral("slope_sigma"), params.slopeSigma);
}

// Appends one window per row of a window query (bottom, top, wl_window,
// alertthreshold, finderAlgId); a NULL column reads as 0.
void appendWindows(SearchParams &params, QSqlQuery &query)
{
    while (query.next()) {
        RSearchParamsPeak peak;
        peak.bottom = query.value(0).toDouble();
        peak.top = query.value(1).toDouble();
        peak.wl_window = query.value(2).toDouble();
        peak.alertthreshold = query.value(3).toDouble();
        peak.finderAlgId = query.value(4).toInt();
        params.peaks.push_back(peak);
    }
}

} // namespace

DbConfigProvider::DbConfigProvider(int version, QObject *parent)
    : ConfigProvider(version, parent)
    , database(QSqlDatabase::database())
{
    if (version > 0)
        load();
}

DbConfigProvider::~DbConfigProvider() = default;

void DbConfigProvider::load()
{
    // One read transaction for the whole load: the version is read as one
    // consistent snapshot, and SQLite takes its file lock once instead of once
    // per statement. When the connection is already inside a transaction the
    // load simply joins it.
    const bool ownTransaction = database.transaction();
    clear();
    valid = getDeviceChannelsFromDB();
    if (valid)
        valid = getDeviceScheme();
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
    if (ownTransaction)
        database.commit();
    if (valid)
        emit updated();
}

void DbConfigProvider::clear()
{
    ConfigProvider::clear();
    confSensors.clear();
    formulaNames.clear();
}

void DbConfigProvider::setVersion(int version)
{
    this->version = version;
    load();
    if (!valid)
        this->version = -1;
}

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

void DbConfigProvider::reportQueryFailure(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    reportLog(text + tag);
}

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
    if (!query.next()) {
        reportLog(QStringLiteral("Device is not found in DataBase") + tag);
        return false;
    }
    deviceId = query.value(0).toInt();
    deviceIp = query.value(1).toString();
    devicePort = static_cast<quint16>(query.value(2).toUInt());
    auxPort = static_cast<quint16>(query.value(3).toUInt());
    const int channelCount = query.value(4).toInt();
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
    while (query.next()) {
        channelIds.append(query.value(0).toInt());
        channelNumbers.append(query.value(1).toInt());
    }
    if (channelIds.isEmpty() || channelIds.size() != channelCount) {
        reportError(
                QStringLiteral("Number of Database Channels is not equal Number of Device Channels")
                + tag);
        deviceId = 0;
        channelIds.clear();
        channelNumbers.clear();
        deviceIp.clear();
        devicePort = 0;
        return false;
    }
    return true;
}

bool DbConfigProvider::getDeviceScheme()
{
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
    while (query.next()) {
        anySwitch = true;
        const int switchId = query.value(0).toInt();
        const QString comport = query.value(1).toString();
        const int intChannelId = query.value(2).toInt();
        int position = -1;
        for (int i = 0; i < channelsDefinition.size(); ++i) {
            if (channelsDefinition.at(i).id == intChannelId) {
                position = i;
                break;
            }
        }
        if (position < 0) {
            channelsDefinition.clear();
            reportLog(QStringLiteral("Switch %1 is on an interrogator channel that the device "
                                     "does not have")
                              .arg(switchId)
                      + tag);
            return false;
        }
        IntChannelDef &channel = channelsDefinition[position];
        channel.switchId = switchId;
        channel.switchName = query.value(3).toString();
        SwitchConfig config = SwitchConfig::fromType(query.value(4).toString(), comport);
        if (config.isSerial()) {
            if (!portsListed) {
                availablePorts = QSerialPortInfo::availablePorts();
                portsListed = true;
            }
            config.port = SwitchConfig::portNamed(comport, availablePorts);
        }
        configByPosition.insert(position, config);
    }
    if (!anySwitch) {
        channelsDefinition.clear();
        return true;
    }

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
            while (positions.next()) {
                ChannelDef position;
                position.id = positions.value(0).toInt();
                position.number = positions.value(1).toInt();
                channel.switchChannels.append(position);
            }
        } else {
            ChannelDef own;
            own.id = channel.id;
            own.number = channel.number;
            channel.switchChannels.append(own);
        }
    }
    for (const SwitchConfig &config : qAsConst(configByPosition))
        switchConfigs.append(config);
    return true;
}

void DbConfigProvider::getSearchParametersFromDB()
{
    QSqlQuery channels, switchOfChannel, positions, positionWindows, channelWindows;
    if (!prepare(channels,
                 QStringLiteral("SELECT a.iddevice, b.idchannel, c.params "
                                "FROM devices a, intchannels b, finder_params c "
                                "WHERE a.fk_version = ? AND b.fk_device = a.iddevice "
                                "AND c.idparam = b.fk_param ORDER BY b.number"))
        || !prepare(switchOfChannel,
                    QStringLiteral("SELECT idswitch FROM switches WHERE fk_version = ? "
                                   "AND fk_device_id = ? AND fk_intchannel = ?"))
        || !prepare(positions,
                    QStringLiteral("SELECT a.idchannel, b.params "
                                   "FROM channels a, finder_params b "
                                   "WHERE a.fk_switch = ? AND b.idparam = a.fk_param "
                                   "ORDER BY a.number"))
        || !prepare(positionWindows,
                    QStringLiteral("SELECT bottom, top, wl_window, alertthreshold, finderAlgId "
                                   "FROM sensors WHERE sensors.fk_switch = ? "
                                   "AND sensors.fk_channel = ? AND sensors.active = 1 "
                                   "ORDER BY bottom"))
        || !prepare(channelWindows,
                    QStringLiteral("SELECT bottom, top, wl_window, alertthreshold, finderAlgId "
                                   "FROM sensors WHERE sensors.fk_intchannel = ? "
                                   "AND sensors.active = 1 ORDER BY bottom")))
        return;

    channels.bindValue(0, version);
    if (!run(channels))
        return;
    while (channels.next()) {
        const int iddevice = channels.value(0).toInt();
        const int idchannel = channels.value(1).toInt();
        switchOfChannel.bindValue(0, version);
        switchOfChannel.bindValue(1, iddevice);
        switchOfChannel.bindValue(2, idchannel);
        if (!run(switchOfChannel))
            return;
        if (switchOfChannel.next()) {
            const int idswitch = switchOfChannel.value(0).toInt();
            switchOfChannel.finish();
            positions.bindValue(0, idswitch);
            if (!run(positions))
                return;
            while (positions.next()) {
                SearchParams params;
                params.switchId = idswitch;
                params.switchChannelId = positions.value(0).toInt();
                params.intChannelId = -1;
                params.useSwitch = true;
                applyChannelParams(params, positions.value(1).toByteArray());
                positionWindows.bindValue(0, idswitch);
                positionWindows.bindValue(1, params.switchChannelId);
                if (!run(positionWindows))
                    return;
                appendWindows(params, positionWindows);
                searchParams.append(params);
            }
        } else {
            SearchParams params;
            params.switchId = -1;
            params.switchChannelId = -1;
            params.intChannelId = idchannel;
            params.useSwitch = false;
            applyChannelParams(params, channels.value(2).toByteArray());
            channelWindows.bindValue(0, idchannel);
            if (!run(channelWindows))
                return;
            appendWindows(params, channelWindows);
            searchParams.append(params);
        }
    }
}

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
        SensorSuperviser superviser;
        superviser.id = query.value(0).toInt();
        superviser.fk_sensor = query.value(1).toInt();
        superviser.offset = query.value(3).toInt();
        superviser.dataKind = query.value(4).toInt();
        superviser.table = query.value(5).toInt();
        superviser.valid = false;
        sensorSupervisers.append(superviser);
    }
}

void DbConfigProvider::getAlarmSupervisersFromDB()
{
    struct FlagTable
    {
        QString sql;
        bool perVersion;
        QVector<ModbusSuperviser> *list;
    };
    const FlagTable tables[] = {
            {QStringLiteral("SELECT a.idalarmsensorsuperviser, a.fk_sensor, a.data_offset, b.code "
                            "FROM alarmsensorsupervisers a INNER JOIN modbustables b "
                            "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;"),
             true, &alarmSensorSupervisers},
            {QStringLiteral("SELECT a.idalarmintchannelsuperviser, a.fk_intchannel, a.data_offset, "
                            "b.code FROM alarmintchannelsupervisers a INNER JOIN modbustables b "
                            "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;"),
             true, &alarmIntChannelSupervisers},
            {QStringLiteral("SELECT a.idalarmswchannelsuperviser, a.fk_swchannel, a.data_offset, "
                            "b.code FROM alarmswchannelsupervisers a INNER JOIN modbustables b "
                            "ON (a.fk_modbus_table = b.idmodbustable) WHERE a.fk_version = ?;"),
             true, &alarmSwChannelSupervisers},
            // System flags belong to no version.
            {QStringLiteral("SELECT a.idalarmsystemsuperviser, a.code, a.data_offset, b.code "
                            "FROM alarmsystemsupervisers a INNER JOIN modbustables b "
                            "ON (a.fk_modbus_table = b.idmodbustable);"),
             false, &alarmSystemSupervisers},
    };
    for (const FlagTable &table : tables) {
        QSqlQuery query;
        if (!prepare(query, table.sql))
            return;
        if (table.perVersion)
            query.bindValue(0, version);
        if (!run(query))
            return;
        while (query.next()) {
            ModbusSuperviser flag;
            flag.id = query.value(0).toInt();
            flag.ref = query.value(1).toInt();
            flag.data_offset = query.value(2).toInt();
            flag.table = query.value(3).toInt();
            flag.valid = false;
            table.list->append(flag);
        }
    }
    markHealthFlagValidity(alarmSensorSupervisers, alarmIntChannelSupervisers,
                           alarmSwChannelSupervisers, alarmSystemSupervisers);
}

void DbConfigProvider::getFormulaStringsFromDB()
{
    QSqlQuery query;
    if (!prepare(query, QStringLiteral("SELECT idformula, formula, name FROM formuls")))
        return;
    if (!run(query))
        return;
    while (query.next()) {
        const int id = query.value(0).toInt();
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
        ConfSensor sensor;
        sensor.sensorId = query.value(0).toInt();
        sensor.bottom = query.value(1).toDouble();
        sensor.top = query.value(2).toDouble();
        sensor.wlWindow = query.value(3).toDouble();
        sensor.switchId = query.value(4).toInt();
        sensor.switchChannelId = query.value(5).toInt();
        sensor.intChannelId = query.value(6).toInt();
        sensor.useSwitch = query.value(7).toInt() != 0;
        sensor.name = query.value(8).toString();
        sensor.formulaId = query.value(9).toInt();
        sensor.averagePeriod = query.value(10).toInt();
        sensor.preciseAverage = query.value(11).toInt() != 0;
        sensor.errorValue = query.value(12).toDouble();
        sensor.units = query.value(13).toString();
        sensor.serialNum = query.value(14).toString();
        sensor.adjustableBounds = query.value(15).toInt() != 0;
        sensors.append(sensor);
    }
}

void DbConfigProvider::updateSwitchIntChannels(QVector<ConfSensor> &sensors)
{
    QSqlQuery switchChannel, positionNumber;
    if (!prepare(switchChannel,
                 QStringLiteral("SELECT fk_intchannel FROM switches "
                                "WHERE idswitch = ?"))
        || !prepare(positionNumber,
                    QStringLiteral("SELECT number FROM channels "
                                   "WHERE idchannel = ?")))
        return;
    for (ConfSensor &sensor : sensors) {
        if (!sensor.useSwitch)
            continue;
        switchChannel.bindValue(0, sensor.switchId);
        if (run(switchChannel)) {
            if (switchChannel.next())
                sensor.intChannelId = switchChannel.value(0).toInt();
            else
                reportLog(QStringLiteral("Switch interrogator channel is not found") + tag);
            switchChannel.finish();
        }
        sensor.switchChannelNumber = -1;
        positionNumber.bindValue(0, sensor.switchChannelId);
        if (run(positionNumber)) {
            if (positionNumber.next())
                sensor.switchChannelNumber = positionNumber.value(0).toInt();
            else
                reportLog(QStringLiteral("Number of channel is not found") + tag);
            positionNumber.finish();
        }
    }
}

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
        if (query.next())
            sensor.intChannelNumber = query.value(0).toInt();
        query.finish();
    }
}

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
            DependedValue dependency;
            dependency.name = query.value(0).toString().toStdString();
            dependency.sensorId = query.value(1).toInt();
            dependency.kind = query.value(2).toInt();
            sensor.dependencies.append(dependency);
        }
    }
}

void DbConfigProvider::sortConfigurations(QVector<ConfSensor> &sensors)
{
    QSqlQuery query;
    if (!prepare(query, QStringLiteral("SELECT channelsnumber FROM devices WHERE fk_version = ?")))
        return;
    query.bindValue(0, version);
    if (!run(query))
        return;
    const int channelCount = query.next() ? query.value(0).toInt() : 0;
    query.finish();

    const auto byChannel = [](const ConfSensor &a, const ConfSensor &b) {
        return a.intChannelNumber < b.intChannelNumber;
    };
    const auto byPosition = [](const ConfSensor &a, const ConfSensor &b) {
        return a.switchChannelNumber < b.switchChannelNumber;
    };
    const auto byBottom
            = [](const ConfSensor &a, const ConfSensor &b) { return a.bottom < b.bottom; };
    std::sort(sensors.begin(), sensors.end(), byChannel);
    for (int channel = 0; channel < channelCount; ++channel) {
        ConfSensor key;
        key.intChannelNumber = channel;
        const auto channelRun = std::equal_range(sensors.begin(), sensors.end(), key, byChannel);
        if (std::distance(channelRun.first, channelRun.second) < 2)
            continue;
        if (!channelRun.first->useSwitch) {
            std::sort(channelRun.first, channelRun.second, byBottom);
            continue;
        }
        std::sort(channelRun.first, channelRun.second, byPosition);
        for (auto group = channelRun.first; group != channelRun.second;) {
            const auto groupEnd = std::upper_bound(group, channelRun.second, *group, byPosition);
            std::sort(group, groupEnd, byBottom);
            group = groupEnd;
        }
    }
}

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
