#pragma once

#include "acquisition/syntheticdatagenerator.h"

#include <QVector>

class ConfigProvider;

// The reader of the synthetic static interrogator (see TestStaticDataPusher).
class TestStaticDataGenerator : public SyntheticDataGenerator
{
    Q_OBJECT

public:
    TestStaticDataGenerator(int steady, const ConfigProvider *provider, QObject *parent = nullptr);
};
