#pragma once

#include "plugins/portselector/portseldevice.h"

// The classic command set: LF-terminated commands, replies taken by fixed-size
// reads, channels on the wire as they are counted here.
class ClassicSwitchDevice : public PortSelDevice
{
public:
    ClassicSwitchDevice(Writer writer, Reader reader);

    const char *Type() override;
    bool Identify(QByteArray &idn) override;
    int ReadChanNum() override;
    int ReadState() override;
    QString ReadLastError() override;
    bool Switch(int ch) override;

private:
    Writer writer;
    Reader reader;
};
