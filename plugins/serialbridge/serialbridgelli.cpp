#include "plugins/serialbridge/serialbridgelli.h"

#include "plugins/serialbridge/serialbridge.h"

QString SerialBridgeLLI::name() const
{
    return tr("SerialBridge");
}

QString SerialBridgeLLI::build() const
{
    return QStringLiteral("std");
}

// Eleven characters, the last a blank, as the kernel's module list shows it.
QString SerialBridgeLLI::date() const
{
    return QStringLiteral("27.04.2018 ");
}

// The kernel compares this text exactly: never translated.
QString SerialBridgeLLI::modiface() const
{
    return QStringLiteral("ZoMIExtended");
}

// core 1.10.2, packed as major << 16 | minor << 8 | patch.
int SerialBridgeLLI::vercore() const
{
    return 0x10A02;
}

QVariant SerialBridgeLLI::instance(int id, QObject *parent)
{
    static const int type = qRegisterMetaType<ZoMIExtended *>("ZoMIExtended*");
    ZoMIExtended *module = new SerialBridge(id, parent);
    return QVariant(type, &module);
}

QString SerialBridgeLLI::about() const
{
    return tr("SerialBridge module provide functionality for input/output operations with "
              "rs232 devices.");
}

QString SerialBridgeLLI::version() const
{
    return tr("1.2");
}

QString SerialBridgeLLI::indataformat() const
{
    return tr("QByteArray");
}

QString SerialBridgeLLI::outdataformat() const
{
    return tr("QByteArray");
}
