/*
 * Fans one acquisition out to seven sensor-finding algorithms and merges their answers into a
 * single record per sensor. Each algorithm finder is a child built from the same search parameters
 * and sensor configuration; findSensors calls only those whose algorithm some window names, each
 * answer comes back through its own slot into takeAnswer, and aggregate emits the merge once every
 * needed slot has answered, with m_busy spanning the dispatch. updateSensorsBounds recentres
 * adjustable windows on found wavelengths, refuses overlaps, and pushes the new bounds to every
 * finder and, when the setting asks for it, into the SQLite sensors table.
 */
#include "finders/aggregatedsensorfinder.h"

#include "app/settingsfile.h"
#include "finders/ddvosensorfinder.h"
#include "finders/fbgchhlogsensorfinder.h"
#include "finders/fbgchhsensorfinder.h"
#include "finders/fbgsensorfinder.h"
#include "finders/hybridmmfbgfinder.h"
#include "finders/mmsensorfinder.h"
#include "finders/sensorwindows.h"
#include "finders/tavrisensorfinder.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(logAggregatedSensorFinder, "AggregatedSensorFinder")

namespace {

// Algorithm id of each finder slot, in the order of the finder fields.
constexpr int slotAlgorithm[] = {FinderAlgFbg,  FinderAlgMm,    FinderAlgFbgCHH, FinderAlgFbgCHHLOG,
                                 FinderAlgDDVO, FinderAlgTavri, FinderAlgHybrid};

} // namespace

// Every finder gets m_params and m_configs and is parented here, so they are deleted with this
// object; their log and error signals are relayed as this object's own.
AggregatedSensorFinder::AggregatedSensorFinder(SearchParamsVector params,
                                               ConfigurationSensors configs, QObject *parent)
    : RuntimeSensorFinder(parent)
    , m_params(std::move(params))
    , m_configs(std::move(configs))
{
    m_fbg = new FbgSensorFinder(m_params, m_configs, this);
    m_mm = new MmSensorFinder(m_params, m_configs, this);
    m_fbgCHH = new FbgCHHSensorFinder(m_params, m_configs, this);
    m_fbgCHHLOG = new FbgCHHLOGSensorFinder(m_params, m_configs, this);
    m_ddvo = new DDVOSensorFinder(m_params, m_configs, this);
    m_tavri = new tavriSensorFinder(m_params, m_configs, this);
    m_hybrid = new hybrid_mmfbg_finder(m_params, m_configs, this);

    for (int slot = 0; slot < SlotCount; ++slot) {
        RuntimeSensorFinder *finder = finderAt(Slot(slot));
        connect(finder, &RuntimeSensorFinder::logMessage, this, &RuntimeSensorFinder::logMessage);
        // Only AlgorithmSensorFinder subclasses take the trace cache; they all point at m_spectra,
        // which findSensors empties after each dispatch.
        if (auto *algorithm = qobject_cast<AlgorithmSensorFinder *>(finder))
            algorithm->setTraceCache(&m_spectra);
        connect(finder, &RuntimeSensorFinder::errorMessage, this,
                &RuntimeSensorFinder::errorMessage);
    }
    connect(m_fbg, &RuntimeSensorFinder::sensorsFound, this, &AggregatedSensorFinder::onFbgFound);
    connect(m_mm, &RuntimeSensorFinder::sensorsFound, this, &AggregatedSensorFinder::onMmFound);
    connect(m_fbgCHH, &RuntimeSensorFinder::sensorsFound, this,
            &AggregatedSensorFinder::onFbgCHHFound);
    connect(m_fbgCHHLOG, &RuntimeSensorFinder::sensorsFound, this,
            &AggregatedSensorFinder::onFbgCHHLOGFound);
    connect(m_ddvo, &RuntimeSensorFinder::sensorsFound, this, &AggregatedSensorFinder::onDDVOFound);
    connect(m_tavri, &RuntimeSensorFinder::sensorsFound, this,
            &AggregatedSensorFinder::ontavriFound);
    connect(m_hybrid, &RuntimeSensorFinder::sensorsFound, this,
            &AggregatedSensorFinder::onHybridFound);

    // Read once: changing the setting later takes effect only in a new aggregator.
    const SettingsFile settings;
    m_rewriteBounds
            = settings.value(QStringLiteral("/internaldb/rewritesensorbounds"), false).toBool();
}

