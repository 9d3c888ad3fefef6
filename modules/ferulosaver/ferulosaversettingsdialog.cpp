/*
 * Edits the ferulo export's settings. The folder and acceptable delay go to AppSettings through
 * `shown`. The schedule times and exported sensors of the configuration version are changed at
 * once by SQL statements on the default connection, with the tables' models serving only to
 * display them. Each showing reloads the fields, the sensor list and the schedule. OK closes only
 * after storing succeeds, while Apply stores and stays open, and both emit settingsSaved. Notices
 * and errors leave as logMessage and errorMessage with a " [FERU3]" suffix. Directory choice and
 * the sensor picker go through the UserPrompt given, or else the dialog's own QtUserPrompt.
 */
#include "modules/ferulosaver/ferulosaversettingsdialog.h"

#include "app/appsettings.h"
#include "app/userprompt.h"
#include "config/thermoselectdialog.h"
#include "modules/ferulosaver/ferulosaver.h"

#include "ui_ferulosaversettingsdialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlRelationalDelegate>
#include <QSqlTableModel>

namespace {

// The sensor list shows these columns of the joined rows, with these titles.
struct ShownColumn
{
    const char *field;
    const char *title;
};
// The titles are only marked for translation here; showSensorColumns translates them with tr at
// use.
const ShownColumn shownSensorColumns[] = {
        {"name", QT_TRANSLATE_NOOP("FeruloSaverSettingsDialog", "Name")},
        {"serialnum", QT_TRANSLATE_NOOP("FeruloSaverSettingsDialog", "S/N")},
        {"units", QT_TRANSLATE_NOOP("FeruloSaverSettingsDialog", "Units")},
};

// Runs one statement with `values` bound in order; the query then holds
// its rows or its error.
bool runFeruloStatement(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    // On a failed prepare or exec, the query's lastError holds the cause. Values are bound
    // positionally, in list order.
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// The field of the first selected row; invalid without a selection.
QVariant selectedField(const QTableView *view, const QString &field)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {};
    // Both tables' models are QSqlQueryModel (QSqlTableModel derives from it), so the field is
    // read by name from the row's record, hidden columns included.
    const auto *model = qobject_cast<const QSqlQueryModel *>(view->model());
    return model->record(rows.first().row()).value(field);
}

} // namespace

FeruloSaverSettingsDialog::FeruloSaverSettingsDialog(QWidget *parent, UserPrompt *userPrompt)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FeruloSaverSettingsDialog>())
    , ownPrompt(std::make_unique<QtUserPrompt>())
    , prompt(userPrompt ? userPrompt : ownPrompt.get())
    , shown(FeruloSaver::settingsGroup)
{
    ui->setupUi(this);
    // Blocks input only to its parent window chain while open.
    setWindowModality(Qt::WindowModal);
    // Read the same way as FeruloSaver reads it, so both default to version 0.
    version = AppSettings::instance()
                      .value(QStringLiteral("core"), QStringLiteral("configuration_number"),
                             QStringLiteral("0"))
                      .toInt();
    // OK stores through accept() and closes once stored; Apply only stores.
    connect(ui->buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &FeruloSaverSettingsDialog::onAccept);
    connect(ui->toolButtonSelectDir, &QToolButton::clicked, this,
            &FeruloSaverSettingsDialog::onSelectDir);
    // Both models are built with the constructor's version. The schedule shows rows only once
    // showEvent selects it.
    setUpSchedule();
    initSensorSupervisers();
    connect(ui->pushButtonAddSensor, &QPushButton::clicked, this,
            &FeruloSaverSettingsDialog::onAddSensorSuperviser);
    connect(ui->pushButtonRemoveSensor, &QPushButton::clicked, this,
            &FeruloSaverSettingsDialog::onDelSensorSuperviser);
    connect(ui->pushButtonAddTimePoint, &QPushButton::clicked, this,
            &FeruloSaverSettingsDialog::onAddTimepoint);
    connect(ui->pushButtonRemoveTimePoint, &QPushButton::clicked, this,
            &FeruloSaverSettingsDialog::onDeleteTimepoint);
}

