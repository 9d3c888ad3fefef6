#pragma once

#include <QMetaType>
#include <QVector>

#include <vector>

// Peak-search algorithm of a sensor window; any other number counts as None.
enum FinderAlgIds {
    FinderAlgNone = 0,
    FinderAlgFbg = 1,
    FinderAlgFbgCHH = 2,
    FinderAlgFbgCHHLOG = 3,
    FinderAlgHybrid = 4,
    FinderAlgDDVO = 5,
    FinderAlgMm = 6,
    FinderAlgTavri = 7,
};

// One sensor window of a channel, in nm.
struct RSearchParamsPeak
{
    double bottom = -1.0;
    double top = -1.0;
    double wl_window = 4.0;
    double alertthreshold = -1000.0;
    int finderAlgId = FinderAlgFbgCHHLOG;
};

// The largest Gaussian width, in samples, the filtered-prominence finder
// accepts: its kernel spans about eight widths, and a kernel longer than a
// 20001-point channel would only smear the whole spectrum into one value.
constexpr int maxGaussianSigma = 2500;

// Peak-search parameters of one interrogator channel or switch position.
struct SearchParams
{
    int switchId = -1;
    int switchChannelId = -1;
    int intChannelId = -1;
    bool useSwitch = false;
    bool invertion = false;
    int smoothing = 0;
    int threshold = 0;
    int gain = 0;
    int wloffset = 0;
    bool use_smoothing = false;
    // Windows ordered by bottom.
    std::vector<RSearchParamsPeak> peaks;
    // Gaussian widths in samples of the filtered-prominence finder.
    int filterSigma = 5;
    int slopeSigma = 5;
    // Spectrum scaling of the 5 Hz devices.
    double mantissa = 0.5;
    int exponent = 8;
    double sigma = 1.1;
};

// One element per channel, in the order of the channels the readers deliver.
using SearchParamsVector = QVector<SearchParams>;

Q_DECLARE_METATYPE(SearchParams)
