/*
 * Implements the per-host token-bucket log throttle. add() finds the host's entry, creates one, or
 * routes the host to the shared entry, then refills both budgets from the elapsed time. It then
 * flushes whatever may go now and either writes the new line or holds it in a group. Every write
 * takes a global order number, so inOrder can merge the change lines and count lines of one flush
 * back into write order. takeDue and takeAll flush the held groups of all hosts, on a timer or at
 * a stop. msUntilDue tells the owner when to call takeDue next.
 */
#include "services/clientwritelog.h"

#include "app/messagethrottle.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>
#include <utility>

// Without a supplied clock, the log's own elapsed timer is used. It is started here so that now()
// is valid from the first call.
ClientWriteLog::ClientWriteLog(Clock clockMs)
    : clockMs(std::move(clockMs))
{
    ownClock.start();
    sharedHost = freshHost(0);
}

qint64 ClientWriteLog::now() const
{
    return clockMs ? clockMs() : ownClock.elapsed();
}

ClientWriteLog::Host ClientWriteLog::freshHost(qint64 nowMs) const
{
    Host fresh;
    // Budgets count milliseconds of refill. At 10 lines a second a line costs 100 ms, so a full
    // budget of 1000 ms allows ten lines at once.
    fresh.changeBudgetMs = budgetCapacityMs;
    fresh.countBudgetMs = budgetCapacityMs;
    fresh.lastMs = nowMs;
    return fresh;
}

// Example: a budget of 300 with last update at 1000 and now at 1450 gives min(1000, 750) = 750,
// which is seven whole lines.
qint64 ClientWriteLog::budgetAt(qint64 budgetMs, qint64 lastMs, qint64 nowMs)
{
    // A clock stepped back refills nothing.
    return qMin(budgetCapacityMs, budgetMs + qMax<qint64>(0, nowMs - lastMs));
}

void ClientWriteLog::refill(Host &host, qint64 nowMs)
{
    host.changeBudgetMs = budgetAt(host.changeBudgetMs, host.lastMs, nowMs);
    host.countBudgetMs = budgetAt(host.countBudgetMs, host.lastMs, nowMs);
    // lastMs moves on even when a budget was already full, so time spent at full capacity is not
    // saved up beyond the cap.
    host.lastMs = nowMs;
}

bool ClientWriteLog::isDue(const Group &group, qint64 nowMs)
{
    // A clock stepped back makes everything due rather than nothing.
    const qint64 heldMs = nowMs - group.sinceMs;
    return heldMs >= heldBackIntervalMs || heldMs < 0;
}

qint64 ClientWriteLog::msUntil(const Group &group, qint64 budgetMs, qint64 nowMs)
{
    // Example: a group held since 2000, with now at 2700, has 300 ms of interval left. With a
    // budget of 40 it also needs 60 ms of refill, so the result is 300.
    const qint64 intervalLeftMs
            = isDue(group, nowMs) ? 0 : heldBackIntervalMs - (nowMs - group.sinceMs);
    return qMax(intervalLeftMs, qMax<qint64>(0, lineCostMs - budgetMs));
}

bool ClientWriteLog::asGoodAsNew(const Host &host, qint64 nowMs)
{
    // A host in this state behaves as a fresh entry from freshHost would, so erasing it changes no
    // later output.
    return host.changes.isEmpty() && host.repeats.isEmpty()
            && budgetAt(host.changeBudgetMs, host.lastMs, nowMs) >= budgetCapacityMs
            && budgetAt(host.countBudgetMs, host.lastMs, nowMs) >= budgetCapacityMs
            && (!host.wroteCount || nowMs - host.lastCountMs >= heldBackIntervalMs);
}

bool ClientWriteLog::makeRoom(qint64 nowMs)
{
    if (hosts.size() < maxHosts)
        return true;
    for (auto it = hosts.begin(); it != hosts.end();) {
        if (asGoodAsNew(*it, nowMs))
            it = hosts.erase(it);
        else
            ++it;
    }
    return hosts.size() < maxHosts;
}

bool ClientWriteLog::sharedHolds(const QString &host) const
{
    // A group marked moreHosts may hold writes of hosts it does not name, so it counts as holding
    // this host too.
    const auto holds = [&host](const QVector<Group> &groups) {
        return std::any_of(groups.cbegin(), groups.cend(), [&host](const Group &group) {
            return group.moreHosts || group.hosts.contains(host);
        });
    };
    return holds(sharedHost.changes) || holds(sharedHost.repeats);
}

