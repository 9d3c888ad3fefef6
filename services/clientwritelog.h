#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <functional>

// Decides which log-file lines the client writes of the remote-control
// module give, per client host.
//
// Every write that changes what a register holds (a change) gets its own
// line, spending a token of the host's change budget: linesPerSecond
// sustained, with a burst of burstLines. A change beyond that budget is held
// in a queue of groups (identical changes in a row make one group, with
// their count) and each group goes out in order on a change token of its
// own: before the host's next change line, heldBackIntervalMs after its
// first write, or when the owner takes everything (at a stop). A later
// change never takes the place of a held one.
//
// A write that leaves the registers as they were (a repeat: a supervisory
// system that repeats its command cyclically) is held and counted in a group
// of its own text, and the group is written as one line that says how many
// identical writes it stands for. Count lines spend a count budget of their
// own, of the same rate and burst, so repeats never take the tokens that
// changes need. A group is written heldBackIntervalMs after its first write,
// or before the host's next change line when the host wrote no count line
// within the last heldBackIntervalMs (so "repeats, then a change" keeps its
// order), or at a stop. Consecutive lines of one repeated text are therefore
// at least heldBackIntervalMs apart.
//
// Past maxHeldChanges or maxRepeatTexts, a further write joins the newest
// group of its kind; that group's line then says how many writes it stands
// for and that they were not all the same.
//
// A host beyond a full table writes through the shared entry (see
// maxHosts). It leaves it for an entry of its own as soon as the table has
// room and the shared entry holds none of its writes; until then its writes
// join those held there, so its lines keep their order. A host that used the
// shared entry within the last settleMs takes the shared entry's budgets
// along, so the move hands it no fresh burst. A line of the shared entry
// that stands for writes of several hosts says how many hosts.
//
// Bound: a host (or all hosts beyond maxHosts together) gets at most
// burstLines + linesPerSecond change lines and as many count lines in any
// one second, 2 * linesPerSecond lines a second sustained, whatever it
// writes; a stop adds what is held, at most maxHeldChanges + maxRepeatTexts
// lines a host.
//
// Used by one thread (the module's).
class ClientWriteLog
{
public:
    // Milliseconds on a monotonic clock; by default the log's own.
    using Clock = std::function<qint64()>;

    // A supervisory system commands when its sequence or operator says so,
    // a few times a minute; even one that steps through a sequence every
    // 100 ms stays within this. A client writing in a loop (thousands of
    // writes a second) is held to it. The count lines of a host have a
    // budget of their own at this rate.
    static constexpr int linesPerSecond = 10;
    // Lines of each budget a host that was quiet for a second may write at
    // once (a sequence sent in one go) before the rate applies. With it, no
    // second holds more than 20 change lines of a host, so one that
    // alternates between two commands stays within the 10 repeats of one
    // text a second that the log-file writer passes before it counts.
    static constexpr int burstLines = 10;
    // A group held back is written at the latest this long after its first
    // write (when the budget allows): a cyclic repeat leaves a line a second.
    static constexpr qint64 heldBackIntervalMs = 1000;
    // Hosts remembered at most, as many as the server takes connections at
    // once: a plant has a handful of supervisory systems. When the table
    // holds this many that are all still busy, other hosts share one entry
    // (its budgets and its groups), so the file's growth stays bounded.
    static constexpr int maxHosts = 64;
    // Hosts the shared entry tells apart, as many as the table holds: a held
    // group of it names as many of the hosts whose writes it holds, and it
    // remembers as many that used it within settleMs. Past that, while such
    // a group is held no host beyond the table leaves the shared entry (its
    // writes might be in it), a host that leaves within settleMs of one
    // forgotten takes the shared budgets along, and a line says it stands
    // for more than this many hosts.
    static constexpr int maxSharedHosts = maxHosts;
    // Texts of repeats a host holds at once: the module has ten holding
    // registers, so a system that repeats each of them alone and a few
    // writes of several fits. A client that reconnects for every write
    // gives each write a text of its own (its port); past this many, its
    // repeats join the newest group.
    static constexpr int maxRepeatTexts = 16;
    // Groups of changes a host holds beyond its budget at once: more than a
    // second and a half of lines at linesPerSecond, so a sequence sent in one
    // go past the burst (all ten registers one by one, then its commands)
    // keeps a line per change. A client changing registers in a loop fills
    // it; its further changes then join the newest group.
    static constexpr int maxHeldChanges = 16;

    explicit ClientWriteLog(Clock clockMs = {});

