#pragma once

#include "acquisition/staticdevicebuilder.h"
#include "autoscan/autoscaninputsettings.h"

// The autoscan of a "Static" interrogator: the ordinary spectrum reader and
// inverter of the family, and the full autoscan chain searching with the
// operator's sensitivity instead of the configured windows.
class AutoscanStaticDeviceBuilder : public StaticDeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts.
    AutoscanStaticDeviceBuilder(const ConfigProvider *provider, AutoscanInputSettings settings,
                                QObject *parent = nullptr);

    DataEngineering *buildEngineering() override;

protected:
    const AutoscanInputSettings settings;
};
