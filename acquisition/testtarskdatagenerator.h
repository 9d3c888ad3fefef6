#pragma once

#include "acquisition/syntheticdatagenerator.h"

#include <QVector>

class ConfigProvider;

// The reader of the synthetic binary 5 Hz interrogator (see TestTarskDataPusher).
class TestTarskDataGenerator : public SyntheticDataGenerator
{
    Q_OBJECT

public:
    TestTarskDataGenerator(const ConfigProvider *provider, QVector<int> active, bool normalised,
                           int steady, QObject *parent = nullptr);
};
