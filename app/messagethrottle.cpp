/*
 * Limits messages per kind using a hash of per-kind intervals. pass() decides: an unknown kind
 * passes and is remembered if there is room. A known kind whose interval ended passes and returns
 * its held-back count. Otherwise up to linesPerInterval lines pass, and the rest are held, counted
 * only when called from line(). owingKinds tracks kinds owing a count, suppressions orders them,
 * and take() drains those counts, restarting each kind's interval.
 */
#include "app/messagethrottle.h"

#include <QCoreApplication>

#include <algorithm>

MessageThrottle::MessageThrottle(qint64 intervalMs, int linesPerInterval, Clock clockMs)
    : intervalMs(intervalMs)
    , linesPerInterval(qMax(1, linesPerInterval))
    , clockMs(std::move(clockMs))
{
    ownClock.start();
}

qint64 MessageThrottle::now() const
{
    return clockMs ? clockMs() : ownClock.elapsed();
}

bool MessageThrottle::intervalOver(const Kind &kind, qint64 nowMs) const
{
    const qint64 elapsedMs = nowMs - kind.intervalStartMs;
    // With a 1000 ms interval started at 5000: now 6000 ends it; now 3500 (elapsed -1500) also
    // ends it; now 4500 does not.
    return elapsedMs >= intervalMs || elapsedMs < -intervalMs;
}

bool MessageThrottle::allow(const QString &text)
{
    // Calling pass without counting keeps no held-back tally for allow().
    return pass(text, text, false) >= 0;
}

QString MessageThrottle::line(const QString &kind, const QString &text, qint64 *suppressed)
{
    const qint64 held = pass(kind, text, true);
    if (suppressed)
        *suppressed = qMax<qint64>(held, 0);
    if (held < 0)
        return QString();
    // Held 0 returns the text unchanged. Held 4 appends " (4 similar messages suppressed)".
    return held > 0 ? withCount(text, held) : text;
}

qint64 MessageThrottle::pass(const QString &kind, const QString &text, bool counted)
{
    const qint64 nowMs = now();
    const auto found = kinds.find(kind);
    if (found == kinds.end()) {
        // If the table is still full after pruning, the new kind passes without being stored.
        if (kinds.size() >= maxKinds)
            forgetStale(nowMs);
        if (kinds.size() < maxKinds) {
            Kind fresh;
            fresh.intervalStartMs = nowMs;
            fresh.passedInInterval = 1;
            kinds.insert(kind, fresh);
        }
        return 0;
    }
    Kind &known = found.value();
    if (intervalOver(known, nowMs)) {
        // Handing back the count settles the kind's debt, so owingKinds drops only if it owed one.
        const qint64 suppressed = known.suppressed;
        if (suppressed > 0)
            --owingKinds;
        known = Kind();
        known.intervalStartMs = nowMs;
        known.passedInInterval = 1;
        return suppressed;
    }
    // With linesPerInterval 3, the first line creates the kind and the next two pass. The fourth
    // is held back.
    if (known.passedInInterval < linesPerInterval) {
        ++known.passedInInterval;
        return 0;
    }
    if (counted) {
        if (known.suppressed++ == 0)
            ++owingKinds;
        // A global counter stamps each held repeat, so take() can order kinds by their last
        // repeat.
        known.lastSuppressed = ++suppressions;
        known.lastText = text;
    }
    return -1;
}

void MessageThrottle::forgetStale(qint64 nowMs)
{
    // A full table is scanned again only once some kind may have become
    // stale since the last scan.
    if (nowMs < nextForgetMs && nowMs >= nextForgetMs - 2 * intervalMs)
        return;
    // A kind owing a count is kept until its count is taken, and its
    // interval then starts afresh: no earlier than one interval from now.
    qint64 nextMs = nowMs + intervalMs;
    for (auto it = kinds.begin(); it != kinds.end();) {
        if (it->suppressed > 0) {
            ++it;
        } else if (intervalOver(*it, nowMs)) {
            it = kinds.erase(it);
        } else {
            // The earliest end among live kinds is the first moment a kind can go stale.
            nextMs = qMin(nextMs, it->intervalStartMs + intervalMs);
            ++it;
        }
    }
    nextForgetMs = nextMs;
}

QVector<MessageThrottle::Tail> MessageThrottle::takeDue()
{
    return take(true);
}

QVector<MessageThrottle::Tail> MessageThrottle::takeAll()
{
    return take(false);
}

QVector<MessageThrottle::Tail> MessageThrottle::take(bool dueOnly)
{
    QVector<Tail> tails;
    if (owingKinds == 0)
        return tails;
    const qint64 nowMs = now();
    QVector<std::pair<quint64, Tail>> ordered;
    for (auto it = kinds.begin(); it != kinds.end(); ++it) {
        Kind &kind = it.value();
        // takeDue skips kinds still inside their interval; takeAll takes every owing kind.
        if (kind.suppressed == 0 || (dueOnly && !intervalOver(kind, nowMs)))
            continue;
        ordered.append(
                {kind.lastSuppressed,
                 Tail{it.key(), withCount(kind.lastText, kind.suppressed), kind.suppressed}});
        --owingKinds;
        // As in pass(), the taken line counts as the first pass of a new interval.
        kind = Kind();
        kind.intervalStartMs = nowMs;
        kind.passedInInterval = 1;
    }
    // Hash order is arbitrary, so tails are sorted by the stamp of each kind's last held repeat.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    tails.reserve(ordered.size());
    for (auto &entry : ordered)
        tails.append(std::move(entry.second));
    return tails;
}

QString MessageThrottle::withCount(const QString &text, qint64 suppressed)
{
    return text
            + QCoreApplication::translate("MessageThrottle", " (%1 similar messages suppressed)")
                      .arg(suppressed);
}
