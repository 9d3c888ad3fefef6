/*
 * Makes one spectrum set per tick of the base class's timer, given a period of 500 here. Each
 * record gets either the drawn peaks or a flat trace on the same 14336-point grid. The peaks go to
 * a single channel per tick, taken in turn from the active list by the `rotation` counter, which
 * advances after each emission.
 */
#include "acquisition/testtarskdatapusher.h"

#include "acquisition/emulatorscheme.h"

#include <QTimer>

#include <qcustomplot.h>

TestTarskDataPusher::TestTarskDataPusher(const ConfigProvider *provider, QVector<int> active,
                                         bool normalised, int steady, QObject *parent)
    : SyntheticDataPusher(provider, 500, parent)
    , active(std::move(active))
    , normalised(normalised)
    , steady(steady)
{
    connect(timer, SIGNAL(timeout()), this, SLOT(onRawDataGenerate()));
}

void TestTarskDataPusher::onRawDataGenerate()
{
    QVector<bool> drawn;
    const QVector<Line> lines = drawLines(25.0, 13.0, steady, 1510.0, 1590.0, &drawn);
    ChannelsVector records = EmulatorScheme::records(scheme, QDateTime::currentDateTime(), false);
    QVector<double> keys(14336);
    for (int i = 0; i < keys.size(); ++i)
        keys[i] = 1510.0 + i * 80.0 / 14335.0;
    // Rotate over the active entries that exist, at most the first four.
    const int entries = qMin(4, active.size());
    // With active = {3, 7}, entries is 2, and rotation 0, 1, 2, 3 picks 3, 7, 3, 7. With no active
    // entries, -1 is never compared, because the test below checks entries first, so every record
    // stays flat.
    const int peakChannel = entries > 0 ? active.at(rotation % entries) : -1;
    for (ChannelSensors &record : records) {
        if (entries > 0 && EmulatorScheme::channelNumber(scheme, record) == peakChannel) {
            // In normalised mode the floor and scale passed for the peaks change from -40 and 1 to
            // -25 and 13.
            addPeaks(record, lines, drawn, keys, normalised ? -25.0 : -40.0,
                     normalised ? 13.0 : 1.0);
        } else {
            // The flat trace keeps the same keys as the peak channel, so every record has the same
            // length.
            QVector<QCPGraphData> flat(keys.size());
            for (int j = 0; j < keys.size(); ++j)
                flat[j] = QCPGraphData(keys.at(j), -65.535);
            record.points->add(flat, true);
        }
    }
    emit getRawSensors(records);
    // The counter cycles 0 to 3 whatever the number of entries; the modulo by entries above keeps
    // the index in range.
    rotation = (rotation + 1) % 4;
}
