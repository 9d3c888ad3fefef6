#include "core/threadloop.h"

#include "core/crashhandler.h"

ThreadLoop::ThreadLoop(QObject *parent)
    : QThread(parent)
{
    static const int id = qRegisterMetaType<QThread *>("QThread*");
    Q_UNUSED(id)
}

void ThreadLoop::run()
{
    // Modules run here for the life of the host: a stack overflow in one of
    // them must reach the crash handler as one.
    zoCrashHandlerPrepareThread();
    emit launch(QThread::currentThread());
    exec();
}
