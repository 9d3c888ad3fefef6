/*
 * Passes lines to a PlainLogger pane in batches, through a repeat throttle keyed by type and text.
 * post() accepts a line at once in the feed's thread. From other threads it appends to the
 * mutex-guarded waiting vector and queues a single deliverWaiting call per batch. accept() runs
 * the throttle, and queue() gathers survivors for flush() on a zero timer. Two more single-shot
 * timers write owed repeat counts and the drop count.
 */
#include "app/messagepanefeed.h"

#include "app/plainlogger.h"

#include <QMutexLocker>
#include <QThread>

#include <utility>

MessagePaneFeed::MessagePaneFeed(PlainLogger *pane, const MessageThrottle::Clock &clockMs,
                                 QObject *parent)
    : QObject(parent)
    , pane(pane)
    , repeats(repeatIntervalMs, repeatsPerInterval, clockMs)
{
    // A zero-interval single shot lets a burst gather in pending and reach the pane in a single
    // flush once control returns to the event loop.
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(0);
    connect(&flushTimer, &QTimer::timeout, this, &MessagePaneFeed::flush);
    owedTimer.setSingleShot(true);
    // writeOwedCounts restarts this timer while counts remain owed, so kinds not yet due are taken
    // on a later shot.
    owedTimer.setInterval(int(repeatIntervalMs));
    connect(&owedTimer, &QTimer::timeout, this, &MessagePaneFeed::writeOwedCounts);
    dropTimer.setSingleShot(true);
    // No interval is set here: writeDropCount starts this timer with the time left in the current
    // interval.
    connect(&dropTimer, &QTimer::timeout, this, &MessagePaneFeed::writeDropCount);
}

void MessagePaneFeed::post(const QString &text, int type)
{
    if (QThread::currentThread() == thread()) {
        accept(text, type);
        return;
    }
    {
        QMutexLocker locker(&waitingMutex);
        // Past maxWaitingLines a line is only counted. With 10000 lines waiting, the next one
        // bumps droppedWhileWaiting instead.
        if (waiting.size() >= maxWaitingLines) {
            ++droppedWhileWaiting;
            return;
        }
        waiting.append(Line{text, type});
        // exchange returns the old flag, so only the first line after a delivery posts a call;
        // later lines ride with it. The call is posted after the lock is released.
        if (std::exchange(deliveryPosted, true))
            return;
    }
    QMetaObject::invokeMethod(this, &MessagePaneFeed::deliverWaiting, Qt::QueuedConnection);
}

void MessagePaneFeed::deliverWaiting()
{
    QVector<Line> lines;
    qint64 dropped = 0;
    {
        QMutexLocker locker(&waitingMutex);
        // The whole batch is swapped out under the lock, so posting threads wait only that long.
        // accept then runs without the lock.
        lines.swap(waiting);
        dropped = std::exchange(droppedWhileWaiting, 0);
        // The flag is cleared under the same lock, so a line posted after the swap queues a fresh
        // delivery.
        deliveryPosted = false;
    }
    for (const Line &line : qAsConst(lines))
        accept(line.text, line.type);
    // The drops came once the queue was full, after the lines above.
    droppedUnshown += dropped;
    writeDropCount();
}

void MessagePaneFeed::accept(const QString &text, int type)
{
    // The kind joins type and text with a tab, so one text with two types is throttled separately.
    // The shown line carries the text only. An empty result means the line was held back.
    const QString line = repeats.line(QString::number(type) + QLatin1Char('\t') + text, text);
    if (!line.isEmpty())
        queue(line, type);
    // The timer is started only when idle, so further accepts do not keep pushing its shot back.
    if (repeats.owesCounts() && !owedTimer.isActive())
        owedTimer.start();
}

void MessagePaneFeed::queue(const QString &text, int type)
{
    pending.append({text, type});
    // The oldest lines are dropped beyond the pane's block limit, since the pane would not keep
    // them anyway.
    if (pending.size() > PlainLogger::maxLineCount)
        pending.removeFirst();
    if (!flushTimer.isActive())
        flushTimer.start();
}

void MessagePaneFeed::flush()
{
    const QList<Line> lines = std::exchange(pending, {});
    for (const Line &line : lines) {
        if (line.type < 0)
            pane->printMessage(line.text);
        else
            pane->printMessage(line.text, line.type);
    }
}

void MessagePaneFeed::writeOwedCounts()
{
    // The kind is "type<TAB>text".
    for (const MessageThrottle::Tail &tail : repeats.takeDue())
        queue(tail.line, tail.kind.section(QLatin1Char('\t'), 0, 0).toInt());
    if (repeats.owesCounts())
        owedTimer.start();
}

void MessagePaneFeed::writeDropCount()
{
    if (droppedUnshown == 0)
        return;
    // After a count line written 300 ms ago, the timer is armed for the remaining 700 ms.
    if (sinceDropLine.isValid() && sinceDropLine.elapsed() < repeatIntervalMs) {
        if (!dropTimer.isActive())
            dropTimer.start(int(repeatIntervalMs - sinceDropLine.elapsed()));
        return;
    }
    // This line covers whatever count the pending shot was waiting to write.
    dropTimer.stop();
    sinceDropLine.start();
    queue(tr("%1 messages dropped: the message queue was full").arg(droppedUnshown), -1);
    droppedUnshown = 0;
}
