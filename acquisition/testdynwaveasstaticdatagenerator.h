#pragma once

#include "acquisition/syntheticdatagenerator.h"

#include <QVector>

class ConfigProvider;

// The reader of the synthetic wave interrogator acting as a static one.
class TestDynwaveAsStaticDataGenerator : public SyntheticDataGenerator
{
    Q_OBJECT

public:
    TestDynwaveAsStaticDataGenerator(int steady, const ConfigProvider *provider, double unused,
                                     int asStaticChannel, QObject *parent = nullptr);
};
