#pragma once

#include "acquisition/syntheticdatapusher.h"

// Worker of the synthetic static interrogator: once a second, one spectrum
// of 20001 points (1500 to 1600 nm) per measuring position, every sensor a
// peak in its window on a floor of -40. `steady` non-zero keeps the peaks
// at their windows' centres; 0 moves them by up to 0.2 nm each tick.
class TestStaticDataPusher : public SyntheticDataPusher
{
    Q_OBJECT

public:
    TestStaticDataPusher(int steady, const ConfigProvider *provider, QObject *parent = nullptr);

public slots:
    void onRawDataGenerate();

private:
    int steady;
};
