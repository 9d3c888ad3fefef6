// The main window's hook-up of the external-database sender: one sender per
// acquisition, replaced by one with the operator's values when its first
// connection fails, and the "DB" status label. GUI thread.

#include "acquisition/dbconnectdialog.h"
#include "acquisition/dbdatasender.h"
#include "acquisition/interrogator.h"
#include "app/mainwindow.h"
#include "app/messagepanefeed.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "config/configprovider.h"
#include "services/alarmcontrol.h"

#include "ui_mainwindow.h"

#include <QLabel>

#include <utility>

namespace {

const QString runDatabaseSenderKey = QStringLiteral("/data_exchange/run_database_sender");

} // namespace

MainWindow::DbConnection MainWindow::storedDbConnection() const
{
    const SettingsFile settings;
    DbConnection connection;
    connection.database
            = settings.value(QStringLiteral("/external_database/dbasename"), "monitoring")
                      .toString();
    connection.host
            = settings.value(QStringLiteral("/external_database/host"), "127.0.0.1").toString();
    connection.port = settings.value(QStringLiteral("/external_database/port"), 5432).toInt();
    connection.user
            = settings.value(QStringLiteral("/external_database/user"), "postgres").toString();
    // No built-in password: a server that needs one asks through the
    // connection dialog.
    connection.password = settings.value(QStringLiteral("/external_database/passwd")).toString();
    connection.intervalMs
            = settings.value(QStringLiteral("/external_database/timeout"), 1000).toULongLong();
    return connection;
}

void MainWindow::dropOutdatedDbConnection(const DbConnection &stored)
{
    // A change once seen drops the accepted connection for good: the file's
    // values are the newer ones, even where a later change puts back those
    // it held at the acceptance.
    if (acceptedDbConnection && !stored.sameLogin(storedAtAcceptance))
        acceptedDbConnection.reset();
}

MainWindow::DbConnection MainWindow::dbConnection()
{
    DbConnection connection = storedDbConnection();
    dropOutdatedDbConnection(connection);
    if (acceptedDbConnection) {
        const quint64 intervalMs = connection.intervalMs;
        connection = *acceptedDbConnection;
        connection.intervalMs = intervalMs;
    }
    return connection;
}

DbDataSender *MainWindow::createDbSender(const DbConnection &connection, const QStringList &names,
                                         const QStringList &serials)
{
    auto *sender = new DbDataSender(connection.database, connection.host, connection.port,
                                    connection.user, connection.password, names, serials,
                                    connection.intervalMs);
    // Sent from the writer thread: into the pane feed's bounded queue.
    paneFeed->connectSender(sender, &DbDataSender::logMessage);
    connect(sender, &DbDataSender::errorMessage, this, &MainWindow::onErrorMessage);
    connect(sender, &DbDataSender::dbConnectionAborted, this,
            &MainWindow::onDBSenderConnectionAborted);
    return sender;
}

DbDataSender *MainWindow::setDatabaseSender(ConfigProvider *provider)
{
    const SettingsFile settings;
    if (!settings.value(runDatabaseSenderKey, true).toBool())
        return dbDataSender.get();
    const DbConnection connection = dbConnection();
    dbDataSender.reset();
    dbDataSender.reset(createDbSender(connection, provider->sensorNames(false, false),
                                      provider->sensorSerialNums()));
    return dbDataSender.get();
}

void MainWindow::onDBSenderConnectionAborted(quint64 serial)
{
    // A report queued before its sender was replaced or torn down.
    if (!dbDataSender || dbDataSender->serial() != serial)
        return;
    if (alarmControl)
        alarmControl->stopExtDbServer(true);
    dbDataSender->wait();
    const QStringList names = dbDataSender->sensorNames();
    const QStringList serials = dbDataSender->serialNumbers();
    dbDataSender.reset();

    DbConnection connection = dbConnection();
    DbConnectDialog dialog(connection.database, connection.host, connection.port, connection.user,
                           connection.password, QStringLiteral("external_database"),
                           QStringLiteral("Database Connection (Monitoring)"));
    dialog.setUserPrompt(prompt);
    if (prompt->exec(&dialog) != QDialog::Accepted)
        return;
    connection.database = dialog.database();
    connection.host = dialog.address();
    connection.port = dialog.port();
    connection.user = dialog.username();
    connection.password = dialog.password();
    acceptedDbConnection = std::make_unique<DbConnection>(connection);
    // Read after the dialog has closed, so a default stored from it counts
    // as known to the operator.
    storedAtAcceptance = storedDbConnection();
    // The acquisition may have ended while the dialog was open; the values
    // then serve the next start.
    if (!interrogator)
        return;
    dbDataSender.reset(createDbSender(connection, names, serials));
    dbDataSender->start();
    if (!acquisitionPaused) {
        outputConnections << connect(interrogator, &Interrogator::valuesReceived,
                                     dbDataSender.get(), &DbDataSender::push);
    }
}

void MainWindow::onChangeDbSenderInfo()
{
    // Each save of the settings dialog comes here, also during an acquisition.
    dropOutdatedDbConnection(storedDbConnection());
    // The label follows the settings only between acquisitions.
    if (interrogator)
        return;
    const bool sending = SettingsFile().value(runDatabaseSenderKey, false).toBool();
    if (sending && !dbSenderLabel) {
        dbSenderLabel = new QLabel(this);
        dbSenderLabel->setFrameShape(QFrame::Panel);
        dbSenderLabel->setFrameShadow(QFrame::Sunken);
        ui->statusBar->insertPermanentWidget(0, dbSenderLabel, 0);
        dbSenderLabel->setText(QStringLiteral("DB"));
    } else if (!sending && dbSenderLabel) {
        ui->statusBar->removeWidget(dbSenderLabel);
        delete std::exchange(dbSenderLabel, nullptr);
    }
}
