/*
 * Holds two window search algorithms and the toolkit they use. fallSearch passes the power through
 * WhittakerSmoother with lambda = mantissa * 10^exponent, turns the negated first difference times
 * 1000 into a fall trace, and fallsInWindows picks the strongest fall in each window, comparing it
 * with the strongest fall outside all windows. slopeSearch drops samples with NaN or non-positive
 * x, Gaussian-filters the power, takes the negated slope and filters that, then ranks peaks from
 * findPeaks, screens them with acceptPeaks and assigns them to windows. Both return one record per
 * window, with a NaN wavelength where nothing was picked; inside both, index 0 means "none".
 */
#include "hybridtavrireference.h"

#include "finders/searchparams.h"
#include "mmreference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace reference {

namespace {

// The toolkit as it was.

constexpr double flatDifference = -2.2203999918338061e-16;

// Output is one element shorter than the input, and empty for fewer than two values.
void diff(std::vector<double> in, std::vector<double> &out)
{
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 1; i < in.size(); ++i)
        out.push_back(in[i] - in[i - 1]);
}

// NaN compares false both ways and maps to 0.
void signVector(std::vector<double> in, std::vector<int> &out)
{
    out.clear();
    out.reserve(in.size());
    for (double v : in)
        out.push_back(v > 0.0 ? 1 : (v < 0.0 ? -1 : 0));
}

void scalarProduct(double factor, std::vector<double> in, std::vector<double> &out)
{
    out.clear();
    out.reserve(in.size());
    for (double v : in)
        out.push_back(v * factor);
}

// Selectivity is the data range divided by selectivityDivisor, and direction scales the values, so
// 1 keeps maxima. Zero differences are replaced by flatDifference, so a flat step still carries a
// sign in the sign-change test. Example: a range of 30 with divisor 15 gives selectivity 2, and a
// maximum of 10 between valleys 7 and 5 is kept.
void findPeaks(std::vector<double> values, std::vector<int> &peakIndices, bool withEnds,
               double direction, double selectivityDivisor)
{
    const int n = int(values.size());
    if (n < 3)
        return;

    int lo = 0;
    int hi = 0;
    for (int i = 1; i < n; ++i) {
        if (values[i] < values[lo])
            lo = i;
        if (values[i] > values[hi])
            hi = i;
    }
    const double selectivity = (values[hi] - values[lo]) / selectivityDivisor;

    std::vector<double> w;
    scalarProduct(direction, values, w);
    std::vector<double> delta;
    diff(w, delta);
    for (double &d : delta) {
        if (d == 0.0)
            d = flatDifference;
    }

    std::vector<double> c;
    std::vector<int> p;
    if (withEnds) {
        c.push_back(w[0]);
        p.push_back(1);
    }
    // Candidates are the interior points where consecutive differences change sign, so maxima and
    // minima alternate in c.
    for (int i = 0; i + 2 < n; ++i) {
        if (delta[i] * delta[i + 1] < 0.0) {
            c.push_back(w[i + 1]);
            p.push_back(i + 1);
        }
    }
    if (withEnds) {
        c.push_back(w[n - 1]);
        p.push_back(n - 1);
    }
    if (c.size() <= 2)
        return;

    double smallest = c[0];
    for (double v : c) {
        if (v < smallest)
            smallest = v;
    }
    double leftMin = withEnds ? smallest : std::min(c[0], w[0]);

    if (withEnds) {
        std::vector<int> signs;
        signVector({c[1] - c[0], c[2] - c[1]}, signs);
        // When the first three candidates rise twice the first is dropped; when they fall or stay
        // flat twice the second is dropped, so the list again alternates from its start.
        if (signs[0] <= 0 && signs[0] == signs[1]) {
            c.erase(c.begin() + 1);
            p.erase(p.begin() + 1);
        } else if (signs[0] > 0 && signs[0] == signs[1]) {
            c.erase(c.begin());
            p.erase(p.begin());
        }
    }
    const int len = int(c.size());

    // k starts on whichever of the first two candidates is higher, then moves in steps of two over
    // the maxima, with c[k + 1] as the following valley.
    int k = (c[0] >= c[1]) ? 0 : 1;
    double best = smallest;
    int bestAt = 0;
    bool found = false;
    std::vector<int> peaks;
    while (k < len) {
        if (found) {
            best = smallest;
            found = false;
        }
        if (c[k] > best && c[k] > leftMin + selectivity) {
            best = c[k];
            bestAt = k;
        }
        if (k + 1 == len)
            break;
        const double valley = c[k + 1];
        // A maximum is reported once it beats the valley after it by more than selectivity; that
        // valley becomes the new left reference.
        if (best > valley + selectivity) {
            found = true;
            leftMin = valley;
            peaks.push_back(bestAt);
        } else if (valley < leftMin) {
            leftMin = valley;
        }
        k += 2;
    }

    // Handles the tail: the last candidate may itself be a peak, otherwise a best that is still
    // pending is reported if it clears the end.
    const double last = c[len - 1];
    if (withEnds) {
        if (last > best && last > leftMin + selectivity)
            peaks.push_back(len - 1);
        else if (!found && best > smallest)
            peaks.push_back(bestAt);
    } else if (!found) {
        const double end = std::min(w[n - 1], last);
        if (last > best && last > leftMin + selectivity)
            peaks.push_back(len - 1);
        else if (best > end + selectivity)
            peaks.push_back(bestAt);
    }
    // Converts candidate positions back into input indexes through p.
    for (int index : peaks)
        peakIndices.push_back(p[index]);
}

