#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Turns SIGTERM and SIGINT into a signal of this object in the GUI thread,
// so that the program ends through its normal exit path: the window closes,
// the recorders are stopped and the log-file writer drains its queue. The
// signal handler itself only writes a byte to a pipe (nothing else is safe
// there); the notifier on the pipe's other end emits stopRequested.
//
// Once a stop signal is pending or taken, the next one ends the process at
// once by the signal's default action: a GUI thread that is stuck, or an
// exit path that hangs, cannot keep the program alive.
//
// A signal that was ignored when the program started stays ignored.
//
// One instance at a time, created in the GUI thread by the program's main()
// only: handlers are process-wide, the library never installs them.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    // Gives both signals back their default action and closes the pipe.
    ~StopSignals() override;

    // Installs the handler. False (and nothing installed) when another
    // instance is installed or the pipe cannot be made.
    bool install();
    // The first stop signal taken, 0 before any.
    int received() const { return takenSignal; }

    // The name of a stop signal, "SIGTERM" or "SIGINT".
    static QString signalName(int signal);

signals:
    // Emitted once, for the first stop signal.
    void stopRequested(int signal);

private:
    void take();

    std::unique_ptr<QSocketNotifier> notifier;
    int takenSignal = 0;
};
