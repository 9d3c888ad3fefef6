#pragma once

#include "finders/searchparams.h"

#include <vector>

// One channel's search parameters as an algorithm receives them: the
// channel's SearchParams without its identity and inversion flag.
struct RSearchParams
{
    RSearchParams() = default;
    explicit RSearchParams(const SearchParams &params)
        : smoothing(params.smoothing)
        , threshold(params.threshold)
        , gain(params.gain)
        , wloffset(params.wloffset)
        , use_smoothing(params.use_smoothing)
        , peaks(params.peaks)
        , filterSigma(params.filterSigma)
        , slopeSigma(params.slopeSigma)
        , mantissa(params.mantissa)
        , exponent(params.exponent)
        , sigma(params.sigma)
    { }

    int smoothing = 0;
    int threshold = 0;
    int gain = 0;
    int wloffset = 0;
    bool use_smoothing = false;
    std::vector<RSearchParamsPeak> peaks; // windows in window order
    int filterSigma = 5;
    int slopeSigma = 5;
    double mantissa = 0.5;
    int exponent = 8;
    double sigma = 1.1;
};
