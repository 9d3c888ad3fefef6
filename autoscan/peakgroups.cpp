/*
 * Keeps trial peaks in two parallel vectors, group keys in ascending order and each key's members.
 * add() and addKey() both call find() first and insert only when no group matches. A new key
 * always goes at its lower_bound position, so both vectors stay sorted and aligned.
 */
#include "autoscan/peakgroups.h"

#include <algorithm>

int PeakGroups::find(int x) const
{
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), x - m_tolerance);
    // With tolerance 3 and keys {10, 20}: x = 12 searches from 9, reaches 10 and, as 10 <= 15,
    // gives 0; x = 14 searches from 11, reaches 20 and, as 20 > 17, gives -1.
    if (it == m_keys.end() || *it > x + m_tolerance)
        return -1;
    return int(it - m_keys.begin());
}

int PeakGroups::insertPosition(int x) const
{
    return int(std::lower_bound(m_keys.begin(), m_keys.end(), x) - m_keys.begin());
}

void PeakGroups::add(const AFBS &peak)
{
    const int i = find(peak.peak);
    if (i >= 0) {
        m_members[i].push_back(peak);
        return;
    }
    const int at = insertPosition(peak.peak);
    m_keys.insert(m_keys.begin() + at, peak.peak);
    m_members.insert(m_members.begin() + at, std::vector<AFBS>{peak});
}

void PeakGroups::addKey(int x)
{
    if (find(x) >= 0)
        return;
    const int at = insertPosition(x);
    m_keys.insert(m_keys.begin() + at, x);
    m_members.insert(m_members.begin() + at, std::vector<AFBS>());
}

int PeakGroups::largestSize() const
{
    std::size_t largest = 0;
    for (const auto &m : m_members)
        largest = std::max(largest, m.size());
    return int(largest);
}

const AFBS &PeakGroups::strongest(const std::vector<AFBS> &members)
{
    const AFBS *best = &members.front();
    for (const AFBS &m : members) {
        if (m.value > best->value)
            best = &m;
    }
    return *best;
}
