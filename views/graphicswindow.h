#pragma once

#include "app/sensordef.h"

#include <QMainWindow>
#include <QVector>

class AmplitudeTime;
class QCloseEvent;
class QMenu;
class QToolBar;
class Ui_GraphicsWindow;
class ViewGraphics;

// A separate top-level window hosting one value view, with its own tool bar
// and menus; remembers its geometry and docking state under "/graphwindow/".
// Kind 1 hosts a zero-reference chart, kind 0 the saved-graph viewer.
// Closing hides the window and emits closed(); its owner deletes it. GUI
// thread only.
class GraphicsWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum Kind { SavedGraphs = 0, ZeroReference = 1 };

    GraphicsWindow(int kind, QWidget *parent = nullptr);
    ~GraphicsWindow() override;

    QToolBar *toolBar() const;
    QMenu *submenuAction() const;
    int kind() const { return windowKind; }
    // The hosted chart of a kind 1 window; null otherwise.
    AmplitudeTime *chart() const;
    // The hosted viewer of a kind 0 window; null otherwise.
    ViewGraphics *viewer() const;

signals:
    void logMessage(QString);
    void errorMessage(QString);
    void closed();

public slots:
    void addValuesRated(SensorDefVector _sensors);
    void setZeroValues(QVector<double> _values, QVector<int> _checked);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui_GraphicsWindow *ui;
    QWidget *hostedView = nullptr; // child of the window, its central widget
    int windowKind;
};
