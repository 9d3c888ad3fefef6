#include "formula/messagethrottle.h"

namespace {

// Above this many remembered texts the stale ones are dropped, so a stream
// of distinct texts cannot grow the table without bound.
constexpr int maxRemembered = 256;

} // namespace

MessageThrottle::MessageThrottle(qint64 intervalMs)
    : intervalMs(intervalMs)
{
    clock.start();
}

bool MessageThrottle::allow(const QString &text)
{
    const qint64 now = clock.elapsed();
    auto it = lastPassedMs.find(text);
    if (it != lastPassedMs.end()) {
        if (now - it.value() < intervalMs)
            return false;
        it.value() = now;
        return true;
    }
    if (lastPassedMs.size() >= maxRemembered) {
        for (auto stale = lastPassedMs.begin(); stale != lastPassedMs.end();) {
            if (now - stale.value() >= intervalMs)
                stale = lastPassedMs.erase(stale);
            else
                ++stale;
        }
    }
    lastPassedMs.insert(text, now);
    return true;
}
