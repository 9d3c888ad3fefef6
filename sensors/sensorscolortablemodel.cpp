/*
 * Judges the sensors of one version for the table's colours and for the acquisition gate. data()
 * asks fault() for the background, tool tip, status tip and what's-this roles. fault() reads
 * per-sensor flags from verdicts(). verdicts() runs judgeVersion() again only when readStamp()
 * shows that the version, the database's data_version or this connection's total_changes differ
 * from the cached ones. A window edited but not yet submitted overrides the stored empty-window
 * flag. allowsAcquisition() checks every held row as it shows, then every flagged sensor the model
 * does not hold.
 */
#include "sensorscolortablemodel.h"

#include <QBrush>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlRelation>

// The category that readStamp() and judgeVersion() log their failures to.
Q_LOGGING_CATEGORY(logSensorsColorTableModel, "SensorsColorTableModel")

const QColor SensorsColorTableModel::invalidColor = QColor(255, 90, 90, 255);

namespace {

// One row per fault of a sensor of the version (?, four times): its id and
// the fault's flag (1 overlap, 2 empty window, 4 missing dependency, 8
// inactive supplier). A sensor is placed on an interrogator channel without
// the switch, or on a switch and one of its positions with it. Another
// placed, active sensor of the version on the same switch position (or both
// without) overlaps when their windows meet, ends included, on the same
// interrogator channel or with one of the two without one; then both sit
// behind the same switch position, which the second search uses. An empty
// cell reads as 0 for the window bounds; a supplier without a row reads as
// inactive.
const char judgeSql[]
        = "SELECT t1.idsensor, 1 FROM sensors t1 WHERE t1.fk_version = ? AND t1.active = 1 "
          "AND ((t1.use_switch = 0 AND t1.fk_intchannel IS NOT NULL) OR (t1.use_switch = 1 "
          "AND t1.fk_switch IS NOT NULL AND t1.fk_channel IS NOT NULL)) "
          "AND (EXISTS (SELECT 1 FROM sensors t2 WHERE t2.fk_intchannel = t1.fk_intchannel "
          "AND t2.active = 1 AND t2.bottom <= t1.top AND t2.top >= t1.bottom "
          "AND t2.fk_switch IS t1.fk_switch AND t2.fk_channel IS t1.fk_channel "
          "AND t2.fk_version = t1.fk_version AND t2.idsensor != t1.idsensor "
          "AND ((t2.use_switch = 0 AND t2.fk_intchannel IS NOT NULL) OR (t2.use_switch = 1 "
          "AND t2.fk_switch IS NOT NULL AND t2.fk_channel IS NOT NULL))) "
          "OR EXISTS (SELECT 1 FROM sensors t2 WHERE t2.fk_switch = t1.fk_switch "
          "AND t2.fk_channel = t1.fk_channel AND t2.active = 1 AND t2.bottom <= t1.top "
          "AND t2.top >= t1.bottom AND (t1.fk_intchannel IS NULL OR t2.fk_intchannel IS NULL) "
          "AND t2.fk_version = t1.fk_version AND t2.idsensor != t1.idsensor "
          "AND ((t2.use_switch = 0 AND t2.fk_intchannel IS NOT NULL) OR (t2.use_switch = 1 "
          "AND t2.fk_switch IS NOT NULL AND t2.fk_channel IS NOT NULL)))) "
          "UNION ALL "
          "SELECT idsensor, 2 FROM sensors WHERE fk_version = ? "
          "AND COALESCE(bottom, 0) >= COALESCE(top, 0) "
          "UNION ALL "
          "SELECT DISTINCT d.fk_owner, 4 FROM sensordepends d "
          "JOIN sensors o ON o.idsensor = d.fk_owner "
          "WHERE o.fk_version = ? AND o.active = 1 AND (d.fk_thermo | d.fk_type) IS NULL "
          "UNION ALL "
          "SELECT DISTINCT d.fk_owner, 8 FROM sensordepends d "
          "JOIN sensors o ON o.idsensor = d.fk_owner "
          "LEFT JOIN sensors s ON s.idsensor = d.fk_thermo "
          "WHERE o.fk_version = ? AND o.active = 1 AND (d.fk_thermo | d.fk_type) IS NOT NULL "
          "AND COALESCE(s.active, 0) = 0";

QString colorTableHeaderText(const char *text)
{
    // The sensor editor's table: translated in the editor's context.
    return QCoreApplication::translate("SensorsConfigurator", text);
}

// These are the roles data() replaces on a faulty row: the background gets invalidColor and the
// three text roles get the fault's message. Every cell of a row answers alike, because the fault
// is judged per row.
bool judgedRole(int role)
{
    return role == Qt::BackgroundRole || role == Qt::ToolTipRole || role == Qt::StatusTipRole
            || role == Qt::WhatsThisRole;
}

} // namespace

