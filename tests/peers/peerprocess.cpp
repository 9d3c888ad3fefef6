/*
 * Runs a Python peer script as a child process and talks to it in lines over its standard input
 * and output, while its error output passes through to the test's own.
 */
#include "tests/peers/peerprocess.h"

namespace {
// A loaded machine may take seconds to start the interpreter.
constexpr int answerWaitMs = 30000;
} // namespace

PeerProcess::~PeerProcess()
{
    // A quit command first, then end of input for a script that reads until EOF, then a kill if it
    // is still running after 3 s.
    if (process.state() == QProcess::NotRunning)
        return;
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool PeerProcess::start(const QString &script, const QStringList &arguments, QString *error)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
    if (process.waitForStarted(10000))
        return true;
    *error = QStringLiteral("python3 does not start: ") + process.errorString();
    return false;
}

QByteArray PeerProcess::ask(const QByteArray &line)
{
    if (!line.isEmpty())
        process.write(line + '\n');
    // Waits in turns of 30 s until a whole line is there. An empty line sends nothing and only
    // reads the next answer, and a timeout returns an empty array.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(answerWaitMs))
            return QByteArray();
    }
    return process.readLine().trimmed();
}
