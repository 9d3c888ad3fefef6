#pragma once

#include "acquisition/staticdevicebuilder.h"

// Builder of the "OlderStatic" interrogators: as the "Static" one, with the
// older start command.
class OlderStaticDeviceBuilder : public StaticDeviceBuilder
{
    Q_OBJECT

public:
    using StaticDeviceBuilder::StaticDeviceBuilder;

    DataReader *buildReader() override;
};
