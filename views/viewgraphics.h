#pragma once

#include "views/graphfilereader.h"
#include "views/sensordata.h"

#include <QFutureWatcher>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QVector>
#include <QWidget>

#include <memory>

class QAction;
class QCPGraph;
class QListWidgetItem;
class Ui_ViewGraphics;
class UserPrompt;

// The saved-graph viewer: opens a graph CSV file (a time column, then value
// columns in threes), plots every value column over time with a check list,
// zooms by wheel, drag, rubber band or typed ranges, and exports the checked
// curves. While shown, its four actions sit in its host's tool bar and
// "Action" menu; the host is the graphics window it is placed in, else the
// main window. Files are read and written as UTF-8. A file opened through
// the dialog is read on a pool thread; the GUI thread only builds the curves
// from the records handed back. GUI thread otherwise.
class ViewGraphics : public QWidget
{
    Q_OBJECT

public:
    // Host kinds, also choosing the settings group of the check boxes.
    enum HostKind { MainWindowHost = 100, GraphicsWindowHost = 101 };

    // `prompt` answers the boxes and file dialogs; null: the operator's own.
    explicit ViewGraphics(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~ViewGraphics() override;

    // Replaces the records by the file's; false, with the records kept, when
    // the file is unreadable, empty or malformed (each reported).
    bool readData(const QString &fileName);
    void setData(QVector<GraphSensorData> data);
    const QVector<GraphSensorData> &records() const { return graphs; }
    // True from the choice of a file until its curves are shown or refused.
    bool isLoading() const { return loading; }
    int hostKind() const { return host; }
    void refreshActions(bool show);
    void saveSettings();
    void restoreSettings();

signals:
    void selectRect(double _x1, double _y1, double _x2, double _y2);
    void resetScale();
    void setMouseToRectSelect(bool _rect);
    void redrawGraphs();
    void logMessage(QString);
    void errorMessage(QString);
    void fixAspectRatio(bool);
    void scattersChanged(bool);

public slots:
    void clear();
    void setQuoted(bool _quoted);
    void setSaveTitle(bool _save);
    void setDelim(QString _delim);
    void onLoadData();
    void onSaveData();
    void onXMinMaxChanged(double _xmin, double _xmax);
    void onSelectRect();
    void onMouseToRectSelection();
    void onItemClicked(QListWidgetItem *_item);
    void graphSelected(QCPGraph *_graph, bool, bool);
    void onFixAspectRatio(bool _fix);
    void onSetScatters(int);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void findHost();
    void createActions();
    void connectForm();
    void showRecords();
    void onFileRead();
    // Reports a refused file; else replaces the records. True when taken.
    bool takeContent(const QString &fileName, GraphFileContent content);
    void readExportSettings();
    bool writeExport(const QString &fileName);
    QString settingsGroup() const;

    Ui_ViewGraphics *ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt;
    QVector<GraphSensorData> graphs; // record i, list row i and curve i belong together
    QAction *actionMaxScale = nullptr;
    QAction *actionClear = nullptr;
    QAction *actionSelectRect = nullptr;
    QAction *toolBarSeparator = nullptr;
    QAction *menuSeparator = nullptr;
    QAction *actionAspect = nullptr;
    // Not owned; null without a host, or once the host is gone.
    QPointer<QToolBar> hostToolBar;
    QPointer<QMenu> hostMenu;
    int host = MainWindowHost;
    bool quoted = false;
    bool saveTitle = true;
    QString delimiter = QStringLiteral(";");
    // The file being read and its reader's result; one at a time, the open
    // button is disabled meanwhile.
    QFutureWatcher<GraphFileContent> reader;
    QString readPath;
    bool loading = false;
};