SensorsColorTableModel::SensorsColorTableModel(QObject *parent, const QSqlDatabase &db)
    : QSqlRelationalTableModel(parent, db)
{
    setTable(QStringLiteral("sensors"));
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    setJoinMode(QSqlRelationalTableModel::LeftJoin);
    setRelation(fieldIndex(QStringLiteral("fk_switch")),
                QSqlRelation(QStringLiteral("switches"), QStringLiteral("idswitch"),
                             QStringLiteral("name")));
    setRelation(fieldIndex(QStringLiteral("fk_channel")),
                QSqlRelation(QStringLiteral("channels"), QStringLiteral("idchannel"),
                             QStringLiteral("number")));
    setRelation(fieldIndex(QStringLiteral("fk_formula")),
                QSqlRelation(QStringLiteral("formuls"), QStringLiteral("idformula"),
                             QStringLiteral("name")));
    setRelation(fieldIndex(QStringLiteral("fk_intchannel")),
                QSqlRelation(QStringLiteral("intchannels"), QStringLiteral("idchannel"),
                             QStringLiteral("number")));

    // Each pair is a column of `sensors` and its untranslated header. QT_TRANSLATE_NOOP only marks
    // the text for extraction; colorTableHeaderText() translates it at run time.
    static const std::pair<const char *, const char *> headers[] = {
            {"name", QT_TRANSLATE_NOOP("SensorsConfigurator", "Name")},
            {"bottom", QT_TRANSLATE_NOOP("SensorsConfigurator", "Bottom")},
            {"top", QT_TRANSLATE_NOOP("SensorsConfigurator", "Top")},
            {"wl_window", QT_TRANSLATE_NOOP("SensorsConfigurator", "Window")},
            {"fk_switch", QT_TRANSLATE_NOOP("SensorsConfigurator", "Switch")},
            {"fk_channel", QT_TRANSLATE_NOOP("SensorsConfigurator", "Channel")},
            {"fk_intchannel", QT_TRANSLATE_NOOP("SensorsConfigurator", "Interro Channel")},
            {"fk_formula", QT_TRANSLATE_NOOP("SensorsConfigurator", "Formula")},
            {"fk_version", QT_TRANSLATE_NOOP("SensorsConfigurator", "Version")},
            {"use_switch", QT_TRANSLATE_NOOP("SensorsConfigurator", "Use Switch")},
            {"alertthreshold", QT_TRANSLATE_NOOP("SensorsConfigurator", "Threshold")},
            {"avarageperiod", QT_TRANSLATE_NOOP("SensorsConfigurator", "Average Period")},
            {"preciseaverage", QT_TRANSLATE_NOOP("SensorsConfigurator", "Precise Average")},
            {"error_value", QT_TRANSLATE_NOOP("SensorsConfigurator", "Error Value")},
            {"units", QT_TRANSLATE_NOOP("SensorsConfigurator", "Units")},
            {"serialnum", QT_TRANSLATE_NOOP("SensorsConfigurator", "S/N")},
            {"adjustableBounds", QT_TRANSLATE_NOOP("SensorsConfigurator", "Adj Bounds")},
            {"finderAlgId", QT_TRANSLATE_NOOP("SensorsConfigurator", "Finder Alg")},
            {"active", QT_TRANSLATE_NOOP("SensorsConfigurator", "Active")},
    };
    // Looked up before the first select, which renames the relation columns.
    for (const auto &header : headers)
        setHeaderData(fieldIndex(QLatin1String(header.first)), Qt::Horizontal,
                      colorTableHeaderText(header.second), Qt::EditRole);

    // Found by name before any select. These four columns carry no relation, so the join never
    // renames them, and fault(), sensorId() and data() index rows through them.
    idColumn = fieldIndex(QStringLiteral("idsensor"));
    bottomColumn = fieldIndex(QStringLiteral("bottom"));
    topColumn = fieldIndex(QStringLiteral("top"));
    activeColumn = fieldIndex(QStringLiteral("active"));
    // Selects with the filter of version -1, so currentVersion and the filter agree from the
    // start.
    setVersion(-1);
}

