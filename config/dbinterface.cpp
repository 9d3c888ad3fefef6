/*
 * Opens the configuration file as the process's default SQLite connection and accepts it only
 * after two checks on that connection. The constructor loads the stored file name and auto-connect
 * flag, connectToDB edits them while it loops over the dialog, the open attempt and the error box,
 * and the destructor stores them back. Once the file is open, setForeignKeys and then
 * versionsCompatible decide; either failure ends the attempt with an error box and no retry.
 */
#include "config/dbinterface.h"

#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "config/dbliteconnectdialog.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

Q_LOGGING_CATEGORY(logDBInterface, "DBInterface")

namespace {

const QString nameKey = QStringLiteral("/internaldb/name");
const QString autoConnectKey = QStringLiteral("/internaldb/autoconnect");
// The value that must be present in the version column of the compatibility table;
// versionsCompatible binds it as a parameter.
const QString schemaTag = QStringLiteral("db_v2");

void showCritical(const QString &text)
{
    QMessageBox::critical(nullptr, DBInterface::tr("Error"), text, QMessageBox::Ok);
}

} // namespace

DBInterface::DBInterface(QObject *parent)
    : QObject(parent)
{
    SettingsFile settings;
    // With no stored name a bare file name is used, so QFileInfo::exists in connectToDB resolves
    // it against the working directory.
    dbName = settings.value(nameKey, QStringLiteral("varnex.sqlite")).toString();
    autoConnect = settings.value(autoConnectKey, false).toBool();
}

DBInterface::~DBInterface()
{
    // Through the one save, which logs a failure, so a failed write leaves
    // nothing pending for a later sync to store over another writer's values.
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        settings.setValue(nameKey, dbName);
        settings.setValue(autoConnectKey, autoConnect);
    });
}

bool DBInterface::connectToDB()
{
    // Dialog, attempt and error box repeat until the file opens or the
    // operator cancels; once it is open the two checks decide for good.
    for (;;) {
        // With auto-connect set, the stored name is tried without asking; the dialog returns on
        // the next pass once a failure has cleared the flag.
        if (!autoConnect) {
            const auto dialog = std::make_unique<DbLiteConnectDialog>(dbName, autoConnect);
            if (dialog->exec() != QDialog::Accepted)
                return false;
            dbName = dialog->dataBaseName();
            autoConnect = dialog->autoConnect();
        }

        QString driverText;
        QString databaseText;
        bool opened = false;
        // An empty or missing path is refused before addDatabase, so no connection is registered
        // for it and the SQLite driver never opens a missing path, which would create a new empty
        // file there.
        if (dbName.isEmpty() || !QFileInfo::exists(dbName)) {
            databaseText = tr("File not found");
        } else {
            // Registered without a name, so this becomes the default connection that
            // setForeignKeys, versionsCompatible and every later QSqlDatabase::database() call
            // reach.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
            db.setDatabaseName(dbName);
            opened = db.open();
            if (!opened) {
                driverText = db.lastError().driverText();
                databaseText = db.lastError().databaseText();
            }
        }

        if (opened) {
            {
                // Fails early, without changing anything, when another
                // process holds the file locked.
                QSqlQuery lock(QSqlDatabase::database());
                if (lock.exec(QStringLiteral("BEGIN EXCLUSIVE")))
                    lock.exec(QStringLiteral("COMMIT"));
            }
            if (!setForeignKeys()) {
                showCritical(tr("Can not set foreign keys in the database"));
                return false;
            }
            if (!versionsCompatible()) {
                showCritical(tr("The program and the database are not compatible"));
                return false;
            }
            return true;
        }

        showCritical(tr("An error occurred while connecting\nto the internal database.\n"
                        "Driver: %1\nDatabase: %2")
                             .arg(driverText, databaseText));
        // The failed default connection is dropped before the next pass adds a new one under the
        // same name.
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        // Without this a stored auto-connect to a bad file would retry with no dialog and no way
        // out but the error box.
        autoConnect = false;
    }
}

bool DBInterface::setForeignKeys()
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("PRAGMA foreign_keys = ON"))) {
        qCCritical(logDBInterface).noquote() << query.lastError().databaseText();
        return false;
    }
    if (!query.prepare(QStringLiteral("PRAGMA foreign_keys")) || !query.exec()) {
        qCCritical(logDBInterface).noquote() << query.lastError().databaseText();
        return false;
    }
    if (!query.next()) {
        qCCritical(logDBInterface).noquote() << "The database does not have PRAGMAs";
        return false;
    }
    if (query.value(0).toInt() == 1)
        return true;
    qCCritical(logDBInterface).noquote() << "Can not set PRAGMA \"foreign_keys\" ON";
    return false;
}

bool DBInterface::versionsCompatible()
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.prepare(QStringLiteral("SELECT version FROM compatiblevarnexversions "
                                      "WHERE version = ?"))) {
        qCCritical(logDBInterface).noquote() << query.lastError().databaseText();
        return false;
    }
    query.bindValue(0, schemaTag);
    if (!query.exec()) {
        qCCritical(logDBInterface).noquote() << query.lastError().databaseText();
        return false;
    }
    // One matching row is enough; the value itself is not read.
    if (query.next())
        return true;
    qCCritical(logDBInterface).noquote()
            << QStringLiteral("There is no \"%1\" in the \"compatiblevarnexversions\" table")
                       .arg(schemaTag);
    return false;
}
