/*
 * Gives each port operation an answer that reports nothing done: open yields 0, the "no port"
 * descriptor, reads and writes move 0 bytes, flush and the option calls answer false, and close
 * answers true.
 */
#include "plugins/serialbridge/serialbridgeimpl.h"

SerialBridgeImpl::~SerialBridgeImpl() = default;

DevDes_t SerialBridgeImpl::open(QString, int)
{
    return 0;
}

bool SerialBridgeImpl::close(DevDes_t)
{
    return true;
}

int SerialBridgeImpl::read(DevDes_t, char *, int, int)
{
    return 0;
}

int SerialBridgeImpl::write(DevDes_t, char *, int)
{
    return 0;
}

bool SerialBridgeImpl::flush(DevDes_t)
{
    return false;
}

bool SerialBridgeImpl::setCOMOptions(DevDes_t, QHash<QString, QVariant> *)
{
    return false;
}

bool SerialBridgeImpl::getCOMOptions(DevDes_t, QHash<QString, QVariant> *)
{
    return false;
}

QString SerialBridgeImpl::getLastError()
{
    return QStringLiteral("This method isn't implemented in this class");
}
