#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <type_traits>

// Runs a test peer in a thread of its own. A peer in the test's thread
// answers only when the window under test lets that thread go, and on a
// loaded machine the window's own work can hold it for longer than a device
// command's time-out: the system under test would then fail for the peer's
// sake. The peer is handed over without parent, set up (scripted, listening)
// before start(), and from then on reached only through call(). It is
// deleted in its thread as the thread ends.
class PeerThread
{
public:
    explicit PeerThread(QObject *peer)
        : peer(peer)
    { }
    ~PeerThread()
    {
        if (!thread.isRunning()) {
            delete peer;
            return;
        }
        QObject::connect(
                &thread, &QThread::finished, peer, [this] { delete peer; }, Qt::DirectConnection);
        thread.quit();
        thread.wait();
    }

    PeerThread(const PeerThread &) = delete;
    PeerThread &operator=(const PeerThread &) = delete;

    void start()
    {
        peer->moveToThread(&thread);
        thread.start();
    }

    // Runs `f` in the peer's thread and returns what it returns.
    template<class F>
    auto call(F f) -> std::invoke_result_t<F>
    {
        std::invoke_result_t<F> result{};
        QMetaObject::invokeMethod(peer, std::move(f), Qt::BlockingQueuedConnection, &result);
        return result;
    }

private:
    QObject *peer;
    QThread thread;
};
