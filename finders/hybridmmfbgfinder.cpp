/*
 * Locates one peak per search window in the drop between neighbouring Whittaker-smoothed powers of
 * a channel, scaled by 1000, and reports its wavelength and drop size. searchChannel smooths one
 * channel with a smoother cached by length and lambda, while preparePoints can smooth several
 * same-length, same-lambda channels as one batch ahead of time; searchChannelPoints then takes a
 * batch's falls by matching the channel's point storage and lambda, and falls back to the base
 * class otherwise. Both paths end in searchFalls, which shares m_buffers and the m_sigma set by
 * setWorkingValues, so setWorkingValues must run before chooseFallPeaks.
 */
#include "finders/hybridmmfbgfinder.h"

#include "finders/peakfinder.h"
#include "finders/whittakersmoother.h"
#include "finders/windowsearch.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(loghybrid_mmfbg_finder, "MmSensorFinder")

namespace {

// The fall from one smoothed power to the next: the negated difference,
// times 1000.
inline double fallBetween(double before, double after)
{
    // Positive when the power drops: before 2.0, after 1.5 gives 500; a rise gives a negative
    // fall.
    return (after - before) * -1000.0;
}

// Whether the wavelengths never fall (and hold no NaN).
bool ascending(const std::vector<double> &wavelengths)
{
    // Eight steps at a time without a branch each: a channel is 20001
    // values, and almost always ascending.
    const double *w = wavelengths.data();
    // A NaN fails every <= comparison, so it makes the result false.
    const std::size_t n = wavelengths.size();
    std::size_t i = 1;
    // Whole blocks of eight comparisons first; the loop below checks the remaining tail one by
    // one.
    for (; i + 8 <= n; i += 8) {
        bool rising = true;
        for (std::size_t k = i; k < i + 8; ++k)
            rising &= w[k - 1] <= w[k];
        if (!rising)
            return false;
    }
    for (; i < n; ++i) {
        if (!(w[i - 1] <= w[i]))
            return false;
    }
    return true;
}

// The record of a window whose chosen position is at (0: none).
RFBS fallResult(const std::vector<double> &wavelengths, const std::vector<double> &falls, int at)
{
    RFBS r;
    // Position 0 doubles as "no peak", so a peak at the first sample can never be reported.
    r.wavelength = at != 0 ? wavelengths[std::size_t(at)] : hybrid_mmfbg_finder::noPeakMarkerNm;
    r.power = at != 0 ? falls[std::size_t(at)] : hybrid_mmfbg_finder::noPeakPower;
    // This algorithm reports no flanks; -1 marks both as unset.
    r.leftFlank = -1.0;
    r.rightFlank = -1.0;
    return r;
}

// A window without a peak is reported lost (with the no-peak power), not
// found at its error value: a formula would otherwise publish it as valid.
RFBS reported(RFBS r)
{
    // The power stays noPeakPower, matching what searchChannel reports for an empty spectrum.
    if (r.wavelength == hybrid_mmfbg_finder::noPeakMarkerNm)
        r.wavelength = std::numeric_limits<double>::quiet_NaN();
    return r;
}

} // namespace

hybrid_mmfbg_finder::hybrid_mmfbg_finder(const SearchParamsVector &params,
                                         const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgHybrid, params, configs, parent)
{ }

void hybrid_mmfbg_finder::setWorkingValues(const RSearchParams &params)
{
    // Copied for the later steps: mantissa and exponent set searchChannel's lambda, and sigma is
    // chooseFallPeaks' threshold.
    m_mantissa = params.mantissa;
    m_exponent = params.exponent;
    m_sigma = params.sigma;
}

std::vector<TracePoint> hybrid_mmfbg_finder::getSmooth(const std::vector<TracePoint> &spectrum,
                                                       double mantissa, int exponent)
{
    // Builds a new smoother on every call, unlike the cached one in smootherFor; x values pass
    // through unchanged.
    std::vector<double> y;
    y.reserve(spectrum.size());
    for (const TracePoint &p : spectrum)
        y.push_back(p.y);
    const double lambda = mantissa * std::pow(10.0, exponent);
    const std::vector<double> z = WhittakerSmoother(int(y.size()), lambda).smooth(y);
    std::vector<TracePoint> out = spectrum;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].y = z[i];
    return out;
}

std::vector<double> hybrid_mmfbg_finder::diff2(const std::vector<double> &a,
                                               const std::vector<double> &b)
{
    // Only b is used. Example b = {3, 2, 2.5} gives {1000, -500, 0}; the last entry has no
    // successor and stays 0.
    Q_UNUSED(a)
    std::vector<double> out(b.size(), 0.0);
    for (std::size_t i = 1; i < b.size(); ++i)
        out[i - 1] = fallBetween(b[i - 1], b[i]);
    return out;
}

