#pragma once

#include <QtGlobal>

#include <chrono>

// Measures how long a peer has been silent, as seen from an event loop that
// looks at it on a regular tick. A tick far later than its interval means the
// loop's own thread was held up (a long step on it, a starved process), not
// that the peer fell silent: whatever the peer sent meanwhile may be waiting
// unread behind the tick. Of such a gap only one interval counts, so only the
// time the loop was free to read makes a time-out.
class SilenceClock
{
public:
    // A tick later than this many intervals is a stall: coarse timers stray
    // by a few per cent, a busy loop by far more.
    static constexpr qint64 stalledTicks = 3;

    explicit SilenceClock(qint64 tickIntervalMs = 1)
        : tickIntervalMs(qMax<qint64>(1, tickIntervalMs))
    {
        restart();
    }

    qint64 tickInterval() const { return tickIntervalMs; }

    // The peer was heard from: the silence starts again. Called on the loop,
    // so the loop was free at this moment too.
    void restart()
    {
        silentMs = 0;
        lastMs = now();
    }

    // Called on every tick; the silence so far, stalls taken out.
    qint64 tick()
    {
        const qint64 at = now();
        const qint64 gap = at - lastMs;
        lastMs = at;
        silentMs += gap > stalledTicks * tickIntervalMs ? tickIntervalMs : gap;
        return silentMs;
    }

    // Monotonic: setting the system time neither ends a wait at once nor
    // makes it last for ever.
    static qint64 now()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

private:
    qint64 tickIntervalMs;
    qint64 lastMs = 0; // the later of the last tick and the last restart
    qint64 silentMs = 0;
};
