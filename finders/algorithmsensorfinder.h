#pragma once

#include "finders/rfbs.h"
#include "finders/rsearchparams.h"
#include "finders/runtimesensorfinder.h"
#include "finders/tracepoint.h"

#include <QLoggingCategory>

#include <optional>
#include <vector>

// The frame shared by the seven peak-search algorithms: matches channels,
// windows and sensors by position, hands each searched channel's spectrum to
// the algorithm and turns its per-window results into sensor records.
// Created and driven only by AggregatedSensorFinder, in its thread.
class TraceCache;

class AlgorithmSensorFinder : public RuntimeSensorFinder
{
    Q_OBJECT

public:
    // One entry per window of a channel, in window order; an empty entry is a
    // window without a usable peak. Missing trailing entries count as empty.
    using WindowResults = std::vector<std::optional<RFBS>>;

    AlgorithmSensorFinder(int algorithmId, const SearchParamsVector &params,
                          const ConfigurationSensors &configs, QObject *parent);

    int algorithmId() const { return m_algorithmId; }
    const SearchParamsVector &searchParams() const { return m_params; }
    const ConfigurationSensors &configurationSensors() const { return m_configs; }

    // Where the converted spectra come from; the dispatcher shares one cache
    // among its algorithms so that each acquisition is converted once. Without
    // one (nullptr, the default) each call converts for itself. Not owned.
    void setTraceCache(TraceCache *cache) { m_spectra = cache; }

public slots:
    void findSensors(ChannelsVector _channels) override;
    void setSearchParams(const SearchParamsVector &_params) override;
    void setConfigurationSensors(const ConfigurationSensors &_configs) override;
    // A stand-alone refit that refuses the whole update on any overlap; the
    // dispatcher runs its own refit instead and never calls this one.
    void updateSensorsBounds(SensorDefVector _sdv) override;

protected:
    // Whether this algorithm searches a channel; by default the channels whose
    // first window names it.
    virtual bool searchesChannel(const SearchParams &params) const;
    // Runs the algorithm on one channel.
    virtual WindowResults searchChannel(const TraceVector &spectrum, const RSearchParams &rsp) = 0;
    // Runs the algorithm on one channel into `results`, whose earlier entries
    // it may reuse. By default converts the channel through `spectra` and
    // calls searchChannel(); an algorithm that reads the points in place
    // overrides it.
    virtual void searchChannelPoints(const ChannelSensors &channel, const SearchParams &params,
                                     TraceCache &spectra, WindowResults &results);
    // Whether the finder wants prepareSpectra() before its channels are
    // searched.
    virtual bool preparesSpectra() const { return false; }
    // The spectra of every channel the acquisition's searches will be given,
    // in search order, with their parameters, before the first search: an
    // algorithm that does part of its work on several channels at once does
    // it here and finds the results by spectrum in searchChannel().
    virtual void prepareSpectra(const std::vector<const TraceVector *> &spectra,
                                const std::vector<const SearchParams *> &params)
    {
        Q_UNUSED(spectra)
        Q_UNUSED(params)
    }
    // Whether the finder wants preparePoints() instead of prepareSpectra():
    // the same, given the channels, whose points it reads in place.
    virtual bool preparesPoints() const { return false; }
    virtual void preparePoints(const std::vector<const ChannelSensors *> &channels,
                               const std::vector<const SearchParams *> &params)
    {
        Q_UNUSED(channels)
        Q_UNUSED(params)
    }
    // Whether the optical parameters of a result go into the sensor record.
    virtual bool copiesOpticalParameters() const { return false; }
    // Whether a result must lie inside its sensor's window and reach the
    // alert threshold; without the test every finite result counts as found.
    virtual bool testsWindow() const { return true; }
    virtual const QLoggingCategory &category() const = 0;

    SearchParamsVector m_params;
    ConfigurationSensors m_configs;

private:
    // The sensors' records in the lost form, made again whenever the sensors
    // or their bounds change; each acquisition starts from a copy.
    void makeNotFoundRecords();

    const int m_algorithmId;
    SensorDefVector m_notFound;
    TraceCache *m_spectra = nullptr;
    // One channel's answers, kept so that later searches reuse its storage.
    WindowResults m_windowResults;
};
