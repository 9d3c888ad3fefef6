#include "app/messagepanefeed.h"

#include "app/plainlogger.h"

#include <utility>

MessagePaneFeed::MessagePaneFeed(PlainLogger *pane, const MessageThrottle::Clock &clockMs,
                                 QObject *parent)
    : QObject(parent)
    , pane(pane)
    , repeats(repeatIntervalMs, repeatsPerInterval, clockMs)
{
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(0);
    connect(&flushTimer, &QTimer::timeout, this, &MessagePaneFeed::flush);
    owedTimer.setSingleShot(true);
    owedTimer.setInterval(int(repeatIntervalMs));
    connect(&owedTimer, &QTimer::timeout, this, &MessagePaneFeed::writeOwedCounts);
}

void MessagePaneFeed::post(const QString &text, int type)
{
    const QString line = repeats.line(QString::number(type) + QLatin1Char('\t') + text, text);
    if (!line.isEmpty())
        queue(line, type);
    if (repeats.owesCounts() && !owedTimer.isActive())
        owedTimer.start();
}

void MessagePaneFeed::queue(const QString &text, int type)
{
    pending.append({text, type});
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
