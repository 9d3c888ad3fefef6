#pragma once

#include "finders/runtimesensorfinder.h"
#include "finders/tracecache.h"

#include <QLoggingCategory>
#include <QPair>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(logAggregatedSensorFinder)

class FbgSensorFinder;
class MmSensorFinder;
class FbgCHHSensorFinder;
class FbgCHHLOGSensorFinder;
class DDVOSensorFinder;
class tavriSensorFinder;
class hybrid_mmfbg_finder;

// The processing chain's sensor finder: gives every acquisition to each
// algorithm that some window names, merges their answers into one record per
// configured sensor (configuration order), and after the formulas have run
// recentres adjustable windows on their peaks, optionally storing the new
// bounds in the configuration database. Lives in the chain's worker thread;
// the seven algorithm finders are its children and answer synchronously.
class AggregatedSensorFinder : public RuntimeSensorFinder
{
    Q_OBJECT

public:
    AggregatedSensorFinder(SearchParamsVector params, ConfigurationSensors configs,
                           QObject *parent = nullptr);

    const SearchParamsVector &searchParams() const { return m_params; }
    const ConfigurationSensors &configurationSensors() const { return m_configs; }

    bool mustDoFbg() const;
    bool mustDoFbgCHH() const;
    bool mustDoFbgCHHLOG() const;
    bool mustDoHybrid() const;
    bool mustDoDDVO() const;
    bool mustDoMmFbg() const;
    bool mustDotavri() const;

public slots:
    void findSensors(ChannelsVector _channels) override;
    void setSearchParams(const SearchParamsVector &_params) override;
    void setConfigurationSensors(const ConfigurationSensors &_configs) override;
    void updateSensorsBounds(SensorDefVector _sdv) override;

    void onFbgFound(SensorDefVector sensors);
    void onFbgCHHFound(SensorDefVector sensors);
    void onFbgCHHLOGFound(SensorDefVector sensors);
    void onHybridFound(SensorDefVector sensors);
    void onDDVOFound(SensorDefVector sensors);
    void onMmFound(SensorDefVector sensors);
    void ontavriFound(SensorDefVector sensors);

protected:
    void aggregate();
    // Writes bottom and top of every given sensor to the configuration
    // database, all in one transaction, on a connection of this thread's own.
    void updateBD(ConfigurationSensors configs);

private:
    // Position of each algorithm finder in the fields below.
    enum Slot {
        FbgSlot,
        MmSlot,
        FbgCHHSlot,
        FbgCHHLOGSlot,
        DDVOSlot,
        TavriSlot,
        HybridSlot,
        SlotCount
    };

    bool needs(int algorithmId) const;
    void takeAnswer(Slot slot, const SensorDefVector &sensors);
    RuntimeSensorFinder *finderAt(Slot slot) const;
    // One refit check pass over runs of sensors on one fibre; returns whether
    // any pair was refused.
    bool refuseIntersections(ConfigurationSensors &next,
                             const QVector<QPair<double, double>> &searched);

    SearchParamsVector m_params;
    ConfigurationSensors m_configs;
    // The current acquisition's spectra, converted once for all algorithms;
    // emptied when the dispatch returns.
    TraceCache m_spectra;

    FbgSensorFinder *m_fbg = nullptr;
    MmSensorFinder *m_mm = nullptr;
    FbgCHHSensorFinder *m_fbgCHH = nullptr;
    FbgCHHLOGSensorFinder *m_fbgCHHLOG = nullptr;
    DDVOSensorFinder *m_ddvo = nullptr;
    tavriSensorFinder *m_tavri = nullptr;
    hybrid_mmfbg_finder *m_hybrid = nullptr;

    bool m_done[SlotCount] = {};
    bool m_busy = false;
    // "/internaldb/rewritesensorbounds", read once at construction.
    bool m_rewriteBounds = false;
    SensorDefVector m_results[SlotCount];
};
