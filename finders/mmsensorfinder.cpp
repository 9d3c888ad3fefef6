#include "finders/mmsensorfinder.h"

#include "finders/whittakersmoother.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

Q_LOGGING_CATEGORY(logMmSensorFinder, "MmSensorFinder")

namespace {

// Samples per block of the picks' block tops.
constexpr int block = 64;

// Heights above the lowest value, in place.
void toHeights(std::vector<double> &values)
{
    if (values.empty())
        return;
    double lowest = values.front();
    for (double v : values)
        lowest = std::min(lowest, v);
    for (double &v : values)
        v = v - lowest;
}

// The first highest of h[begin .. end - 1].
int firstHighest(const std::vector<double> &h, int begin, int end)
{
    int k = begin;
    for (int i = begin + 1; i < end; ++i) {
        if (h[i] > h[k])
            k = i;
    }
    return k;
}

// The highest of block b of h's n values.
double topOf(const std::vector<double> &h, int b, int n)
{
    const int end = std::min(b * block + block, n);
    double top = h[std::size_t(b * block)];
    for (int i = b * block + 1; i < end; ++i)
        top = std::max(top, h[std::size_t(i)]);
    return top;
}

// Zeros h[first .. last] and brings the tops of the blocks it touches up to
// date (when they are kept).
template<typename TopOf>
void blankSamples(std::vector<double> &h, std::vector<double> &tops, int first, int last,
                  bool ordered, const TopOf &topOf)
{
    std::fill(h.begin() + first, h.begin() + last + 1, 0.0);
    if (!ordered)
        return;
    for (int b = first / block; b <= last / block; ++b) {
        const bool whole = b * block >= first && b * block + block - 1 <= last;
        tops[b] = whole ? 0.0 : topOf(b);
    }
}

// The batch's rows two lanes at a time.
using Pair = double __attribute__((vector_size(16)));
constexpr int lanes = WhittakerSmoother::batchLanes;
constexpr int pairs = lanes / 2;

inline Pair loadPair(const double *p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The lowest value of each lane of the n rows z as toHeights() finds it
// (std::min is (v < lowest ? v : lowest)), and whether the lane's values
// are all finite (v - v is 0 only for finite v).
void lowestOfLanes(const double *z, std::size_t n, double *lowest, bool *finite)
{
    Pair low[pairs];
    Pair check[pairs];
    for (int q = 0; q < pairs; ++q) {
        low[q] = loadPair(z + 2 * q);
        check[q] = Pair{0.0, 0.0};
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double *row = z + i * lanes;
        for (int q = 0; q < pairs; ++q) {
            const Pair v = loadPair(row + 2 * q);
            low[q] = v < low[q] ? v : low[q];
            check[q] += v - v;
        }
    }
    for (int q = 0; q < pairs; ++q) {
        for (int e = 0; e < 2; ++e) {
            lowest[2 * q + e] = low[q][e];
            finite[2 * q + e] = check[q][e] == 0.0;
        }
    }
}

// Each lane's heights above its lowest into heights[lane] and their block
// tops into tops[lane], the values of toHeights() and topOf() (std::max is
// (top < h ? h : top)).
void heightsOfLanes(const double *z, std::size_t n, const double *lowest, double *const *heights,
                    double *const *tops)
{
    Pair low[pairs];
    for (int q = 0; q < pairs; ++q)
        low[q] = Pair{lowest[2 * q], lowest[2 * q + 1]};
    const std::size_t blocks = (n + block - 1) / block;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t begin = b * block;
        const std::size_t end = std::min(begin + block, n);
        Pair top[pairs];
        for (int q = 0; q < pairs; ++q) {
            const Pair h = loadPair(z + begin * lanes + 2 * q) - low[q];
            heights[2 * q][begin] = h[0];
            heights[2 * q + 1][begin] = h[1];
            top[q] = h;
        }
        for (std::size_t i = begin + 1; i < end; ++i) {
            const double *row = z + i * lanes;
            for (int q = 0; q < pairs; ++q) {
                const Pair h = loadPair(row + 2 * q) - low[q];
                heights[2 * q][i] = h[0];
                heights[2 * q + 1][i] = h[1];
                top[q] = top[q] < h ? h : top[q];
            }
        }
        for (int q = 0; q < pairs; ++q) {
            tops[2 * q][b] = top[q][0];
            tops[2 * q + 1][b] = top[q][1];
        }
    }
}

// The first block whose top is highest, as the scan keeping the first of
// equal tops finds it, of tops without a NaN: the highest top four at a
// time, then its first place.
int firstHighestTop(const double *tops, int blocks)
{
    Pair high[2] = {Pair{tops[0], tops[0]}, Pair{tops[0], tops[0]}};
    int j = 0;
    for (; j + 4 <= blocks; j += 4) {
        for (int q = 0; q < 2; ++q) {
            const Pair t = loadPair(tops + j + 2 * q);
            high[q] = high[q] < t ? t : high[q];
        }
    }
    double highest = std::max(std::max(high[0][0], high[0][1]), std::max(high[1][0], high[1][1]));
    for (; j < blocks; ++j)
        highest = std::max(highest, tops[j]);
    int b = 0;
    while (!(tops[b] == highest))
        ++b;
    return b;
}

// Whether a walk from i down to lower indices takes the next `walkStep`
// steps without stopping (each value at most the one before) and without
// landing on a zero; i >= walkStep.
constexpr int walkStep = 8;

inline bool fallsLeft(const double *h, int i)
{
    bool all = true;
    for (int q = 0; q < walkStep / 2; ++q) {
        // h[j - 1] <= h[j] for j = i - 2q and i - 2q - 1.
        const Pair lower = loadPair(h + i - 2 * q - 2);
        const Pair upper = loadPair(h + i - 2 * q - 1);
        const auto ok = (lower <= upper) & (lower != Pair{0.0, 0.0});
        all = all && ok[0] && ok[1];
    }
    return all;
}

// The same from i up to higher indices; i + walkStep < n.
inline bool fallsRight(const double *h, int i)
{
    bool all = true;
    for (int q = 0; q < walkStep / 2; ++q) {
        // h[j + 1] <= h[j] for j = i + 2q and i + 2q + 1.
        const Pair lower = loadPair(h + i + 2 * q);
        const Pair upper = loadPair(h + i + 2 * q + 1);
        const auto ok = (upper <= lower) & (upper != Pair{0.0, 0.0});
        all = all && ok[0] && ok[1];
    }
    return all;
}

RFBS record(double wavelength)
{
    RFBS r;
    r.wavelength = wavelength;
    r.power = MmSensorFinder::fixedPowerDb;
    r.leftFlank = -1.0;
    r.rightFlank = -1.0;
    return r;
}

bool allFinite(const std::vector<double> &values)
{
    return std::all_of(values.cbegin(), values.cend(), [](double v) { return std::isfinite(v); });
}

} // namespace

