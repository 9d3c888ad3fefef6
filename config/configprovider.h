#pragma once

#include "app/configsensor.h"
#include "config/devicetype.h"
#include "config/intchanneldef.h"
#include "config/switchconfig.h"
#include "finders/searchparams.h"
#include "formula/dependedvalue.h"
#include "services/modbussuperviser.h"
#include "services/sensorsuperviser.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <map>
#include <string>

// Coefficient name (UTF-8) to value of one sensor.
using SensorCoefficients = std::map<std::string, double>;

// One configuration version loaded into memory. A provider is made per use
// (acquisition, autoscan, Modbus export, health supervision), loads its
// version when constructed and lives in the thread that made it; consumers
// read its data members directly and copy what they keep. Loading problems
// go out through logMessage/errorMessage; callers test isValid().
class ConfigProvider : public QObject
{
    Q_OBJECT

public:
    explicit ConfigProvider(int version, QObject *parent = nullptr);
    ~ConfigProvider() override;

    virtual bool isValid() const;
    // One display name per measuring channel or switch position.
    virtual QStringList channelNames() const = 0;
    // The sensors ordered by interrogator channel number, switch channel
    // number, then window bottom.
    virtual ConfigurationSensors getConfigSensors() const = 0;
    virtual QStringList sensorNames(bool withChannels, bool withSerialNumber) const = 0;
    virtual QStringList sensorSerialNums() const = 0;
    // Formula id to formula body.
    virtual std::map<int, std::string> getFormulaStrings() const = 0;
    // Sensor id to formula id (0 for none).
    virtual std::map<int, int> getSensorsFormulas() const = 0;
    virtual std::multimap<int, DependedValue> getSensorsDependencies() const = 0;
    virtual std::map<int, SensorCoefficients> getSensorsCoefficients() const = 0;
    // A plain scheme from channelIds alone: number = position, switchId -1.
    virtual ChannelsDefinition getChannelIdsAsChannels() const = 0;
    virtual std::map<int, std::string> getFormulNames() const = 0;
    virtual void load() = 0;
    // Forgets the loaded configuration; leaves `valid` and `version` alone.
    virtual void clear();

public slots:
    virtual void setVersion(int version);
    // Loads the stored version again; every reload starts with clear().
    virtual void update();

signals:
    void logMessage(const QString &text);
    void errorMessage(const QString &text);
    // A load ended with a valid configuration.
    void updated();

public:
    bool valid = false;
    int version = 0; // `version.idversion`; -1 after a failed setVersion()
    int deviceId = -1;
    DeviceType deviceType = DeviceNotValid;
    QString deviceIp;
    quint16 devicePort = 0;
    quint16 auxPort = 0;
    // Parallel lists in ascending channel number.
    QVector<int> channelIds;
    QVector<int> channelNumbers;
    // The device scheme; empty when no switch is configured on the device.
    ChannelsDefinition channelsDefinition;
    // One per channel that carries a switch, in channel order.
    QVector<SwitchConfig> switchConfigs;
    // One per channel without a switch and per switch position, in channel
    // and then position order.
    SearchParamsVector searchParams;
    QVector<SensorSuperviser> sensorSupervisers;
    QVector<ModbusSuperviser> alarmSystemSupervisers;
    QVector<ModbusSuperviser> alarmSensorSupervisers;
    QVector<ModbusSuperviser> alarmIntChannelSupervisers;
    QVector<ModbusSuperviser> alarmSwChannelSupervisers;
    QMap<int, QString> formulaStrings; // `formuls.idformula` to `formuls.formula`
};
