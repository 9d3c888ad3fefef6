#pragma once

#include "formula/messagethrottle.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class PlainLogger;

// Hands the message pane its lines without letting a flood through. A
// worker may send thousands of messages at once: an identical text passes
// at most repeatsPerInterval times per repeatIntervalMs, and the repeats held
// back are counted and reported with the text's next line, or by a timer
// once the flood has stopped. What passes is written after the burst it came
// in (a zero timer runs after the queued calls already posted, so the event
// loop stays responsive), and of a burst only as many lines as the pane
// keeps are written: each costs a text layout.
//
// Lives in the GUI thread, with its pane.
class MessagePaneFeed : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 repeatIntervalMs = 1000;
    // A pane of 20 lines: a few more identical lines a second would push
    // everything else out of it within seconds.
    static constexpr int repeatsPerInterval = 3;

    // `pane` must outlive the feed; `clockMs` times the repeats (a test
    // steps its own).
    explicit MessagePaneFeed(PlainLogger *pane, const MessageThrottle::Clock &clockMs = {},
                             QObject *parent = nullptr);

    // `type` -1: PlainLogger::printMessage(text); 0 to 2: printMessage(text,
    // type).
    void post(const QString &text, int type = -1);

private:
    struct Line
    {
        QString text;
        int type;
    };

    void queue(const QString &text, int type);
    void flush();
    void writeOwedCounts();

    PlainLogger *pane;
    MessageThrottle repeats;
    QList<Line> pending;
    QTimer flushTimer; // single shot, 0 ms
    QTimer owedTimer; // single shot, repeatIntervalMs; runs while counts are owed
};
