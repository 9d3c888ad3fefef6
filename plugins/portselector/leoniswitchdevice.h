#pragma once

#include "plugins/portselector/portseldevice.h"

// The Leoni command set: CR LF-terminated commands and reply lines of at most
// 16 bytes; channels count from 1 on the wire. It has no error query.
class LeoniSwitchDevice : public PortSelDevice
{
public:
    LeoniSwitchDevice(Writer writer, Reader reader);

    const char *Type() override;
    bool Identify(QByteArray &idn) override;
    int ReadChanNum() override;
    int ReadState() override;
    QString ReadLastError() override;
    bool Switch(int ch) override;

    // The channel count in a type line such as "eol 1x8": 1..16, else -1.
    static int ExtractChanNum(const char *text);

private:
    // One reply line ending in CR LF within `maxLen` bytes, simplified; empty when
    // none came.
    QByteArray DoRead(int maxLen);
    // Writes `command` and takes its reply line; empty when either fails.
    QByteArray Query(const QByteArray &command);

    Writer writer;
    Reader reader;
};
