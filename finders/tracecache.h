#pragma once

#include "app/channelsensors.h"
#include "finders/tracepoint.h"

#include <memory>
#include <vector>

// The channels of one acquisition converted to TraceVector once and shared,
// read-only, by every algorithm that searches them. A spectrum is known by
// the identity of its points container, which all copies of a ChannelSensors
// share. Owned by the dispatcher and used only in its thread; the dispatcher
// empties it after each acquisition so that no spectrum outlives it.
class TraceCache
{
public:
    // The channel's points in ascending wavelength, converted on first use;
    // empty without points.
    std::shared_ptr<const TraceVector> spectrumOf(const ChannelSensors &channel);

    // Forgets every spectrum. The buffers nobody else holds are kept for the
    // next acquisition's conversions: a channel of 20001 points needs 320 kB,
    // and allocating that afresh costs more than the conversion itself.
    void clear();
    int size() const { return int(m_entries.size()); }

    // The conversion itself, into `spectrum` (its old contents are replaced).
    static void toSpectrum(const ChannelSensors &channel, TraceVector &spectrum);

private:
    struct Entry
    {
        // Held so that the container cannot be freed and its address reused
        // by another spectrum while the entry exists.
        QSharedPointer<QCPGraphDataContainer> points;
        std::shared_ptr<TraceVector> spectrum;
    };
    std::vector<Entry> m_entries;
    std::vector<std::shared_ptr<TraceVector>> m_spare;
};