std::vector<double> hybrid_mmfbg_finder::getHighestPeaks(std::vector<int> &peaks,
                                                         std::vector<double> &values,
                                                         unsigned int n)
{
    // std::unique removes only adjacent duplicates, so repeated positions must already sit side by
    // side.
    peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());
    std::vector<std::pair<int, double>> pairs;
    for (int p : peaks) {
        // Positions outside values are silently dropped.
        if (p >= 0 && std::size_t(p) < values.size())
            pairs.emplace_back(p, values[std::size_t(p)]);
    }
    // Stable, so equal values keep their order from peaks.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &l, const auto &r) { return l.second > r.second; });
    std::vector<double> result;
    if (n == 0)
        return result;
    // Peaks in the first tenth (the short-wavelength end) never take the last place.
    const std::size_t lowestLast = values.size() / 10;
    // With n = 3 and 100 values, the two highest peaks are taken wherever they lie, but the third
    // must be at position 10 or later; a skipped candidate can leave the result shorter than n.
    for (const auto &pair : pairs) {
        if (result.size() == n)
            break;
        if (result.size() + 1 < n || std::size_t(pair.first) >= lowestLast)
            result.push_back(pair.first);
    }
    return result;
}

const WhittakerSmoother &hybrid_mmfbg_finder::smootherFor(int n, double lambda)
{
    // Rebuilt only when the length or lambda changes; a NaN lambda never compares equal, so it
    // rebuilds every time. The returned reference stays valid only until a call that rebuilds.
    if (!m_smoother || n != m_smootherLength || !(lambda == m_smootherLambda)) {
        m_smoother.emplace(n, lambda);
        m_smootherLength = n;
        m_smootherLambda = lambda;
    }
    return *m_smoother;
}

void hybrid_mmfbg_finder::chooseFallPeaks(const std::vector<double> &wavelengths,
                                          const std::vector<double> &falls,
                                          const RSearchParams &params, Buffers &b) const
{
    const std::vector<double> &y = falls;
    const std::size_t windowCount = params.peaks.size();
    // 0 marks a window without a peak; it stays so for every window when no peak is found.
    b.best.assign(windowCount, 0);
    const auto inWindow = [&](const RSearchParamsPeak &w, int position) {
        return w.bottom <= wavelengths[std::size_t(position)]
                && wavelengths[std::size_t(position)] <= w.top;
    };

    b.peaks.clear();
    // Mismatched sizes yield no peaks, leaving every window empty.
    if (wavelengths.size() == falls.size())
        PeakFinder::findPeaks_butBetter(falls.data(), falls.size(), b.peaks);
    if (b.peaks.empty())
        return;
    const std::vector<int> &peaks = b.peaks;

    // Each window's highest peak (the first of equal ones), and which peaks
    // lie in no window.
    b.choice.assign(windowCount, 0);
    b.inside.assign(peaks.size(), 0);
    const auto consider = [&](std::size_t w, std::size_t k) {
        const int p = peaks[k];
        b.inside[k] = 1;
        int &choice = b.choice[w];
        // Strict >, so the first of equal falls keeps its place.
        if (choice == 0 || y[std::size_t(p)] > y[std::size_t(choice)])
            choice = p;
    };
    // The binary searches below need sorted wavelengths, and the search over peaks needs positions
    // in ascending order; otherwise every peak is tested against every window.
    if (ascending(wavelengths)) {
        // A window holds a contiguous run of samples, and so of peaks.
        for (std::size_t w = 0; w < windowCount; ++w) {
            const RSearchParamsPeak &window = params.peaks[w];
            if (!(window.bottom <= window.top))
                continue; // also a NaN bound: no sample inside
            const auto lo
                    = std::lower_bound(wavelengths.cbegin(), wavelengths.cend(), window.bottom);
            const auto hi = std::upper_bound(lo, wavelengths.cend(), window.top);
            const auto first = std::lower_bound(peaks.cbegin(), peaks.cend(),
                                                int(lo - wavelengths.cbegin()));
            // Peaks at positions [lo, hi) are exactly those whose wavelength lies within the
            // inclusive window bounds.
            const auto end = std::lower_bound(first, peaks.cend(), int(hi - wavelengths.cbegin()));
            for (auto it = first; it != end; ++it)
                consider(w, std::size_t(it - peaks.cbegin()));
        }
    } else {
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            for (std::size_t w = 0; w < windowCount; ++w) {
                if (inWindow(params.peaks[w], peaks[k]))
                    consider(w, k);
            }
        }
    }

    // The reference: the highest peak outside every window (the first of
    // equal ones); peaks in the first tenth (the short-wavelength end) are
    // none.
    const std::size_t lowestLast = falls.size() / 10;
    // -1 means no peak lies outside every window past the first tenth; with 20001 samples,
    // positions below 2000 are excluded.
    int reference = -1;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        const int p = peaks[k];
        if (!b.inside[k] && std::size_t(p) >= lowestLast
            && (reference < 0 || y[std::size_t(p)] > y[std::size_t(reference)]))
            reference = p;
    }

    // The windows' choices, highest first (a stable insertion: every peak's
    // fall is above 0, so the falls order).
    b.chosen.clear();
    for (int c : b.choice) {
        if (c == 0)
            continue;
        std::size_t at = b.chosen.size();
        b.chosen.push_back(c);
        // Moves the new choice up past every lower fall; equal falls keep window order.
        for (; at > 0 && y[std::size_t(b.chosen[at - 1])] < y[std::size_t(c)]; --at)
            std::swap(b.chosen[at - 1], b.chosen[at]);
    }
    b.accepted.clear();
    if (reference < 0) {
        // Without a reference, every window's choice is accepted.
        b.accepted = b.chosen;
    } else {
        const double referenceFall = y[std::size_t(reference)];
        for (auto it = b.chosen.rbegin(); it != b.chosen.rend(); ++it) {
            // A choice needs a fall at least m_sigma times the reference. With a reference of 200
            // and m_sigma 3, a fall of 700 (ratio 3.5) is kept and 500 (2.5) is dropped. Walking
            // in reverse leaves accepted lowest first.
            if (y[std::size_t(*it)] / referenceFall >= m_sigma)
                b.accepted.push_back(*it);
        }
    }
    // A window takes the highest accepted peak inside its bounds, so where windows overlap, one
    // window's choice can also serve the other.
    for (std::size_t w = 0; w < windowCount; ++w) {
        int &best = b.best[w];
        for (int a : b.accepted) {
            if (!inWindow(params.peaks[w], a))
                continue;
            // best starts at 0 and is compared against falls[0]; the else branch still takes the
            // first candidate when it falls below that value.
            if (y[std::size_t(a)] >= y[std::size_t(best)])
                best = a;
            else if (best == 0)
                best = a;
        }
    }
}

