#pragma once

#include "finders/rfbs.h"
#include "finders/rsearchparams.h"
#include "finders/tracepoint.h"

#include <vector>

// The former implementation of the half-height and 3 dB midpoint finders,
// kept to check the faster one bit for bit.
namespace reference {

// Half-height midpoints: one record per window in window order.
std::vector<RFBS> chhFind(const TraceVector &spectrum, const RSearchParams &rsp);
// 3 dB midpoints with the optical parameters: one record per window.
std::vector<RFBS> chhLogFind(const TraceVector &spectrum, const RSearchParams &rsp);

} // namespace reference
