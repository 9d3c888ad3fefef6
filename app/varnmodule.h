#pragma once

#include <QObject>

// Status of an optional module.
enum MODULE_STATUS {
    MODULE_STOPPED = 0,
    MODULE_WORKING = 1,
};

// Level of a module's message to the operator.
enum USR_LOG_LEVEL {
    USR_LOG_INFO = 0,
    USR_LOG_WARNING = 1, // warnings and operator alerts
    USR_LOG_ERROR = 2, // file errors and the like
};

// Base of the optional modules (recorders, alerts, remote control). Each
// module adds a setWorking(bool) slot of its own that switches it on or off
// and reports the result through statusChanged.
class VarnModule : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual MODULE_STATUS status() = 0;

public slots:
    virtual void restoreSettings() = 0;
    virtual void restoreData() = 0;
    virtual void saveSettings() = 0;
    virtual void saveData() = 0;

signals:
    void userLogMessage(const QString &text, USR_LOG_LEVEL level);
    void statusChanged(MODULE_STATUS status);
};

Q_DECLARE_METATYPE(MODULE_STATUS)
Q_DECLARE_METATYPE(USR_LOG_LEVEL)
