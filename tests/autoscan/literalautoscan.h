#pragma once

#include "app/channelsensors.h"
#include "app/sensordef.h"
#include "autoscan/asearchparams.h"

#include <vector>

// The static discovery written the plain way: every trial recomputes its
// envelope, smoothing and extrema from scratch, the moving mean sums each
// window directly, and minima and groups are found by linear scans. Slow
// (seconds per channel unoptimised) but easy to check by eye; the fast finder
// must reproduce it bit for bit. Built optimised as the library is, so that
// both round alike. Used by the tests and by bench_autoscan.
namespace literal {

// Positions where `v` turns from rising to falling (maxima) or from falling
// to rising (minima); a flat step ends a fall without an extremum.
std::vector<AFBS> extrema(const std::vector<double> &v, bool maxima);
// `s` with straight lines between its maxima.
std::vector<double> envelope(const std::vector<AFBS> &maxima, const std::vector<double> &s);
// Moving mean over [j - w, j + w - 1], cut at both ends; w <= 0 gives `v`.
std::vector<double> smooth(const std::vector<double> &v, int w);
// The maxima steep and wide enough under `p`; the others' ranges of `g` are
// flattened to the floor.
std::vector<AFBS> eraseFalsePeaks(const std::vector<AFBS> &maxima, const std::vector<AFBS> &minima,
                                  std::vector<double> &g, const ASearchParams &p);
// Centres the candidate on its weighted mean above the `f` level; false when
// the candidate has no usable position.
bool weightedMean(const std::vector<double> &s, AFBS &a, double f);
// One trial's peaks under `p`.
std::vector<AFBS> trial(const std::vector<double> &s, ASearchParams p);
// The 100 trials' peak lists, widths outer, slopes inner.
std::vector<std::vector<AFBS>> trialLists(const std::vector<double> &s);
// The strongest peak of every group holding more peaks than `threshold` times
// the largest group's count.
std::vector<AFBS> keep(const std::vector<std::vector<AFBS>> &lists, double threshold);
// The channel's 20001 powers; empty for a channel without points.
std::vector<double> spectrumOf(const ChannelSensors &channel);
// The peaks as sensors of `channel`, windows split where neighbours overlap.
SensorDefVector sensors(const ChannelSensors &channel, const std::vector<AFBS> &peaks);
SensorDefVector channelSensors(const ChannelSensors &channel, double threshold);

} // namespace literal
