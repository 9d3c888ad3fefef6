/*
 * Starts the Python Modbus client script under python3 as a child process and collects its output
 * lines for the server tests, and finds a loopback port for the server under test to listen on.
 */
#include "modbusclientprocess.h"

#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

quint16 freeTcpPort()
{
    // Listening on port 0 lets the system pick a free port. The probe closes when it goes out of
    // scope, which frees the port for the server, but nothing holds it in between.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QStringList runModbusClient(const QStringList &arguments, int timeoutMs)
{
    QProcess client;
    // A plain event loop, not a polling wait: the server answers each request
    // as soon as it arrives, which the read rate depends on.
    QEventLoop loop;
    QObject::connect(&client, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&client, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    client.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VARNEX_MODBUS_CLIENT)} + arguments);
    // A process that failed to start is already NotRunning, so the loop is skipped rather than
    // left waiting for the whole timeout.
    if (client.state() != QProcess::NotRunning)
        loop.exec();
    // Still running here means the timer ended the loop, so the client is killed and reaped before
    // the failure is reported.
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
        return {QStringLiteral("failed: timed out")};
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return {QStringLiteral("failed: ") + QString::fromUtf8(client.readAllStandardError())};
    // SkipEmptyParts drops the empty piece after the output's last newline.
    return QString::fromUtf8(client.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}
