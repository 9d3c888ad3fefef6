#pragma once

#include "app/channelsensors.h"
#include "finders/rfbs.h"
#include "finders/searchparams.h"
#include "finders/tracepoint.h"

#include <cstddef>
#include <optional>
#include <vector>

// Window edges and the level-crossing refinement shared by the midpoint
// algorithms. The spectrum's last sample never belongs to a window, so all
// edges are searched among samples 0 .. n - 2 and n - 1 stands for "none".
// Every function needs a spectrum of at least one sample.
//
// The functions read the samples in place, either a converted TraceVector or
// a channel's own points (QCPGraphData: key = nm, value = power), so that a
// search needs no copy of the spectrum.
class WindowSearch
{
public:
    // The functions below are defined in windowsearch.cpp and instantiated
    // there for TracePoint and QCPGraphData.

    // A read-only run of samples in ascending wavelength; Point is
    // TracePoint or QCPGraphData. Does not own the samples.
    template<typename Point>
    class Samples
    {
    public:
        Samples(const Point *data, std::size_t size)
            : m_data(data)
            , m_size(size)
        { }
        explicit Samples(const TraceVector &spectrum)
            : Samples(spectrum.data(), spectrum.size())
        { }

        std::size_t size() const { return m_size; }
        // The first sample; it also tells the run apart from others.
        const Point *data() const { return m_data; }
        double x(std::size_t i) const { return xOf(m_data[i]); }
        double y(std::size_t i) const { return yOf(m_data[i]); }

    private:
        static double xOf(const TracePoint &p) { return p.x; }
        static double yOf(const TracePoint &p) { return p.y; }
        template<typename Graph>
        static double xOf(const Graph &p)
        {
            return p.key;
        }
        template<typename Graph>
        static double yOf(const Graph &p)
        {
            return p.value;
        }

        const Point *m_data;
        std::size_t m_size;
    };

    // The channel's own points, read in place; none without a container.
    static Samples<QCPGraphData> pointsOf(const ChannelSensors &channel);

    // Samples first .. last - 1 of a window; first == last when it holds none.
    struct Edges
    {
        std::size_t first = 0;
        std::size_t last = 0;
    };

    // First sample with x >= value, or n - 1.
    template<typename Point>
    static std::size_t firstAtOrAbove(const Samples<Point> &spectrum, double value);
    // First sample with x > value, or n - 1.
    template<typename Point>
    static std::size_t firstAbove(const Samples<Point> &spectrum, double value);

    // Edges of the window between bottom and top, in either order.
    template<typename Point>
    static Edges edges(const Samples<Point> &spectrum, double bottom, double top);

    // First sample of greatest power among first .. last - 1; first when the
    // range is empty.
    template<typename Point>
    static std::size_t highestSample(const Samples<Point> &spectrum, const Edges &edges);

    // A window's highest sample (as highestSample finds it) and its smallest
    // power; the refinement reuses them instead of scanning the window again.
    struct Extremes
    {
        Edges edges;
        std::size_t top = 0;
        double lowest = 0.0;
    };
    template<typename Point>
    static Extremes extremes(const Samples<Point> &spectrum, const Edges &edges);

    // How the crossing level follows from the range's smallest and greatest power.
    enum class Level { HalfHeight, ThreeDbBelowTop };

    // Looks among the samples between r's flanks for the pair of level
    // crossings around the range's highest sample. Sets r's flanks to the
    // crossings and its wavelength to their midpoint; without such a pair the
    // flanks become 0 and the wavelength holds the range's greatest power,
    // which no window in nm accepts.
    template<typename Point>
    static void refineCrossings(const Samples<Point> &spectrum, RFBS &r, Level level);
    // The same, given the extremes of the window r's flanks were set from.
    template<typename Point>
    static void refineCrossings(const Samples<Point> &spectrum, RFBS &r, Level level,
                                const Extremes &known);

    // One record per window in `results`, reusing its entries, each set by
    // search(samples, window, record) on the channel's own points; none
    // without points.
    template<typename Search>
    static void searchWindows(const ChannelSensors &channel,
                              const std::vector<RSearchParamsPeak> &windows,
                              std::vector<std::optional<RFBS>> &results, Search search)
    {
        const Samples<QCPGraphData> samples = pointsOf(channel);
        if (samples.size() == 0) {
            results.clear();
            return;
        }
        results.resize(windows.size());
        for (std::size_t w = 0; w < results.size(); ++w)
            search(samples, windows[w], freshResult(results[w]));
    }

    // The record of `slot` set as a new RFBS is, keeping the storage of one
    // already there (no optical parameter is copied or allocated).
    static RFBS &freshResult(std::optional<RFBS> &slot);
};