RuntimeSensorFinder *AggregatedSensorFinder::finderAt(Slot slot) const
{
    // HybridSlot and the SlotCount sentinel both fall through to m_hybrid, so every slot value
    // yields one of the seven finders.
    switch (slot) {
    case FbgSlot:
        return m_fbg;
    case MmSlot:
        return m_mm;
    case FbgCHHSlot:
        return m_fbgCHH;
    case FbgCHHLOGSlot:
        return m_fbgCHHLOG;
    case DDVOSlot:
        return m_ddvo;
    case TavriSlot:
        return m_tavri;
    case HybridSlot:
    case SlotCount:
        break;
    }
    return m_hybrid;
}

bool AggregatedSensorFinder::needs(int algorithmId) const
{
    // True at the first window of any channel naming the algorithm; with no channels or no windows
    // every algorithm is unneeded.
    for (const SearchParams &channel : m_params) {
        for (const RSearchParamsPeak &window : channel.peaks) {
            if (window.finderAlgId == algorithmId)
                return true;
        }
    }
    return false;
}

bool AggregatedSensorFinder::mustDoFbg() const
{
    return needs(FinderAlgFbg);
}

bool AggregatedSensorFinder::mustDoFbgCHH() const
{
    return needs(FinderAlgFbgCHH);
}

bool AggregatedSensorFinder::mustDoFbgCHHLOG() const
{
    return needs(FinderAlgFbgCHHLOG);
}

bool AggregatedSensorFinder::mustDoHybrid() const
{
    return needs(FinderAlgHybrid);
}

bool AggregatedSensorFinder::mustDoDDVO() const
{
    return needs(FinderAlgDDVO);
}

bool AggregatedSensorFinder::mustDoMmFbg() const
{
    return needs(FinderAlgMm);
}

bool AggregatedSensorFinder::mustDotavri() const
{
    return needs(FinderAlgTavri);
}

void AggregatedSensorFinder::findSensors(ChannelsVector _channels)
{
    if (m_busy) {
        // An earlier dispatch never completed; answer at once so that every
        // acquisition still gets one record per sensor, all of them lost.
        const SensorDefVector placeholders = SensorWindows::notFoundSensors(m_configs);
        emit logMessage(tr("AggregatedSensorFinder: new data while busy"));
        qCWarning(logAggregatedSensorFinder) << "New data while busy";
        emit sensorsFound(placeholders);
        return;
    }
    m_busy = true;
    // Answers of the previous dispatch are cleared, so an unneeded slot contributes an empty
    // result.
    for (int slot = 0; slot < SlotCount; ++slot) {
        m_done[slot] = false;
        m_results[slot].clear();
    }
    bool anyNeeded = false;
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!needs(slotAlgorithm[slot]))
            continue;
        anyNeeded = true;
        // The finder lives in this thread: its answer slot, and with the last
        // answer the merge, run before this call returns.
        finderAt(Slot(slot))->findSensors(_channels);
    }
    // Emptied after every needed finder has been called, so the next acquisition starts with an
    // empty cache.
    m_spectra.clear();
    // No window names any of the seven algorithms: nothing will answer, so the merge runs now with
    // every slot's result empty.
    if (!anyNeeded)
        aggregate();
}

void AggregatedSensorFinder::setSearchParams(const SearchParamsVector &_params)
{
    // isSharedWith compares shared data, not contents: the same vector handed back is ignored,
    // while an equal copy built apart is still passed to every finder.
    if (m_params.isSharedWith(_params))
        return;
    m_params = _params;
    for (int slot = 0; slot < SlotCount; ++slot)
        finderAt(Slot(slot))->setSearchParams(m_params);
}

