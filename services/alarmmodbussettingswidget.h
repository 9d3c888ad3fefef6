#pragma once

#include "services/modbussuperviser.h"

#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

namespace Ui {
class AlarmModbusSettingsWidget;
}
class ModbusSupervisersModel;
class ModbusSwChannelSupervisersModel;
class QDialog;
class QSqlTableModel;
class QTableView;
class UserPrompt;

// The "Alarm ModBus" tab: where each health flag of one configuration
// version is published. Adds and deletes sensor, interrogator-channel and
// switch-channel flags (picked from trees, each new one at the next free
// offset on discrete inputs), lets the operator edit offsets, marks clashing
// rows and emits the four address lists whenever they may have changed. The
// configuration database (default connection) is the only state. GUI thread.
class AlarmModbusSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    AlarmModbusSettingsWidget(QWidget *parent, int version);
    ~AlarmModbusSettingsWidget() override;

    // The pickers run through `prompt`; null restores the operator's own.
    void setUserPrompt(UserPrompt *prompt);

    // Appends the version's lists, with validity, in the order sensor,
    // interrogator channel, switch channel, system. A failing statement is
    // logged and leaves the later lists empty and every entry invalid.
    void getSupervisersFromDB(QVector<ModbusSuperviser> &sensors,
                              QVector<ModbusSuperviser> &intChannels,
                              QVector<ModbusSuperviser> &swChannels,
                              QVector<ModbusSuperviser> &systems);
    // One above the largest offset in the Modbus table `tableCode`; 0 when
    // the table holds no flag.
    int getDefaultOffset(int tableCode);

public slots:
    void setVersion(int _version);
    void addSensorSuperviser();
    void delSensorSuperviser();
    void addIntChannelSuperviser();
    void delIntChannelSuperviser();
    void addSwChannelSuperviser();
    void delSwChannelSuperviser();
    void onSupervisersChanged();

signals:
    void systemSupervisersUpdated(QVector<ModbusSuperviser>);
    void sensorSupervisersUpdated(QVector<ModbusSuperviser>);
    void intchannelSupervisersUpdated(QVector<ModbusSuperviser>);
    void swchannelSupervisersUpdated(QVector<ModbusSuperviser>);
    void logMessage(QString);
    void errorMessage(QString);

private:
    void setUpModels();
    void setUpView(QTableView *view, ModbusSupervisersModel *model, int hiddenColumn,
                   bool editable);
    void applyFilters();
    // Runs the picker modally; the checked ids when it is accepted.
    template<typename Picker>
    QVector<int> pick();
    // One row per id at consecutive default offsets on discrete inputs.
    void insertSupervisers(const QVector<int> &ids, const QString &sql, QSqlTableModel *model);
    void deleteSuperviser(QTableView *view, QSqlTableModel *model, const QString &sql);
    void logError(const QString &text);
    void queueRefresh();

    std::unique_ptr<Ui::AlarmModbusSettingsWidget> ui;
    int version;
    ModbusSupervisersModel *sensorModel = nullptr; // child
    ModbusSupervisersModel *intChannelModel = nullptr; // child
    ModbusSwChannelSupervisersModel *swChannelModel = nullptr; // child
    ModbusSupervisersModel *systemModel = nullptr; // child
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    bool refreshQueued = false; // an edit's refresh is posted
};