// Reports interior samples that are positive and followed by a fall after a rise or flat step, so
// a plateau reports its last sample: 1, 3, 3, 2 gives index 2. Index 0 is never reported.
void findPeaks_butBetter(std::vector<double> values, std::vector<int> &peakIndices)
{
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
        if (values[i] - values[i - 1] >= 0.0 && values[i + 1] - values[i] < 0.0 && values[i] > 0.0)
            peakIndices.push_back(int(i));
    }
}

// Half-length is round(4 sigma) and the kernel has 2 * half taps centred between the middle two,
// normalised to sum 1. Sigma 1 gives 8 taps at offsets -3.5 to 3.5, while sigma 0 or NaN gives an
// empty kernel.
std::vector<double> getGaussianKernel(double sigma)
{
    sigma = std::min(sigma, double(maxGaussianSigma));
    const double half = std::trunc(4.0 * sigma + 0.5);
    if (!(half >= 1.0))
        return {};
    const int n = 2 * int(half);
    std::vector<double> kernel(std::size_t(n), 0.0);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = i - (n - 1) * 0.5;
        kernel[std::size_t(i)] = std::exp(-0.5 * t * t / (sigma * sigma));
        sum += kernel[std::size_t(i)];
    }
    const double scale = 1.0 / sum;
    for (double &k : kernel)
        k *= scale;
    return kernel;
}

// An empty kernel or empty input gives all zeros, not the input. Output i sums k[t] * x[i - half +
// t]. Mirrored reads are asymmetric: with n = 10, j = -1 reads sample 2 and j = 10 reads sample 9.
std::vector<double> GaussianFilter1D2(const std::vector<double> &x, int sigma)
{
    const std::vector<double> kernel = getGaussianKernel(sigma);
    const long n = long(x.size());
    std::vector<double> y(x.size(), 0.0);
    if (kernel.empty() || n == 0)
        return y;
    const long taps = long(kernel.size());
    const long half = taps / 2;
    const double *k = kernel.data();
    const double *in = x.data();
    // Positions whose taps all lie inside the data read x directly; only the
    // ends mirror. Both loops add the taps in the same order, so the split
    // does not change a single bit of the result.
    const long interiorBegin = std::min(half, n);
    const long interiorEnd = std::max(interiorBegin, n - taps + half + 1);
    const auto edge = [&](long i) {
        double sum = 0.0;
        for (long t = 0; t < taps; ++t) {
            long j = i - half + t;
            if (j < 0)
                j = 1 - j;
            else if (j >= n)
                j = 2 * n - 1 - j;
            // Inputs shorter than half a kernel plus two would mirror past the
            // other end; such reads stay on the nearest sample.
            j = std::clamp(j, 0L, n - 1);
            sum += k[t] * in[j];
        }
        y[std::size_t(i)] = sum;
    };
    for (long i = 0; i < interiorBegin; ++i)
        edge(i);
    // Four outputs at a time, each summed on its own in tap order: the adds
    // of neighbouring outputs overlap instead of waiting on one another.
    long i = interiorBegin;
    for (; i + 4 <= interiorEnd; i += 4) {
        const double *window = in + (i - half);
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (long t = 0; t < taps; ++t) {
            const double w = k[t];
            s0 += w * window[t];
            s1 += w * window[t + 1];
            s2 += w * window[t + 2];
            s3 += w * window[t + 3];
        }
        double *out = y.data() + i;
        out[0] = s0;
        out[1] = s1;
        out[2] = s2;
        out[3] = s3;
    }
    for (; i < interiorEnd; ++i) {
        const double *window = in + (i - half);
        double sum = 0.0;
        for (long t = 0; t < taps; ++t)
            sum += k[t] * window[t];
        y[std::size_t(i)] = sum;
    }
    for (long i = interiorEnd; i < n; ++i)
        edge(i);
    return y;
}

