#pragma once

#include <QObject>
#include <QString>

// A one-shot configuration sequence run on a device before reading starts.
// Lives in the GUI thread.
class DeviceStarter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void start() = 0;

signals:
    // The device is configured; reading may begin.
    void deviceStarted();
    // Configuration failed or was refused; the acquisition ends.
    void deviceAborted();
    void error(int _error, QString _message);
    void logMessage(QString message);
    void errorMessage(QString message);
};