void AggregatedSensorFinder::setConfigurationSensors(const ConfigurationSensors &_configs)
{
    if (m_configs.isSharedWith(_configs))
        return;
    m_configs = _configs;
    for (int slot = 0; slot < SlotCount; ++slot)
        finderAt(Slot(slot))->setConfigurationSensors(m_configs);
}

void AggregatedSensorFinder::onFbgFound(SensorDefVector sensors)
{
    takeAnswer(FbgSlot, sensors);
}

void AggregatedSensorFinder::onFbgCHHFound(SensorDefVector sensors)
{
    takeAnswer(FbgCHHSlot, sensors);
}

void AggregatedSensorFinder::onFbgCHHLOGFound(SensorDefVector sensors)
{
    takeAnswer(FbgCHHLOGSlot, sensors);
}

void AggregatedSensorFinder::onHybridFound(SensorDefVector sensors)
{
    takeAnswer(HybridSlot, sensors);
}

void AggregatedSensorFinder::onDDVOFound(SensorDefVector sensors)
{
    takeAnswer(DDVOSlot, sensors);
}

void AggregatedSensorFinder::onMmFound(SensorDefVector sensors)
{
    takeAnswer(MmSlot, sensors);
}

void AggregatedSensorFinder::ontavriFound(SensorDefVector sensors)
{
    takeAnswer(TavriSlot, sensors);
}

// The answer is stored in its slot before aggregate checks whether the others are in; an answer
// arriving outside a dispatch is stored, but aggregate ignores it and the next findSensors clears
// it.
void AggregatedSensorFinder::takeAnswer(Slot slot, const SensorDefVector &sensors)
{
    m_results[slot] = sensors;
    m_done[slot] = true;
    aggregate();
}

void AggregatedSensorFinder::aggregate()
{
    if (!m_busy)
        return;
    // Waits while any slot whose algorithm is needed has not answered; unneeded slots never block.
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!m_done[slot] && needs(slotAlgorithm[slot]))
            return;
    }
    // ids[j] is taken as the algorithm of sensor j, in configuration order.
    const QVector<int> ids = SensorWindows::algorithmIds(m_params);
    // Every sensor searched by one algorithm, the usual configuration, that
    // answered for each of them: its records are the result as they stand,
    // not copied one by one over as many lost records.
    const int sensorCount = m_configs.size();
    const int *only = std::find(std::begin(slotAlgorithm), std::end(slotAlgorithm),
                                ids.isEmpty() ? FinderAlgNone : ids.first());
    // Fast path example: three sensors, ids {Fbg, Fbg, Fbg}, and the FBG finder answered three
    // records: those records are emitted as they are. A mixed list, an unknown first id or an
    // answer of another size takes the general merge.
    if (sensorCount > 0 && ids.size() >= sensorCount && only != std::end(slotAlgorithm)
        && m_results[only - std::begin(slotAlgorithm)].size() == sensorCount
        && std::all_of(ids.cbegin(), ids.cbegin() + sensorCount,
                       [&](int id) { return id == ids.first(); })) {
        m_busy = false;
        emit sensorsFound(m_results[only - std::begin(slotAlgorithm)]);
        return;
    }
    // Sensors without a window, and windows naming no algorithm, stay lost.
    SensorDefVector out = SensorWindows::notFoundSensors(m_configs);
    // Sensors beyond the end of ids keep their lost placeholder.
    const int count = qMin(ids.size(), out.size());
    for (int j = 0; j < count; ++j) {
        // Example: ids {Mm, Fbg} takes sensor 0 from the MM answer and sensor 1 from the FBG
        // answer, each at the sensor's own index.
        const int *slot = std::find(std::begin(slotAlgorithm), std::end(slotAlgorithm), ids[j]);
        if (slot == std::end(slotAlgorithm))
            continue;
        const SensorDefVector &answer = m_results[slot - std::begin(slotAlgorithm)];
        // An answer shorter than the sensor list leaves the remaining sensors lost.
        if (j < answer.size())
            out[j] = answer[j];
    }
    // Cleared before emitting, so a receiver that starts the next dispatch from within the signal
    // is not refused as busy.
    m_busy = false;
    emit sensorsFound(out);
}

