#include "acquisition/testspectrumdatarestorer.h"

#include "acquisition/testspectrumdatapusher.h"

#include <QThread>

TestSpectrumDataRestorer::TestSpectrumDataRestorer(const ConfigProvider *provider,
                                                   const QString &directory, bool cyclic,
                                                   double periodMs, QObject *parent)
    : DataReader(parent)
    , pusher(new TestSpectrumDataPusher(provider, directory, cyclic, periodMs, nullptr))
    , thread(new QThread(this))
{
    connect(pusher, &TestSpectrumDataPusher::getRawSensors, this, &DataReader::getRawSensors);
    // Files the worker could not use are worth a line in the message pane;
    // its per-file channel reports stay in its log category, or every tick
    // would raise an error box.
    connect(pusher, &TestSpectrumDataPusher::logMessage, this, &DataReader::logMessage);
    connect(thread, &QThread::started, pusher, &TestSpectrumDataPusher::start);
    connect(thread, &QThread::finished, pusher, &TestSpectrumDataPusher::stop);
    pusher->moveToThread(thread);
}

TestSpectrumDataRestorer::~TestSpectrumDataRestorer()
{
    thread->quit();
    thread->wait();
    delete pusher;
}

void TestSpectrumDataRestorer::restart()
{
    if (!thread->isRunning())
        thread->start(QThread::InheritPriority);
}

void TestSpectrumDataRestorer::stop()
{
    if (thread->isRunning()) {
        thread->quit();
        thread->wait();
    }
    emit stopped(true);
}
