#include "views/blockextents.h"

#include <qcustomplot.h>

#include <cmath>

void BlockExtents::reset()
{
    blocks.clear();
    source = nullptr;
    covered = 0;
}

void BlockExtents::sync(const QCPGraphDataContainer &data)
{
    const int size = data.size();
    if (&data != source || covered == 0 || size == 0) {
        rebuild(data);
        return;
    }
    const double newFront = data.constBegin()->key;
    const double newBack = (data.constEnd() - 1)->key;
    if (size == covered && newFront == frontKey && newBack == backKey)
        return;

    // Find the old last point: the run of keys equal to the old last key
    // starts where it did, unless the front was cut into it.
    const int runStart = int(data.findBegin(backKey, false) - data.constBegin());
    const int oldLast = runStart + backRun - 1;
    const int cut = covered - 1 - oldLast;
    const bool consistent = oldLast < size && data.at(oldLast)->key == backKey
            && (oldLast + 1 == size || data.at(oldLast + 1)->key > backKey) && cut >= 0
            && (cut == 0 ? newFront == frontKey : runStart > 0);
    if (!consistent) {
        rebuild(data);
        return;
    }
    if (cut > 0)
        cutFront(data, cut);
    append(data, oldLast + 1);
    remember(data);
}

void BlockExtents::rebuild(const QCPGraphDataContainer &data)
{
    blocks.clear();
    covered = 0;
    source = &data;
    append(data, 0);
    remember(data);
}

void BlockExtents::remember(const QCPGraphDataContainer &data)
{
    if (data.isEmpty())
        return;
    frontKey = data.constBegin()->key;
    backKey = (data.constEnd() - 1)->key;
    backRun = 0;
    for (auto it = data.constEnd(); it != data.constBegin() && (it - 1)->key == backKey; --it)
        ++backRun;
}

// Scans the points from..to-1 of the container into the block's counts.
void BlockExtents::scan(Block &block, const QCPGraphDataContainer &data, int from, int to)
{
    for (auto it = data.constBegin() + from, end = data.constBegin() + to; it != end; ++it) {
        ++block.count;
        const double value = it->value;
        if (std::isnan(value))
            continue;
        if (!block.hasValue) {
            block.hasValue = true;
            block.minValue = block.maxValue = value;
            block.firstValueKey = it->key;
        } else if (value < block.minValue) {
            block.minValue = value;
        } else if (value > block.maxValue) {
            block.maxValue = value;
        }
        block.lastValueKey = it->key;
    }
}

// The container's points from `from` to its end are new at the back.
void BlockExtents::append(const QCPGraphDataContainer &data, int from)
{
    const int size = data.size();
    while (from < size) {
        if (blocks.empty() || blocks.back().count == blockSize)
            blocks.emplace_back();
        Block &last = blocks.back();
        const int to = std::min(size, from + blockSize - last.count);
        scan(last, data, from, to);
        covered += to - from;
        from = to;
    }
}

// `count` points were removed from the container's front.
void BlockExtents::cutFront(const QCPGraphDataContainer &data, int count)
{
    covered -= count;
    while (!blocks.empty() && count >= blocks.front().count) {
        count -= blocks.front().count;
        blocks.pop_front();
    }
    if (count > 0) {
        Block &first = blocks.front();
        const int remaining = first.count - count;
        first = Block();
        scan(first, data, 0, remaining);
    }
}

bool BlockExtents::keyRange(double &lower, double &upper) const
{
    const auto withValue = [](const Block &block) { return block.hasValue; };
    const auto first = std::find_if(blocks.begin(), blocks.end(), withValue);
    if (first == blocks.end())
        return false;
    const auto last = std::find_if(blocks.rbegin(), blocks.rend(), withValue);
    lower = first->firstValueKey;
    upper = last->lastValueKey;
    return true;
}

bool BlockExtents::valueRange(double &lower, double &upper) const
{
    bool found = false;
    for (const Block &block : blocks) {
        if (!block.hasValue)
            continue;
        if (!found) {
            lower = block.minValue;
            upper = block.maxValue;
            found = true;
            continue;
        }
        if (block.minValue < lower)
            lower = block.minValue;
        if (block.maxValue > upper)
            upper = block.maxValue;
    }
    return found;
}