SensorsColorTableModel::~SensorsColorTableModel() = default;

void SensorsColorTableModel::setVersion(int version)
{
    currentVersion = version;
    // The number is formatted from an int, so the filter is a plain numeric comparison.
    setFilter(QStringLiteral("sensors.fk_version = %1").arg(version));
    select();
}

QString SensorsColorTableModel::message(Fault fault)
{
    // Fault::None, or any value outside the cases, yields an empty string.
    switch (fault) {
    case Fault::Overlap:
        return tr("Intersection of sensors' wavelength ranges");
    case Fault::EmptyWindow:
        return tr("Invalid sensor's wavelength range (top < bottom)");
    case Fault::MissingDependency:
        return tr("Отсутствует по крайней мере одна зависимость");
    case Fault::InactiveSupplier:
        return tr("Датчик, необходимый для вычисления инженерного значения неактивен. "
                  "Проверьте зависимости.");
    case Fault::None:
        break;
    }
    return QString();
}

QVariant SensorsColorTableModel::data(const QModelIndex &index, int role) const
{
    // Read first, so an invalid index and every role that is not judged pass through unchanged.
    const QVariant base = QSqlRelationalTableModel::data(index, role);
    if (!index.isValid())
        return base;
    if (judgedRole(role)) {
        // This can recompute the verdicts once per database change; otherwise it is a hash lookup
        // on the cache.
        const Fault found = fault(index.row());
        if (found == Fault::None)
            return base;
        if (role == Qt::BackgroundRole)
            return invalidColor;
        return message(found);
    }
    // Rows whose `active` cell reads false get light grey text. For example, a stored 0 gives
    // false and therefore grey.
    if (role == Qt::ForegroundRole) {
        const QModelIndex active = index.siblingAtColumn(activeColumn);
        if (QSqlRelationalTableModel::data(active, Qt::DisplayRole).toBool())
            return base;
        // Any brush the base gave keeps its style and only changes colour. A NoBrush would paint
        // nothing, so it becomes SolidPattern.
        QBrush brush = base.canConvert<QBrush>() ? base.value<QBrush>() : QBrush();
        if (brush.style() == Qt::NoBrush)
            brush.setStyle(Qt::SolidPattern);
        brush.setColor(Qt::lightGray);
        return brush;
    }
    return base;
}

SensorsColorTableModel::Fault SensorsColorTableModel::fault(int row) const
{
    const Verdicts *judged = verdicts();
    // Without verdicts every row reads as None, so the table colours nothing; allowsAcquisition()
    // treats the same null as a refusal.
    return judged ? fault(row, *judged) : Fault::None;
}

SensorsColorTableModel::Fault SensorsColorTableModel::fault(int row, const Verdicts &judged) const
{
    // A sensor absent from the results gets 0, which means no fault. The checks run in priority
    // order: flags 6 (empty and missing) give EmptyWindow, and any flags with bit 1 give Overlap.
    const quint8 flags = judged.flags.value(sensorId(row));
    if (flags & OverlapFlag)
        return Fault::Overlap;
    // A window edited but not yet submitted is judged as the row shows it.
    const bool edited = isDirty(index(row, bottomColumn)) || isDirty(index(row, topColumn));
    // With an edit, the shown values decide and the stored EmptyFlag is ignored. For example, an
    // edit to bottom 1600 and top 1500 gives EmptyWindow even though the database holds a valid
    // window. An empty cell reads as 0.0, as COALESCE does in the query.
    if (edited ? number(row, bottomColumn) >= number(row, topColumn) : (flags & EmptyFlag) != 0)
        return Fault::EmptyWindow;
    if (flags & MissingFlag)
        return Fault::MissingDependency;
    if (flags & InactiveFlag)
        return Fault::InactiveSupplier;
    return Fault::None;
}

