#pragma once

#include "core/coreglobal.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtPlugin>

// The interface of a module plug-in's root object. The kernel finds it by
// the identifier below and asks instance() for new modules.
class ZO_CORE_EXPORT ZoLibLevelInterface
{
public:
    virtual ~ZoLibLevelInterface();

    virtual QString name() const = 0;
    virtual QString build() const = 0;
    virtual QString date() const = 0;
    // "ZoMIStream" or "ZoMIExtended": the kind of module instance() makes.
    virtual QString modiface() const = 0;
    // The framework version the plug-in was built for, packed as
    // major << 16 | minor << 8 | patch.
    virtual int vercore() const = 0;
    // A new module made with id and parent, in a variant of "ZoMIStream*" or
    // "ZoMIExtended*"; the default makes none and returns an invalid variant.
    virtual QVariant instance(int id, QObject *parent);
    virtual QString about() const = 0;
    virtual QString version() const = 0;
    virtual QString indataformat() const = 0;
    virtual QString outdataformat() const = 0;
    virtual QString depends();
};

#define ZoLibLevelInterface_iid "Zorvane.ZoLibLevelInterface/1.2"
Q_DECLARE_INTERFACE(ZoLibLevelInterface, ZoLibLevelInterface_iid)
