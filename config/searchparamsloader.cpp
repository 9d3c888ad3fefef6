/*
 * Builds SearchParams records from the configuration tables. load walks each interrogator channel
 * of the version's devices and asks the switches statement whether a switch sits on it. It then
 * either reads every position of that switch with its own finder_params text, or uses the
 * channel's own text. Each record then gets the windows of its active sensors, ordered by bottom,
 * skipping sensors whose keys are out of range. Statements are prepared lazily by ready and reused
 * with new bound values; ready and run report the database text, and accept forwards a row's
 * problem texts.
 */
#include "config/searchparamsloader.h"

#include "config/dynamicchannelparams.h"
#include "config/rowreader.h"
#include "config/staticchannelparams.h"
#include "config/tarskchannelparams.h"

#include <QJsonObject>
#include <QSqlError>
#include <QVariant>

#include <cmath>
#include <utility>

namespace {

// The columns of a window query: the window, then its sensor's keys, by
// which a sensor the sensor loader leaves out is left out here too.
const QString windowColumns
        = QStringLiteral("SELECT bottom, top, wl_window, alertthreshold, finderAlgId, "
                         "idsensor, fk_switch, fk_channel, fk_intchannel, fk_formula ");
// Positions 5 to 9 of windowColumns: idsensor, fk_switch, fk_channel, fk_intchannel and
// fk_formula, in the order SensorKeyColumns declares.
constexpr SensorKeyColumns windowKeyColumns{5, 6, 7, 8, 9};

} // namespace

SearchParamsLoader::SearchParamsLoader(const QSqlDatabase &database, int version, bool switchTable,
                                       Report report)
    : database(database)
    , version(version)
    , switchTable(switchTable)
    , report(std::move(report))
    , switches(QStringLiteral("SELECT idswitch FROM switches WHERE fk_version = ? "
                              "AND fk_device_id = ? AND fk_intchannel = ?"))
    , positions(QStringLiteral("SELECT a.idchannel, b.params FROM channels a, finder_params b "
                               "WHERE a.fk_switch = ? AND b.idparam = a.fk_param "
                               "ORDER BY a.number"))
    , positionWindows(windowColumns
                      + QStringLiteral("FROM sensors WHERE sensors.fk_switch = ? "
                                       "AND sensors.fk_channel = ? AND sensors.active = 1 "
                                       "ORDER BY bottom"))
    , channelWindows(windowColumns
                     + QStringLiteral("FROM sensors WHERE sensors.fk_intchannel = ? "
                                      "AND sensors.active = 1 ORDER BY bottom"))
{ }

void SearchParamsLoader::load(SearchParamsVector &params)
{
    // Built per call, unlike the member statements; ordered by channel number only, so channels of
    // different devices interleave by number.
    Statement channels(QStringLiteral("SELECT a.iddevice, b.idchannel, c.params "
                                      "FROM devices a, intchannels b, finder_params c "
                                      "WHERE a.fk_version = ? AND b.fk_device = a.iddevice "
                                      "AND c.idparam = b.fk_param ORDER BY b.number"));
    if (!ready(channels))
        return;
    channels.query.bindValue(0, version);
    if (!run(channels.query))
        return;
    while (channels.query.next()) {
        RowReader row(channels.query);
        const int deviceId = row.read(0, "devices.iddevice", RowReader::key);
        const int channelId = row.read(1, "intchannels.idchannel", RowReader::key);
        // A device or channel key out of range is reported and only that channel is skipped; the
        // pass goes on.
        if (!accept(row))
            continue;
        int switchId = 0;
        // Without the switches table switchId stays 0, so every channel takes the loadChannel
        // branch; a failed switch query ends the whole pass.
        if (switchTable && !switchOfChannel(deviceId, channelId, switchId))
            return;
        // -1 marks a switch key out of range, already reported; the channel yields no record.
        if (switchId < 0)
            continue;
        // A switched channel's own parameters are not used.
        const bool ok = switchId > 0
                ? loadPositions(switchId, params)
                : loadChannel(channelId, channels.query.value(2).toByteArray(), params);
        if (!ok)
            return;
    }
}

bool SearchParamsLoader::switchOfChannel(int deviceId, int channelId, int &switchId)
{
    if (!ready(switches))
        return false;
    QSqlQuery &query = switches.query;
    query.bindValue(0, version);
    query.bindValue(1, deviceId);
    query.bindValue(2, channelId);
    if (!run(query))
        return false;
    // Only the first matching switch row is used; no row leaves 0, meaning no switch.
    switchId = 0;
    if (query.next()) {
        RowReader row(query);
        switchId = row.read(0, "switches.idswitch", RowReader::key);
        if (!accept(row))
            switchId = -1;
    }
    // Releases the result set so the same statement can be bound and run again for the next
    // channel.
    query.finish();
    return true;
}

