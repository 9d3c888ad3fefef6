// The configurator's transfer of the sensor table from and to a "WebSocket"
// interrogator: one connection per transfer, one transfer at a time (both
// device actions are off until the clean-up), the answer awaited for a
// limited time. The import writes in one transaction (SensorTableImport);
// the export dialog builds the write command.
#include "sensorsconfiguratortransfer.h"

#include "acquisition/websocket/websocketrequest.h"
#include "app/userprompt.h"
#include "sensorscolortablemodel.h"
#include "sensorsexportwebsocket.h"
#include "sensorsimportwebsocketoptionsdialog.h"
#include "sensortableformat.h"
#include "sensortableimport.h"

#include <QAction>
#include <QDataWidgetMapper>
#include <QLoggingCategory>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

Q_LOGGING_CATEGORY(logSensorsTransfer, "SensorsTransfer")

namespace {

// OwnerGone tells the caller that the configurator was destroyed while the dialog ran, so it must
// touch none of its members.
enum class Answer { Accepted, Rejected, OwnerGone };

// Runs a dialog of a transfer; its modal loop may see `owner` destroyed.
Answer ask(UserPrompt *prompt, QDialog *dialog, QObject *owner)
{
    const QPointer<QObject> alive(owner);
    const int code = prompt->exec(dialog);
    if (!alive)
        return Answer::OwnerGone;
    return code == QDialog::Accepted ? Answer::Accepted : Answer::Rejected;
}

} // namespace

// The socket has an empty origin and uses protocol version 13. Both timers are single shot, so
// each wait is started explicitly and fires at most once.
SensorsConfigurator::Transfer::Transfer()
    : socket(QString(), QWebSocketProtocol::Version13)
{
    connectTimer.setSingleShot(true);
    connectTimer.setInterval(connectTimeoutMs);
    answerTimer.setSingleShot(true);
    answerTimer.setInterval(defaultAnswerTimeoutMs);
}

SensorsConfigurator::Transfer::~Transfer()
{
    // Nothing of the configurator may run while it is destroyed.
    socket.disconnect();
    // abort drops the connection without a closing handshake.
    socket.abort();
}

void SensorsConfigurator::setUpTransfer()
{
    // Created before the connections below, which refer to its timers and socket.
    transfer = std::make_unique<Transfer>();
    connect(deviceImportAction, &QAction::triggered, this,
            &SensorsConfigurator::onImportSensorsFromDeviceClicked);
    connect(deviceExportAction, &QAction::triggered, this,
            &SensorsConfigurator::onExportSensorsToDeviceClicked);
    connect(&transfer->connectTimer, &QTimer::timeout, this,
            &SensorsConfigurator::slotSocketTimeout);
    // The transfer is ended before the message is logged, so a slot reacting to the log already
    // sees no transfer running.
    connect(&transfer->answerTimer, &QTimer::timeout, this, [this] {
        endTransfer();
        emit logMessage(tr("Прибор не ответил. Проверьте соединение."));
    });
    // Errors are only logged here. The failure itself is handled through the state change to
    // unconnected.
    connect(&transfer->socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [](QAbstractSocket::SocketError error) {
                qCDebug(logSensorsTransfer) << "Socket error" << error;
            });
}

void SensorsConfigurator::setTransferAnswerTimeoutMs(int ms)
{
    // Requires setUpTransfer to have run. The new interval applies from the next start of the
    // timer.
    transfer->answerTimer.setInterval(ms);
}

bool SensorsConfigurator::transferRunning() const
{
    // False before setUpTransfer. Every stage other than Idle counts as running, including a
    // dialog that is open.
    return transfer && transfer->stage != Transfer::Stage::Idle;
}

void SensorsConfigurator::onImportSensorsFromDeviceClicked()
{
    if (transferRunning())
        return;
    // The mode is set before connecting, because the connected state chooses between the read
    // request and the write dialog from it.
    transfer->mode = Transfer::Import;
    prepareSocketConnect();
}