FeruloSaverSettingsDialog::~FeruloSaverSettingsDialog() = default;

void FeruloSaverSettingsDialog::setUserPrompt(UserPrompt *userPrompt)
{
    // A null prompt restores the dialog's own one.
    prompt = userPrompt ? userPrompt : ownPrompt.get();
}

void FeruloSaverSettingsDialog::setVersion(int newVersion)
{
    // Only stored. It takes effect at the next showing, or at the next add or remove, which all
    // filter by `version`.
    version = newVersion;
}

void FeruloSaverSettingsDialog::setUpSchedule()
{
    scheduleModel = new QSqlTableModel(this, QSqlDatabase::database());
    scheduleModel->setTable(QStringLiteral("feruloschedule"));
    // Manual submit and no edit triggers mean the model never writes. Changes go through the
    // statements in onAddTimepoint and onDeleteTimepoint.
    scheduleModel->setEditStrategy(QSqlTableModel::OnManualSubmit);
    scheduleModel->setFilter(QStringLiteral("feruloschedule.fk_version = %1").arg(version));
    const int idColumn = scheduleModel->fieldIndex(QStringLiteral("idferuloschedule"));
    const int timeColumn = scheduleModel->fieldIndex(QStringLiteral("scheduletime"));
    const int versionColumn = scheduleModel->fieldIndex(QStringLiteral("fk_version"));
    scheduleModel->setHeaderData(idColumn, Qt::Horizontal, tr("Time id"));
    scheduleModel->setHeaderData(timeColumn, Qt::Horizontal, tr("Time"));
    scheduleModel->setHeaderData(versionColumn, Qt::Horizontal, tr("Version"));
    scheduleModel->setSort(timeColumn, Qt::AscendingOrder);

    QTableView *view = ui->tableViewSchedule;
    view->setModel(scheduleModel);
    view->setColumnHidden(idColumn, true);
    // Hidden, yet still in each row's record, where onDeleteTimepoint reads the id.
    view->setColumnHidden(versionColumn, true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setColumnWidth(timeColumn, 120);
    view->setItemDelegate(new QSqlRelationalDelegate(view));
    view->setSortingEnabled(true);
    // Times are listed earliest first.
    view->sortByColumn(timeColumn, Qt::AscendingOrder);
}

void FeruloSaverSettingsDialog::reloadSchedule()
{
    // The version is an int, so the filter carries no text from outside.
    scheduleModel->setFilter(QStringLiteral("feruloschedule.fk_version = %1").arg(version));
    // On failure the view keeps whatever rows it held before.
    if (!scheduleModel->select())
        sendError(tr("Can not read the schedule: %1").arg(scheduleModel->lastError().text()));
}

void FeruloSaverSettingsDialog::showEvent(QShowEvent *event)
{
    loadFields();
    // The sensor list and schedule follow the settings fields, all reloaded at each showing.
    getSensorSupervisersFromDB();
    reloadSchedule();
    QDialog::showEvent(event);
}

void FeruloSaverSettingsDialog::loadFields()
{
    ui->lineEditDirectory->setText(
            shown.read(QStringLiteral("directory"), QStringLiteral(".")).toString());
    ui->spinBoxAcceptableDelay->setValue(shown.read(FeruloSaver::delayKey, 300).toInt());
    // Hands `shown` the values the fields show right after loading.
    shown.setShown(fieldValues());
}

AppSettingsValues FeruloSaverSettingsDialog::fieldValues() const
{
    // Same keys and group that FeruloSaver reads, so the module picks up what the dialog stores.
    return {{QStringLiteral("directory"), ui->lineEditDirectory->text()},
            {FeruloSaver::delayKey, ui->spinBoxAcceptableDelay->value()}};
}

void FeruloSaverSettingsDialog::accept()
{
    // A failed store leaves the dialog open, with the operator's values still in the fields.
    if (!store())
        return;
    QDialog::accept();
    emit settingsSaved();
}

void FeruloSaverSettingsDialog::onAccept()
{
    if (store())
        emit settingsSaved();
}

bool FeruloSaverSettingsDialog::store()
{
    if (!shown.saveOrTell(fieldValues(), this, *prompt))
        return false;
    // Shows what the file now holds, another writer's value included.
    loadFields();
    return true;
}

void FeruloSaverSettingsDialog::onSelectDir()
{
    const QString chosen = prompt->getExistingDirectory(this, tr("Select where to save the ferulo"),
                                                        ui->lineEditDirectory->text());
    // A cancelled choice (empty result) leaves the field unchanged.
    if (!chosen.isEmpty())
        ui->lineEditDirectory->setText(chosen);
}

void FeruloSaverSettingsDialog::onAddTimepoint()
{
    // Stored as HH:mm:ss text. Uniqueness is checked per version, so adding 08:00:00 twice logs
    // the second attempt as already existing.
    const QString time = ui->scheduleTimeEdit->time().toString(QStringLiteral("HH:mm:ss"));
    QSqlQuery query(QSqlDatabase::database());
    if (!runFeruloStatement(query,
                            QStringLiteral("SELECT 1 FROM feruloschedule "
                                           "WHERE scheduletime = ? AND fk_version = ?"),
                            {time, version})) {
        sendError(tr("Can not check the timepoint unique."));
        return;
    }
    // Any row at all means the time is already scheduled for this version.
    if (query.next()) {
        sendLog(tr("The timepoint already exists."));
        return;
    }
    if (!runFeruloStatement(query,
                            QStringLiteral("INSERT INTO feruloschedule (scheduletime, fk_version) "
                                           "VALUES (?, ?)"),
                            {time, version})) {
        // The database's own words (a full disk, a locked file) tell the
        // operator what to mend.
        const QString cause = query.lastError().text().trimmed();
        sendError(cause.isEmpty() ? tr("Can not add new timepoint.")
                                  : tr("Can not add new timepoint.") + QLatin1Char(' ') + cause);
        return;
    }
    // The view is refreshed only after a successful insert.
    reloadSchedule();
}

void FeruloSaverSettingsDialog::onDeleteTimepoint()
{
    const QVariant id = selectedField(ui->tableViewSchedule, QStringLiteral("idferuloschedule"));
    if (!id.isValid()) {
        sendLog(tr("Please select timepoint to remove."));
        return;
    }
    QSqlQuery query(QSqlDatabase::database());
    if (!runFeruloStatement(query,
                            QStringLiteral("DELETE FROM feruloschedule WHERE idferuloschedule = ?"),
                            {id}))
        sendError(tr("Can not remove the timepoint."));
    // Reloaded even after a failed delete, so the view shows what the table holds.
    reloadSchedule();
}

void FeruloSaverSettingsDialog::onAddSensorSuperviser()
{
    QVector<int> picked;
    {
        // The picker lives only in this block, so it is gone before the inserts run. Its messages
        // are relayed through this dialog's signals.
        ThermoSelectDialog picker(version, true, nullptr);
        connect(&picker, &ThermoSelectDialog::errorMessage, this,
                &FeruloSaverSettingsDialog::errorMessage);
        connect(&picker, &ThermoSelectDialog::logMessage, this,
                &FeruloSaverSettingsDialog::logMessage);
        // Cancelling the picker changes nothing.
        if (prompt->exec(&picker) != QDialog::Accepted)
            return;
        picked = picker.getCheckedIds();
    }

    QSqlQuery query(QSqlDatabase::database());
    for (int id : picked) {
        // Each picked sensor is checked and inserted on its own. For example, when one of three
        // picked sensors is already listed, it is logged and the other two are inserted. A failure
        // for one sensor moves on to the next.
        if (!runFeruloStatement(
                    query,
                    QStringLiteral("SELECT sensors.name FROM ferulosensors INNER JOIN sensors "
                                   "ON ferulosensors.fk_sensor = sensors.idsensor "
                                   "WHERE ferulosensors.fk_sensor = ? "
                                   "AND ferulosensors.fk_version = ?"),
                    {id, version})) {
            sendError(tr("Can not check the sensor unique."));
            continue;
        }
        if (query.next()) {
            sendLog(tr("The sensor '%1' has been aready added to FERU3.")
                            .arg(query.value(0).toString()));
            continue;
        }
        if (!runFeruloStatement(query,
                                QStringLiteral("INSERT INTO ferulosensors (fk_sensor, fk_version) "
                                               "VALUES (?, ?)"),
                                {id, version}))
            sendError(tr("Can not insert sensor to FERU3."));
    }
    // One reload after all inserts.
    getSensorSupervisersFromDB();
}

void FeruloSaverSettingsDialog::onDelSensorSuperviser()
{
    const QVariant id
            = selectedField(ui->tableViewSensorsSupervisors, QStringLiteral("idferulosensors"));
    if (!id.isValid()) {
        sendLog(tr("Please select sensor to remove."));
        return;
    }
    QSqlQuery query(QSqlDatabase::database());
    if (!runFeruloStatement(query,
                            QStringLiteral("DELETE FROM ferulosensors WHERE idferulosensors = ?"),
                            {id})) {
        sendError(tr("Can not remove the sensor."));
        return;
    }
    getSensorSupervisersFromDB();
}

void FeruloSaverSettingsDialog::initSensorSupervisers()
{
    QTableView *view = ui->tableViewSensorsSupervisors;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sensorsModel = new QSqlQueryModel(this);
    view->setModel(sensorsModel);
    // Loads with the constructor's version; showEvent reloads with the current one.
    getSensorSupervisersFromDB();
}

void FeruloSaverSettingsDialog::getSensorSupervisersFromDB()
{
    QSqlQuery query(QSqlDatabase::database());
    // Ordered by idferulosensors, the same order in which FeruloSaver composes its records.
    if (!runFeruloStatement(query,
                            QStringLiteral("SELECT * FROM ferulosensors INNER JOIN sensors "
                                           "ON ferulosensors.fk_sensor = sensors.idsensor "
                                           "WHERE ferulosensors.fk_version = ? "
                                           "ORDER BY ferulosensors.idferulosensors"),
                            {version})) {
        sendError(tr("Can not read the sensors: %1").arg(query.lastError().text()));
        return;
    }
    // The model takes the executed query's rows; column visibility is then set again for the new
    // record.
    sensorsModel->setQuery(query);
    showSensorColumns();
}

void FeruloSaverSettingsDialog::showSensorColumns()
{
    // Only the name, serial number and units of the joined rows are shown,
    // whatever other columns the tables have.
    QTableView *view = ui->tableViewSensorsSupervisors;
    const QSqlRecord record = sensorsModel->record();
    // Hides every column first, whatever the joined tables hold.
    for (int column = 0; column < record.count(); ++column)
        view->setColumnHidden(column, true);
    for (const ShownColumn &shown : shownSensorColumns) {
        const int column = record.indexOf(QLatin1String(shown.field));
        // A field the join does not return is skipped instead of unhiding a wrong column.
        if (column < 0)
            continue;
        sensorsModel->setHeaderData(column, Qt::Horizontal, tr(shown.title));
        view->setColumnHidden(column, false);
    }
    view->resizeColumnsToContents();
}

void FeruloSaverSettingsDialog::sendLog(const QString &text)
{
    // The suffix marks the message as coming from this export's settings.
    emit logMessage(text + QStringLiteral(" [FERU3]"));
}

void FeruloSaverSettingsDialog::sendError(const QString &text)
{
    emit errorMessage(text + QStringLiteral(" [FERU3]"));
}
