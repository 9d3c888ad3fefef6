/*
 * Once a second, generates synthetic wave spectra. A fresh set of peak lines comes from drawLines,
 * and a new point count is chosen each tick. The record of channel `asStaticChannel` gets the
 * peaks; every other record gets a flat zero line on the same keys. Noise is then added to every
 * point of every record.
 */
#include "acquisition/testdynwaveasstaticdatapusher.h"

#include "acquisition/emulatorscheme.h"

#include <QTimer>

#include <qcustomplot.h>

TestDynwaveAsStaticDataPusher::TestDynwaveAsStaticDataPusher(int steady,
                                                             const ConfigProvider *provider, double,
                                                             int asStaticChannel, QObject *parent)
    : SyntheticDataPusher(provider, 1000, parent)
    , steady(steady)
    , asStaticChannel(asStaticChannel)
{
    connect(timer, SIGNAL(timeout()), this, SLOT(onRawDataGenerate()));
}

void TestDynwaveAsStaticDataPusher::onRawDataGenerate()
{
    QVector<bool> drawn;
    const QVector<Line> lines = drawLines(250.0, 150.0, steady, 1500.0, 1600.0, &drawn);
    // Since n is at least 6000, the division below never sees n - 1 = 0.
    const int n = random.uniformInt(6000, 7000);
    QVector<double> keys(n);
    for (int i = 0; i < n; ++i)
        keys[i] = 1500.0 + i * 100.0 / (n - 1);
    ChannelsVector records = EmulatorScheme::records(scheme, QDateTime::currentDateTime());
    for (ChannelSensors &record : records) {
        if (EmulatorScheme::channelNumber(scheme, record) == asStaticChannel) {
            addPeaks(record, lines, drawn, keys, 0.0, 1.0);
        } else {
            // Zero lines keep every record at the same n points on the same keys as the peak
            // channel.
            QVector<QCPGraphData> zero(n);
            for (int j = 0; j < n; ++j)
                zero[j] = QCPGraphData(keys.at(j), 0.0);
            record.points->add(zero, true);
        }
        // Noise is added after filling, so the zero lines also come out as noise in [-5, 5).
        for (QCPGraphData &point : *record.points)
            point.value += 10.0 * random.uniform() - 5.0;
    }
    emit getRawSensors(records);
}
