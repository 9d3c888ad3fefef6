#pragma once

#include "core/zoliblevelinterface.h"

#include <QObject>

// The root object of the RS-232 plug-in: the kernel learns from it
// that the library makes extended modules and asks it for each configured
// "SerialBridge". Lives in the kernel's thread for the life of the process.
class SerialBridgeLLI : public QObject, public ZoLibLevelInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.varnex.Zorvane.ModuleSerialBridgeLLI")
    Q_INTERFACES(ZoLibLevelInterface)

public:
    QString name() const override;
    QString build() const override;
    QString date() const override;
    QString modiface() const override;
    int vercore() const override;
    QVariant instance(int id, QObject *parent) override;
    QString about() const override;
    QString version() const override;
    QString indataformat() const override;
    QString outdataformat() const override;
};
