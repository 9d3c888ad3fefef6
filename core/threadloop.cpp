#include "core/threadloop.h"

ThreadLoop::ThreadLoop(QObject *parent)
    : QThread(parent)
{
    static const int id = qRegisterMetaType<QThread *>("QThread*");
    Q_UNUSED(id)
}

void ThreadLoop::run()
{
    emit launch(QThread::currentThread());
    exec();
}
