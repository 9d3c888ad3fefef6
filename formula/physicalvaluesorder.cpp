// The dependency steps of PhysicalValuesCalculator: validate() and reorder(),
// and the layout and order they derive from the incoming vector.

#include "formula/physicalvaluescalculator.h"

#include "formula/physicalvaluescalculator_p.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_map>

namespace {

// reorder()'s key of a sensor: its id when usable, -1 otherwise.
int orderKey(const SensorDef &sensor)
{
    return sensor.sensorId >= 1 && sensor.status == SensorDef::Found ? sensor.sensorId : -1;
}

} // namespace

void PhysicalValuesCalculator::updateLayout(const SensorDefVector &sensors)
{
    Layout &l = *layout;
    const size_t n = size_t(sensors.size());
    bool same = l.ids.size() == n;
    for (size_t p = 0; same && p < n; ++p)
        same = l.ids[p] == sensors[int(p)].sensorId;
    if (same)
        return;

    l.ids.resize(n);
    std::unordered_map<int, int> firstPosition;
    for (size_t p = 0; p < n; ++p) {
        l.ids[p] = sensors[int(p)].sensorId;
        firstPosition.emplace(l.ids[p], int(p));
    }
    l.runtimes.assign(n, nullptr);
    l.validateStart.assign(1, 0);
    l.validateSources.clear();
    for (size_t p = 0; p < n; ++p) {
        const auto runtime = runtimes.find(l.ids[p]);
        if (runtime != runtimes.end())
            l.runtimes[p] = &runtime->second;
        auto range = dependencies.equal_range(l.ids[p]);
        for (auto it = range.first; it != range.second; ++it) {
            const auto t = firstPosition.find(it->second.sensorId);
            l.validateSources.push_back(t == firstPosition.end() ? -1 : t->second);
        }
        l.validateStart.push_back(int(l.validateSources.size()));
    }
    l.orderValid = false;
}

void PhysicalValuesCalculator::validate(SensorDefVector &sensors)
{
    updateLayout(sensors);
    const Layout &l = *layout;
    SensorDef *data = sensors.data();
    for (size_t p = 0; p < l.ids.size(); ++p) {
        SensorDef &s = data[p];
        for (int d = l.validateStart[p]; d < l.validateStart[p + 1]; ++d) {
            const int t = l.validateSources[size_t(d)];
            if (t >= 0 && (!data[t].valid || data[t].status != SensorDef::Found)) {
                s.valid = false;
                s.status = SensorDef::DependencyNotValid;
                s.value = s.errorValue;
            }
        }
    }
}

void PhysicalValuesCalculator::updateOrder(const SensorDefVector &sensors)
{
    Layout &l = *layout;
    const size_t n = size_t(sensors.size());
    bool same = l.orderValid && l.keys.size() == n;
    for (size_t p = 0; same && p < n; ++p)
        same = l.keys[p] == orderKey(sensors[int(p)]);
    if (same)
        return;

    l.keys.resize(n);
    for (size_t p = 0; p < n; ++p)
        l.keys[p] = orderKey(sensors[int(p)]);
    l.order.assign(n, 0);
    reorder(sensors, l.order);

    // A dependency reads the first sensor with its id among those handled
    // before it in this pass, skipped ones included.
    std::unordered_map<int, int> handled;
    l.sourceStart.assign(1, 0);
    l.sources.clear();
    for (size_t i = 0; i < n; ++i) {
        const size_t position = l.order[i];
        if (const SensorRuntime *runtime = l.runtimes[position]) {
            for (const DependedValue *d : runtime->deps) {
                const auto t = handled.find(d->sensorId);
                l.sources.push_back(t == handled.end() ? -1 : t->second);
            }
        }
        l.sourceStart.push_back(int(l.sources.size()));
        handled.emplace(l.ids[position], int(position));
    }
    l.orderValid = true;
}

