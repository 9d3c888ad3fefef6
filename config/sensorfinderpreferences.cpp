/*
 * Edits the finder_params text of one row through an editor chosen by device type. setDeviceType
 * replaces the editor and shows the row again; setParamsId picks the row, and showRow loads its
 * text into the editor, binding the row only when it exists. Each fieldChanged of the editor
 * reaches storeEdit, which rereads the stored text, overlays the editor's keys on it and writes it
 * back only when the bytes differ. newParams inserts an empty row and returns its rowid, or -1 on
 * failure. Database errors are logged with a tag and emitted as logMessage.
 */
#include "config/sensorfinderpreferences.h"

#include "config/channelparams.h"
#include "config/channelsettingsdynamic.h"
#include "config/channelsettingsstatic.h"
#include "config/channelsettingstarsk.h"
#include "config/devicetype.h"
#include "ui_sensorfinderpreferences.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

namespace {
Q_LOGGING_CATEGORY(logSensorFinderPreferences, "SensorFinderPreferences")

const char preferencesTag[] = " [Sensor Finder Preferences]";

// Dynamic and wave-dynamic share one editor, static and older static another, the two Emu5Hz types
// a third; any other type gets none.
ChannelSettings *editorFor(int deviceType, QWidget *parent)
{
    switch (deviceType) {
    case DeviceDynamic:
    case DeviceWaveDynamic:
        return new ChannelSettingsDynamic(parent);
    case DeviceStatic:
    case DeviceOlderStatic:
        return new ChannelSettingsStatic(parent);
    case DeviceEmu5Hz:
    case DeviceEmu5HzLog:
        return new ChannelSettingsTarsk(parent);
    default:
        return nullptr;
    }
}
} // namespace

SensorFinderPreferences::SensorFinderPreferences(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SensorFinderPreferences)
{
    ui->setupUi(this);
}

SensorFinderPreferences::~SensorFinderPreferences()
{
    delete ui;
}

// Keys of the record replace those of the stored text, and keys only the stored text has are kept.
// Example: stored {a:1,b:2} and record {b:3} give {a:1,b:3}.
QByteArray SensorFinderPreferences::mergedText(const QByteArray &stored, const QByteArray &record)
{
    QJsonObject object = ChannelParams::rootObject(stored);
    const QJsonObject own = ChannelParams::rootObject(record);
    for (auto it = own.begin(); it != own.end(); ++it)
        object.insert(it.key(), it.value());
    // The same writer as ChannelParams::serialize(), so a text without foreign
    // keys comes out byte for byte as the record wrote it.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void SensorFinderPreferences::setDeviceType(int _device_type)
{
    QLayout *layout = ui->groupBoxMain->layout();
    // i advances only past items without a widget, since removing a widget moves the next item
    // into place i.
    for (int i = 0; i < layout->count();) {
        QWidget *old = layout->itemAt(i)->widget();
        if (!old) {
            ++i;
            continue;
        }
        layout->removeWidget(old);
        // Cuts every connection from the old editor to this widget, so none of its signals reach
        // storeEdit before its deferred deletion.
        old->disconnect(this);
        old->hide();
        // Deleted later: the replaced editor may be the sender of the signal
        // that led here.
        old->deleteLater();
    }

    current = editorFor(_device_type, this);
    if (!current) {
        // With no editor for the type the group box is hidden and showRow is not called.
        ui->groupBoxMain->hide();
        return;
    }
    ui->groupBoxMain->show();
    layout->addWidget(current);
    connect(current, &ChannelSettings::fieldChanged, this, &SensorFinderPreferences::storeEdit);
    showRow();
}

void SensorFinderPreferences::setParamsId(int id)
{
    paramsId = id;
    showRow();
}

void SensorFinderPreferences::showRow()
{
    // Cleared first, so a failed query or a missing row leaves storeEdit with nothing to write.
    boundId = -1;
    if (paramsId < 0)
        return;
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT params FROM finder_params WHERE idparam = ?"));
    query.addBindValue(paramsId);
    if (!query.exec()) {
        const QString text = query.lastError().text() + QLatin1String(preferencesTag);
        qCWarning(logSensorFinderPreferences).noquote() << text;
        emit logMessage(text);
        return;
    }
    if (!query.next())
        return;
    // The row becomes bound only once it is known to exist, even when no editor is shown.
    boundId = paramsId;
    if (current)
        current->setSettings(query.value(0).toByteArray());
}

void SensorFinderPreferences::storeEdit()
{
    if (!current || boundId < 0)
        return;
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT params FROM finder_params WHERE idparam = ?"));
    query.addBindValue(boundId);
    if (!query.exec()) {
        const QString message = query.lastError().text() + QLatin1String(preferencesTag);
        qCWarning(logSensorFinderPreferences).noquote() << message;
        emit logMessage(message);
        return;
    }
    if (!query.next()) { // the row went away since it was shown
        boundId = -1;
        return;
    }
    const QByteArray stored = query.value(0).toByteArray();
    const QByteArray text = mergedText(stored, current->settings());
    // An unchanged text is not written, so an edit that alters nothing costs no update.
    if (text == stored)
        return;

    query.prepare(QStringLiteral("UPDATE finder_params SET params = ? WHERE idparam = ?"));
    query.addBindValue(text);
    query.addBindValue(boundId);
    if (!query.exec()) {
        const QString message = query.lastError().text() + QLatin1String(preferencesTag);
        qCWarning(logSensorFinderPreferences).noquote() << message;
        emit logMessage(message);
    }
}

int SensorFinderPreferences::newParams(int _device_type)
{
    Q_UNUSED(_device_type) // every family reads the empty text as its defaults
    QSqlQuery query;
    // Every device family reads the empty text as its defaults, so no type-specific text is
    // written.
    if (!query.exec(QStringLiteral("INSERT INTO finder_params (params) VALUES ('')"))) {
        const QString text = query.lastError().text() + QLatin1String(preferencesTag);
        qCWarning(logSensorFinderPreferences).noquote() << text;
        emit logMessage(text);
        return -1;
    }
    // The new key is read on the same default connection right after the insert.
    if (!query.exec(QStringLiteral("SELECT last_insert_rowid()")) || !query.next()) {
        const QString text
                = query.lastError().text() + QLatin1String(preferencesTag) + QLatin1Char('.');
        qCWarning(logSensorFinderPreferences).noquote() << text;
        emit logMessage(text);
        return -1;
    }
    return query.value(0).toInt();
}
