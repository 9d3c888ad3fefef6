#include "plugins/portselector/portselectorlli.h"

#include "plugins/portselector/portselector.h"

QString PortSelectorLLI::name() const
{
    return tr("PortSelector");
}

QString PortSelectorLLI::build() const
{
    return QStringLiteral("std");
}

// Eleven characters, the last a blank, as the kernel's module list shows it.
QString PortSelectorLLI::date() const
{
    return QStringLiteral("27.04.2018 ");
}

// The kernel compares this text exactly: never translated.
QString PortSelectorLLI::modiface() const
{
    return QStringLiteral("ZoMIExtended");
}

// core 1.10.2, packed as major << 16 | minor << 8 | patch.
int PortSelectorLLI::vercore() const
{
    return 0x10A02;
}

QVariant PortSelectorLLI::instance(int id, QObject *parent)
{
    static const int type = qRegisterMetaType<ZoMIExtended *>("ZoMIExtended*");
    ZoMIExtended *module = new PortSelector(id, parent);
    return QVariant(type, &module);
}

QString PortSelectorLLI::about() const
{
    return tr("PortSelector module provide a driver for 1xN optical switch");
}

QString PortSelectorLLI::version() const
{
    return tr("1.0");
}

QString PortSelectorLLI::indataformat() const
{
    return tr("QString");
}

QString PortSelectorLLI::outdataformat() const
{
    return tr("QString");
}

// The byte channel the module reaches its switch through.
QString PortSelectorLLI::depends()
{
    return tr("interface");
}
