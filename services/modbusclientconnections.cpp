#include "services/modbusclientconnections.h"

#include <QCoreApplication>
#include <QModbusTcpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

void closeModbusClients(QModbusDevice *server)
{
    if (!qobject_cast<QModbusTcpServer *>(server))
        return;
    const QList<QTcpSocket *> sockets = server->findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        if (socket->thread() != QThread::currentThread())
            continue;
        const QPointer<QTcpSocket> alive(socket);
        // Emits disconnected at once; the server's handler drops the client
        // and asks for the socket's deletion, done here rather than later.
        socket->abort();
        if (alive)
            QCoreApplication::sendPostedEvents(socket, QEvent::DeferredDelete);
    }
}