    // The lines to write now for a write `text` by `host`, in order: the
    // host's held lines that go out now first, then the write's own line
    // unless it is held. `changed`: whether the write changed what a
    // register holds.
    QStringList add(const QString &host, const QString &text, bool changed);
    // The held lines due now.
    QStringList takeDue();
    // Every held line, due or not.
    QStringList takeAll();
    bool owesCounts() const { return heldGroups > 0; }
    // Milliseconds until the next held line may be due; -1 when none is held.
    qint64 msUntilDue() const;

private:
    // Writes held back and written as one line.
    struct Group
    {
        QString text; // the last of them
        qint64 count = 0;
        qint64 sinceMs = 0; // clock at the first of them
        quint64 order = 0; // order of the first of them among all writes
        bool mixed = false; // joined past a bound: not all of them are `text`
        QStringList hosts; // of them, each once, at most maxSharedHosts
        bool moreHosts = false; // some of them by hosts past maxSharedHosts
    };

    struct Host
    {
        // Lines left, in units of lineCostMs; may go below 0 after a stop.
        qint64 changeBudgetMs = 0;
        qint64 countBudgetMs = 0;
        qint64 lastMs = 0; // clock at the last update of the budgets
        bool wroteCount = false; // whether lastCountMs holds a time
        qint64 lastCountMs = 0; // clock at the host's last count line
        QVector<Group> changes; // held changes, oldest first, at most maxHeldChanges
        QVector<Group> repeats; // held repeats by text, oldest first, at most maxRepeatTexts
    };

    struct Line
    {
        quint64 order;
        QString text;
    };

    enum class Flush {
        Due, // what is due and has its budget
        BeforeChange, // before a change line of the host
        All, // everything, budget or not (a stop)
    };

    // The budgets are kept in milliseconds of refill: one line costs this much.
    static constexpr qint64 lineCostMs = 1000 / linesPerSecond;
    static constexpr qint64 budgetCapacityMs = burstLines * lineCostMs;
    // A host's budgets are full again, and its last count line a held-back
    // interval old, this long after its last line: a host that used the
    // shared entry longer ago has nothing to take along when it moves.
    static constexpr qint64 settleMs = std::max(budgetCapacityMs, heldBackIntervalMs);

    qint64 now() const;
    Host &hostFor(const QString &host, qint64 nowMs);
    // Forgets the table's hosts that are as good as new while it is full;
    // whether it has room then.
    bool makeRoom(qint64 nowMs);
    // Whether the shared entry may hold a write of `host`.
    bool sharedHolds(const QString &host) const;
    // Whether `host` had a line or a write through the shared entry within
    // the last settleMs, as far as the shared entry remembers.
    bool usedSharedLately(const QString &host, qint64 nowMs) const;
    void noteSharedHost(const QString &host, qint64 nowMs);
    // Notes the hosts of a line the shared entry gives.
    void noteSharedLine(const Group &group, qint64 nowMs);
    Host freshHost(qint64 nowMs) const;
    static qint64 budgetAt(qint64 budgetMs, qint64 lastMs, qint64 nowMs);
    // Holds nothing, budgets full, last count line a held-back interval old:
    // forgetting it changes nothing.
    static bool asGoodAsNew(const Host &host, qint64 nowMs);
    static void refill(Host &host, qint64 nowMs);
    static bool isDue(const Group &group, qint64 nowMs);
    static qint64 msUntil(const Group &group, qint64 budgetMs, qint64 nowMs);
    static QString lineFor(const Group &group);
    void flushChanges(Host &host, qint64 nowMs, Flush flush, QVector<Line> &lines);
    void flushRepeats(Host &host, qint64 nowMs, Flush flush, QVector<Line> &lines);
    // Counts the write in `same`, or in a new group of `groups`; past
    // maxGroups, in the newest one, then marked mixed.
    void hold(QVector<Group> &groups, Group *same, int maxGroups, const QString &hostName,
              const QString &text, qint64 nowMs);
    void holdChange(Host &host, const QString &hostName, const QString &text, qint64 nowMs);
    void holdRepeat(Host &host, const QString &hostName, const QString &text, qint64 nowMs);
    static QStringList inOrder(QVector<Line> &lines);
    QStringList take(Flush flush);

    Clock clockMs;
    QElapsedTimer ownClock;
    QHash<QString, Host> hosts;
    Host sharedHost; // the hosts beyond a full table
    // Clock at the last line or write through sharedHost of hosts that used
    // it, at most maxSharedHosts; one older than settleMs means nothing.
    QHash<QString, qint64> sharedHostsMs;
    bool forgotSharedHost = false; // one that did not fit in sharedHostsMs
    qint64 forgottenSharedHostMs = 0; // clock at the last one, when forgotSharedHost
    int heldGroups = 0; // groups held by all hosts, the shared one too
    quint64 writes = 0; // writes ever added: orders the lines
};
