#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>

// Descriptor of an open port, passed by value; 0 means "no port".
using DevDes_t = intptr_t;

// The operations the RS-232 module uses on its port. This base opens nothing
// and answers every call without touching a port; an implementation for the
// platform overrides all of them. The module keeps the descriptor and names it
// in every call; the object is used from the module's thread only.
class SerialBridgeImpl
{
public:
    virtual ~SerialBridgeImpl();

    // `mode`: bit 0 read, bit 1 write.
    virtual DevDes_t open(QString name, int mode);
    virtual bool close(DevDes_t dev);
    // Reads at most `size` bytes, waiting at most `timeout` ms; answers the count
    // stored, or lineLost.
    virtual int read(DevDes_t dev, char *buffer, int size, int timeout);
    virtual int write(DevDes_t dev, char *data, int size);
    virtual bool flush(DevDes_t dev);
    // Rate, frame and flow control from the option table (keys baudrate, databits,
    // parity, stopbits, handshake).
    virtual bool setCOMOptions(DevDes_t dev, QHash<QString, QVariant> *options);
    virtual bool getCOMOptions(DevDes_t dev, QHash<QString, QVariant> *options);
    virtual QString getLastError();

    // What read answers, at once, when the line is gone (the other end hung up,
    // the adapter was unplugged, the device failed): no byte will come any more,
    // so the caller closes the port rather than read again.
    static constexpr int lineLost = -1;
};
