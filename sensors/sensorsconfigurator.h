#pragma once

#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QSizePolicy>
#include <QSqlDatabase>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <memory>

class DependSensorsWidget;
class FormulaControlDelegate;
class FormulaEditWidget;
class FormulCoefficientsWidget;
class QAction;
class QComboBox;
class QDataWidgetMapper;
class QDockWidget;
class QMainWindow;
class QMenu;
class QSplitter;
class QSqlRecord;
class QSqlTableModel;
class QToolBar;
class SensorsColorTableModel;
class UserPrompt;

namespace Ui {
class SensorsConfigurator;
}

// The editor of the sensors of the current configuration version: the
// judged sensor table, a hidden form kept on the current row by a widget
// mapper, and a "Formuls" dock (formula catalogue, coefficients and
// dependencies of the current sensor) at the right of the host window.
// While the editor shows, its nine actions stand in the host's menu and
// before the tool bar's last action.
//
// An edit of one cell counts for every selected cell of its column and is
// submitted at once; new sensors come one by one or in batches, each batch
// one transaction. dataUpdated() tells that the version's sensor table
// changed in the database. GUI thread only; every statement runs on the
// default connection, whose lock wait the editor shortens to busyTimeoutMs.
// Every question goes through the UserPrompt.
class SensorsConfigurator : public QWidget
{
    Q_OBJECT

public:
    // How long a statement on the configuration database waits for a lock
    // another connection holds (ms). This program's own writers hold the
    // file for milliseconds; a file locked by another program is reported
    // after this wait rather than after the driver's 5 s per statement, a
    // minute and more of a frozen window over a load or an import.
    static constexpr int busyTimeoutMs = 250;

    // `host` gets the dock; `toolBar` must hold an action of the host's own
    // to anchor ours. None of them, nor `prompt`, is owned; without a
    // prompt the operator is asked through real boxes.
    SensorsConfigurator(QMainWindow *host, QToolBar *toolBar, QMenu *menu,
                        UserPrompt *prompt = nullptr, QWidget *parent = nullptr);
    ~SensorsConfigurator() override;

    // True when no sensor of the version is marked invalid.
    bool AllowAcqusition() const;
    // How long a device transfer waits for the interrogator's answer (ms).
    void setTransferAnswerTimeoutMs(int ms);
    // "Scan Sensors": the main window links it to its autoscan.
    QAction *scanSensorsAction() const { return scanAction; }

signals:
    void logMessage(const QString &msg);
    void errorMessage(const QString &msg);
    // The sensor whose row is current; -1 and "" when none.
    void currentSensor(int id, const QString &name);
    void dataUpdated();

public slots:
    void setOptionsVersion(int _version);
    void reload();
    void setAllEnabled(bool _enabled);
    void reselect();
    void reloadFormuls();
    void onUpdateSensors();
    // The batch dialog, then its sensors in one transaction.
    void addSensors();
    // One default sensor, made the current row with its name cell focused.
    void onAddSensor();
    // The new sensor's id; 0 on failure (logged).
    int newSensorRecord();
    void onDeleteSensor();
    // Brings every sensor on the formula, of every version, to its names.
    void onFormulaOfSensors(int _id_formula);
    void setInterrogator();
    void refreshActions(bool shown);

    // Cell editing and the hidden form.
    void editCells(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onSwitchChanged(const QModelIndex &_idx);
    void onUpdateMappedWidgets(int _row);
    void onUseSwitchChanged(int);
    void onUpdateUseSwitch(int, QSqlRecord &_rec);

    // The interrogator's sensor table, read or written over a WebSocket.
    void onImportSensorsFromDeviceClicked();
    void onExportSensorsToDeviceClicked();
    void prepareSocketConnect();
    void onSocketStateChanged();
    void slotSocketTimeout();
    void onMessageRecieved(const QByteArray &message);
    void getSensorsAndSend();

    // The JSON file of the version and the sensor catalogue.
    void onExportToJsonClicked();
    void onImportFromJsonClicked();
    void onGetSensParamsClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct BatchValues;

    void setUpModel();
    void setUpTable();
    void setUpDock();
    void setUpMapper();
    void createActions();
    void connectParts();
    void connectJsonActions();
    void attachEditCells(bool attach);
    // Enables the actions that depend on the version while editing is on.
    void enableVersionActions();
    bool insertBatch(const BatchValues &values, int *lastId, QString *errorText);
    // Empties the hidden form and tells that no sensor is current.
    void clearForm();
    // The row of sensor `id`, the whole version fetched first; -1 when none.
    int rowOfSensor(int id);
    void makeCurrent(int row, int column);
    // The key for `text` in the related table of `column` (for a switch
    // channel: on switch `switchId`), or invalid.
    QVariant lookUpKey(int column, const QString &text, int switchId);
    // The row's stored switch; invalid when it has none.
    QVariant switchOfRow(int row);
    void setChannelFilter(const QVariant &switchId);
    // The related table of `column`; without a configuration database (or
    // its sensors table) an empty stand-in, so the editors stay empty.
    QSqlTableModel *relation(int column) const;
    void submitEdits();
    void reportError(const QString &errorText);
    QList<QAction *> ownActions() const;
    // While this editor shows, the other pages of the tab stack it sits in
    // (hidden meanwhile) do not count for the stack's minimum width, so the
    // formula dock's room comes out of the central area instead of widening
    // the main window; hiding gives them their own size policies back.
    void setOtherPagesIgnored(bool ignored);
    struct Transfer;
    void setUpTransfer();
    void endTransfer();
    bool transferRunning() const;

    std::unique_ptr<Ui::SensorsConfigurator> ui;
    QSqlDatabase db;
    UserPrompt *prompt = nullptr;
    std::unique_ptr<UserPrompt> ownPrompt;
    SensorsColorTableModel *model = nullptr;
    QSqlTableModel *noRelation = nullptr;
    QDataWidgetMapper *mapper = nullptr;
    FormulaControlDelegate *mapperDelegate = nullptr;
    QPointer<QMainWindow> host;
    QPointer<QToolBar> mainToolBar;
    QPointer<QMenu> mainMenu;
    QPointer<QDockWidget> dock;
    QSplitter *splitter = nullptr;
    // The dock's children; they go with the dock.
    FormulaEditWidget *formulaEditor = nullptr;
    FormulCoefficientsWidget *coefficientPane = nullptr;
    DependSensorsWidget *dependencyPane = nullptr;
    QComboBox *formulaCombo = nullptr;

    QAction *addAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *scanAction = nullptr;
    QAction *formulaAction = nullptr;
    QAction *exportAction = nullptr;
    QAction *importAction = nullptr;
    QAction *catalogueAction = nullptr;
    QAction *deviceImportAction = nullptr;
    QAction *deviceExportAction = nullptr;
    // Stand before our actions while the editor shows.
    QAction *toolBarSeparator = nullptr;
    QAction *menuSeparator = nullptr;

    bool webSocketDevice = false;
    int currentVersion = -1; // -1 or 0: none
    int deviceId = -1; // `iddevice` of the version's interrogator
    int switchColumn = -1;
    int channelColumn = -1;
    int formulaColumn = -1;
    int intChannelColumn = -1;
    int idColumn = 0;
    int nameColumn = -1;
    bool editCellsAttached = false;
    // Off while an acquisition runs: no edits, no actions that write.
    bool editable = true;
    bool actionsShown = false;
    std::unique_ptr<Transfer> transfer; // one device transfer at a time
    // Size policies of the other tab pages, kept while this editor shows.
    QVector<QPair<QPointer<QWidget>, QSizePolicy>> otherPages;
};
