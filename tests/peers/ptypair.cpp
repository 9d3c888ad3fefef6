/*
 * Spawns socat to join two pseudo-terminals whose links lie in a private temporary directory, then
 * polls until both links exist. The destructor asks socat to end and kills it if it is still
 * running after three seconds.
 */
#include "tests/peers/ptypair.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    if (socat.state() == QProcess::NotRunning)
        return;
    socat.terminate();
    if (!socat.waitForFinished(3000)) {
        socat.kill();
        socat.waitForFinished(3000);
    }
}

QString PtyPair::devicePort() const
{
    return dir.filePath(QStringLiteral("device"));
}

QString PtyPair::peerPort() const
{
    return dir.filePath(QStringLiteral("peer"));
}

bool PtyPair::start(int timeoutMs)
{
    // Without the directory there is nowhere for socat to place the links.
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString end = QStringLiteral("pty,raw,echo=0,link=%1");
    socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    socat.start(QStringLiteral("socat"), {end.arg(devicePort()), end.arg(peerPort())});
    if (!socat.waitForStarted(timeoutMs)) {
        error = QStringLiteral("socat does not start: ") + socat.errorString();
        return false;
    }
    // socat can be running before it has made the links, so start() polls every 10 ms for up to
    // another timeoutMs. A socat that exits early ends the wait at once with its own message.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(devicePort()) && QFileInfo::exists(peerPort()))
            return true;
        if (socat.state() == QProcess::NotRunning) {
            error = QStringLiteral("socat ended at once");
            return false;
        }
        QThread::msleep(10);
    }
    error = QStringLiteral("the pseudo-terminals do not appear");
    return false;
}
