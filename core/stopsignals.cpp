#include "core/stopsignals.h"

#include "core/logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace {

const int stopSignals[] = {SIGTERM, SIGINT};

// Written by the handler, read by the main thread's notifier. Both ends are
// non-blocking: a full pipe already holds a wake-up.
int wakePipe[2] = {-1, -1};
// The signal the main thread has not taken yet; 0 when none.
volatile sig_atomic_t pendingSignal = 0;
bool installed = false; // main thread only

void restoreDefault(int sig)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

void restoreDefaults()
{
    for (int sig : stopSignals)
        restoreDefault(sig);
}

// Async-signal-safe calls only.
void onStopSignal(int sig)
{
    if (pendingSignal != 0) {
        // The main thread has not come to the first one: end now. The signal
        // is blocked until the handler returns, then the default action ends
        // the process.
        restoreDefault(sig);
        raise(sig);
        return;
    }
    pendingSignal = sig;
    const int savedErrno = errno;
    const char wake = 1;
    const ssize_t written = write(wakePipe[1], &wake, 1);
    (void)written;
    errno = savedErrno;
}

// Lives in the main thread as a child of the application object.
class StopSignalWatcher : public QObject
{
public:
    explicit StopSignalWatcher(QCoreApplication *app)
        : QObject(app)
        , notifier(wakePipe[0], QSocketNotifier::Read, this)
    {
        connect(&notifier, &QSocketNotifier::activated, this, &StopSignalWatcher::stop);
        // Once the event loop has returned nothing takes the pipe any more.
        connect(app, &QCoreApplication::aboutToQuit, this, [] { restoreDefaults(); });
    }
    ~StopSignalWatcher() override
    {
        restoreDefaults();
        notifier.setEnabled(false);
        for (int &end : wakePipe) {
            close(end);
            end = -1;
        }
        pendingSignal = 0;
        installed = false;
    }

private:
    void stop()
    {
        char drained[16];
        while (read(wakePipe[0], drained, sizeof drained) > 0) { }
        const int sig = pendingSignal;
        if (sig == 0)
            return;
        Logger::closeFilesOfThisThread();
        // Dies by the signal here: it is neither blocked nor handled now.
        restoreDefault(sig);
        raise(sig);
    }

    QSocketNotifier notifier;
};

} // namespace

bool zoInstallStopSignalHandler()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    if (installed)
        return true;
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    new StopSignalWatcher(app);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : stopSignals)
        sigaddset(&action.sa_mask, sig);
    for (int sig : stopSignals)
        sigaction(sig, &action, nullptr);
    installed = true;
    return true;
}
