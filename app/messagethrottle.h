#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QVector>

#include <functional>

// Keeps a message repeated at the acquisition rate from flooding the message
// pane and the log. Messages of one kind pass at once, then at most
// `linesPerInterval` of them per interval; the repeats held back meanwhile
// are counted, and the count rides on the next line of the kind that passes,
// or on the line takeDue() gives once the interval is over, so the count of
// a flood that stopped still gets written. Used by one thread.
class MessageThrottle
{
public:
    // Milliseconds on the caller's clock; by default the throttle's own
    // monotonic clock. A clock stepped back by more than an interval (a wall
    // clock) starts a new interval rather than holding a kind back.
    using Clock = std::function<qint64()>;

    // Kinds remembered at most: a stream of distinct texts cannot grow the
    // table without bound. A kind met while the table holds this many kinds
    // that are all still within their interval, or still owe a count, passes
    // without being remembered, so nothing is held back uncounted.
    static constexpr int maxKinds = 256;

    // A count still owed for a kind whose flood has stopped.
    struct Tail
    {
        QString kind;
        QString line; // the last text held back, with the count appended
        qint64 suppressed = 0; // the repeats the line stands for
    };

    explicit MessageThrottle(qint64 intervalMs = 1000, int linesPerInterval = 1,
                             Clock clockMs = {});

    // True when `text` may pass now (it then counts as passed). Repeats held
    // back here are not counted.
    bool allow(const QString &text);

    // The line to write for `text`, a message of kind `kind`: the text, with
    // the count of the kind's repeats held back since its last line appended;
    // an empty string when this one is held back (it is counted).
    // `suppressed`, when given, gets the count appended (0 for none).
    QString line(const QString &kind, const QString &text, qint64 *suppressed = nullptr);
    QString line(const QString &text) { return line(text, text); }

    // The lines owed for kinds whose interval is over, in the order their
    // last repeats came; each counts as the kind's line for a new interval.
    QVector<Tail> takeDue();
    // The same for every kind that owes a count, due or not (at a stop).
    QVector<Tail> takeAll();
    bool owesCounts() const { return owingKinds > 0; }

    // `text` followed by " (N similar messages suppressed)".
    static QString withCount(const QString &text, qint64 suppressed);

private:
    struct Kind
    {
        qint64 intervalStartMs = 0;
        int passedInInterval = 0;
        qint64 suppressed = 0;
        quint64 lastSuppressed = 0; // order of the kind's last held-back repeat
        QString lastText;
    };

    // -1 when held back, otherwise the count held back before this one.
    qint64 pass(const QString &kind, const QString &text, bool counted);
    bool intervalOver(const Kind &kind, qint64 nowMs) const;
    void forgetStale(qint64 nowMs);
    QVector<Tail> take(bool dueOnly);
    qint64 now() const;

    qint64 intervalMs;
    int linesPerInterval;
    Clock clockMs;
    QElapsedTimer ownClock;
    QHash<QString, Kind> kinds;
    int owingKinds = 0; // kinds whose suppressed count is above 0
    quint64 suppressions = 0; // held-back repeats ever, orders the tails
    // While the table is full, no stale kind can appear before this time.
    qint64 nextForgetMs = 0;
};
