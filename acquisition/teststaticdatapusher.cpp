/*
 * Makes one synthetic spectrum set per tick of the base class's timer, given a period of 1000
 * here. Each tick draws the lines once, builds the scheme's records stamped with the current time,
 * adds the peaks to every record on one shared wavelength grid, then emits the records.
 */
#include "acquisition/teststaticdatapusher.h"

#include "acquisition/emulatorscheme.h"

#include <QTimer>

TestStaticDataPusher::TestStaticDataPusher(int steady, const ConfigProvider *provider,
                                           QObject *parent)
    : SyntheticDataPusher(provider, 1000, parent)
    , steady(steady)
{
    connect(timer, SIGNAL(timeout()), this, SLOT(onRawDataGenerate()));
}

void TestStaticDataPusher::onRawDataGenerate()
{
    QVector<bool> drawn;
    const QVector<Line> lines = drawLines(25.0, 13.0, steady, 1500.0, 1600.0, &drawn);
    ChannelsVector records = EmulatorScheme::records(scheme, QDateTime::currentDateTime());
    // There are 20001 keys 0.005 nm apart: i = 0 gives 1500 and i = 20000 gives 1500 + 100 = 1600
    // nm.
    QVector<double> keys(20001);
    for (int i = 0; i < keys.size(); ++i)
        keys[i] = 1500.0 + 0.005 * i;
    for (ChannelSensors &record : records)
        addPeaks(record, lines, drawn, keys, -40.0, 1.0);
    emit getRawSensors(records);
}
