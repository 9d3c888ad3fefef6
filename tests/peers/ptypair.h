#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Two pseudo-terminals joined by socat, standing in for a serial line in
// tests: what is written to one end comes out of the other. Both ends are
// raw (no echo, no line editing). The pair lives as long as the object.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();

    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits up to `timeoutMs` for both ends to appear.
    bool start(int timeoutMs = 10000);

    // The end the code under test opens, and the end the fake device opens.
    QString devicePort() const;
    QString peerPort() const;
    // Why start() failed.
    QString errorString() const { return error; }
    // socat's process id. Ending socat pulls the line: both ends hang up. A test
    // that blocks in a read ends it from another thread with kill(2).
    qint64 processId() const { return socat.processId(); }

private:
    QTemporaryDir dir;
    QProcess socat;
    QString error;
};
