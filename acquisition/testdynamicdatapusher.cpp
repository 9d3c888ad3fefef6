/*
 * Generates synthetic peaks on each timer tick. Every configured sensor gets a SensorDef that is
 * always valid and has status 0, with its wavelength set by `mode`. Each of those peaks also
 * becomes a bar in the raw record of every measuring position the sensor belongs to.
 */
#include "acquisition/testdynamicdatapusher.h"

#include "acquisition/emulatorscheme.h"

#include <QTimer>

#include <qcustomplot.h>

TestDynamicDataPusher::TestDynamicDataPusher(int mode, int rate, const ConfigProvider *provider,
                                             QObject *parent)
    : SyntheticDataPusher(provider, 1000 / qMax(1, rate), parent)
    , mode(mode)
{
    // This is a string-based connection, so onDataGenerate must stay declared as a slot.
    connect(timer, SIGNAL(timeout()), this, SLOT(onDataGenerate()));
}

void TestDynamicDataPusher::onDataGenerate()
{
    const QDateTime now = QDateTime::currentDateTime();
    SensorDefVector peaks;
    peaks.reserve(sensors.size());
    for (const ConfigSensor &sensor : sensors) {
        SensorDef peak;
        peak.sensorId = sensor.sensorId;
        peak.switchId = sensor.switchId;
        peak.switchChannelId = sensor.switchChannelId;
        peak.intChannelId = sensor.intChannelId;
        peak.useSwitch = sensor.useSwitch;
        peak.status = 0;
        peak.valid = true;
        peak.value = 0.0;
        peak.measureTime = now;
        if (mode < 0)
            peak.wavelength = sensor.bottom;
        else if (mode == 0)
            peak.wavelength = sensor.bottom + random.uniform() * (sensor.top - sensor.bottom);
        else
            peak.wavelength = sensor.top;
        peaks.append(peak);
    }
    // One record is made per measuring position of the scheme, all stamped with the same time as
    // the peaks.
    ChannelsVector records = EmulatorScheme::records(scheme, now);
    for (ChannelSensors &record : records) {
        for (int i = 0; i < sensors.size(); ++i) {
            // Records are matched to sensors by index, so `peaks` must stay in the same order as
            // `sensors`. The bar height is 400 plus 100 times a uniform draw.
            if (EmulatorScheme::belongs(sensors.at(i), record))
                record.points->add(
                        QCPGraphData(peaks.at(i).wavelength, 400.0 + 100.0 * random.uniform()));
        }
    }
    emit getRawSensors(records);
    emit getSensors(peaks);
}
