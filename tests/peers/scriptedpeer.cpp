/*
 * Runs a Python peer script by absolute interpreter path with --port and extra arguments, and
 * reads its first line for the bound port. After that it exchanges one control line for one answer
 * line, each read waiting at most ten seconds for data.
 */
#include "tests/peers/scriptedpeer.h"

namespace {

constexpr int answerTimeoutMs = 10000;

} // namespace

ScriptedPeer::ScriptedPeer(const QString &script)
    : script(QStringLiteral(VARNEX_PEERS_DIR "/") + script)
{ }

ScriptedPeer::~ScriptedPeer()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Closing stdin as well lets the script also see end of input; kill() follows if it has not
    // exited within 3 s.
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(3000))
        kill();
}

bool ScriptedPeer::start(quint16 port, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{script, QStringLiteral("--port"), QString::number(port)} + arguments);
    if (!process.waitForStarted(answerTimeoutMs)) {
        error = QStringLiteral("python3 does not start: ") + process.errorString();
        return false;
    }
    const QByteArray line = readLine();
    bool ok = false;
    // "port 40123" gives 40123; any other first line, the empty line of a time-out, or a number
    // above 65535 leaves ok false.
    boundPort = line.startsWith("port ") ? line.mid(5).toUShort(&ok) : 0;
    if (!ok) {
        error = QStringLiteral("the peer does not come up: ") + QString::fromLatin1(line);
        return false;
    }
    return true;
}

QByteArray ScriptedPeer::ask(const QByteArray &command)
{
    process.write(command + '\n');
    return readLine();
}

QByteArray ScriptedPeer::readLine()
{
    // Loops because one ready-read may bring only part of a line; each wait restarts the 10 s
    // limit.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(answerTimeoutMs))
            return QByteArray();
    }
    return process.readLine().trimmed();
}

void ScriptedPeer::kill()
{
    process.kill();
    process.waitForFinished(3000);
}