bool ClientWriteLog::usedSharedLately(const QString &host, qint64 nowMs) const
{
    // A clock stepped back counts as lately.
    const auto lately = [nowMs](qint64 ms) { return nowMs - ms < settleMs; };
    const auto found = sharedHostsMs.constFind(host);
    if (found != sharedHostsMs.cend())
        return lately(found.value());
    // Once any host has been dropped from sharedHostsMs, every host not listed is treated as
    // possibly that one, within settleMs of the drop.
    return forgotSharedHost && lately(forgottenSharedHostMs);
}

void ClientWriteLog::noteSharedHost(const QString &host, qint64 nowMs)
{
    const auto found = sharedHostsMs.find(host);
    if (found != sharedHostsMs.end()) {
        found.value() = nowMs;
        return;
    }
    // Stale entries are purged only when the map is full, so the usual path is a single insert.
    if (sharedHostsMs.size() >= maxSharedHosts) {
        for (auto it = sharedHostsMs.begin(); it != sharedHostsMs.end();) {
            if (nowMs - it.value() >= settleMs)
                it = sharedHostsMs.erase(it);
            else
                ++it;
        }
    }
    if (sharedHostsMs.size() < maxSharedHosts) {
        sharedHostsMs.insert(host, nowMs);
        return;
    }
    // There is still no room after purging. Only the fact that some host was forgotten, and when,
    // is kept, and usedSharedLately applies it to every host not listed.
    forgotSharedHost = true;
    forgottenSharedHostMs = nowMs;
}

void ClientWriteLog::noteSharedLine(const Group &group, qint64 nowMs)
{
    for (const QString &host : group.hosts)
        noteSharedHost(host, nowMs);
    // A line that stands for hosts it does not name forgets them in the same way.
    if (group.moreHosts) {
        forgotSharedHost = true;
        forgottenSharedHostMs = nowMs;
    }
}

ClientWriteLog::Host &ClientWriteLog::hostFor(const QString &host, qint64 nowMs)
{
    const auto found = hosts.find(host);
    if (found != hosts.end())
        return found.value();
    // An entry of its own while the shared entry holds a write of it would
    // send its later lines ahead of that one.
    if (sharedHolds(host) || !makeRoom(nowMs)) {
        noteSharedHost(host, nowMs);
        return sharedHost;
    }
    // A host new to the table starts with full budgets, unless it used the shared entry lately.
    Host entry = freshHost(nowMs);
    if (usedSharedLately(host, nowMs)) {
        // The shared budgets have spent at least what the host spent: it
        // goes on from them as if it had been the shared entry's only host.
        entry = sharedHost;
        entry.changes.clear();
        entry.repeats.clear();
    }
    sharedHostsMs.remove(host);
    return hosts.insert(host, entry).value();
}

QString ClientWriteLog::lineFor(const Group &group)
{
    // One write held back is written as it was, only later.
    if (group.count == 1)
        return group.text;
    // A single named host gets the plain count line or the mixed note. Several hosts, or unnamed
    // ones, get a note that says how many hosts there were.
    if (group.hosts.size() <= 1 && !group.moreHosts) {
        if (!group.mixed)
            return MessageThrottle::withCount(group.text, group.count);
        return group.text
                + QCoreApplication::translate(
                          "ClientWriteLog", " (%1 writes merged, not all the same; the last shown)")
                          .arg(group.count);
    }
    // The text names the last host only.
    const QString hostCount = group.moreHosts
            ? QCoreApplication::translate("ClientWriteLog", "more than %1").arg(maxSharedHosts)
            : QString::number(group.hosts.size());
    const char *note = group.mixed
            ? QT_TRANSLATE_NOOP("ClientWriteLog",
                                " (%1 writes by %2 hosts merged, not all the same; the last shown)")
            : QT_TRANSLATE_NOOP("ClientWriteLog", " (%1 similar messages by %2 hosts suppressed)");
    return group.text
            + QCoreApplication::translate("ClientWriteLog", note)
                      .arg(QString::number(group.count), hostCount);
}

