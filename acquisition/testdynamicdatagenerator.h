#pragma once

#include "acquisition/syntheticdatagenerator.h"

#include <QVector>

class ConfigProvider;

// The reader of the synthetic peak-reporting interrogator: spectra and peaks.
class TestDynamicDataGenerator : public SyntheticDataGenerator
{
    Q_OBJECT

public:
    TestDynamicDataGenerator(int mode, int rate, const ConfigProvider *provider,
                             QObject *parent = nullptr);
};
