#include "plugins/inquirer/inquirerlli.h"

#include "plugins/inquirer/inquirer.h"

QString InquirerLLI::name() const
{
    return tr("Inquirer");
}

QString InquirerLLI::build() const
{
    return QStringLiteral("std");
}

// Eleven characters, the last a blank, as the kernel's module list shows it.
QString InquirerLLI::date() const
{
    return QStringLiteral("27.04.2018 ");
}

// The kernel compares this text exactly: never translated.
QString InquirerLLI::modiface() const
{
    return QStringLiteral("ZoMIExtended");
}

// core 1.10.2, packed as major << 16 | minor << 8 | patch.
int InquirerLLI::vercore() const
{
    return 0x10A02;
}

QVariant InquirerLLI::instance(int id, QObject *parent)
{
    static const int type = qRegisterMetaType<ZoMIExtended *>("ZoMIExtended*");
    ZoMIExtended *module = new Inquirer(id, parent);
    return QVariant(type, &module);
}

QString InquirerLLI::about() const
{
    return tr("Inquirer module");
}

QString InquirerLLI::version() const
{
    return tr("1.0");
}

QString InquirerLLI::indataformat() const
{
    return tr("QVariant<QByteArray>");
}

QString InquirerLLI::outdataformat() const
{
    return tr("QList<QVariant<QByteArray>>");
}