void SensorsConfigurator::onExportSensorsToDeviceClicked()
{
    if (transferRunning())
        return;
    transfer->mode = Transfer::Export;
    prepareSocketConnect();
}

void SensorsConfigurator::prepareSocketConnect()
{
    if (transferRunning())
        return;
    // The address is taken from the first device row of the current version. With no row, or a
    // failing query, nothing starts: the stage stays Idle and both actions keep their state.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT deviceip FROM devices WHERE fk_version = ?"));
    query.addBindValue(currentVersion);
    if (!query.exec() || !query.next())
        return;
    QUrl url(QStringLiteral("ws://") + query.value(0).toString().trimmed(), QUrl::TolerantMode);
    query.finish();
    // An address with no port gets webSocketUrlPort().
    if (url.port() < 0)
        url.setPort(webSocketUrlPort()); // -1 keeps the scheme's 80

    // The version is fixed for this transfer, so switching versions while it runs does not
    // redirect the read or the write.
    transfer->version = currentVersion;
    transfer->stage = Transfer::Stage::Connecting;
    // Saved so that endTransfer turns the export action back on only if it was on before.
    transfer->exportWasEnabled = deviceExportAction->isEnabled();
    deviceImportAction->setEnabled(false);
    deviceExportAction->setEnabled(false);
    // endTransfer clears the link, so each transfer connects it exactly once. It is queued, so the
    // slot reads the socket's state as it is when the slot runs.
    if (!transfer->stateLink)
        transfer->stateLink
                = connect(&transfer->socket, &QWebSocket::stateChanged, this,
                          &SensorsConfigurator::onSocketStateChanged, Qt::QueuedConnection);
    transfer->socket.open(url);
    // An address that makes no URL fails at once, without a state change.
    if (transfer->stage == Transfer::Stage::Connecting
        && transfer->socket.state() == QAbstractSocket::UnconnectedState) {
        endTransfer();
        emit logMessage(tr("Не удалось подключиться к прибору. Проверьте соединение."));
    }
}

void SensorsConfigurator::onSocketStateChanged()
{
    if (!transferRunning())
        return;
    // The current state is read instead of the signal's argument, because a queued call may arrive
    // after the state has moved on.
    switch (transfer->socket.state()) {
    case QAbstractSocket::ConnectingState:
        // The connect timeout counts from the first connecting state of this transfer.
        if (transfer->stage == Transfer::Stage::Connecting)
            transfer->connectTimer.start();
        break;
    case QAbstractSocket::ConnectedState:
        if (transfer->stage != Transfer::Stage::Connecting)
            break;
        transfer->connectTimer.stop();
        // An import sends the read request at once and waits. An export first opens the write
        // dialog in the Handling stage, and only connects the message link after that dialog is
        // accepted.
        if (transfer->mode == Transfer::Import) {
            transfer->stage = Transfer::Stage::AwaitingAnswer;
            transfer->messageLink
                    = connect(&transfer->socket, &QWebSocket::binaryMessageReceived, this,
                              &SensorsConfigurator::onMessageRecieved, Qt::QueuedConnection);
            transfer->socket.sendBinaryMessage(SensorTableFormat::readRequest());
            transfer->answerTimer.start();
        } else {
            transfer->stage = Transfer::Stage::Handling;
            getSensorsAndSend();
        }
        break;
    case QAbstractSocket::UnconnectedState:
        // While a dialog runs, its end finds the socket closed.
        if (transfer->stage == Transfer::Stage::Connecting) {
            endTransfer();
            emit logMessage(tr("Не удалось подключиться к прибору. Проверьте соединение."));
        } else if (transfer->stage == Transfer::Stage::AwaitingAnswer) {
            endTransfer();
            emit logMessage(tr("Соединение с прибором прервано."));
        }
        break;
    default:
        break;
    }
}

