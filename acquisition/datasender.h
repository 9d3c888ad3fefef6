#pragma once

#include "app/sensordef.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>

// A consumer that passes sensor values on from a thread of its own. The
// producer side (push) only queues; run() drains the queue.
class DataSender : public QThread
{
    Q_OBJECT

public:
    using QThread::QThread;

public slots:
    // Hands over one result; any thread.
    virtual void push(const SensorDefVector &values) = 0;
    // Ends the thread.
    virtual void stop() = 0;

signals:
    void logMessage(QString message);
    void errorMessage(QString message);

protected:
    void run() override = 0;

    std::deque<SensorDefVector> queue;
    QMutex mutex; // guards queue and stopRequested
    QWaitCondition wakeCondition; // signalled on push and on stop
    bool stopRequested = false;
};
