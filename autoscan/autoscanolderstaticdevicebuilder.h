#pragma once

#include "acquisition/olderstaticdevicebuilder.h"
#include "autoscan/autoscaninputsettings.h"

// The autoscan of an "OlderStatic" interrogator: as the "Static" one, with
// the family's older start command.
class AutoscanOlderStaticDeviceBuilder : public OlderStaticDeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts.
    AutoscanOlderStaticDeviceBuilder(const ConfigProvider *provider, AutoscanInputSettings settings,
                                     QObject *parent = nullptr);

    DataEngineering *buildEngineering() override;

protected:
    const AutoscanInputSettings settings;
};