void SensorsConfigurator::slotSocketTimeout()
{
    // A timeout that arrives after the connection succeeded, or after the transfer ended, does
    // nothing.
    if (!transferRunning() || transfer->stage != Transfer::Stage::Connecting
        || transfer->socket.state() != QAbstractSocket::ConnectingState)
        return;
    endTransfer();
    emit logMessage(tr("Не удалось подключиться к прибору. Проверьте соединение."));
}

void SensorsConfigurator::endTransfer()
{
    // Idle is set first, so any queued state change or message still arriving returns at its
    // transferRunning check.
    transfer->stage = Transfer::Stage::Idle;
    transfer->connectTimer.stop();
    transfer->answerTimer.stop();
    disconnect(transfer->stateLink);
    disconnect(transfer->messageLink);
    transfer->stateLink = {};
    transfer->messageLink = {};
    // Aborting comes after the links are cut, so the resulting state change finds no transfer to
    // end.
    transfer->socket.abort();
    // Cell editing, turned off while an answer is handled, is turned back on.
    attachEditCells(true);
    // The device actions return only for an editable configuration with a chosen version on a
    // WebSocket device. Export also needs its state from before the transfer.
    const bool device = editable && currentVersion > 0 && webSocketDevice;
    deviceImportAction->setEnabled(device);
    deviceExportAction->setEnabled(device && transfer->exportWasEnabled);
}

void SensorsConfigurator::onMessageRecieved(const QByteArray &message)
{
    // Only the first message while awaiting is handled. The stage change and the cut link make any
    // later message return here.
    if (!transferRunning() || transfer->stage != Transfer::Stage::AwaitingAnswer)
        return;
    transfer->answerTimer.stop();
    transfer->stage = Transfer::Stage::Handling;
    disconnect(transfer->messageLink);
    transfer->messageLink = {};
    attachEditCells(false);
    // The answer to a write command is not read.
    if (transfer->mode != Transfer::Import) {
        endTransfer();
        return;
    }
    // An answer shorter than the table is rejected before any dialog opens, and nothing is
    // written.
    if (message.size() < SensorTableFormat::replyBytes) {
        endTransfer();
        emit logMessage(tr("Ответ прибора короче таблицы датчиков (%1 байт из %2): "
                           "датчики не загружены.")
                                .arg(message.size())
                                .arg(SensorTableFormat::replyBytes));
        return;
    }

    SensorsImportWebSocketOptionsDialog dialog;
    const Answer answer = ask(prompt, &dialog, this);
    // On OwnerGone the configurator no longer exists, so nothing here may be touched, endTransfer
    // included.
    if (answer != Answer::Accepted) {
        if (answer == Answer::Rejected)
            endTransfer();
        return;
    }
    // The delete choice takes precedence over the merge choice.
    const SensorTableImport::Mode mode = dialog.isDelete() ? SensorTableImport::Mode::Replace
            : dialog.isMerge()                             ? SensorTableImport::Mode::SkipDuplicates
                                                           : SensorTableImport::Mode::Merge;
    const SensorTableImport::Result result
            = SensorTableImport::run(db, transfer->version, message, mode);
    if (result.ok) {
        // The form's row is kept across the reselect and clamped to the new row count. For
        // example, row 7 with 5 rows left becomes row 4, and an empty table clears the form.
        const int row = mapper->currentIndex();
        if (!model->select())
            reportError(model->lastError().text());
        if (model->rowCount() > 0)
            mapper->setCurrentIndex(qBound(0, row, model->rowCount() - 1));
        else
            clearForm();
        // Records that could not be placed are reported even when the import succeeded.
        if (result.unplaced > 0)
            emit logMessage(tr("Записей прибора не загружено: %1 (канала с их номером нет в "
                               "конфигурации или значения не числа).")
                                    .arg(result.unplaced));
        emit dataUpdated();
    } else if (result.nothingUsable) {
        emit logMessage(tr("В ответе прибора нет ни одной пригодной записи (непригодных: %1): "
                           "датчики не изменены.")
                                .arg(result.unplaced));
    } else {
        reportError(result.errorText);
    }
    // Reached on success, on no usable record and on error alike.
    endTransfer();
}

