#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

// An event-loop latency probe: a 1 ms precise timer in the thread that
// creates it (the GUI thread) records the gaps between its ticks. A gap
// longer than about 1 ms is time the loop spent elsewhere, in one call or
// in a run of events. Also measures the thread's CPU time over the wall
// time between start() and stop(). Not thread-safe: read it in its thread.
class StallProbe
{
public:
    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = wall.nsecsElapsed();
            gapsMs.push_back(double(now - lastTickNs) * 1e-6);
            lastTickNs = now;
        });
    }

    void start()
    {
        gapsMs.clear();
        cpuAtStartS = threadCpuSeconds();
        wall.start();
        lastTickNs = 0;
        timer.start();
    }
    void stop()
    {
        timer.stop();
        wallS = double(wall.nsecsElapsed()) * 1e-9;
        cpuS = threadCpuSeconds() - cpuAtStartS;
    }

    double largestMs() const
    {
        return gapsMs.empty() ? 0.0 : *std::max_element(gapsMs.begin(), gapsMs.end());
    }
    // The gap that this share of all gaps stays within, e.g. 0.999.
    double percentileMs(double share) const
    {
        if (gapsMs.empty())
            return 0.0;
        std::vector<double> sorted = gapsMs;
        const auto at = sorted.begin() + std::ptrdiff_t(share * double(sorted.size() - 1));
        std::nth_element(sorted.begin(), at, sorted.end());
        return *at;
    }
    int gapsOver(double ms) const
    {
        return int(std::count_if(gapsMs.begin(), gapsMs.end(), [ms](double g) { return g > ms; }));
    }
    std::size_t ticks() const { return gapsMs.size(); }
    // The thread's CPU time over the wall time of the last start()-stop(), in %.
    double busyPct() const { return wallS > 0 ? 100.0 * cpuS / wallS : 0.0; }

    static double threadCpuSeconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }

private:
    QTimer timer;
    QElapsedTimer wall;
    qint64 lastTickNs = 0;
    std::vector<double> gapsMs;
    double cpuAtStartS = 0;
    double wallS = 0;
    double cpuS = 0;
};
