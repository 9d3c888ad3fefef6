#pragma once

#include "app/messagethrottle.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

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
// Lives in the GUI thread, with its pane. Workers in other threads post
// through a bounded queue that the GUI thread takes in one batch per
// wake-up, not through Qt's event queue, so a storm cannot grow memory:
// lines past maxWaitingLines are dropped and counted, and the pane gets one
// line with the count, at once and then at most once per repeatIntervalMs.
class MessagePaneFeed : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 repeatIntervalMs = 1000;
    // A pane of 20 lines: a few more identical lines a second would push
    // everything else out of it within seconds.
    static constexpr int repeatsPerInterval = 3;
    // Workers post a few lines a second; this is minutes of a stalled GUI
    // thread, and at some 200 bytes a line 2 MB. Of a burst the pane shows
    // only its last 20 lines, so a deeper queue would keep nothing more.
    static constexpr int maxWaitingLines = 10000;

    // `pane` must outlive the feed; `clockMs` times the repeats (a test
    // steps its own).
    explicit MessagePaneFeed(PlainLogger *pane, const MessageThrottle::Clock &clockMs = {},
                             QObject *parent = nullptr);

    // `type` -1: PlainLogger::printMessage(text); 0 to 2: printMessage(text,
    // type). Callable from any thread: from another one the line waits in
    // the bounded queue.
    void post(const QString &text, int type = -1);

    // Joins a worker's message signal (its first argument the text) to post
    // directly, so that the worker's lines never wait in Qt's event queue.
    template<typename Sender, typename Signal>
    QMetaObject::Connection connectSender(const Sender *sender, Signal signal)
    {
        return connect(
                sender, signal, this, [this](const QString &text) { post(text); },
                Qt::DirectConnection);
    }

private:
    struct Line
    {
        QString text;
        int type;
    };

    void accept(const QString &text, int type);
    void deliverWaiting();
    void queue(const QString &text, int type);
    void flush();
    void writeOwedCounts();
    void writeDropCount();

    PlainLogger *pane;
    MessageThrottle repeats;
    QList<Line> pending;
    QTimer flushTimer; // single shot, 0 ms
    QTimer owedTimer; // single shot, repeatIntervalMs; runs while counts are owed

    QMutex waitingMutex; // guards waiting, droppedWhileWaiting and deliveryPosted
    QVector<Line> waiting; // posted from other threads, oldest first
    qint64 droppedWhileWaiting = 0;
    bool deliveryPosted = false; // a deliverWaiting call is queued to the feed

    qint64 droppedUnshown = 0;
    QElapsedTimer sinceDropLine; // invalid before the first count line
    QTimer dropTimer; // single shot; runs while a count is owed
};