// Algorithm 4 as it was.

constexpr double noPeakMarkerNm = 1450.0;
constexpr double noPeakPower = -10.0;

// std::unique removes only adjacent duplicates, and out-of-range indexes are dropped. Values are
// ranked in descending order, with the stable sort keeping input order on ties. The final slot of
// n accepts only an index at or beyond a tenth of the trace length, so with n = 1 and 200 samples
// the pick must be at index 20 or later.
std::vector<double> fallHighestPeaks(std::vector<int> &peaks, std::vector<double> &values,
                                     unsigned int n)
{
    peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());
    std::vector<std::pair<int, double>> pairs;
    for (int p : peaks) {
        if (p >= 0 && std::size_t(p) < values.size())
            pairs.emplace_back(p, values[std::size_t(p)]);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &l, const auto &r) { return l.second > r.second; });
    std::vector<double> result;
    if (n == 0)
        return result;
    const std::size_t lowestLast = values.size() / 10;
    for (const auto &pair : pairs) {
        if (result.size() == n)
            break;
        if (result.size() + 1 < n || std::size_t(pair.first) >= lowestLast)
            result.push_back(pair.first);
    }
    return result;
}

std::vector<RFBS> fallsInWindows(const std::vector<double> &wavelengths,
                                 const std::vector<double> &falls, const RSearchParams &params)
{
    const std::vector<double> &y = falls;
    const std::size_t windowCount = params.peaks.size();
    std::vector<int> best(windowCount, 0);
    const auto inWindow = [&](const RSearchParamsPeak &w, int position) {
        return w.bottom <= wavelengths[std::size_t(position)]
                && wavelengths[std::size_t(position)] <= w.top;
    };

    std::vector<int> peaks;
    if (wavelengths.size() == falls.size())
        findPeaks_butBetter(falls, peaks);
    if (!peaks.empty()) {
        std::vector<int> choice(windowCount, 0);
        std::vector<int> outside = peaks;
        // outside starts with every peak and loses each one that lies in any window, while
        // choice[w] keeps the window's highest fall. Index 0 can mean "none" because
        // findPeaks_butBetter never reports it.
        for (int p : peaks) {
            for (std::size_t w = 0; w < windowCount; ++w) {
                if (!inWindow(params.peaks[w], p))
                    continue;
                const auto it = std::find(outside.begin(), outside.end(), p);
                if (it != outside.end())
                    outside.erase(it);
                if (choice[w] == 0 || y[std::size_t(p)] > y[std::size_t(choice[w])])
                    choice[w] = p;
            }
        }
        std::vector<double> values = falls;
        const std::vector<double> reference = fallHighestPeaks(outside, values, 1);

        std::vector<int> chosen;
        for (int c : choice) {
            if (c != 0)
                chosen.push_back(c);
        }
        std::stable_sort(chosen.begin(), chosen.end(),
                         [&](int l, int r) { return y[std::size_t(l)] > y[std::size_t(r)]; });
        std::vector<int> accepted;
        // With no peak outside the windows every choice is accepted; otherwise a fall needs at
        // least sigma times the reference, so with reference 4 and sigma 2 it needs 8.
        if (reference.empty()) {
            accepted = chosen;
        } else {
            const double referenceFall = y[std::size_t(reference.front())];
            for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
                if (y[std::size_t(*it)] / referenceFall >= params.sigma)
                    accepted.push_back(*it);
            }
        }
        // best[w] starts at 0, so an accepted peak is taken if it reaches the current best's fall,
        // or unconditionally while nothing has been chosen.
        for (std::size_t w = 0; w < windowCount; ++w) {
            for (int a : accepted) {
                if (!inWindow(params.peaks[w], a))
                    continue;
                if (y[std::size_t(a)] >= y[std::size_t(best[w])])
                    best[w] = a;
                else if (best[w] == 0)
                    best[w] = a;
            }
        }
    }

    std::vector<RFBS> results;
    for (int b : best) {
        RFBS r;
        // Windows without a pick get marker values, which fallSearch turns into a NaN wavelength.
        r.wavelength = b != 0 ? wavelengths[std::size_t(b)] : noPeakMarkerNm;
        r.power = b != 0 ? y[std::size_t(b)] : noPeakPower;
        r.leftFlank = -1.0;
        r.rightFlank = -1.0;
        results.push_back(r);
    }
    return results;
}