bool SearchParamsLoader::loadPositions(int switchId, SearchParamsVector &params)
{
    // Both are prepared before the positions query runs, since positionWindows is executed inside
    // its loop.
    if (!ready(positions) || !ready(positionWindows))
        return false;
    QSqlQuery &query = positions.query;
    query.bindValue(0, switchId);
    if (!run(query))
        return false;
    while (query.next()) {
        RowReader row(query);
        SearchParams position;
        position.switchId = switchId;
        position.switchChannelId = row.read(0, "channels.idchannel", RowReader::key);
        if (!accept(row))
            continue;
        // A position record carries -1 for the interrogator channel and useSwitch true;
        // loadChannel sets the opposite pattern.
        position.intChannelId = -1;
        position.useSwitch = true;
        applyChannelParams(position, query.value(1).toByteArray(),
                           QStringLiteral("switch channel %1").arg(position.switchChannelId));
        positionWindows.query.bindValue(0, switchId);
        positionWindows.query.bindValue(1, position.switchChannelId);
        // A failing window query ends the pass; this position is then not appended, while those
        // appended before it stay.
        if (!appendWindows(position, positionWindows))
            return false;
        params.append(position);
    }
    return true;
}

bool SearchParamsLoader::loadChannel(int channelId, const QByteArray &text,
                                     SearchParamsVector &params)
{
    if (!ready(channelWindows))
        return false;
    SearchParams channel;
    channel.switchId = -1;
    channel.switchChannelId = -1;
    channel.intChannelId = channelId;
    channel.useSwitch = false;
    // The owner text, such as "interrogator channel 7", names the channel in width warnings.
    applyChannelParams(channel, text, QStringLiteral("interrogator channel %1").arg(channelId));
    channelWindows.query.bindValue(0, channelId);
    if (!appendWindows(channel, channelWindows))
        return false;
    params.append(channel);
    return true;
}

bool SearchParamsLoader::appendWindows(SearchParams &params, Statement &windows)
{
    QSqlQuery &query = windows.query;
    // The caller has bound the values already; exec reruns the prepared statement with them.
    if (!run(query))
        return false;
    while (query.next()) {
        // Left out without a message: the sensor loader reports the row.
        RowReader row(query);
        // The key values themselves are discarded; only whether all five are in range decides.
        readSensorKeys(row, windowKeyColumns);
        if (!row.isValid())
            continue;
        RSearchParamsPeak peak; // a NULL column reads as 0
        peak.bottom = query.value(0).toDouble();
        peak.top = query.value(1).toDouble();
        peak.wl_window = query.value(2).toDouble();
        peak.alertthreshold = query.value(3).toDouble();
        peak.finderAlgId = query.value(4).toInt();
        params.peaks.push_back(peak);
    }
    return true;
}

void SearchParamsLoader::applyChannelParams(SearchParams &params, const QByteArray &text,
                                            const QString &owner)
{
    // One parse serves the three records and the widths: the text may be
    // large, and parsing is the whole cost of reading it.
    const QJsonObject root = ChannelParams::rootObject(text);
    // Each record reads its own fields from the same parsed root object.
    const StaticChannelParams staticParams(root);
    const DynamicChannelParams dynamicParams(root);
    const TarskChannelParams tarskParams(root);
    params.smoothing = staticParams.smoothing;
    params.invertion = staticParams.invertion;
    params.use_smoothing = staticParams.use_smoothing;
    params.threshold = dynamicParams.threshold;
    params.gain = dynamicParams.gain;
    params.wloffset = dynamicParams.wloffset;
    params.mantissa = tarskParams.mantissa;
    params.exponent = tarskParams.exponent;
    params.sigma = tarskParams.sigma;

    // The Gaussian widths of the filtered-prominence finder, in samples. A
    // width below 1 gives an empty kernel and one above maxGaussianSigma a
    // kernel of gigabytes; such a number is ignored with a warning and the
    // default stays. A member that is not a number is ignored silently.
    const auto readWidth = [&](const QString &key, int &width) {
        const QJsonValue value = root.value(key);
        if (!value.isDouble())
            return;
        const double number = value.toDouble();
        // Example: 2.0 becomes width 2; 2.5, 0 or a value above maxGaussianSigma is reported and
        // the width keeps the value it held.
        if (number >= 1 && number <= maxGaussianSigma && number == std::trunc(number)) {
            width = int(number);
            return;
        }
        // %5 quotes the width as it stands in params, that is, the value it held before this read.
        report(QStringLiteral("\"%1\" %2 in finder_params.params of %3 is not a whole number "
                              "from 1 to %4; the default %5 is kept")
                       .arg(key, QString::number(number), owner, QString::number(maxGaussianSigma),
                            QString::number(width)));
    };
    readWidth(QStringLiteral("filter_sigma"), params.filterSigma);
    readWidth(QStringLiteral("slope_sigma"), params.slopeSigma);
}

bool SearchParamsLoader::ready(Statement &statement)
{
    // A failed prepare leaves prepared false, so a later call prepares and reports again.
    if (statement.prepared)
        return true;
    statement.query = QSqlQuery(database);
    // Rows are stepped once with next and never revisited.
    statement.query.setForwardOnly(true);
    statement.prepared = statement.query.prepare(statement.sql);
    if (!statement.prepared) {
        const QSqlError error = statement.query.lastError();
        // The driver's own text is preferred; the generic QSqlError text serves when the driver
        // gives none.
        report(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    }
    return statement.prepared;
}

bool SearchParamsLoader::run(QSqlQuery &query)
{
    if (query.exec())
        return true;
    const QSqlError error = query.lastError();
    report(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    return false;
}

bool SearchParamsLoader::accept(const RowReader &row)
{
    // Each problem of the row goes to report as its own message before validity is returned.
    for (const QString &problem : row.problems())
        report(problem);
    return row.isValid();
}
