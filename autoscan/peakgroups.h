#pragma once

#include "autoscan/asearchparams.h"

#include <vector>

// Trial peaks grouped by position: keys are sample indices kept more than
// `tolerance` apart, in ascending order. A position x belongs to the group
// with the smallest key >= x - tolerance, provided that key is <= x +
// tolerance. This tolerance relation is not a strict weak ordering, so the
// keys live in a sorted vector searched exactly this way, not in a std::map.
class PeakGroups
{
public:
    explicit PeakGroups(int tolerance)
        : m_tolerance(tolerance)
    { }

    // Index of the group x belongs to, or -1.
    int find(int x) const;
    // Appends the peak to its group, or opens a group keyed by its position.
    void add(const AFBS &peak);
    // Opens an empty group keyed x unless x already belongs to one.
    void addKey(int x);

    int size() const { return int(m_keys.size()); }
    int key(int i) const { return m_keys[i]; }
    const std::vector<AFBS> &members(int i) const { return m_members[i]; }
    int largestSize() const;

    // The member with the largest value, the earliest of equal ones; the
    // group must not be empty.
    static const AFBS &strongest(const std::vector<AFBS> &members);

private:
    int insertPosition(int x) const;

    int m_tolerance;
    std::vector<int> m_keys;
    std::vector<std::vector<AFBS>> m_members; // parallel to m_keys
};
