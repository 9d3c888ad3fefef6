#pragma once

#include "plugins/serialbridge/serialbridgeimpl.h"

class QObject;

// The port layer on a POSIX terminal device (termios). A descriptor is the file
// descriptor of the open line (never 0, 1 or 2). Ports are opened exclusively
// and raw; all I/O is non-blocking underneath and bounded in time, so a silent
// or stalled peer never hangs the module's thread. No lock: the module's thread
// only; `lastError` is the one piece of state.
class SerialBridgeImplPosix : public SerialBridgeImpl
{
public:
    // The parent is accepted for the module's sake and not used.
    explicit SerialBridgeImplPosix(QObject *parent = nullptr);
    ~SerialBridgeImplPosix() override;

    // An absolute path as it is, else "/dev/" + name; only terminals are opened.
    DevDes_t open(QString name, int mode) override;
    bool close(DevDes_t dev) override;
    // Waits up to `timeout` ms (below 2: 1 ms) for a first byte, then goes on while
    // bytes follow within 10 ms of each other, up to `size` or the total time-out.
    // A hang-up (end of file, EIO, POLLHUP without data) answers lineLost at once;
    // bytes read before it in the same call are answered first.
    int read(DevDes_t dev, char *buffer, int size, int timeout) override;
    // write and flush give up 1 s plus the payload's line time after they start.
    int write(DevDes_t dev, char *data, int size) override;
    bool flush(DevDes_t dev) override;
    bool setCOMOptions(DevDes_t dev, QHash<QString, QVariant> *options) override;
    bool getCOMOptions(DevDes_t dev, QHash<QString, QVariant> *options) override;
    QString getLastError() override;

    // Gap after a byte that ends a read, in ms.
    static constexpr int interByteGapMs = 10;
    // Slack of write and flush beyond the payload's line time, in ms.
    static constexpr int writeSlackMs = 1000;

private:
    void recordError(int err);

    QString lastError;
};
