#pragma once

#include <QEvent>
#include <QObject>

// Counts the queued calls delivered to the object it filters: the wake-ups
// of an object that drains a queue in batches.
class WakeUpCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++wakeUps;
        return false;
    }
    int wakeUps = 0;
};