MmSensorFinder::MmSensorFinder(const SearchParamsVector &params,
                               const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgMm, params, configs, parent)
{ }

TraceVector MmSensorFinder::getSmooth(const TraceVector &spectrum)
{
    std::vector<double> y;
    y.reserve(spectrum.size());
    for (const TracePoint &p : spectrum)
        y.push_back(p.y);
    const std::vector<double> z = WhittakerSmoother(int(y.size()), lambda).smooth(y);
    TraceVector out = spectrum;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].y = z[i];
    return out;
}

int MmSensorFinder::exclusionSamples(const TraceVector &spectrum)
{
    const int n = int(spectrum.size());
    if (n == 0)
        return 0;
    const double span = spectrum.back().x - spectrum.front().x;
    const double samples = exclusionNm * n / span;
    return std::isfinite(samples) && samples > 0.0 ? int(std::min(samples, double(n))) : 0;
}

void MmSensorFinder::pickIndices(std::vector<double> &h, int exclusion, int count,
                                 std::vector<int> &picks, PickScratch &scratch)
{
    // The top of each block of samples: a pick scans the tops and then one
    // block instead of the whole channel. The first highest sample lies in
    // the first block whose top is highest, so the pick is the same; a NaN
    // breaks that ordering, and then every pick scans the whole channel.
    const int n = int(h.size());
    const bool ordered = std::none_of(h.cbegin(), h.cend(), [](double v) { return v != v; });
    if (ordered && count > 0) {
        std::vector<double> &tops = scratch.blockTops;
        tops.resize(std::size_t((n + block - 1) / block));
        for (std::size_t b = 0; b < tops.size(); ++b)
            tops[b] = topOf(h, int(b), n);
    }
    pickFromTops(h, exclusion, count, ordered, picks, scratch);
}

