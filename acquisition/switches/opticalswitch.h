#pragma once

#include <QObject>

// A 1xN optical switch on one interrogator channel, driven without blocking.
// Lives in the GUI thread with the switch multiplexer that owns it. Channels
// count from 0; the driver does not check them against channelsCount(), the
// switch's answer decides.
class OpticalSwitch : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int channelsCount() const = 0;

public slots:
    // Starts one request; channelSwitched() ends it exactly once.
    virtual void switchToChannel(int _channel) = 0;

signals:
    // `_ok`: the switch confirmed `_currChannel`; false on a refusal, a
    // mismatch or a command that failed after its time-out and tries.
    void channelSwitched(int _currChannel, bool _ok);
};
