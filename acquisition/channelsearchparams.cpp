/*
 * Builds one peak-search entry per id in provider.channelIds, in that order. A channel carrying a
 * switch takes the first entry for that switch, any other channel takes the first non-switch entry
 * with its own id, and an unmatched channel takes a default entry with only its id set.
 */
#include "acquisition/channelsearchparams.h"

#include "config/configprovider.h"

namespace {

// The id of the switch on `channelId`, or 0 when it carries none.
int switchOnChannel(const ChannelsDefinition &scheme, int channelId)
{
    for (const IntChannelDef &channel : scheme) {
        if (channel.id == channelId)
            return channel.switchId > 0 ? channel.switchId : 0;
    }
    return 0;
}

} // namespace

SearchParamsVector searchParamsPerChannel(const ConfigProvider &provider)
{
    SearchParamsVector result;
    result.reserve(provider.channelIds.size());
    for (int channelId : provider.channelIds) {
        const int switchId = switchOnChannel(provider.channelsDefinition, channelId);
        const SearchParams *found = nullptr;
        for (const SearchParams &params : provider.searchParams) {
            // Example: switchId 3 matches only entries with useSwitch and switchId 3; switchId 0
            // matches only entries without a switch whose intChannelId is the channel's id.
            const bool ours = switchId > 0 ? params.useSwitch && params.switchId == switchId
                                           : !params.useSwitch && params.intChannelId == channelId;
            if (ours) {
                found = &params;
                break;
            }
        }
        if (found) {
            result.append(*found);
        } else {
            SearchParams none;
            none.intChannelId = channelId;
            result.append(none);
        }
    }
    return result;
}