void MmSensorFinder::pickFromTops(std::vector<double> &h, int exclusion, int count, bool ordered,
                                  std::vector<int> &picks, PickScratch &scratch)
{
    picks.clear();
    std::vector<std::pair<int, int>> &blanked = scratch.blanked;
    blanked.clear();
    const int n = int(h.size());
    if (count <= 0 || n == 0)
        return;
    const int blocks = (n + block - 1) / block;
    std::vector<double> &tops = scratch.blockTops;
    const auto topOfBlock = [&h, n](int b) { return topOf(h, b, n); };

    // A walk that reaches a blanked run crosses it whole (zeros never rise),
    // so it jumps to the run's far end instead of stepping through it; the
    // picks after the first few mostly land on blanked samples.
    const auto blankedRun = [&blanked](int i) {
        const auto it = std::upper_bound(
                blanked.cbegin(), blanked.cend(), i,
                [](int j, const std::pair<int, int> &run) { return j < run.first; });
        if (it == blanked.cbegin() || (it - 1)->second < i)
            return std::make_pair(i, i);
        return *(it - 1);
    };

    for (int pick = 0; pick < count; ++pick) {
        int k = 0;
        if (ordered) {
            const int b = firstHighestTop(tops.data(), blocks);
            k = firstHighest(h, b * block, std::min(b * block + block, n));
        } else {
            k = firstHighest(h, 0, n);
        }
        // The pick's slopes down to where they rise again, and at least the
        // exclusion to either side.
        int left = k > 0 ? k - 1 : 0;
        if (h[left] == 0.0)
            left = blankedRun(left).first;
        // Whole runs of steps at once where none stops or meets a zero.
        for (;;) {
            while (left >= walkStep && fallsLeft(h.data(), left))
                left -= walkStep;
            if (!(left > 0 && h[left - 1] <= h[left]))
                break;
            --left;
            if (h[left] == 0.0)
                left = blankedRun(left).first;
        }
        int right = k;
        if (h[right] == 0.0)
            right = blankedRun(right).second;
        for (;;) {
            while (right + walkStep < n && fallsRight(h.data(), right))
                right += walkStep;
            if (!(right < n - 1 && h[right + 1] <= h[right]))
                break;
            ++right;
            if (h[right] == 0.0)
                right = blankedRun(right).second;
        }
        if (k - left < exclusion)
            left = std::max(k - exclusion, 0);
        if (right - k < exclusion)
            right = std::min(k + exclusion, n - 1);

        // Blank what is not blank yet, then merge [left, right] with the runs
        // it overlaps or touches.
        auto first = std::lower_bound(
                blanked.begin(), blanked.end(), left,
                [](const std::pair<int, int> &run, int i) { return run.second + 1 < i; });
        auto last = first;
        int gap = left; // the first sample of [left, right] not known to be blank
        int from = left;
        int to = right;
        for (; last != blanked.end() && last->first <= right + 1; ++last) {
            if (gap < last->first)
                blankSamples(h, tops, gap, last->first - 1, ordered, topOfBlock);
            gap = std::max(gap, last->second + 1);
            from = std::min(from, last->first);
            to = std::max(to, last->second);
        }
        if (gap <= right)
            blankSamples(h, tops, gap, right, ordered, topOfBlock);
        first = blanked.erase(first, last);
        blanked.insert(first, {from, to});
        picks.push_back(k);
    }
}

std::vector<double> MmSensorFinder::findPeaks(const TraceVector &spectrum, int count)
{
    std::vector<double> h;
    h.reserve(spectrum.size());
    for (const TracePoint &p : spectrum)
        h.push_back(p.y);
    toHeights(h);
    std::vector<int> picks;
    PickScratch scratch;
    pickIndices(h, exclusionSamples(spectrum), count, picks, scratch);
    std::vector<double> picked;
    picked.reserve(picks.size());
    for (int k : picks)
        picked.push_back(spectrum[k].x);
    return picked;
}

std::vector<RFBS> MmSensorFinder::FindSensorsInOpticalSpectrum(const TraceVector &spectrum,
                                                               RSearchParams rsp)
{
    std::vector<RFBS> results;
    const TraceVector smooth = getSmooth(spectrum);
    std::vector<double> peaks = findPeaks(smooth, int(rsp.peaks.size()));
    std::sort(peaks.begin(), peaks.end());
    // One non-finite power spreads over the whole smoothed spectrum, and the
    // picks would then all land on its first sample: no peak can be told.
    const bool usable = std::all_of(smooth.cbegin(), smooth.cend(),
                                    [](const TracePoint &p) { return std::isfinite(p.y); });
    for (double wavelength : peaks)
        results.push_back(record(usable ? wavelength : std::numeric_limits<double>::quiet_NaN()));
    return results;
}

const WhittakerSmoother &MmSensorFinder::smootherFor(int n)
{
    for (const WhittakerSmoother &smoother : m_smoothers) {
        if (smoother.size() == n)
            return smoother;
    }
    m_smoothers.emplace_back(n, lambda);
    return m_smoothers.back();
}

