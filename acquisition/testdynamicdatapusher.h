#pragma once

#include "acquisition/syntheticdatapusher.h"
#include "app/sensordef.h"

// Worker of the synthetic peak-reporting interrogator: `rate` times a
// second (a rate below 1 counts as 1), one peak per configured sensor at the
// bottom of its window (mode below 0), at a random place in it (mode 0) or
// at its top (mode above 0); emitted as bars per measuring position, then as
// sensor records.
class TestDynamicDataPusher : public SyntheticDataPusher
{
    Q_OBJECT

public:
    TestDynamicDataPusher(int mode, int rate, const ConfigProvider *provider,
                          QObject *parent = nullptr);

signals:
    void getSensors(SensorDefVector _sensors);

public slots:
    void onDataGenerate();

private:
    int mode;
};
