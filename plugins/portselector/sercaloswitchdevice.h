#pragma once

#include "plugins/portselector/portseldevice.h"

// The Sercalo command set: LF-terminated commands answered by CR LF lines of at
// most 64 bytes that echo the command word ("POS" -> "POS 3"); channels count
// from 1 on the wire. Failures keep their text for ReadLastError.
class SercaloSwitchDevice : public PortSelDevice
{
public:
    SercaloSwitchDevice(Writer writer, Reader reader);

    const char *Type() override;
    bool Identify(QByteArray &idn) override;
    int ReadChanNum() override;
    int ReadState() override;
    QString ReadLastError() override;
    bool Switch(int ch) override;

private:
    // One reply, line end included; shorter when the line went quiet.
    QByteArray DoRead();
    // Sends `cmd` with `args` and answers the reply's argument text; throws the
    // file's Exception with the failure text.
    QByteArray Transaction(const QByteArray &cmd, const QByteArray &args);

    Writer writer;
    Reader reader;
    QString lastError;
};
