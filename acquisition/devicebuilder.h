#pragma once

#include <QObject>
#include <QString>

class DataEngineering;
class DataReader;
class DeviceStarter;
class SpectrumInverter;

// Factory of one acquisition's parts for one interrogator family. Lives only
// while an Interrogator assembles itself. Every part is created without a
// parent and owned by the caller; null means "none" (or "not possible").
class DeviceBuilder : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual DataReader *buildReader() = 0;
    virtual DataEngineering *buildEngineering() = 0;
    virtual DeviceStarter *buildStarter() = 0;
    virtual SpectrumInverter *buildInverter() = 0;

signals:
    void logMessage(QString message);
    void errorMessage(QString message);
};
