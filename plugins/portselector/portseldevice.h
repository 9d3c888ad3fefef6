#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A 1xN optical channel switch behind a byte line. Each operation is one blocking
// exchange through the writer and reader the device was built with; results are
// plain values, never signals or log entries. Channels count from 0. Used only
// from the thread of the module that owns the device.
class PortSelDevice
{
public:
    // Answers the bytes written, negative on failure.
    using Writer = std::function<qint64(const QByteArray &)>;
    // count > 0: at most that many bytes within the line's time-out; -1: all that arrive.
    using Reader = std::function<QByteArray(qint64)>;

    virtual ~PortSelDevice() = default;

    // The command set's name: "classic", "leoni" or "sercalo".
    virtual const char *Type() = 0;
    virtual bool Identify(QByteArray &idn) = 0;
    // Output channels; negative when the count cannot be read.
    virtual int ReadChanNum() = 0;
    // The current channel; -1 when the position cannot be read.
    virtual int ReadState() = 0;
    virtual QString ReadLastError() = 0;
    // True when the switch confirmed channel `ch`.
    virtual bool Switch(int ch) = 0;
};
