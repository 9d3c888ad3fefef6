#include "tests/peers/switchemulator.h"

SwitchEmulator::SwitchEmulator(const QString &kind, int channels)
    : kind(kind)
    , channels(channels)
{ }

SwitchEmulator::~SwitchEmulator()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString SwitchEmulator::scriptPath()
{
    return QStringLiteral(VARNEX_SWITCHEMU_SCRIPT);
}

bool SwitchEmulator::start()
{
    if (!pty.start()) {
        error = pty.errorString();
        return false;
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"),
                  {scriptPath(), pty.peerPort(), kind, QStringLiteral("--channels"),
                   QString::number(channels)});
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("python3 does not start: ") + process.errorString();
        return false;
    }
    if (ask(QByteArray()) != "ready") {
        error = QStringLiteral("the emulator does not come up");
        return false;
    }
    return true;
}

QByteArray SwitchEmulator::ask(const QByteArray &command)
{
    if (!command.isEmpty())
        process.write(command + '\n');
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return QByteArray();
    }
    return process.readLine().trimmed();
}

bool SwitchEmulator::setFault(const QString &mode, int pauseMs)
{
    return ask("fault " + mode.toLatin1() + ' ' + QByteArray::number(pauseMs)) == "ok";
}

QByteArray SwitchEmulator::received()
{
    return QByteArray::fromHex(ask("received"));
}

int SwitchEmulator::position()
{
    bool ok = false;
    const int p = ask("position").toInt(&ok);
    return ok ? p : -1;
}
