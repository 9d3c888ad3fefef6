/*
 * Derives the emulators' channel records from the configured scheme and ties sensors and channel
 * numbers to them. schemeOf() supplies the scheme that records() expands, while belongs() and
 * channelNumber() each look at one record.
 */
#include "acquisition/emulatorscheme.h"

#include "config/configprovider.h"

#include <qcustomplot.h>

namespace {

ChannelSensors makeRecord(int switchId, int switchChannelId, int intChannelId, bool useSwitch,
                          const QDateTime &time)
{
    ChannelSensors record;
    record.switchId = switchId;
    record.switchChannelId = switchChannelId;
    record.intChannelId = intChannelId;
    record.useSwitch = useSwitch;
    // Each record gets its own container, so points added to one never show in another.
    record.points = QSharedPointer<QCPGraphDataContainer>::create();
    record.time = time;
    return record;
}

} // namespace

ChannelsDefinition EmulatorScheme::schemeOf(const ConfigProvider *provider)
{
    if (!provider)
        return {};
    if (!provider->channelsDefinition.isEmpty())
        return provider->channelsDefinition;
    return provider->getChannelIdsAsChannels();
}

ChannelsVector EmulatorScheme::records(const ChannelsDefinition &scheme, const QDateTime &time,
                                       bool withSwitches)
{
    ChannelsVector result;
    for (const IntChannelDef &entry : scheme) {
        if (entry.id <= 0)
            continue;
        // For example, entry id 3 on switch 7 with switch channels 1, 0 and 2 yields switched
        // records (7, 1, 3) and (7, 2, 3). Entry id 4 with switchId 0 yields one record (-1, -1,
        // 4) without a switch.
        if (entry.switchId > 0) {
            if (!withSwitches)
                continue;
            for (const ChannelDef &position : entry.switchChannels) {
                if (position.id > 0)
                    result.append(makeRecord(entry.switchId, position.id, entry.id, true, time));
            }
        } else {
            result.append(makeRecord(-1, -1, entry.id, false, time));
        }
    }
    return result;
}

bool EmulatorScheme::belongs(const ConfigSensor &sensor, const ChannelSensors &record)
{
    if (sensor.useSwitch)
        return record.useSwitch && sensor.switchId == record.switchId
                && sensor.switchChannelId == record.switchChannelId;
    // A direct sensor is compared on the interrogator channel alone, so it also matches the
    // switched records of that channel.
    return sensor.intChannelId == record.intChannelId;
}

int EmulatorScheme::channelNumber(const ChannelsDefinition &scheme, const ChannelSensors &record)
{
    for (const IntChannelDef &entry : scheme) {
        // The first entry with the record's channel id wins.
        if (entry.id == record.intChannelId)
            return entry.number;
    }
    return -1;
}
