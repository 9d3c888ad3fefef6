#include "finders/ddvosensorfinder.h"

#include "finders/sensorwindows.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <complex>

Q_LOGGING_CATEGORY(logDDVOSensorFinder, "DDVOSensorFinder")

namespace {

using Complex = std::complex<double>;

constexpr double ddvoTwoPi = 6.283185307179586476925286766559;
// Trials whose fast amplitude lies this close to the largest one (relative to
// the sum of |s|, which bounds every amplitude) are compared again by direct
// sums. The transform's rounding stays some thousand times below it.
constexpr double tieTolerance = 1e-10;

// e^(-i 2 pi k / n) for k < n / 2, from exact sines and cosines (not a
// recurrence), shared by the three transforms of one scan.
std::vector<Complex> twiddles(std::size_t n)
{
    std::vector<Complex> t(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        t[k] = std::polar(1.0, -ddvoTwoPi * double(k) / double(n));
    return t;
}

// In-place radix-2 FFT of a power-of-two length with twiddles(length);
// e^(+i...) when inverse (unscaled).
void fft(std::vector<Complex> &a, const std::vector<Complex> &twiddle, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2;
        const std::size_t stride = n / len;
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < half; ++k) {
                const Complex w = inverse ? std::conj(twiddle[k * stride]) : twiddle[k * stride];
                const Complex t = a[i + k + half] * w;
                a[i + k + half] = a[i + k] - t;
                a[i + k] += t;
            }
        }
    }
}

// Whether every sample with bottom <= x <= top has a finite power; x ascends.
bool finiteWithin(const std::vector<double> &x, const std::vector<double> &y, double bottom,
                  double top)
{
    const auto first = std::lower_bound(x.cbegin(), x.cend(), bottom);
    const auto last = std::upper_bound(first, x.cend(), top);
    const auto from = y.cbegin() + (first - x.cbegin());
    const auto to = y.cbegin() + (last - x.cbegin());
    return std::all_of(from, to, [](double v) { return std::isfinite(v); });
}

// e^(i 2 pi cycles / n), reduced to one turn first so that the
// angle keeps its precision for large fringe counts.
Complex turn(double cycles, double n)
{
    return std::polar(1.0, ddvoTwoPi * (std::fmod(cycles, n) / n));
}

} // namespace

DDVOSensorFinder::DDVOSensorFinder(const SearchParamsVector &params,
                                   const ConfigurationSensors &configs, QObject *parent)
    : AlgorithmSensorFinder(FinderAlgDDVO, params, configs, parent)
{ }

AlgorithmSensorFinder::WindowResults DDVOSensorFinder::searchChannel(const TraceVector &,
                                                                     const RSearchParams &)
{
    // findSensors walks the windows itself.
    return {};
}

std::vector<double> DDVOSensorFinder::resample(const std::vector<double> &x,
                                               const std::vector<double> &y, double bottom,
                                               double top)
{
    std::vector<double> s;
    if (x.size() < 2 || x.size() != y.size())
        return s;
    const double span = 1.0 / bottom - 1.0 / top;
    const double step = span * (1.0 / sampleCount);
    s.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        const double lambda = 1.0 / (i * step + 1.0 / top);
        const auto above = std::upper_bound(x.cbegin(), x.cend(), lambda);
        if (above == x.cbegin() || !(lambda <= x.back()))
            return {}; // outside the usable samples
        const std::size_t lo = std::size_t(above - x.cbegin()) - 1;
        if (x[lo] == lambda || above == x.cend()) {
            s.push_back(y[lo]);
            continue;
        }
        const std::size_t hi = lo + 1;
        s.push_back(y[lo] + (y[hi] - y[lo]) * (lambda - x[lo]) / (x[hi] - x[lo]));
    }
    double mean = 0.0;
    for (double v : s)
        mean += v;
    mean /= sampleCount;
    // A power read that is not finite makes the mean, and with it every
    // value, NaN or infinite.
    if (!std::isfinite(mean))
        return {};
    const int half = sampleCount / 2;
    for (int i = 0; i < sampleCount; ++i) {
        const double weight = i < half ? double(i) / half : double(sampleCount - 1 - i) / half;
        s[std::size_t(i)] = (s[std::size_t(i)] - mean) * weight;
    }
    return s;
}

double DDVOSensorFinder::amplitude(const std::vector<double> &s, double x)
{
    double u = 0.0;
    double v = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double phi = ddvoTwoPi * x * double(i) / sampleCount;
        u += s[i] * std::cos(phi);
        v += s[i] * std::sin(phi);
    }
    return std::sqrt(u * u + v * v);
}

std::vector<double> DDVOSensorFinder::trialAmplitudes(const std::vector<double> &s, double start,
                                                      double step)
{
    // Trial j sums s_i e^(i 2 pi (start + j step) i / N). With i j =
    // (i^2 + j^2 - (j - i)^2) / 2 the sum becomes, up to a factor of modulus
    // one, the convolution of a_i = s_i e^(i 2 pi (start i + step i^2 / 2) / N)
    // with b_k = e^(-i 2 pi step k^2 / 2 / N), k = j - i: a chirp-z transform,
    // done by FFTs of a length that holds the convolution without wrapping.
    const std::size_t n = s.size();
    const std::size_t m = trialCount;
    if (n == 0)
        return std::vector<double>(m, 0.0);
    std::size_t length = 1;
    while (length < n + m - 1)
        length <<= 1;
    const double N = sampleCount;
    std::vector<Complex> a(length), b(length);
    for (std::size_t i = 0; i < n; ++i) {
        const double k = double(i);
        a[i] = s[i] * turn(start * k + step * k * k * 0.5, N);
    }
    for (std::size_t k = 0; k < std::max(n, m); ++k) {
        const Complex chirp = std::conj(turn(step * double(k) * double(k) * 0.5, N));
        if (k < m)
            b[k] = chirp;
        if (k > 0 && k < n)
            b[length - k] = chirp;
    }
    const std::vector<Complex> twiddle = twiddles(length);
    fft(a, twiddle, false);
    fft(b, twiddle, false);
    for (std::size_t i = 0; i < length; ++i) {
        const double re = a[i].real() * b[i].real() - a[i].imag() * b[i].imag();
        const double im = a[i].real() * b[i].imag() + a[i].imag() * b[i].real();
        a[i] = Complex(re, im);
    }
    fft(a, twiddle, true);
    std::vector<double> amplitudes(m);
    const double scale = 1.0 / double(length);
    for (std::size_t j = 0; j < m; ++j)
        amplitudes[j] = std::abs(a[j]) * scale;
    return amplitudes;
}