void SensorsConfigurator::getSensorsAndSend()
{
    if (!transferRunning() || transfer->mode != Transfer::Export
        || transfer->stage != Transfer::Stage::Handling)
        return;
    // One list per interrogator channel, indexed by channel number.
    QVector<QVector<SensorDef>> channels(SensorTableFormat::channels);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Only active sensors of the version are read. The channel number is filled only when the
    // interrogator channel belongs to a device of the same version; otherwise it is NULL.
    query.prepare(QStringLiteral(
            "SELECT s.idsensor, s.name, s.serialnum, s.bottom, s.top, s.wl_window, ich.number "
            "FROM sensors AS s LEFT JOIN intchannels AS ich ON ich.idchannel = s.fk_intchannel "
            "AND ich.fk_device IN (SELECT iddevice FROM devices WHERE fk_version = s.fk_version) "
            "WHERE s.fk_version = ? AND s.active = 1 ORDER BY s.idsensor"));
    query.addBindValue(transfer->version);
    // When the query fails, the loop is skipped and the dialog opens with empty channel tabs.
    if (!query.exec())
        reportError(query.lastError().text());
    while (query.isActive() && query.next()) {
        SensorDef sensor;
        sensor.sensorId = query.value(0).toInt();
        sensor.name = query.value(1).toString();
        sensor.serialNum = query.value(2).toString();
        sensor.bottom = query.value(3).toDouble();
        sensor.top = query.value(4).toDouble();
        sensor.wlWindow = query.value(5).toDouble();
        // Left out when the write command has no block for its channel.
        if (query.value(6).isNull()) {
            emit errorMessage(
                    tr("Can not find interro channel for sensor \"%1\"").arg(sensor.name));
            continue;
        }
        const int number = query.value(6).toInt();
        // Numbers outside 0 to SensorTableFormat::channels - 1 have no tab in the dialog, so such
        // sensors are reported and skipped.
        if (number < 0 || number >= SensorTableFormat::channels) {
            emit errorMessage(tr("Interro channel %2 of sensor \"%1\" is not one of 0 to 7")
                                      .arg(sensor.name)
                                      .arg(number));
            continue;
        }
        channels[number].append(sensor);
    }
    query.finish();

    SensorsExportWebSocket dialog;
    // Checked before the dialog opens, because returnCommand would give an empty command for these
    // texts.
    if (!dialog.textsFit()) {
        endTransfer();
        emit errorMessage(tr("Тексты команды записи длиннее %1 байт: датчики не записаны.")
                                  .arg(SensorTableFormat::textBytes));
        return;
    }
    dialog.setSensors(channels);
    const Answer answer = ask(prompt, &dialog, this);
    if (answer != Answer::Accepted) {
        if (answer == Answer::Rejected)
            endTransfer();
        return;
    }
    // A drop while the dialog was open leaves the socket closed, since the unconnected state is
    // ignored in the Handling stage.
    if (transfer->socket.state() != QAbstractSocket::ConnectedState) {
        endTransfer();
        emit logMessage(tr("Соединение с прибором прервано."));
        return;
    }
    // onMessageRecieved ends the transfer on any answer to the write, and the answer timer limits
    // the wait.
    transfer->stage = Transfer::Stage::AwaitingAnswer;
    transfer->messageLink = connect(&transfer->socket, &QWebSocket::binaryMessageReceived, this,
                                    &SensorsConfigurator::onMessageRecieved, Qt::QueuedConnection);
    transfer->socket.sendBinaryMessage(dialog.returnCommand());
    transfer->answerTimer.start();
}