void PhysicalValuesCalculator::reorder(const SensorDefVector &sensors, std::vector<size_t> &order)
{
    // The list of entries is linked through `prev`/`next` arrays; entry e
    // stands for position e. `head` is the sentinel n.
    const size_t n = size_t(sensors.size());
    const size_t head = n;
    std::vector<size_t> prev(n + 1), next(n + 1);
    for (size_t e = 0; e <= n; ++e) {
        next[e] = e == n ? 0 : e + 1;
        prev[e] = e == 0 ? n : e - 1;
    }
    if (n == 0)
        next[head] = prev[head] = head;
    else {
        next[n - 1] = head;
        prev[head] = n - 1;
    }
    auto unlink = [&](size_t e) {
        next[prev[e]] = next[e];
        prev[next[e]] = prev[e];
    };
    auto insertAfter = [&](size_t e, size_t after) {
        prev[e] = after;
        next[e] = next[after];
        prev[next[after]] = e;
        next[after] = e;
    };

    std::vector<int> key(n);
    std::vector<std::vector<int>> needs(n); // dependency ids; empty: independent
    for (size_t e = 0; e < n; ++e) {
        key[e] = orderKey(sensors[int(e)]);
        if (key[e] == -1)
            continue;
        auto range = dependencies.equal_range(key[e]);
        for (auto it = range.first; it != range.second; ++it)
            needs[e].push_back(it->second.sensorId);
    }

    // The unplaced entries always stand after the cursor in their original
    // order (entries only leave that part), so the first ready one in list
    // order is the ready one of lowest position. Readiness only grows as
    // keys get placed: each entry counts the dependency ids still missing.
    std::unordered_map<int, std::vector<size_t>> waiting; // id -> entries that need it
    std::vector<size_t> missing(n, 0);
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> readyEntries;
    for (size_t e = 0; e < n; ++e) {
        std::vector<int> ids = needs[e];
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        missing[e] = ids.size();
        for (int id : ids)
            waiting[id].push_back(e);
        if (ids.empty())
            readyEntries.push(e);
    }
    std::unordered_map<int, std::vector<size_t>> placedByKey; // key -> placed entries

    size_t cursor = next[head];
    while (cursor != head) {
        if (readyEntries.empty()) {
            // A cycle, a self-dependency, or a dependency on an absent or
            // unusable sensor: the rest keep their current order.
            if (!orderingReported) {
                orderingReported = true;
                const QString message = tr(
                        "Warning: sensor dependencies can not be ordered; the remaining sensors "
                        "are calculated in their current order [Physical Values Calculator]");
                qCWarning(logPhysicalValuesCalculator).noquote() << message;
                emit logMessage(message);
            }
            break;
        }
        const size_t c = readyEntries.top();
        readyEntries.pop();
        if (c == cursor)
            cursor = next[cursor];
        if (needs[c].empty()) {
            if (next[head] != c) {
                unlink(c);
                insertAfter(c, head);
            }
        } else {
            // Just after the last placed entry whose key is a dependency:
            // with a single candidate that is the one, otherwise walk back
            // from the end of the placed entries.
            size_t candidates = 0;
            size_t last = head;
            for (int id : needs[c]) {
                const std::vector<size_t> &placed = placedByKey.at(id);
                candidates += placed.size();
                last = placed.front();
            }
            if (candidates != 1) {
                last = prev[cursor];
                while (last == c
                       || std::find(needs[c].begin(), needs[c].end(), key[last]) == needs[c].end())
                    last = prev[last];
            }
            if (next[last] != c) {
                unlink(c);
                insertAfter(c, last);
            }
        }
        std::vector<size_t> &placed = placedByKey[key[c]];
        placed.push_back(c);
        if (placed.size() == 1) {
            const auto waiters = waiting.find(key[c]);
            if (waiters != waiting.end()) {
                for (size_t e : waiters->second) {
                    if (--missing[e] == 0)
                        readyEntries.push(e);
                }
            }
        }
    }

    order.assign(n, 0);
    size_t i = 0;
    for (size_t e = next[head]; e != head; e = next[e])
        order[i++] = e;
}
