#pragma once

#include "core/zoliblevelinterface.h"

#include <QObject>

// The root object of the measurement poller plug-in: the kernel learns from it
// that the library makes extended modules and asks it for each configured
// "Inquirer". Lives in the kernel's thread for the life of the process.
class InquirerLLI : public QObject, public ZoLibLevelInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.varnex.Zorvane.ModuleInquirerLLI")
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
