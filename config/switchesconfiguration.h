#pragma once

#include <QLoggingCategory>
#include <QModelIndex>
#include <QStringList>
#include <QWidget>

#include <memory>

class QSqlRelationalTableModel;
class SensorFinderPreferences;
class Ui_SwitchesConfiguration;
class UserPrompt;

Q_DECLARE_LOGGING_CATEGORY(logSwitchesConfiguration)

// Edits the optical switches of the loaded configuration version's
// interrogator: lists them (table `switches`), adds one with n positions
// (table `channels`, each with its own `finder_params` row) in one
// transaction, edits name, port, type and interrogator channel in place,
// removes one with its positions, lists the positions of the selected switch
// and shows the peak-search parameters of the selected position. The lists
// fill once both a version and a device are known. A database without the
// switch tables (made for interrogators without switches) gets an empty,
// disabled editor and one message. GUI thread, default database connection.
// Boxes and the "New Switch" dialog go through the UserPrompt.
class SwitchesConfiguration : public QWidget
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the operator gets real boxes.
    explicit SwitchesConfiguration(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~SwitchesConfiguration() override;

    // Largest number of positions the "New Switch" dialog offers.
    static constexpr int maxSwitchPositions = 256;

    int currentSwitchId() const { return currentSwitch; }
    QSqlRelationalTableModel *switchesModel() const { return switchModel; }
    QSqlRelationalTableModel *channelsModel() const { return channelModel; }
    SensorFinderPreferences *finderPreferences() const { return finderPrefs; }

signals:
    void logMessage(QString);
    void errorMessage(QString);
    // A switch or a position was added, removed or edited.
    void dataChanged();

public slots:
    void setDeviceId(int deviceId, int deviceType);
    void setDeviceType(int deviceType);
    void setOptionsVersion(int version);
    void on_pushButtonAddSwitch_clicked();
    void on_pushButtonDeleteSwitch_clicked();
    void setCurrentSwitch(QModelIndex index);
    void setCurrentChannel(QModelIndex index);
    // Stores the number of positions of the current switch.
    void onChannelsDataChanged();

private:
    void setupSwitchModel();
    void setupChannelModel();
    void refresh();
    // Inserts the switch row and its n positions; false after a failure,
    // which it has reported. Runs inside the caller's transaction.
    bool insertSwitch(int positions);
    void selectChannelRow(int row);
    void reportFailure(const QString &errorText);
    // Disables the editor when the database lacks a switch table.
    void disableWithoutSwitchTables();

    std::unique_ptr<Ui_SwitchesConfiguration> ui;
    std::unique_ptr<UserPrompt> ownPrompt; // when the caller gave none
    UserPrompt *prompt = nullptr;
    SensorFinderPreferences *finderPrefs = nullptr; // in widgetSensorFinderParams
    QSqlRelationalTableModel *switchModel = nullptr; // child of this widget
    QSqlRelationalTableModel *channelModel = nullptr; // child of this widget

    int intChannelColumn = -1; // `fk_intchannel` in the switch model
    int version = -1;
    int device = -1; // `iddevice` of the version's interrogator
    int deviceType = 0; // DeviceType
    int currentSwitch = -1; // `idswitch`; -1 when none is chosen
    // Switch tables the database lacks, read once at construction: the
    // schema does not change while the program runs.
    QStringList missingTables;
    bool missingTablesReported = false;
};
