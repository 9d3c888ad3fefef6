#include "app/stopsignals.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

namespace {

const int stopSignals[] = {SIGTERM, SIGINT};

// Written by the handler, read by the GUI thread's notifier. Both ends are
// non-blocking: a full pipe already holds a wake-up.
int wakePipe[2] = {-1, -1};
// The first stop signal, set by the handler; 0 before any.
volatile sig_atomic_t pendingSignal = 0;
StopSignals *installedInstance = nullptr; // GUI thread only
// Which of stopSignals have the handler; GUI thread only.
bool handled[std::size(stopSignals)] = {};

void restoreDefault(int sig)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

// Async-signal-safe calls only.
void onStopSignal(int sig)
{
    if (pendingSignal != 0) {
        // A stop is already under way: end now. The signal is blocked until
        // the handler returns, then its default action ends the process.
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

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{ }

StopSignals::~StopSignals()
{
    if (installedInstance != this)
        return;
    for (size_t i = 0; i < std::size(stopSignals); ++i) {
        if (std::exchange(handled[i], false))
            restoreDefault(stopSignals[i]);
    }
    notifier.reset();
    for (int &end : wakePipe) {
        close(end);
        end = -1;
    }
    pendingSignal = 0;
    installedInstance = nullptr;
}

bool StopSignals::install()
{
    if (installedInstance)
        return installedInstance == this;
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    notifier = std::make_unique<QSocketNotifier>(wakePipe[0], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &StopSignals::take);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : stopSignals)
        sigaddset(&action.sa_mask, sig);
    for (size_t i = 0; i < std::size(stopSignals); ++i) {
        // A signal ignored by whoever started the program (a script that
        // runs it in the background ignores SIGINT) stays ignored.
        struct sigaction old;
        if (sigaction(stopSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        handled[i] = sigaction(stopSignals[i], &action, nullptr) == 0;
    }
    installedInstance = this;
    return true;
}

QString StopSignals::signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    }
    return QString::number(signal);
}

void StopSignals::take()
{
    char drained[16];
    while (read(wakePipe[0], drained, sizeof drained) > 0) { }
    const int sig = pendingSignal;
    if (sig == 0 || takenSignal != 0)
        return;
    takenSignal = sig;
    emit stopRequested(sig);
}
