#pragma once

#include "app/channelsensors.h"
#include "app/configsensor.h"
#include "config/intchanneldef.h"

#include <QDateTime>

class ConfigProvider;

// The channel records that the emulators fill, one per measuring position
// of the device scheme, and the rule that ties a sensor to its record.
class EmulatorScheme
{
public:
    // The provider's interrogator channels with their switches, or, when it
    // has none, its plain channel list; empty for a null provider.
    static ChannelsDefinition schemeOf(const ConfigProvider *provider);
    // Entries with an id of 0 or less are skipped; a channel with a switch
    // gives one record per switch channel with an id above 0, the others one
    // record each. Every record gets a new empty point container and `time`.
    // `withSwitches` false leaves out the channels that carry a switch.
    static ChannelsVector records(const ChannelsDefinition &scheme, const QDateTime &time,
                                  bool withSwitches = true);
    // A sensor belongs to a record by its interrogator channel (direct
    // sensors) or by its switch and switch channel (switched sensors).
    static bool belongs(const ConfigSensor &sensor, const ChannelSensors &record);
    // The channel number of the record's interrogator channel, or -1.
    static int channelNumber(const ChannelsDefinition &scheme, const ChannelSensors &record);
};