std::vector<RFBS> hybrid_mmfbg_finder::FindSensorsInOpticalSpectrum(
        const std::vector<TracePoint> &spectrum, const std::vector<double> &wavelengths,
        const std::vector<double> &falls, RSearchParams params) const
{
    // Uses local buffers, so it leaves member state untouched, and the no-peak marker wavelength
    // is kept rather than turned into NaN.
    Q_UNUSED(spectrum)
    Buffers b;
    chooseFallPeaks(wavelengths, falls, params, b);
    std::vector<RFBS> results;
    for (int at : b.best)
        results.push_back(fallResult(wavelengths, falls, at));
    return results;
}

void hybrid_mmfbg_finder::preparePoints(const std::vector<const ChannelSensors *> &channels,
                                        const std::vector<const SearchParams *> &params)
{
    constexpr int lanes = WhittakerSmoother::batchLanes;
    using Points = WindowSearch::Samples<QCPGraphData>;
    // The entries and their buffers are kept for the next acquisition.
    m_prepared.resize(std::max(m_prepared.size(), channels.size()));
    for (Prepared &p : m_prepared)
        p.points = nullptr;
    m_preparedPoints.clear();
    for (std::size_t k = 0; k < channels.size(); ++k) {
        m_preparedPoints.push_back(WindowSearch::pointsOf(*channels[k]));
        m_prepared[k].points = m_preparedPoints.back().data();
        // params must hold at least as many entries as channels, index for index.
        m_prepared[k].lambda = params[k]->mantissa * std::pow(10.0, params[k]->exponent);
    }
    m_batched.assign(channels.size(), 0);
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const std::size_t n = m_preparedPoints[k].size();
        if (m_batched[k] || n == 0)
            continue; // a channel without points is searched on its own
        // Up to a batch of the channels of this length and strength. The
        // powers go straight into the batch's rows and the falls come
        // straight out of them; no other copy is made.
        const double lambda = m_prepared[k].lambda;
        const Points *from[lanes] = {};
        Prepared *into[lanes] = {};
        int used = 0;
        for (std::size_t j = k; j < channels.size() && used < lanes; ++j) {
            if (!m_batched[j] && m_preparedPoints[j].size() == n
                && m_prepared[j].lambda == lambda) {
                m_batched[j] = 1;
                from[used] = &m_preparedPoints[j];
                into[used] = &m_prepared[j];
                ++used;
            }
        }
        // Unused lanes copy the first series so every row holds real data; their output is
        // discarded.
        for (int l = used; l < lanes; ++l)
            from[l] = from[0]; // lanes without a series repeat the first one
        const WhittakerSmoother &smoother = smootherFor(int(n), lambda);
        smoother.prepareRows(m_batch);
        double *rows = m_batch.y.data();
        // Interleaved layout: sample i of lane l sits at i * lanes + l.
        for (std::size_t i = 0; i < n; ++i) {
            for (int l = 0; l < lanes; ++l)
                rows[i * lanes + std::size_t(l)] = from[l]->y(i);
        }
        smoother.smoothRows(used, m_batch);
        // The falls as searchChannel() computes them from the smoothed
        // powers, row by row; a lane without a series writes them aside.
        double *falls[lanes];
        m_spareFalls.resize(n);
        for (int l = 0; l < lanes; ++l) {
            // Every unused lane writes into the single spare buffer, overwriting one another.
            std::vector<double> &out = l < used ? into[l]->falls : m_spareFalls;
            out.resize(n);
            falls[l] = out.data();
        }
        const double *z = m_batch.z.data();
        for (std::size_t i = 1; i < n; ++i) {
            const double *row = z + i * lanes;
            for (int l = 0; l < lanes; ++l)
                falls[l][i - 1] = fallBetween(row[l - lanes], row[l]);
        }
        for (int l = 0; l < lanes; ++l)
            falls[l][n - 1] = 0.0;
    }
}

