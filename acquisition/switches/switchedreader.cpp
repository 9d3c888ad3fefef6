/*
 * Puts a switch multiplexer in front of a reader only when the configured scheme defines switched
 * channels, so schemes without switches keep the bare reader.
 */
#include "acquisition/switches/switchedreader.h"

#include "acquisition/switches/continuousdataagregator.h"
#include "app/settingsfile.h"
#include "config/configprovider.h"

DataReader *wrapForSwitches(DataReader *reader, const ConfigProvider &provider, int defaultDwellMs)
{
    // A null reader comes back as null, and an empty channel definition returns the reader
    // unwrapped.
    if (!reader || provider.channelsDefinition.isEmpty())
        return reader;
    // Read at every build, so a changed setting counts from the next start.
    const SettingsFile settings;
    // With no stored value the default is used, for example 1000 ms. A stored text that is not a
    // number gives 0.
    const int dwellMs
            = settings.value(QStringLiteral("/core/agregated_skip_time"), defaultDwellMs).toInt();
    return new ContinuousDataAgregator(reader, provider.channelsDefinition, provider.switchConfigs,
                                       dwellMs, nullptr);
}
