#pragma once

#include "finders/searchparams.h"

class ConfigProvider;

// One peak-search entry per interrogator channel, in the order of the
// provider's channelIds, for the readers and start-up sequences: a channel's
// own entry or, for a channel behind an optical switch, its first position's
// entry (the provider keeps one per switch position). A channel without any
// entry gets a default one with its id and no smoothing, inversion or offset.
SearchParamsVector searchParamsPerChannel(const ConfigProvider &provider);
