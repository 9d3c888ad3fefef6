#include "acquisition/spectruminverter.h"

#include <qcustomplot.h>

SpectrumInverter::SpectrumInverter(QVector<SearchParams> searchParams, QObject *parent)
    : QObject(parent)
    , searchParams(std::move(searchParams))
{ }

const SearchParams *SpectrumInverter::paramsOf(const ChannelSensors &channel) const
{
    // A switch position is known by (switch, position), a direct channel by
    // its interrogator channel; the two kinds never match each other.
    for (const SearchParams &params : searchParams) {
        if (channel.useSwitch) {
            if (params.useSwitch && params.switchId == channel.switchId
                && params.switchChannelId == channel.switchChannelId)
                return &params;
        } else if (!params.useSwitch && params.intChannelId == channel.intChannelId) {
            return &params;
        }
    }
    return nullptr;
}

void SpectrumInverter::setRawSensors(ChannelsVector _channels)
{
    for (const ChannelSensors &channel : qAsConst(_channels)) {
        const SearchParams *params = paramsOf(channel);
        if (!params || !params->invertion || !channel.points)
            continue;
        // In place: every holder of this container sees the negated powers.
        for (auto it = channel.points->begin(); it != channel.points->end(); ++it)
            it->value = -it->value;
    }
    emit getInvertedRawSensors(std::move(_channels));
}