namespace {

// Written into a top to mark a refused refit; it lies below every window of
// the band, so a marked sensor never intersects its successor. nm.
constexpr double refusedTopNm = 1400.0;

bool onWindow(const ConfigSensor &sensor, const QPair<double, double> &window)
{
    // Exact comparison: holds only when the bounds were copied from that very window, as the
    // restore in updateSensorsBounds does.
    return sensor.bottom == window.first && sensor.top == window.second;
}

} // namespace

bool AggregatedSensorFinder::refuseIntersections(ConfigurationSensors &next,
                                                 const QVector<QPair<double, double>> &searched)
{
    bool refused = false;
    // Only neighbours in configuration order are compared, and only on a shared channel; an
    // overlap means the earlier top reaches the later bottom, e.g. 1550.4 against 1550.3.
    for (int j = 1; j < next.size(); ++j) {
        ConfigSensor &previous = next[j - 1];
        ConfigSensor &current = next[j];
        if (!SensorWindows::sharesChannel(previous, current) || !(previous.top >= current.bottom))
            continue;
        // Both already on the windows just searched: restoring changes
        // nothing, so those windows are accepted as they are. Every refused
        // pair puts at least one more sensor back on its window, which bounds
        // the number of passes by the number of sensors.
        if (onWindow(previous, searched[j - 1]) && onWindow(current, searched[j]))
            continue;
        qWarning() << "updateSensorsBounds -> error: (it_prev->top >= it->bottom)";
        emit logMessage(tr("Bounds refit warning: intersection"));
        // Both tops get the marker, which updateSensorsBounds looks for to put the pair back on
        // their searched windows.
        previous.top = refusedTopNm;
        current.top = refusedTopNm;
        refused = true;
    }
    return refused;
}

void AggregatedSensorFinder::updateSensorsBounds(SensorDefVector _sdv)
{
    qCInfo(logAggregatedSensorFinder) << "updateSensorsBounds has been started...";
    // Nothing adjustable: m_configs, the finders and the database stay as they are.
    if (std::none_of(m_configs.cbegin(), m_configs.cend(),
                     [](const ConfigSensor &c) { return c.adjustableBounds; })) {
        qCInfo(logAggregatedSensorFinder) << "updateSensorsBounds: no sensors to refit";
        return;
    }
    qCInfo(logAggregatedSensorFinder) << "updateSensorsBounds -> updating bounds...";
    // The refit works on a copy; m_configs and the finders change only once no overlap is refused.
    ConfigurationSensors next = m_configs;

    // The windows of the acquisition just searched, one per sensor; a sensor
    // beyond the last window falls back on its configured bounds.
    QVector<QPair<double, double>> searched = SensorWindows::bounds(m_params);
    // Truncated to the sensor count and then padded, so searched has exactly one entry per sensor
    // for the index-wise checks below.
    searched.resize(qMin(searched.size(), next.size()));
    for (int k = searched.size(); k < next.size(); ++k)
        searched.append(qMakePair(next.at(k).bottom, next.at(k).top));

    const int count = qMin(_sdv.size(), next.size());
    for (int j = 0; j < count; ++j) {
        const SensorDef &s = _sdv.at(j);
        // A lost sensor, or one without a finite wavelength, keeps its window.
        if (!s.adjustableBounds || s.status != SensorDef::Found || s.wavelength == s.errorValue
            || !std::isfinite(s.wavelength))
            continue;
        // Recentres on the found wavelength: 1550.2 nm with wlWindow 0.4 gives 1550.0 .. 1550.4.
        const double half = next.at(j).wlWindow * 0.5;
        next[j].bottom = s.wavelength - half;
        next[j].top = s.wavelength + half;
    }

    qCInfo(logAggregatedSensorFinder) << "updateSensorsBounds -> checking bounds...";
    // Each pass marks overlapping pairs and puts every marked sensor not yet on its searched
    // window back on it; the loop ends at the first pass that refuses nothing.
    for (;;) {
        const bool refused = refuseIntersections(next, searched);
        qCInfo(logAggregatedSensorFinder) << "updateSensorsBounds: bounds has been updated";
        if (!refused)
            break;
        for (int k = 0; k < next.size(); ++k) {
            if (next.at(k).top == refusedTopNm && !onWindow(next.at(k), searched.at(k))) {
                next[k].bottom = searched.at(k).first;
                next[k].top = searched.at(k).second;
            }
        }
    }

    m_configs = next;
    // The accepted bounds go into m_params through SensorWindows::applyBounds, then every finder
    // receives both, keeping all of them on the same windows.
    SensorWindows::applyBounds(m_params, m_configs);
    for (int slot = 0; slot < SlotCount; ++slot) {
        RuntimeSensorFinder *finder = finderAt(Slot(slot));
        finder->setSearchParams(m_params);
        finder->setConfigurationSensors(m_configs);
    }
    // The database is written only when /internaldb/rewritesensorbounds was set at construction.
    if (m_rewriteBounds)
        updateBD(m_configs);
}