void MmSensorFinder::prepareSpectra(const std::vector<const TraceVector *> &spectra,
                                    const std::vector<const SearchParams *> &params)
{
    Q_UNUSED(params)
    // The entries and their buffers are kept for the next acquisition.
    m_prepared.resize(std::max(m_prepared.size(), spectra.size()));
    for (Prepared &p : m_prepared)
        p.spectrum = nullptr;
    m_batched.assign(spectra.size(), 0);
    std::size_t next = 0; // the next free entry
    for (std::size_t k = 0; k < spectra.size(); ++k) {
        const std::size_t n = spectra[k]->size();
        if (m_batched[k] || n == 0)
            continue; // an empty spectrum is searched on its own
        // Up to a batch of the channels of this length. The powers go
        // straight into the batch's rows, the smoothed values come out of
        // them as heights and block tops; no other copy is made.
        m_lanes.clear();
        const TracePoint *from[lanes];
        for (std::size_t j = k; j < spectra.size() && m_lanes.size() < std::size_t(lanes); ++j) {
            if (!m_batched[j] && spectra[j]->size() == n) {
                m_batched[j] = 1;
                from[m_lanes.size()] = spectra[j]->data();
                m_lanes.push_back(&m_prepared[next++]);
                m_lanes.back()->spectrum = spectra[j];
            }
        }
        const int used = int(m_lanes.size());
        for (int l = used; l < lanes; ++l)
            from[l] = from[0]; // lanes without a series repeat the first one
        const WhittakerSmoother &smoother = smootherFor(int(n));
        smoother.prepareRows(m_batch);
        double *rows = m_batch.y.data();
        for (std::size_t i = 0; i < n; ++i) {
            for (int l = 0; l < lanes; ++l)
                rows[i * lanes + std::size_t(l)] = from[l][i].y;
        }
        smoother.smoothRows(used, m_batch);

        // What toHeights() and the block tops of pickIndices() compute, for
        // all lanes in two passes over the rows.
        double lowest[lanes];
        bool finite[lanes];
        lowestOfLanes(m_batch.z.data(), n, lowest, finite);
        double *heights[lanes];
        double *tops[lanes];
        const std::size_t blocks = (n + block - 1) / block;
        m_spareHeights.resize(n);
        m_spareTops.resize(blocks);
        for (int l = 0; l < lanes; ++l) {
            heights[l] = m_spareHeights.data(); // a lane without a series
            tops[l] = m_spareTops.data();
        }
        for (int l = 0; l < used; ++l) {
            Prepared &p = *m_lanes[std::size_t(l)];
            p.finite = finite[l];
            p.heights.resize(n);
            p.tops.resize(blocks);
            heights[l] = p.heights.data();
            tops[l] = p.tops.data();
        }
        heightsOfLanes(m_batch.z.data(), n, lowest, heights, tops);
    }
}

AlgorithmSensorFinder::WindowResults MmSensorFinder::searchChannel(const TraceVector &spectrum,
                                                                   const RSearchParams &rsp)
{
    // What FindSensorsInOpticalSpectrum does, in the finder's own buffers.
    const int n = int(spectrum.size());
    const int count = int(rsp.peaks.size());
    const auto prepared = std::find_if(m_prepared.begin(), m_prepared.end(),
                                       [&](const Prepared &p) { return p.spectrum == &spectrum; });
    bool finite = false;
    if (prepared != m_prepared.end()) {
        // The heights and their tops, ready: swapped, so that the buffers
        // stay in use from one acquisition to the next.
        finite = prepared->finite;
        m_heights.swap(prepared->heights);
        m_pickScratch.blockTops.swap(prepared->tops);
        prepared->spectrum = nullptr; // taken
    } else {
        m_y.resize(spectrum.size());
        for (int i = 0; i < n; ++i)
            m_y[i] = spectrum[i].y;
        smootherFor(n).smooth(m_y, m_smooth, m_work);
        finite = allFinite(m_smooth);
        if (finite) {
            m_heights.assign(m_smooth.cbegin(), m_smooth.cend());
            toHeights(m_heights);
        }
    }

    m_wavelengths.clear();
    if (finite) {
        if (prepared != m_prepared.end()) {
            // Finite values less their finite lowest hold no NaN.
            pickFromTops(m_heights, exclusionSamples(spectrum), count, true, m_picks,
                         m_pickScratch);
        } else {
            pickIndices(m_heights, exclusionSamples(spectrum), count, m_picks, m_pickScratch);
        }
        for (int k : m_picks)
            m_wavelengths.push_back(spectrum[k].x);
        std::sort(m_wavelengths.begin(), m_wavelengths.end());
    } else if (n > 0 && count > 0) {
        m_wavelengths.assign(std::size_t(count), std::numeric_limits<double>::quiet_NaN());
    }

    WindowResults results;
    results.reserve(m_wavelengths.size());
    for (double wavelength : m_wavelengths)
        results.emplace_back(record(wavelength));
    return results;
}
