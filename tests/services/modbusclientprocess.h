#pragma once

#include <QStringList>

// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 freeTcpPort();

// Runs tests/services/modbusclient.py with `arguments` under Debian's
// python3, keeping this thread's event loop going (the server under test
// answers from it), and returns its output lines. A failed run returns one
// line starting with "failed:" and the client's error output, so that a
// comparison shows why.
QStringList runModbusClient(const QStringList &arguments, int timeoutMs = 30000);
