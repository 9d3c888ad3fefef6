#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A Python peer script driven by control lines on its stdin, each answered
// by one line on its stdout; its stderr goes to the test's. The destructor
// sends "quit" and, if the script does not end, kills it.
class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();

    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Runs python3 with the script and its arguments; false with `error` set
    // when the interpreter does not start.
    bool start(const QString &script, const QStringList &arguments, QString *error);
    // Sends `line` (nothing when empty) and returns the next answer line,
    // trimmed; empty when none comes within 30 s.
    QByteArray ask(const QByteArray &line);

private:
    QProcess process;
};