int DDVOSensorFinder::bestTrial(const std::vector<double> &s, double start, double step)
{
    const std::vector<double> fast = trialAmplitudes(s, start, step);
    double bound = 0.0;
    for (double v : s)
        bound += std::abs(v);
    if (!(bound > 0.0))
        return 0; // every trial is 0: the first wins
    const double largest = *std::max_element(fast.cbegin(), fast.cend());
    const double tolerance = tieTolerance * bound;
    // Usually one trial stands out; near-ties are settled as direct sums
    // settle them, the first of the strongest winning.
    int best = -1;
    double bestAmplitude = 0.0;
    int candidates = 0;
    for (int j = 0; j < trialCount; ++j) {
        if (fast[std::size_t(j)] >= largest - tolerance) {
            ++candidates;
            if (best < 0)
                best = j;
        }
    }
    if (candidates == 1)
        return best;
    best = -1;
    for (int j = 0; j < trialCount; ++j) {
        if (fast[std::size_t(j)] < largest - tolerance)
            continue;
        const double direct = amplitude(s, start + j * step);
        if (best < 0 || direct > bestAmplitude) {
            best = j;
            bestAmplitude = direct;
        }
    }
    return best;
}

std::optional<double> DDVOSensorFinder::measure(const std::vector<double> &x,
                                                const std::vector<double> &y,
                                                const RSearchParamsPeak &window)
{
    const double bottom = window.bottom;
    const double top = window.top;
    if (!(bottom < top) || !(bottom > 0.0))
        return std::nullopt;
    // A spoiled window would hand every trial the same NaN amplitude, and the
    // first trial would win; it writes no state either.
    if (x.size() != y.size() || !finiteWithin(x, y, bottom, top))
        return std::nullopt;
    const std::vector<double> s = resample(x, y, bottom, top);
    if (s.empty())
        return std::nullopt;
    const double span = 1.0 / bottom - 1.0 / top;
    const double low = 2.0 * m_minCavityLength * span;
    const double high = 2.0 * m_maxCavityLength * span;
    const double coarseStep = (high - low) / trialCount;
    const double width = top - bottom;

    // A fine call before any coarse scan has no start: it scans coarsely.
    if (m_coarseMode || !m_fineStart) {
        const double best = low + bestTrial(s, low, coarseStep) * coarseStep;
        m_fineStart = best - width * 0.0025;
        return m_heldLength;
    }
    const double step = coarseStep * width / 100.0;
    const double best = *m_fineStart + bestTrial(s, *m_fineStart, step) * step;
    m_heldLength = best * 0.5 / span / 1000.0;
    return m_heldLength;
}

void DDVOSensorFinder::findSensors(ChannelsVector _channels)
{
    SensorDefVector result = SensorWindows::notFoundSensors(m_configs);
    m_callCounter = m_callCounter >= 99 ? 0 : m_callCounter + 1;
    m_coarseMode = m_callCounter != 0;

    int cursor = 0;
    const int channelCount = qMin(_channels.size(), m_params.size());
    for (int i = 0; i < channelCount && cursor < result.size(); ++i) {
        const SearchParams &sp = m_params.at(i);
        if (sp.peaks.empty())
            continue;
        const ChannelSensors &channel = _channels.at(i);
        std::vector<double> x;
        std::vector<double> y;
        if (channel.points) {
            for (auto it = channel.points->constBegin(); it != channel.points->constEnd(); ++it) {
                if (!std::isnan(it->key) && it->key > 0.0) {
                    x.push_back(it->key);
                    y.push_back(it->value);
                }
            }
        }
        for (std::size_t k = 0; k < sp.peaks.size() && cursor < result.size(); ++k, ++cursor) {
            const RSearchParamsPeak &window = sp.peaks[k];
            if (window.finderAlgId != FinderAlgDDVO)
                continue;
            SensorDef &s = result[cursor];
            s.power = fixedPowerDb;
            s.measureTime = channel.time;
            s.alertThreshold = window.alertthreshold;
            s.wlWindow = window.wl_window;
            const std::optional<double> length
                    = SensorWindows::isSearchable(window) ? measure(x, y, window) : std::nullopt;
            // Lost until a fine result exists, for a window that cannot be
            // measured (bounds not finite or not ascending, not inside the
            // samples, powers not finite), and for a length outside the
            // searched range: the fine scan starts below the coarse result and
            // may end there on a spectrum without fringes. nm -> um.
            const bool inRange = length && *length >= m_minCavityLength / 1000.0
                    && *length <= m_maxCavityLength / 1000.0;
            if (inRange) {
                s.wavelength = *length;
                s.valid = true;
                s.status = SensorDef::Found;
                s.value = s.errorValue;
            } else {
                SensorWindows::markNotFound(s);
            }
        }
    }
    emit sensorsFound(result);
}