bool SensorsColorTableModel::allowsAcquisition() const
{
    // With no version chosen there is nothing to judge, so acquisition may go ahead.
    if (currentVersion < 0)
        return true;
    const Verdicts *judged = verdicts();
    if (!judged)
        return false;
    // Rows the model holds are judged as they show; the rest of the version
    // as stored.
    QSet<int> held;
    // rowCount() counts only the rows fetched so far. Sensors not yet fetched are covered by the
    // loop over the stored flags below.
    for (int row = 0; row < rowCount(); ++row) {
        if (fault(row, *judged) != Fault::None)
            return false;
        held.insert(sensorId(row));
    }
    // The flags hold only sensors with at least one stored fault. Any of them that the model does
    // not hold cannot be judged as shown, so it forbids acquisition.
    for (auto it = judged->flags.cbegin(); it != judged->flags.cend(); ++it) {
        if (!held.contains(it.key()))
            return false;
    }
    return true;
}

const SensorsColorTableModel::Verdicts *SensorsColorTableModel::verdicts() const
{
    qint64 dataVersion = -1;
    qint64 totalChanges = -1;
    if (!readStamp(&dataVersion, &totalChanges))
        return nullptr;
    // The cache is recomputed when any of the three values differs. Its ok is kept too, so a
    // failed judgement is logged and not retried until the state changes.
    if (cache.version != currentVersion || cache.dataVersion != dataVersion
        || cache.totalChanges != totalChanges) {
        cache.version = currentVersion;
        cache.dataVersion = dataVersion;
        cache.totalChanges = totalChanges;
        cache.ok = judgeVersion(&cache);
    }
    return cache.ok ? &cache : nullptr;
}

bool SensorsColorTableModel::readStamp(qint64 *dataVersion, qint64 *totalChanges) const
{
    // Prepared lazily on the first call and reused after that. A failed prepare drops the query,
    // so the next call tries to prepare it again.
    if (!stampQuery) {
        stampQuery = std::make_unique<QSqlQuery>(database());
        stampQuery->setForwardOnly(true);
        if (!stampQuery->prepare(QStringLiteral(
                    "SELECT (SELECT data_version FROM pragma_data_version()), total_changes()"))) {
            qCWarning(logSensorsColorTableModel).noquote()
                    << "Cannot read the database state:" << stampQuery->lastError().text();
            stampQuery.reset();
            return false;
        }
    }
    const bool ok = stampQuery->exec() && stampQuery->next();
    if (ok) {
        *dataVersion = stampQuery->value(0).toLongLong();
        *totalChanges = stampQuery->value(1).toLongLong();
    } else {
        qCWarning(logSensorsColorTableModel).noquote()
                << "Cannot read the database state:" << stampQuery->lastError().text();
    }
    stampQuery->finish();
    return ok;
}

bool SensorsColorTableModel::judgeVersion(Verdicts *into) const
{
    // Cleared first, so a failed run leaves no flags from the earlier state.
    into->flags.clear();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    bool ok = query.prepare(QLatin1String(judgeSql));
    // The statement has four placeholders, one for each branch of the union, and all of them take
    // the current version.
    for (int i = 0; ok && i < 4; ++i)
        query.addBindValue(currentVersion);
    ok = ok && query.exec();
    if (!ok) {
        qCWarning(logSensorsColorTableModel).noquote()
                << "Cannot judge the sensors of version" << currentVersion << ":"
                << query.lastError().text();
        return false;
    }
    while (query.next())
        into->flags[query.value(0).toInt()] |= quint8(query.value(1).toInt());
    return true;
}

int SensorsColorTableModel::sensorId(int row) const
{
    // Read through the base class at DisplayRole, so no judging runs. An empty id cell gives 0.
    return QSqlRelationalTableModel::data(index(row, idColumn)).toInt();
}

double SensorsColorTableModel::number(int row, int column) const
{
    return QSqlRelationalTableModel::data(index(row, column)).toDouble();
}
