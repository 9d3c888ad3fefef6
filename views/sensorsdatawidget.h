#pragma once

#include "app/sensordef.h"

#include <QMutex>
#include <QTimer>
#include <QWidget>

// Base of the views that show sensor records. The input slot only swaps in
// the newest vector, so the acquisition rate costs a view one handle copy;
// the subclass draws on the 200 ms tick of drawTimer in the GUI thread.
class SensorsDataWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SensorsDataWidget(QWidget *parent = nullptr);
    ~SensorsDataWidget() override;

    // A copy of the newest vector; shares its elements with the stored one.
    SensorDefVector getSensorsDefs();
    QTimer *getDrawTimer() const;

public slots:
    // Any thread. A vector replaced before the next tick is never drawn.
    virtual void sensorDefsReceived(SensorDefVector _sensors);
    // Called on every tick, also before any data and between acquisitions.
    virtual void processSensorDefs() = 0;

private:
    static constexpr int drawIntervalMs = 200;

    // Mutable: the getter hands out a pointer from a const member function.
    mutable QTimer drawTimer;
    // Guards latestSensors.
    QRecursiveMutex sensorsMutex;
    SensorDefVector latestSensors;
};
