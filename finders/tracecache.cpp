#include "finders/tracecache.h"

#include <qcustomplot.h>

std::shared_ptr<const TraceVector> TraceCache::spectrumOf(const ChannelSensors &channel)
{
    if (!channel.points)
        return std::make_shared<const TraceVector>();
    // A handful of channels per acquisition: a linear search is the cheapest.
    for (const Entry &entry : m_entries) {
        if (entry.points == channel.points)
            return entry.spectrum;
    }
    std::shared_ptr<TraceVector> spectrum;
    if (m_spare.empty()) {
        spectrum = std::make_shared<TraceVector>();
    } else {
        spectrum = std::move(m_spare.back());
        m_spare.pop_back();
    }
    toSpectrum(channel, *spectrum);
    m_entries.push_back({channel.points, spectrum});
    return spectrum;
}

void TraceCache::clear()
{
    for (Entry &entry : m_entries) {
        // A spectrum still held by a caller stays theirs and unchanged.
        if (entry.spectrum.use_count() == 1)
            m_spare.push_back(std::move(entry.spectrum));
    }
    m_entries.clear();
}

void TraceCache::toSpectrum(const ChannelSensors &channel, TraceVector &spectrum)
{
    if (!channel.points) {
        spectrum.clear();
        return;
    }
    // Every element is overwritten: a recycled buffer of the same length is
    // neither cleared nor grown.
    spectrum.resize(size_t(channel.points->size()));
    TracePoint *out = spectrum.data();
    for (auto it = channel.points->constBegin(); it != channel.points->constEnd(); ++it, ++out)
        *out = {it->key, it->value};
}
