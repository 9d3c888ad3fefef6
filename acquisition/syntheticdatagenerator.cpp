/*
 * Runs a synthetic worker in a private thread. The worker's timer starts when the thread starts
 * and stops when it finishes, and the worker's acquisitions are forwarded as this reader's own
 * signal.
 */
#include "acquisition/syntheticdatagenerator.h"

#include "acquisition/syntheticdatapusher.h"

#include <QThread>

SyntheticDataGenerator::SyntheticDataGenerator(SyntheticDataPusher *pusher, QObject *parent)
    : DataReader(parent)
    , pusher(pusher)
    , thread(new QThread(this))
{
    // A signal-to-signal connection. Once the worker moves to its thread, each emission crosses
    // threads queued.
    connect(pusher, &SyntheticDataPusher::getRawSensors, this, &DataReader::getRawSensors);
    connect(thread, &QThread::started, pusher, &SyntheticDataPusher::start);
    connect(thread, &QThread::finished, pusher, &SyntheticDataPusher::stop);
    // Moved after connecting. moveToThread refuses an object that has a parent, hence the
    // ownership rule.
    pusher->moveToThread(thread);
}

SyntheticDataGenerator::~SyntheticDataGenerator()
{
    thread->quit();
    thread->wait();
    // Deleted only after wait(), so the worker never dies while its thread still runs it.
    delete pusher;
}

void SyntheticDataGenerator::restart()
{
    // A second restart while the thread runs does nothing. The random state of the worker is not
    // reset.
    if (!thread->isRunning())
        thread->start(QThread::InheritPriority);
}

void SyntheticDataGenerator::stop()
{
    if (thread->isRunning()) {
        thread->quit();
        thread->wait();
    }
    // stopped(true) is emitted even when the thread was not running, so every stop gets its
    // answer.
    emit stopped(true);
}
