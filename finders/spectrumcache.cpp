/*
 * Converts each channel's points into a spectrum once and gives the same shared copy to later
 * callers with the same points pointer, until clear empties the cache.
 */
#include "finders/spectrumcache.h"

#include <qcustomplot.h>

std::shared_ptr<const TraceVector> SpectrumCache::spectrumOf(const ChannelSensors &channel)
{
    // A channel without points gets a fresh empty spectrum, which is not cached.
    if (!channel.points)
        return std::make_shared<const TraceVector>();
    // A handful of channels per acquisition: a linear search is the cheapest.
    for (const Entry &entry : m_entries) {
        // A hit depends only on the points pointer; the contents are not compared.
        if (entry.points == channel.points)
            return entry.spectrum;
    }
    auto spectrum = std::make_shared<const TraceVector>(toSpectrum(channel));
    m_entries.push_back({channel.points, spectrum});
    return spectrum;
}

void SpectrumCache::clear()
{
    m_entries.clear();
}

TraceVector SpectrumCache::toSpectrum(const ChannelSensors &channel)
{
    TraceVector spectrum;
    if (!channel.points)
        return spectrum;
    spectrum.reserve(size_t(channel.points->size()));
    for (auto it = channel.points->constBegin(); it != channel.points->constEnd(); ++it)
        spectrum.push_back({it->key, it->value});
    return spectrum;
}
