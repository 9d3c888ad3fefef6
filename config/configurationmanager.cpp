/*
 * Lists the `version` table, lets the operator create, delete and pick a version, and reports the
 * chosen one through versionChanged. The model writes edits in the view as each field changes, and
 * its onWriteFailed is routed to reportFailure. A new version starts when the New button opens the
 * name field. on_NameEntered then calls createNewVersionRecord, which inserts the version and its
 * `devices` row in one transaction; it then reloads the table and selects the new row.
 * loadedVersion and loadedName remember the chosen version across these calls.
 */
#include "config/configurationmanager.h"

#include "app/userprompt.h"
#include "config/revertingtablemodel.h"

#include "ui_configurationmanager.h"

#include <QDateTime>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelationalTableModel>

#include <functional>

Q_LOGGING_CATEGORY(logConfigurationManager, "ConfigurationManager")

namespace {

const QString componentTag = QStringLiteral(" [Configurations Manager].");

} // namespace

ConfigurationManager::ConfigurationManager(QWidget *parent, UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(new Ui::ConfigurationManager)
    , prompt(userPrompt)
{
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    ui->setupUi(this);

    // Uses the default connection, the same one createNewVersionRecord writes through.
    auto *versions = new RevertingTableModel(this, QSqlDatabase::database());
    versions->onWriteFailed = [this](const QString &errorText) { reportFailure(errorText); };
    model = versions;
    model->setTable(QStringLiteral("version"));
    model->setEditStrategy(QSqlTableModel::OnFieldChange);
    // The key and the name are read by position: the first two columns.
    idColumn = 0;
    nameColumn = 1;
    model->setHeaderData(nameColumn, Qt::Horizontal, tr("Name"));
    model->setHeaderData(idColumn, Qt::Horizontal, tr("ID"));
    const int dateColumn = model->fieldIndex(QStringLiteral("datetime"));
    model->setHeaderData(dateColumn, Qt::Horizontal, tr("Date"));

    QTableView *view = ui->tableViewVersions;
    view->setModel(model);
    view->setColumnHidden(idColumn, true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();

    // All rows are fetched first, so row 0 exists whenever the table holds any version.
    reselect();
    if (model->rowCount() > 0)
        makeRowCurrent(0);
}

ConfigurationManager::~ConfigurationManager()
{
    delete ui;
}

bool ConfigurationManager::loadConfiguration(int id)
{
    // An unknown id sets loadedVersion to -1 and emits versionChanged(-1) instead of keeping the
    // previous version.
    const int row = rowOfVersion(id);
    if (row < 0) {
        loadedVersion = -1;
        emit versionChanged(-1);
        return false;
    }
    makeRowCurrent(row);
    loadedVersion = id;
    loadedName = model->record(row).value(nameColumn).toString();
    ui->lineEditConfigurationName->setText(loadedName);
    emit versionChanged(id);
    return true;
}

QString ConfigurationManager::nameConfiguration() const
{
    return ui->lineEditConfigurationName->text();
}

// Takes the version without touching the table's current row or the name field.
void ConfigurationManager::setVersion(int version)
{
    loadedVersion = version;
    emit versionChanged(version);
}

void ConfigurationManager::on_pushButtonLoadConfiguration_clicked()
{
    // Without a current row, e.g. in an empty table, nothing is loaded and no signal goes out.
    const QModelIndex current = ui->tableViewVersions->currentIndex();
    if (!current.isValid())
        return;
    const QSqlRecord record = model->record(current.row());
    loadedName = record.value(nameColumn).toString();
    loadedVersion = record.value(idColumn).toInt();
    ui->lineEditConfigurationName->setText(loadedName);
    emit versionChanged(loadedVersion);
}

void ConfigurationManager::on_pushButtonDeleteConfiguration_clicked()
{
    const QModelIndex current = ui->tableViewVersions->currentIndex();
    if (!current.isValid())
        return;
    const QSqlRecord record = model->record(current.row());
    // The loaded version is refused; the operator must load another one before deleting this one.
    if (record.value(idColumn).toInt() == loadedVersion) {
        prompt->warning(this, tr("Warning"),
                        tr("Current configuration cannot removed. "
                           "Exchange current configuration before."));
        return;
    }
    // The schema's cascades remove the whole set-up of the version.
    const QMessageBox::StandardButton answer = prompt->question(
            this, tr("Delete Configuration"),
            tr("Delete the configuration \"%1\"?\nIts whole set-up goes with it: the "
               "interrogator with its channels and their search parameters, the optical "
               "switches, the sensors with their coefficients and dependencies, the Modbus "
               "addresses and the scheduled-export entries.")
                    .arg(record.value(nameColumn).toString()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // With OnFieldChange the model deletes the row from the database at once; the table is
    // reloaded whether or not that succeeded.
    if (!model->removeRow(current.row()))
        reportFailure(model->lastError().text());
    reselect();
}

void ConfigurationManager::on_pushButtonNewConfiguration_clicked()
{
    QLineEdit *field = ui->lineEditConfigurationName;
    // Kept so that the field shows the previous name again if no version gets created.
    loadedName = field->text();
    field->setReadOnly(false);
    field->clear();
    field->setFocus();
    // UniqueConnection keeps a second press of New from connecting the slot twice.
    connect(field, &QLineEdit::editingFinished, this, &ConfigurationManager::on_NameEntered,
            Qt::UniqueConnection);
}

void ConfigurationManager::on_NameEntered()
{
    QLineEdit *field = ui->lineEditConfigurationName;
    // Before any box: the box takes the focus, and the field would finish
    // editing a second time and add a second row.
    disconnect(field, &QLineEdit::editingFinished, this, &ConfigurationManager::on_NameEntered);
    const QString name = field->text();
    // A blank or whitespace-only name adds nothing.
    if (name.trimmed().isEmpty()) {
        prompt->warning(this, tr("Warning"), tr("Name of new configuration is empty."));
    } else {
        const int version = createNewVersionRecord(name);
        // createNewVersionRecord returns 0 on every failure, so only a real id is made current.
        if (version > 0) {
            reselect();
            const int row = rowOfVersion(version);
            if (row >= 0)
                makeRowCurrent(row);
            loadedVersion = version;
            loadedName = name;
            emit versionChanged(version);
        } else {
            prompt->warning(this, tr("Error"), tr("Cannot append a new record"));
        }
    }
    // After success the field shows the new name, otherwise the name kept when New was pressed;
    // either way it goes back to read-only.
    field->setText(loadedName);
    field->setReadOnly(true);
}

int ConfigurationManager::createNewVersionRecord(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::database();
    // The version row and its device row share one transaction: any failure below rolls both back,
    // so this function leaves either both rows or neither.
    if (!db.transaction()) {
        reportFailure(db.lastError().text());
        return 0;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO version (name, datetime) VALUES (?, ?)"));
    query.addBindValue(name);
    // Local time, to the second, without a zone suffix.
    query.addBindValue(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        db.rollback();
        return 0;
    }
    // last_insert_rowid() is SQLite's id of the last insert on this connection, the row just
    // added.
    if (!query.exec(QStringLiteral("SELECT last_insert_rowid()"))) {
        reportFailure(query.lastError().text());
        db.rollback();
        return 0;
    }
    if (!query.next()) {
        const QString text = QStringLiteral("Cannot insert record to Database") + componentTag;
        qCWarning(logConfigurationManager).noquote() << text;
        emit logMessage(text);
        db.rollback();
        return 0;
    }
    const int version = query.value(0).toInt();
    // Releases the result set so that no statement is still active on the connection when the
    // device insert and the commit run.
    query.finish();
    // 0 is also this function's failure value, so an id of 0 is treated as a failure.
    if (version == 0) {
        const QString text = QStringLiteral("New version ID is not found") + componentTag;
        qCWarning(logConfigurationManager).noquote() << text;
        emit logMessage(text);
        db.rollback();
        return 0;
    }
    // createNewDeviceRecord reports its own error; only the rollback is left to do here.
    if (!createNewDeviceRecord(version)) {
        db.rollback();
        return 0;
    }
    if (!db.commit()) {
        reportFailure(db.lastError().text());
        db.rollback();
        return 0;
    }
    qCInfo(logConfigurationManager) << "created version" << version;
    return version;
}

bool ConfigurationManager::createNewDeviceRecord(int version)
{
    // Runs on the default connection, inside the caller's open transaction.
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("INSERT INTO devices (fk_version) VALUES (:ver)"));
    query.bindValue(QStringLiteral(":ver"), version);
    if (!query.exec()) {
        reportFailure(query.lastError().text());
        return false;
    }
    return true;
}

void ConfigurationManager::reselect()
{
    // A failed select is reported, but the fetch loop still runs on whatever the model holds.
    if (!model->select())
        reportFailure(model->lastError().text());
    // The model fetches rows in batches; loading them all lets rowCount and rowOfVersion see every
    // version.
    while (model->canFetchMore())
        model->fetchMore();
}

int ConfigurationManager::rowOfVersion(int id) const
{
    // Scans the loaded rows in order and returns the first match, or -1 when no row holds the id.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->record(row).value(idColumn).toInt() == id)
            return row;
    }
    return -1;
}

void ConfigurationManager::makeRowCurrent(int row)
{
    // The index goes on the name column because the id column is hidden in the view.
    ui->tableViewVersions->setCurrentIndex(model->index(row, nameColumn));
}

void ConfigurationManager::reportFailure(const QString &errorText)
{
    // Appends the component tag, then sends the text both to the log category and to listeners of
    // logMessage.
    const QString text = errorText + componentTag;
    qCWarning(logConfigurationManager).noquote() << text;
    emit logMessage(text);
}
