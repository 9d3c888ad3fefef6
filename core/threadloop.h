#pragma once

#include "core/coreglobal.h"

#include <QThread>

// A thread that announces itself from inside, then runs nothing but an
// event loop until quit(). Objects moved into it do their work there.
class ZO_CORE_EXPORT ThreadLoop : public QThread
{
    Q_OBJECT

public:
    explicit ThreadLoop(QObject *parent = nullptr);

signals:
    // Emitted from the new thread with that thread itself.
    void launch(QThread *thread);

protected:
    void run() override;
};
