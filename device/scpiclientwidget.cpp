/*
 * Runs the SCPI console: a typed command is read from the combo box, handed to CommandFactory with
 * the address, ports and type of the current device options, and its succeed or failed signal is
 * logged with a time stamp in the answer pane. Only one command runs at a time, guarded by
 * commandRunning, which a send sets and either outcome clears. The combo box doubles as the
 * command history; it is restored at construction and written back on each new entry and on
 * destruction.
 */
#include "device/scpiclientwidget.h"

#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "config/deviceoptions.h"
#include "device/commandfactory.h"
#include "device/qcmasciicommand.h"

#include "ui_scpiclientwidget.h"

#include <QDateTime>
#include <QKeyEvent>

namespace {

// Settings layout: group scpi_widget, array last_commands, one command value per entry, written by
// saveSettings and read by restoreSettings.
const QString scpiSettingsGroup = QStringLiteral("scpi_widget");
const QString historyArray = QStringLiteral("last_commands");
const QString commandKey = QStringLiteral("command");

// Bytes of an answer or command as text: UTF-8 up to the first zero byte.
QString bytesText(const QByteArray &bytes)
{
    // Stops at the first zero byte, so "*IDN?" followed by a zero and padding logs as "*IDN?";
    // without a zero the whole array is decoded.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? bytes.left(zero) : bytes);
}

} // namespace

ScpiClientWidget::ScpiClientWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ScpiClientWidget)
{
    ui->setupUi(this);
    // The history is kept here, so that a full list drops its oldest item
    // rather than refusing the new one.
    ui->comboBoxComm->setInsertPolicy(QComboBox::NoInsert);
    ui->comboBoxComm->setMaxCount(historySize);
    restoreSettings();
    connect(ui->pushButtonSend, &QPushButton::clicked, this, &ScpiClientWidget::onSendCommand);
}

ScpiClientWidget::~ScpiClientWidget()
{
    saveSettings();
}

void ScpiClientWidget::onSendCommand()
{
    if (!deviceOptions) {
        onErrorMessage(tr("Device has not been set, so can not send the command"));
        return;
    }
    if (commandRunning) {
        onErrorMessage(QStringLiteral("Can not start new command, while old one is working"));
        return;
    }
    const devops options = deviceOptions->getDeviceOptions();
    // Characters outside Latin-1 are replaced. The same bytes go as the attachment, so the outcome
    // slots can name the command in the log.
    const QByteArray command = ui->comboBoxComm->currentText().toLatin1();
    QcmAsciiCommand *sent = CommandFactory::createInterroCommand(
            command, QHostAddress(options.ip), quint16(options.port), quint16(options.auxPort),
            options.type, command);
    if (!sent) {
        onErrorMessage(QStringLiteral("Can send command, internal error"));
        return;
    }
    connect(sent, &QcmAsciiCommand::succeed, this, &ScpiClientWidget::onCommandSucceed);
    connect(sent, &QcmAsciiCommand::failed, this, &ScpiClientWidget::onCommandFailed);
    // Set before executeAsync, so a second send before the outcome is refused; only
    // onCommandSucceed or onCommandFailed clears it.
    commandRunning = true;
    sent->executeAsync();
}

void ScpiClientWidget::onCommandSucceed(const QByteArray &data, const QByteArray &attach)
{
    const QString command = bytesText(attach);
    if (data.isEmpty()) {
        onLogMessage(tr("The command \"") + command + tr("\" has been succeed"));
    } else {
        // Only the first shownAnswerBytes bytes are decoded; an answer of that size or longer also
        // gets its byte count, e.g. 1000 bytes log 400 bytes as text and then "... [1000] bytes".
        QString answer = bytesText(data.left(shownAnswerBytes));
        if (data.size() >= shownAnswerBytes)
            answer += QStringLiteral("... [%1] bytes").arg(data.size());
        onLogMessage(tr("Data for the command \"") + command + tr("\" has been received: \"")
                     + answer + tr("\""));
    }
    commandRunning = false;
}

void ScpiClientWidget::onCommandFailed(const QByteArray &attach)
{
    onErrorMessage(tr("The command \"") + bytesText(attach) + tr("\" has been failed"));
    commandRunning = false;
}

void ScpiClientWidget::onLogMessage(const QString &text)
{
    appendLine(QStringLiteral("Black"), text);
}

void ScpiClientWidget::onErrorMessage(const QString &text)
{
    appendLine(QStringLiteral("Red"), text);
}

void ScpiClientWidget::appendLine(const QString &color, const QString &text)
{
    // Answers are device bytes: shown as text, never read as markup.
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    ui->plainTextEditAnswer->appendHtml(QStringLiteral("<font color=\"%1\">[%2] %3</font>")
                                                .arg(color, stamp, text.toHtmlEscaped()));
    QTextCursor cursor = ui->plainTextEditAnswer->textCursor();
    cursor.movePosition(QTextCursor::End);
    ui->plainTextEditAnswer->setTextCursor(cursor);
}

void ScpiClientWidget::addToHistory(const QString &text)
{
    QComboBox *box = ui->comboBoxComm;
    // Exact, case-sensitive match: "*idn?" and "*IDN?" are two entries. A repeat is selected
    // rather than moved to the top, and nothing is saved.
    const int existing = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (existing >= 0) {
        box->setCurrentIndex(existing);
        return;
    }
    // The list is full: the last item, the oldest, goes, so with 20 items the new one brings the
    // count back to 20.
    if (box->count() >= historySize)
        box->removeItem(box->count() - 1);
    box->insertItem(0, text);
    box->setCurrentIndex(0);
    // Each new entry is written at once, not only when the widget is destroyed.
    saveSettings();
}

void ScpiClientWidget::keyPressEvent(QKeyEvent *event)
{
    // Only Return (not the keypad Enter) adds the text to the history; the Send button sends
    // without recording it. The key is still passed on to QWidget.
    if (event->key() == Qt::Key_Return) {
        addToHistory(ui->comboBoxComm->currentText());
        onSendCommand();
    }
    QWidget::keyPressEvent(event);
}

void ScpiClientWidget::saveSettings()
{
    // Rewrites the whole array from the combo box in its current order, newest first; the lambda's
    // second argument is ignored.
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        settings.beginGroup(scpiSettingsGroup);
        settings.beginWriteArray(historyArray, ui->comboBoxComm->count());
        for (int i = 0; i < ui->comboBoxComm->count(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(commandKey, ui->comboBoxComm->itemText(i));
        }
        settings.endArray();
        settings.endGroup();
    });
}

void ScpiClientWidget::restoreSettings()
{
    SettingsFile settings;
    settings.beginGroup(scpiSettingsGroup);
    const int size = settings.beginReadArray(historyArray);
    // Entries beyond historySize in the file are ignored; items are appended in stored order, so
    // the newest stays first.
    for (int i = 0; i < size && i < historySize; ++i) {
        settings.setArrayIndex(i);
        ui->comboBoxComm->addItem(settings.value(commandKey).toString());
    }
    settings.endArray();
    settings.endGroup();
}