void AggregatedSensorFinder::updateBD(ConfigurationSensors configs)
{
    const SettingsFile settings;
    const QString fileName
            = settings.value(QStringLiteral("/internaldb/name"), QStringLiteral("varnex.sqlite"))
                      .toString();
    // The GUI thread keeps the default connection on the same file; a
    // connection belongs to the thread that made it, so the name says which.
    const QString connectionName
            = QStringLiteral("db_bounds_%1")
                      .arg(reinterpret_cast<quintptr>(QThread::currentThread()), 0, 16);
    {
        // The inner block ends db before removeDatabase, which Qt expects once no QSqlDatabase on
        // the connection is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(fileName);
        if (!db.open()) {
            qCWarning(logAggregatedSensorFinder)
                    << "updateBD: cannot open" << fileName << db.lastError().text();
        } else if (!db.transaction()) {
            qCWarning(logAggregatedSensorFinder)
                    << "updateBD: bounds not stored:" << db.lastError().text();
        } else {
            // Prepared once and rebound per sensor inside one transaction, so the rows are
            // committed together; a failed row is logged and the others still go in.
            QSqlQuery update(db);
            update.prepare(QStringLiteral(
                    "UPDATE sensors SET bottom = :bottom, top = :top WHERE idsensor = :id"));
            for (const ConfigSensor &sensor : configs) {
                update.bindValue(QStringLiteral(":bottom"), sensor.bottom);
                update.bindValue(QStringLiteral(":top"), sensor.top);
                update.bindValue(QStringLiteral(":id"), sensor.sensorId);
                if (!update.exec()) {
                    qCWarning(logAggregatedSensorFinder).noquote()
                            << "updateBD:" << update.lastError().text() << "for the sensor with id"
                            << sensor.sensorId;
                } else if (update.numRowsAffected() == 0) {
                    // A missing id is only logged; no row is inserted for it.
                    qCWarning(logAggregatedSensorFinder) << "updateBD: no sensor with id"
                                                         << sensor.sensorId << "in the database";
                }
            }
            // finish() releases the statement before commit, so no active query is left on the
            // connection.
            update.finish();
            if (!db.commit()) {
                qCWarning(logAggregatedSensorFinder)
                        << "updateBD: bounds not stored:" << db.lastError().text();
                // A failed commit is rolled back, leaving the table as it was before this call.
                db.rollback();
            }
        }
        db.close();
    }
    // Removes this thread's connection, so the next call adds it afresh.
    QSqlDatabase::removeDatabase(connectionName);
}