// Algorithm 7 as it was.

constexpr double selectivityDivisor = 15.0;
constexpr std::size_t kernelWidths = 8;
constexpr double fixedPowerDb = -10.0;

// Caps a positive width at count / 8, so 100 samples allow at most 12; zero or negative widths
// pass through unchanged.
int fittingWidth(int width, std::size_t count)
{
    const std::size_t widest = count / kernelWidths;
    return width > 0 && std::size_t(width) > widest ? int(widest) : width;
}

// Negated finite-difference slope, one element shorter than the shorter input.
std::vector<double> slopeDiff(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> out;
    out.reserve(b.size());
    for (std::size_t i = 1; i < b.size() && i < a.size(); ++i)
        out.push_back(-(b[i] - b[i - 1]) / (a[i] - a[i - 1]));
    return out;
}

// Unlike fallHighestPeaks, always returns n entries and pads with 0 when there are fewer peaks, so
// padding shows up as index 0.
std::vector<double> slopeHighestPeaks(std::vector<int> &peaks, std::vector<double> &values,
                                      unsigned long long n)
{
    peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());
    std::vector<std::pair<int, double>> pairs;
    for (int p : peaks) {
        if (p >= 0 && std::size_t(p) < values.size())
            pairs.emplace_back(p, values[std::size_t(p)]);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &l, const auto &r) { return l.second > r.second; });
    std::vector<double> result(std::size_t(n), 0.0);
    for (std::size_t k = 0; k < pairs.size() && k < result.size(); ++k)
        result[k] = pairs[k].first;
    return result;
}

// ranked is sorted descending. Starting from the weakest entry as the reference, each stronger
// entry is accepted if (v + 2 ref) / (3 ref) >= ratio, and otherwise it becomes the new reference.
// With ref 3 and v 9 the value is 15 / 9, about 1.67, which passes a ratio of 1.5. The weakest
// entry is never accepted, and accepted entries come out weakest first.
std::vector<std::size_t> acceptPeaks(const std::vector<std::pair<std::size_t, double>> &ranked,
                                     double ratio)
{
    std::vector<std::size_t> accepted;
    if (ranked.empty())
        return accepted;
    double reference = ranked.back().second;
    for (std::size_t k = ranked.size() - 1; k-- > 0;) {
        if ((ranked[k].second + 2.0 * reference) / (3.0 * reference) >= ratio)
            accepted.push_back(ranked[k].first);
        else
            reference = ranked[k].second;
    }
    return accepted;
}

