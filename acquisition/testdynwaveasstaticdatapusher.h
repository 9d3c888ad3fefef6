#pragma once

#include "acquisition/syntheticdatapusher.h"

// Worker of the synthetic wave interrogator acting as a static one: once a
// second, 6000 to 7000 points (a new count each tick) from 1500 to 1600 nm
// per measuring position; the peaks only on the records of interrogator
// channel `asStaticChannel`, and noise of +-5 on every point.
class TestDynwaveAsStaticDataPusher : public SyntheticDataPusher
{
    Q_OBJECT

public:
    // `unused` is kept for the callers that pass it; nothing reads it.
    TestDynwaveAsStaticDataPusher(int steady, const ConfigProvider *provider, double unused,
                                  int asStaticChannel, QObject *parent = nullptr);

public slots:
    void onRawDataGenerate();

private:
    int steady;
    int asStaticChannel;
};
