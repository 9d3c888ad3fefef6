#pragma once

class ConfigProvider;
class DataReader;

// `reader` itself when the provider's scheme has no optical switch, else a
// new switch multiplexer that owns it, with the settling time read now from
// "/core/agregated_skip_time" (ms, default `defaultDwellMs`). Neither has a
// parent.
DataReader *wrapForSwitches(DataReader *reader, const ConfigProvider &provider,
                            int defaultDwellMs = 1000);