std::vector<RFBS> slopesInWindows(const std::vector<double> &wavelengths,
                                  const std::vector<double> &powers, const RSearchParams &params)
{
    const std::size_t windowCount = params.peaks.size();
    std::vector<std::size_t> chosen(windowCount, 0);

    const std::vector<double> smoothed
            = GaussianFilter1D2(powers, fittingWidth(params.filterSigma, powers.size()));
    const std::vector<double> slope = slopeDiff(wavelengths, smoothed);
    std::vector<double> a = GaussianFilter1D2(slope, fittingWidth(params.slopeSigma, slope.size()));
    if (a.size() >= 3 && wavelengths.size() == powers.size()) {
        std::vector<int> peaks;
        findPeaks(a, peaks, true, 1.0, selectivityDivisor);
        // Asks for one more than the window count, because acceptPeaks uses the weakest entry only
        // as its first reference.
        const std::vector<double> highest = slopeHighestPeaks(peaks, a, windowCount + 1);

        std::vector<std::pair<std::size_t, double>> ranked;
        for (double position : highest)
            ranked.emplace_back(std::size_t(position), a[std::size_t(position)]);
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto &l, const auto &r) { return l.second > r.second; });

        const std::vector<std::size_t> accepted = acceptPeaks(ranked, params.sigma);

        // On equal slope a later accepted entry replaces the earlier one, and while nothing is
        // chosen any entry in the window is taken.
        for (std::size_t w = 0; w < windowCount; ++w) {
            const RSearchParamsPeak &window = params.peaks[w];
            for (std::size_t at : accepted) {
                if (!(window.bottom <= wavelengths[at] && wavelengths[at] <= window.top))
                    continue;
                if (a[at] >= a[chosen[w]])
                    chosen[w] = at;
                else if (chosen[w] == 0)
                    chosen[w] = at;
            }
        }
    }

    std::vector<RFBS> results;
    for (std::size_t at : chosen) {
        RFBS r;
        r.wavelength = at != 0 ? wavelengths[at] : std::numeric_limits<double>::quiet_NaN();
        // Power is fixed here rather than read from the trace.
        r.power = fixedPowerDb;
        r.leftFlank = -1.0;
        r.rightFlank = -1.0;
        results.push_back(r);
    }
    return results;
}

} // namespace

AlgorithmSensorFinder::WindowResults fallSearch(const TraceVector &spectrum,
                                                const RSearchParams &rsp)
{
    std::vector<RFBS> found;
    if (!spectrum.empty()) {
        std::vector<double> wavelengths;
        std::vector<double> y;
        for (const TracePoint &p : spectrum) {
            wavelengths.push_back(p.x);
            y.push_back(p.y);
        }
        // Example: mantissa 5 and exponent 3 give lambda 5000.
        const double lambda = rsp.mantissa * std::pow(10.0, rsp.exponent);
        const std::vector<double> z = WhittakerSmoother(int(y.size()), lambda).smooth(y);
        std::vector<double> falls(z.size(), 0.0);
        for (std::size_t i = 1; i < z.size(); ++i)
            falls[i - 1] = (z[i] - z[i - 1]) * -1000.0;
        found = fallsInWindows(wavelengths, falls, rsp);
    } else {
        found.assign(rsp.peaks.size(), RFBS());
        for (RFBS &r : found) {
            r.wavelength = noPeakMarkerNm;
            r.power = noPeakPower;
        }
    }
    AlgorithmSensorFinder::WindowResults results;
    for (RFBS &r : found) {
        // Any wavelength equal to the marker becomes NaN, including one that was actually found at
        // that value.
        if (r.wavelength == noPeakMarkerNm)
            r.wavelength = std::numeric_limits<double>::quiet_NaN();
        results.emplace_back(r);
    }
    return results;
}

AlgorithmSensorFinder::WindowResults slopeSearch(const TraceVector &spectrum,
                                                 const RSearchParams &rsp)
{
    std::vector<double> wavelengths;
    std::vector<double> powers;
    for (const TracePoint &p : spectrum) {
        // Filtering shifts indexes, so every index in slopesInWindows refers to the filtered
        // vectors, not to the spectrum.
        if (!std::isnan(p.x) && p.x > 0.0) {
            wavelengths.push_back(p.x);
            powers.push_back(p.y);
        }
    }
    const std::vector<RFBS> found = slopesInWindows(wavelengths, powers, rsp);
    return AlgorithmSensorFinder::WindowResults(found.cbegin(), found.cend());
}

} // namespace reference
