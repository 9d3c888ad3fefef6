#pragma once

#include "config/devops.h"

#include <QLoggingCategory>
#include <QWidget>

#include <memory>

class QDataWidgetMapper;
class QSqlRelationalTableModel;
class UserPrompt;

namespace Ui {
class DeviceOptions;
}

Q_DECLARE_LOGGING_CATEGORY(logDeviceOptions)

// The interrogator record editor: shows and edits the `devices` row of the
// loaded version (address, ports, type, rate, family options), applies a
// device model from `originaldevices` (adding or removing channel rows with
// their `finder_params` rows), clears the device, identifies a connected
// interrogator with ":IDEN?" and keeps the replay emulator's options in
// "varnex.ini". The one place that turns the row into a `devops` record.
// GUI thread only; default database connection; boxes through the
// UserPrompt.
class DeviceOptions : public QWidget
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the operator's real boxes and
    // folder dialog are used.
    explicit DeviceOptions(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~DeviceOptions() override;

    devops getDeviceOptions() const;
    // Hz; 1000 / polling period for the Modbus types; 0 without rates.
    int currentRate() const;
    int currentRateIndex() const;
    // Out-of-range indices select entry 0.
    void setCurRateIndex(int index);

    int countDeviceChannels(int deviceId);
    bool updateDeviceChannelCount(int deviceId, int count);
    DeviceType deviceType(const QString &typeName) const;
    // The four steps below run inside the caller's transaction.
    bool clearOriginalDevice(int deviceId);
    bool clearDeviceData(int deviceId);
    bool updateDeviceFromOriginal(int deviceId, int originalId, bool keepAddress);
    bool addChannelsToDevice(int deviceId, int count, int first);
    bool deleteDeviceChannels(int deviceId, int count);
    // One transaction; false (rolled back) when a step fails.
    bool updateOriginalDevice(int deviceId, int originalId, bool keepAddress, bool adjust);

signals:
    void deviceChanged(int deviceId, int deviceType);
    void deviceTypeChanged(int deviceType);
    void deviceOptionsChanged(devops);
    void logMessage(QString);
    void errorMessage(QString);
    void frequencyChanged(int rate);

public slots:
    void setVersion(int version);
    // The channel editor changed the device's channel rows.
    void updateData();
    void onSelectOriginalModel(int index);
    void onClearOriginalModel();
    void onSelectDevice(int row);
    void onSelectFrequency(int index);
    void onDeviceTypeChanged(const QString &typeName);
    void onChannelsNumberChanged(int count);
    void onAsStaticChanged();
    void onDataChanged();
    void onThinningChanged();
    void onIden();
    void idenSuccess(const QByteArray &data, const QByteArray &attach);
    void idenFailed();
    void idenDenied();
    // Connected by name to the emulator fields of the form.
    void on_checkBoxEmulating_stateChanged(int state);
    void on_spinBoxEmulatorDelay_valueChanged(int value);
    void on_pushButtonSpecDir_clicked();
    void on_lineEditSpecDir_editingFinished();
    void on_checkBoxCyclic_stateChanged(int state);

private:
    void setUpModel();
    void setUpMapper();
    void readEmulatorOptions();
    void setEmulatorEnabled(bool emulating);
    QVariant firstRowValue(const QString &field) const;
    int storedOriginal() const;
    // Selects the device's stored model in the combo without applying it.
    void showStoredModel();
    // Re-reads the row and shows it: ports of 0 as empty fields.
    void refreshRow();
    void clearZeroPorts();
    // Whether the model's channel count is one an interrogator can have,
    // that count in `count` (0 for a missing row); a refusal is reported.
    bool acceptModelChannels(int originalId, int &count);
    // Asks before channels carrying a switch or sensors go; true to go on.
    bool confirmChannelRemoval(int deviceId, int keep);
    void report(const QString &errorText);

    std::unique_ptr<Ui::DeviceOptions> ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    QSqlRelationalTableModel *model = nullptr; // child of this widget
    QDataWidgetMapper *mapper = nullptr; // child of this widget
    int version = -1; // -1: none set
    int deviceId = -1; // `iddevice` of the version's row, -1: none
    int typeColumn = -1; // fk_devicetypes, shown as the type name
};