AlgorithmSensorFinder::WindowResults hybrid_mmfbg_finder::searchChannel(const TraceVector &spectrum,
                                                                        const RSearchParams &rsp)
{
    setWorkingValues(rsp);
    WindowResults results;
    // Every window gets a NaN wavelength and the no-peak power.
    if (spectrum.empty()) {
        RFBS none;
        none.wavelength = std::numeric_limits<double>::quiet_NaN();
        none.power = noPeakPower;
        results.assign(rsp.peaks.size(), none);
        return results;
    }
    Buffers &b = m_buffers;
    const std::size_t n = spectrum.size();
    b.wavelengths.resize(n);
    b.powers.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        b.wavelengths[i] = spectrum[i].x;
        b.powers[i] = spectrum[i].y;
    }
    const double lambda = m_mantissa * std::pow(10.0, m_exponent);
    smootherFor(int(n), lambda).smooth(b.powers, b.smoothed, b.smoothWork);
    const std::vector<double> &z = b.smoothed;
    // The falls as diff2 computes them.
    b.falls.assign(z.size(), 0.0);
    for (std::size_t i = 1; i < z.size(); ++i)
        b.falls[i - 1] = fallBetween(z[i - 1], z[i]);
    searchFalls(rsp, results);
    return results;
}

void hybrid_mmfbg_finder::searchChannelPoints(const ChannelSensors &channel,
                                              const SearchParams &params, TraceCache &spectra,
                                              WindowResults &results)
{
    const WindowSearch::Samples<QCPGraphData> points = WindowSearch::pointsOf(channel);
    const double lambda = params.mantissa * std::pow(10.0, params.exponent);
    const auto prepared
            = std::find_if(m_prepared.begin(), m_prepared.end(), [&](const Prepared &p) {
                  // Matched by the identity of the channel's point storage plus lambda, so a batch
                  // is used only for the same points smoothed with the same strength.
                  return p.points && p.points == points.data() && p.lambda == lambda;
              });
    if (points.size() == 0 || prepared == m_prepared.end()) {
        AlgorithmSensorFinder::searchChannelPoints(channel, params, spectra, results);
        return;
    }
    const RSearchParams rsp(params);
    setWorkingValues(rsp);
    Buffers &b = m_buffers;
    b.wavelengths.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        b.wavelengths[i] = points.x(i);
    // The swap hands the entry the old falls buffer for reuse, and the cleared pointer means a
    // second search of the same channel goes through the base class.
    b.falls.swap(prepared->falls);
    prepared->points = nullptr; // taken
    searchFalls(rsp, results);
}

void hybrid_mmfbg_finder::searchFalls(const RSearchParams &params, WindowResults &results)
{
    Buffers &b = m_buffers;
    chooseFallPeaks(b.wavelengths, b.falls, params, b);
    results.clear();
    results.reserve(b.best.size());
    for (int at : b.best)
        results.emplace_back(reported(fallResult(b.wavelengths, b.falls, at)));
}
