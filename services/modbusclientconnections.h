#pragma once

class QModbusDevice;

// Cuts off the clients still connected to a Modbus TCP server and deletes
// their sockets at once. Call it in the server's thread before the server is
// destroyed: Qt frees a client's receive buffer only when the client's socket
// goes through its own disconnect handling, so sockets deleted together with
// the server leak it. Does nothing for other transports.
void closeModbusClients(QModbusDevice *server);
