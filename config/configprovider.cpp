/*
 * Holds the state every provider shares: the version from the constructor or setVersion(), the
 * validity flag, and a clear() that returns each loaded member to its declared default. update()
 * hands a reload to the subclass's load().
 */
#include "config/configprovider.h"

ConfigProvider::ConfigProvider(int version, QObject *parent)
    : QObject(parent)
    , version(version)
{ }

ConfigProvider::~ConfigProvider() = default;

bool ConfigProvider::isValid() const
{
    return valid;
}

void ConfigProvider::clear()
{
    deviceId = -1;
    deviceType = DeviceNotValid;
    deviceIp.clear();
    devicePort = 0;
    auxPort = 0;
    channelIds.clear();
    channelNumbers.clear();
    channelsDefinition.clear();
    switchConfigs.clear();
    searchParams.clear();
    sensorSupervisers.clear();
    alarmSystemSupervisers.clear();
    alarmSensorSupervisers.clear();
    alarmIntChannelSupervisers.clear();
    alarmSwChannelSupervisers.clear();
    formulaStrings.clear();
}

void ConfigProvider::setVersion(int version)
{
    this->version = version;
}

void ConfigProvider::update()
{
    load();
}
