#include "modbusclientprocess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QStringList runModbusClient(const QStringList &arguments, int timeoutMs)
{
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VARNEX_MODBUS_CLIENT)} + arguments);
    const QDeadlineTimer deadline(timeoutMs);
    while (client.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(5);
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
        return {QStringLiteral("failed: timed out")};
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return {QStringLiteral("failed: ") + QString::fromUtf8(client.readAllStandardError())};
    return QString::fromUtf8(client.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}
