#pragma once

#include "services/sensorsuperviser.h"
#include "services/varsrepresentation.h"

#include <QModbusDevice>
#include <QSqlDatabase>
#include <QVector>
#include <QWidget>

#include <memory>

class ModBusColorTableModel;
class QAction;
class QMenu;
class QToolBar;
class Ui_ModBusServerWidget;
class UserPrompt;

// The "ModBus Server" tab: edits the value-export map of one configuration
// version (rows of `sensorsupervisers`, sensors added from the sensor
// picker at the next free input register), holds the export server's
// address, port, unit id and value encoding (kept in varnex.ini), and starts
// and stops the server. It never calls the server: the main window connects
// its signals to the server, which lives in a thread of its own. While the
// tab is shown, "Add Superviser" and "Del Superviser" stand in the main
// window's tool bar and "Action" menu. GUI thread only.
class ModBusServerWidget : public QWidget
{
    Q_OBJECT

public:
    // `prompt` runs the sensor picker and stays the caller's; without one the
    // tab asks through the main window's prompt, or the operator directly.
    ModBusServerWidget(QWidget *parent, int version, UserPrompt *prompt = nullptr);
    ~ModBusServerWidget() override;

    // The map of the version as the export server reads it (entries whose
    // sensor, data kind or table is missing are left out), all not valid.
    QVector<SensorSuperviser> getSupervisersFromDB();
    // The encoding the form shows now.
    VarsRepresentation getVarsRepresentation() const;
    // The first entry behind every superviser of table code `table`,
    // measured in the encoding the form shows.
    int getDefaultOffset(int table);

    void refreshActions(bool shown);
    void saveState();
    void loadState();

public slots:
    void AddSensorSuperviser();
    void DelSensorSuperviser();
    void onSensorSupervisersChanged();
    void onVarsRepresentationChanged();
    void setVersion(int version);
    void toggleServer();
    void onServerStateChanged(QModbusDevice::State state);

signals:
    void supervisersUpdated(QVector<SensorSuperviser> supervisers);
    void varsRepresUpdated(VarsRepresentation representation);
    void logMessage(QString message);
    void errorMessage(QString message);
    void modbusServerToggleDevice(QString host, QString port, int unitId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void createActions();
    void fillRepresentationBoxes();
    void setUpModel();
    void setUpView();
    void findMainWindow();
    void logDbError(const QString &errorText);
    // Runs the sensor picker; the checked sensor ids, empty when cancelled.
    QVector<int> pickSensors();
    // The id of the row of `table` whose `code` is `code`, or -1 (logged).
    int lookUpId(const QString &table, const QString &key, int code);

    std::unique_ptr<Ui_ModBusServerWidget> ui;
    QSqlDatabase db;
    int version = -1;
    ModBusColorTableModel *model = nullptr; // child of the tab
    QToolBar *toolBar = nullptr; // the main window's, not owned
    QMenu *menu = nullptr; // the main window's "Action" menu, not owned
    QAction *actionAdd = nullptr; // child of the tab
    QAction *actionDelete = nullptr; // child of the tab
    // Made at each show, deleted at the next hide; children of the tab.
    QAction *toolBarSeparator = nullptr;
    QAction *menuSeparator = nullptr;
    bool actionsShown = false;

    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
};
