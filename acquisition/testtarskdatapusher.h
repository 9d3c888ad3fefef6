#pragma once

#include "acquisition/syntheticdatapusher.h"

#include <QVector>

// Worker of the synthetic binary 5 Hz interrogator: twice a second, 14336
// points (1510 to 1590 nm) per interrogator channel without a switch; the
// peaks appear on one channel per tick, taken in turn from the first four
// active channel numbers (fewer when fewer exist), the other channels read
// -65.535. `normalised` scales the peak channel to (sum - 25) / 13.
class TestTarskDataPusher : public SyntheticDataPusher
{
    Q_OBJECT

public:
    TestTarskDataPusher(const ConfigProvider *provider, QVector<int> active, bool normalised,
                        int steady, QObject *parent = nullptr);

public slots:
    void onRawDataGenerate();

private:
    QVector<int> active;
    bool normalised;
    int steady;
    int rotation = 0; // index into the first four entries of `active`
};
