#include "services/clientwritelog.h"

#include "app/messagethrottle.h"

#include <QVector>

#include <algorithm>
#include <utility>

ClientWriteLog::ClientWriteLog(Clock clockMs)
    : clockMs(std::move(clockMs))
{
    ownClock.start();
    sharedHost.budgetMs = budgetCapacityMs;
}

qint64 ClientWriteLog::now() const
{
    return clockMs ? clockMs() : ownClock.elapsed();
}

qint64 ClientWriteLog::budgetAt(const Host &host, qint64 nowMs)
{
    // A clock stepped back refills nothing.
    return qMin(budgetCapacityMs, host.budgetMs + qMax<qint64>(0, nowMs - host.lastMs));
}

void ClientWriteLog::refill(Host &host, qint64 nowMs)
{
    host.budgetMs = budgetAt(host, nowMs);
    host.lastMs = nowMs;
}

ClientWriteLog::Host &ClientWriteLog::hostFor(const QString &host, qint64 nowMs)
{
    const auto found = hosts.find(host);
    if (found != hosts.end())
        return found.value();
    if (hosts.size() >= maxHosts) {
        // A host that holds nothing back and whose budget is full again is
        // as good as new: forgetting it changes nothing.
        for (auto it = hosts.begin(); it != hosts.end();) {
            if (it->held == 0 && budgetAt(*it, nowMs) >= budgetCapacityMs)
                it = hosts.erase(it);
            else
                ++it;
        }
        if (hosts.size() >= maxHosts)
            return sharedHost;
    }
    Host fresh;
    fresh.budgetMs = budgetCapacityMs;
    fresh.lastMs = nowMs;
    return hosts.insert(host, fresh).value();
}

void ClientWriteLog::hold(Host &host, const QString &text, qint64 nowMs)
{
    if (host.held++ == 0) {
        host.heldSinceMs = nowMs;
        ++owingHosts;
    }
    host.heldText = text;
    host.order = ++holds;
}

QString ClientWriteLog::takeHeld(Host &host)
{
    // One write held back is written as it was, only later.
    QString line
            = host.held == 1 ? host.heldText : MessageThrottle::withCount(host.heldText, host.held);
    host.held = 0;
    host.heldText.clear();
    --owingHosts;
    host.budgetMs -= lineCostMs;
    return line;
}

QStringList ClientWriteLog::add(const QString &host, const QString &text, bool changed)
{
    const qint64 nowMs = now();
    Host &entry = hostFor(host, nowMs);
    refill(entry, nowMs);
    const qint64 neededMs = entry.held > 0 ? 2 * lineCostMs : lineCostMs;
    if (!changed || entry.budgetMs < neededMs) {
        hold(entry, text, nowMs);
        return {};
    }
    QStringList lines;
    if (entry.held > 0)
        lines.append(takeHeld(entry));
    lines.append(text);
    entry.budgetMs -= lineCostMs;
    return lines;
}

QStringList ClientWriteLog::takeDue()
{
    return take(true);
}

QStringList ClientWriteLog::takeAll()
{
    return take(false);
}

QStringList ClientWriteLog::take(bool dueOnly)
{
    if (owingHosts == 0)
        return {};
    const qint64 nowMs = now();
    QVector<Host *> owing;
    const auto collect = [&](Host &host) {
        if (host.held == 0)
            return;
        refill(host, nowMs);
        const qint64 heldMs = nowMs - host.heldSinceMs;
        const bool due
                = (heldMs >= heldBackIntervalMs || heldMs < 0) && host.budgetMs >= lineCostMs;
        if (due || !dueOnly)
            owing.append(&host);
    };
    for (Host &host : hosts)
        collect(host);
    collect(sharedHost);
    std::sort(owing.begin(), owing.end(),
              [](const Host *a, const Host *b) { return a->order < b->order; });
    QStringList lines;
    for (Host *host : owing)
        lines.append(takeHeld(*host));
    return lines;
}

qint64 ClientWriteLog::msUntilDue() const
{
    if (owingHosts == 0)
        return -1;
    const qint64 nowMs = now();
    qint64 soonestMs = heldBackIntervalMs;
    const auto consider = [&](const Host &host) {
        if (host.held == 0)
            return;
        const qint64 heldMs = nowMs - host.heldSinceMs;
        const qint64 intervalLeftMs = heldMs < 0 ? 0 : qMax<qint64>(0, heldBackIntervalMs - heldMs);
        const qint64 budgetLeftMs = qMax<qint64>(0, lineCostMs - budgetAt(host, nowMs));
        soonestMs = qMin(soonestMs, qMax(intervalLeftMs, budgetLeftMs));
    };
    for (const Host &host : hosts)
        consider(host);
    consider(sharedHost);
    return soonestMs;
}
