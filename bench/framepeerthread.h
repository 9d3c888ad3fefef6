#pragma once

#include "tests/peers/autoscanpeers.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <memory>

// A fake "Static" interrogator streaming `frame` every `periodMs`, in a
// thread of its own so that a busy GUI thread never holds the device back.
class FramePeerThread
{
public:
    FramePeerThread(const QByteArray &frame, int periodMs)
    {
        anchor.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
                &anchor,
                [&] {
                    peer = std::make_unique<StaticSpectrumPeer>(frame, 0, periodMs);
                    listening = peer->listen();
                    peer->setStreaming(true);
                },
                Qt::BlockingQueuedConnection);
        if (!listening)
            qFatal("the fake interrogator does not listen");
    }
    ~FramePeerThread()
    {
        QMetaObject::invokeMethod(
                &anchor, [this] { peer.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    // Read once the fake is set up; the ports never change.
    quint16 devicePort() const { return peer->device.port(); }
    quint16 dataPort() const { return peer->data.port(); }

private:
    QThread thread;
    QObject anchor; // lives in `thread`: runs the calls there
    std::unique_ptr<StaticSpectrumPeer> peer; // created and deleted in `thread`
    bool listening = false;
};
