#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Decides which log-file lines the client writes of the remote-control
// module give, per client host. Every write that changes what a register
// holds gets its own line, up to linesPerSecond sustained with a burst of
// burstLines. Two kinds of write are held back and counted instead: a write
// that leaves the registers as they were (a supervisory system that repeats
// its command cyclically), and a changing write beyond the rate (a client
// writing in a loop). What a host holds back is written as one line, the
// last write held back with the count: before the host's next line, so the
// file keeps the order of the writes; heldBackIntervalMs after the first
// write held back; or when the owner takes everything (at a stop). A count
// line costs from the same budget, so a host never gets more lines than the
// rate allows, except at that stop.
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
    // writes a second) is held to it. With burstLines, no second holds more
    // than 20 lines of a host, so one that alternates between two commands
    // stays within the 10 repeats of one text a second that the log-file
    // writer passes before it counts.
    static constexpr int linesPerSecond = 10;
    // Lines a host that was quiet for a second may write at once (a
    // sequence sent in one go) before the rate applies.
    static constexpr int burstLines = 10;
    // A host's count line is written at the latest this long after its first
    // write held back: a cyclic repeat leaves a line a second.
    static constexpr qint64 heldBackIntervalMs = 1000;
    // Hosts remembered at most, as many as the server takes connections at
    // once: a plant has a handful of supervisory systems. When the table
    // holds this many that are all still busy, other hosts share one budget
    // of the same rate, so the file's growth stays bounded.
    static constexpr int maxHosts = 64;

    explicit ClientWriteLog(Clock clockMs = {});

    // The lines to write now for a write `text` by `host`, in order (a count
    // line owed first); none when it is held back. `changed`: whether the
    // write changed what a register holds.
    QStringList add(const QString &host, const QString &text, bool changed);
    // The count lines due now.
    QStringList takeDue();
    // Every count line owed, due or not.
    QStringList takeAll();
    bool owesCounts() const { return owingHosts > 0; }
    // Milliseconds until the next count line may be due; -1 when none is owed.
    qint64 msUntilDue() const;

private:
    struct Host
    {
        qint64 budgetMs = 0; // lines left, in units of lineCostMs; may go below 0
        qint64 lastMs = 0; // clock at the last update of budgetMs
        qint64 held = 0; // writes held back since the host's last line
        qint64 heldSinceMs = 0; // clock at the first of them
        quint64 order = 0; // order of the last of them among all hosts
        QString heldText; // the last of them
    };

    // The budget is kept in milliseconds of refill: one line costs this much.
    static constexpr qint64 lineCostMs = 1000 / linesPerSecond;
    static constexpr qint64 budgetCapacityMs = burstLines * lineCostMs;

    qint64 now() const;
    Host &hostFor(const QString &host, qint64 nowMs);
    static void refill(Host &host, qint64 nowMs);
    static qint64 budgetAt(const Host &host, qint64 nowMs);
    void hold(Host &host, const QString &text, qint64 nowMs);
    QString takeHeld(Host &host);
    QStringList take(bool dueOnly);

    Clock clockMs;
    QElapsedTimer ownClock;
    QHash<QString, Host> hosts;
    Host sharedHost; // the hosts beyond a full table
    int owingHosts = 0; // hosts (the shared one too) that hold writes back
    quint64 holds = 0; // writes ever held back: orders the count lines
};