void ClientWriteLog::flushChanges(Host &host, qint64 nowMs, Flush flush, QVector<Line> &lines)
{
    // Oldest first: a held change never goes out after a later one.
    int sent = 0;
    // The loop stops at the first group that cannot go, so a later held change never leaves before
    // an earlier one.
    for (; sent < host.changes.size(); ++sent) {
        const Group &group = host.changes[sent];
        // Flush::All ignores the budget, which is how a budget can fall below zero after a stop.
        // BeforeChange needs budget but not a due time, so held changes drain ahead of a new
        // change.
        if (flush != Flush::All
            && (host.changeBudgetMs < lineCostMs || (flush == Flush::Due && !isDue(group, nowMs))))
            break;
        host.changeBudgetMs -= lineCostMs;
        lines.append({group.order, lineFor(group)});
        if (&host == &sharedHost)
            noteSharedLine(group, nowMs);
    }
    host.changes.remove(0, sent);
    heldGroups -= sent;
}

void ClientWriteLog::flushRepeats(Host &host, qint64 nowMs, Flush flush, QVector<Line> &lines)
{
    // Not ahead of a change held from before them.
    const quint64 barrier = host.changes.isEmpty() ? std::numeric_limits<quint64>::max()
                                                   : host.changes.first().order;
    // quiet means the host wrote no count line within the last interval, or the clock stepped
    // back. Only then may BeforeChange push repeats out early, which keeps one host's count lines
    // at least an interval apart.
    const bool quiet = !host.wroteCount || nowMs - host.lastCountMs >= heldBackIntervalMs
            || nowMs < host.lastCountMs;
    for (auto it = host.repeats.begin(); it != host.repeats.end();) {
        // Unlike changes, repeats are scanned in full: a group that cannot go is skipped, and
        // later groups may still leave.
        const bool goes = flush == Flush::All
                || (it->order < barrier && host.countBudgetMs >= lineCostMs
                    && (isDue(*it, nowMs) || (flush == Flush::BeforeChange && quiet)));
        if (!goes) {
            ++it;
            continue;
        }
        host.countBudgetMs -= lineCostMs;
        host.wroteCount = true;
        host.lastCountMs = nowMs;
        lines.append({it->order, lineFor(*it)});
        if (&host == &sharedHost)
            noteSharedLine(*it, nowMs);
        it = host.repeats.erase(it);
        --heldGroups;
    }
}

void ClientWriteLog::hold(QVector<Group> &groups, Group *same, int maxGroups,
                          const QString &hostName, const QString &text, qint64 nowMs)
{
    // An order number is taken even when the write joins an existing group. A joined group keeps
    // the order number of its first write.
    const quint64 order = ++writes;
    const auto joinWith = [&hostName](Group &group) {
        ++group.count;
        if (group.hosts.contains(hostName))
            return;
        if (group.hosts.size() < maxSharedHosts)
            group.hosts.append(hostName);
        else
            group.moreHosts = true;
    };
    if (same) {
        joinWith(*same);
        return;
    }
    // Past the bound, the newest group takes the write. Example: with 16 changes held, a different
    // 17th change makes the 16th group count two writes and marks it mixed.
    if (groups.size() >= maxGroups) {
        Group &last = groups.last();
        last.text = text;
        last.mixed = true;
        joinWith(last);
        return;
    }
    // A new group starts with count 1, this write's time and order, and this host as its only
    // named host.
    groups.append(Group{text, 1, nowMs, order, false, QStringList{hostName}, false});
    ++heldGroups;
}

void ClientWriteLog::holdChange(Host &host, const QString &hostName, const QString &text,
                                qint64 nowMs)
{
    // Only a change in a row with the last one held joins it: order counts.
    Group *same = !host.changes.isEmpty() && host.changes.last().text == text ? &host.changes.last()
                                                                              : nullptr;
    hold(host.changes, same, maxHeldChanges, hostName, text, nowMs);
}

void ClientWriteLog::holdRepeat(Host &host, const QString &hostName, const QString &text,
                                qint64 nowMs)
{
    // Repeats are grouped by text wherever their group sits in the list; changes join only the
    // last group.
    const auto found = std::find_if(host.repeats.begin(), host.repeats.end(),
                                    [&text](const Group &group) { return group.text == text; });
    hold(host.repeats, found == host.repeats.end() ? nullptr : &*found, maxRepeatTexts, hostName,
         text, nowMs);
}

