/*
 * Two ways to read from a serial bridge port within a time limit. deadlineRead repeats port reads
 * into one array until the requested count has arrived, the line is lost or timeoutMs has passed,
 * giving each read the time still left. gatherRead does the same through a fixed stack buffer and
 * records in a GatherOutcome why it stopped. With a negative count, gatherRead either makes one
 * immediate read or collects until the deadline.
 */
#include "plugins/serialbridge/deadlineread.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
// Largest single port read when the caller sets no count.
constexpr int openEndedChunk = 4096;
} // namespace

QByteArray deadlineRead(SerialBridgeImpl &port, DevDes_t dev, qint64 count, int timeoutMs)
{
    QByteArray answer;
    // With zero bytes wanted or device 0, both functions return an empty array without reading.
    if (count == 0 || dev == 0)
        return answer;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Clamped at 0, so a read after the deadline polls instead of getting a negative wait.
        const qint64 left = std::max<qint64>(timeoutMs - clock.elapsed(), 0);
        // A fixed count asks for the bytes still missing, at most 1 << 20 per read; a negative
        // count asks for 4096 per read and goes on until the line is lost or time runs out.
        const int chunk = count > 0 ? int(std::min<qint64>(count - answer.size(), 1 << 20))
                                    : openEndedChunk;
        const int before = answer.size();
        answer.resize(before + chunk);
        const int got = port.read(dev, answer.data() + before, chunk, int(left));
        // The array grows before the read and is cut back to what arrived, and a negative result
        // adds nothing: with count 100 and 40 bytes arriving, it grows to 100, shrinks to 40, and
        // the next read asks for 60.
        answer.resize(before + std::max(got, 0));
        if (got == SerialBridgeImpl::lineLost)
            return answer;
        if (count > 0 && answer.size() >= count)
            return answer;
        if (clock.elapsed() >= timeoutMs)
            return answer;
    }
}

QByteArray gatherRead(SerialBridgeImpl &port, DevDes_t dev, qint64 count, int timeoutMs,
                      bool single, GatherOutcome *outcome)
{
    QByteArray answer;
    *outcome = GatherOutcome();
    if (count == 0 || dev == 0)
        return answer;
    char chunk[gatherChunk];
    QElapsedTimer clock;
    clock.start();
    if (count > 0) {
        while (answer.size() < count) {
            const int want = int(std::min<qint64>(count - answer.size(), gatherChunk));
            const int got = port.read(dev, chunk, want, int(timeoutMs - clock.elapsed()));
            if (got == SerialBridgeImpl::lineLost) {
                outcome->lost = true;
                break;
            }
            if (got > 0)
                answer.append(chunk, got);
            // Checked after each read, so bytes that arrived late are kept; the test is strictly
            // greater, unlike in deadlineRead.
            if (clock.elapsed() > timeoutMs) {
                outcome->timedOut = true;
                break;
            }
        }
        return answer;
    }
    if (single) {
        // Single mode makes one read with a zero wait, taking only what is already there.
        const int got = port.read(dev, chunk, gatherChunk, 0);
        if (got > 0)
            answer.append(chunk, got);
        outcome->lost = got == SerialBridgeImpl::lineLost;
        return answer;
    }
    constexpr qint64 largest = 2147483647;
    while (clock.elapsed() < timeoutMs) {
        // Each wait is half the time left, so the loop reads again before the deadline; empty
        // reads simply loop.
        const int got = port.read(dev, chunk, gatherChunk, int((timeoutMs - clock.elapsed()) / 2));
        if (got == SerialBridgeImpl::lineLost) {
            outcome->lost = true;
            break;
        }
        if (got <= 0)
            continue;
        // Stops before the array would pass the int size limit; the bytes of that read are
        // dropped.
        if (qint64(answer.size()) + got > largest) {
            outcome->overflow = true;
            break;
        }
        answer.append(chunk, got);
    }
    // An open-ended gather counts as timed out only when nothing arrived and the line was not
    // lost.
    outcome->timedOut = answer.isEmpty() && !outcome->lost;
    return answer;
}