QStringList ClientWriteLog::inOrder(QVector<Line> &lines)
{
    // The sort is stable, and every write has its own order number, so change lines and count
    // lines interleave exactly in write order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line &a, const Line &b) { return a.order < b.order; });
    QStringList texts;
    texts.reserve(lines.size());
    for (Line &line : lines)
        texts.append(std::move(line.text));
    return texts;
}

QStringList ClientWriteLog::add(const QString &host, const QString &text, bool changed)
{
    const qint64 nowMs = now();
    Host &entry = hostFor(host, nowMs);
    // The refill happens before any flush, so the elapsed time already counts towards the lines
    // that go out in this call.
    refill(entry, nowMs);
    // What is due goes out here too, so the lines do not depend on whether
    // the owner's timer ran just before.
    QVector<Line> lines;
    if (!changed) {
        // A repeat never gets its own line here. It is always held and counted, after any due
        // groups have left.
        flushChanges(entry, nowMs, Flush::Due, lines);
        flushRepeats(entry, nowMs, Flush::Due, lines);
        holdRepeat(entry, host, text, nowMs);
        return inOrder(lines);
    }
    flushChanges(entry, nowMs, Flush::BeforeChange, lines);
    // The write gets its own line only when no older change is still held and a token is left;
    // otherwise it would overtake a held change.
    const bool ownLine = entry.changes.isEmpty() && entry.changeBudgetMs >= lineCostMs;
    // When the write is held, no change line follows, so repeats leave only when they are due and
    // do not leave early.
    flushRepeats(entry, nowMs, ownLine ? Flush::BeforeChange : Flush::Due, lines);
    if (!ownLine) {
        holdChange(entry, host, text, nowMs);
        return inOrder(lines);
    }
    entry.changeBudgetMs -= lineCostMs;
    QStringList ordered = inOrder(lines);
    // The written line also takes an order number, so groups held later sort after it.
    ++writes;
    ordered.append(text);
    return ordered;
}

QStringList ClientWriteLog::takeDue()
{
    return take(Flush::Due);
}

QStringList ClientWriteLog::takeAll()
{
    return take(Flush::All);
}

QStringList ClientWriteLog::take(Flush flush)
{
    if (heldGroups == 0)
        return {};
    const qint64 nowMs = now();
    QVector<Line> lines;
    // Hosts that hold nothing are skipped without a refill. add() refills them from lastMs on
    // their next write, so no refill time is lost.
    const auto collect = [&](Host &host) {
        if (host.changes.isEmpty() && host.repeats.isEmpty())
            return;
        refill(host, nowMs);
        flushChanges(host, nowMs, flush, lines);
        flushRepeats(host, nowMs, flush, lines);
    };
    for (Host &host : hosts)
        collect(host);
    collect(sharedHost);
    return inOrder(lines);
}

qint64 ClientWriteLog::msUntilDue() const
{
    if (heldGroups == 0)
        return -1;
    const qint64 nowMs = now();
    // The result never exceeds one interval, so the owner checks again at least that often, even
    // when a budget needs longer to refill.
    qint64 soonestMs = heldBackIntervalMs;
    const auto consider = [&](const Host &host) {
        qint64 changeMs = 0; // until the oldest held change may go
        if (!host.changes.isEmpty()) {
            changeMs = msUntil(host.changes.first(),
                               budgetAt(host.changeBudgetMs, host.lastMs, nowMs), nowMs);
            soonestMs = qMin(soonestMs, changeMs);
        }
        const qint64 countBudgetMs = budgetAt(host.countBudgetMs, host.lastMs, nowMs);
        for (const Group &group : host.repeats) {
            qint64 groupMs = msUntil(group, countBudgetMs, nowMs);
            // A repeat newer than the oldest held change cannot leave before that change, so it
            // waits at least as long as the change.
            if (!host.changes.isEmpty() && group.order > host.changes.first().order)
                groupMs = qMax(groupMs, changeMs);
            soonestMs = qMin(soonestMs, groupMs);
        }
    };
    for (const Host &host : hosts)
        consider(host);
    consider(sharedHost);
    return soonestMs;
}
