#pragma once

#include "app/channelsensors.h"
#include "views/spectrumfilereader.h"

#include <QFutureWatcher>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

class QAction;
class UserPrompt;

namespace Ui {
class ViewTraces;
}

// The "Spectrums View" tab: opens a recorded CSV or BIN spectrum file and
// shows its spectra as curves with a check tree, zoom by wheel, rectangle
// or typed limits, and a coordinate read-out. While shown it puts its four
// actions on the main window's tool bar and "Action" menu. A file is read
// on a pool thread; the GUI thread only builds the curves from the records
// handed back. GUI thread otherwise.
class ViewTraces : public QWidget
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the dialogs and boxes are real.
    explicit ViewTraces(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~ViewTraces() override;

    void addTraces(QStringList names);
    void saveSettings();
    void restoreSettings();
    void refreshActions(bool visible);
    const QVector<ChannelSensors> &spectra() const { return traces; }
    // True from the choice of a file until its spectra are shown or refused.
    bool isLoading() const { return loading || showing; }

public slots:
    void clear();
    void onLoadFile();
    void onYMinMaxChanged(double ymin, double ymax);
    void onSelectRect();
    void onMouseToRectSelection();
    void onFixAspectRatio(bool fix);
    void onMousePosChanged(QPoint pos);
    void processMouseTracking();

signals:
    void selectRect(double x1, double y1, double x2, double y2);
    void resetScale();
    void setMouseToRectSelect(bool rect);
    void redrawTraces();
    void logMessage(QString message);
    void errorMessage(QString message);
    void fixAspectRatio(bool fix);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void createActions();
    void onFileRead();
    void addTraceBatch();
    void showFile(const QString &path, SpectrumFileContent content);
    // Empties plot, tree, spectra and file name, in that order: the tree
    // and the plot refer to the spectra.
    void clearView();
    QList<QAction *> viewActions() const;

    Ui::ViewTraces *ui;
    UserPrompt *prompt;
    // Filled only while nothing is drawn: the tree points at its elements.
    QVector<ChannelSensors> traces;
    QAction *clearAction;
    QAction *maxScaleAction;
    QAction *rectSelectAction;
    QAction *aspectRatioAction;
    QAction *toolBarSeparator;
    QAction *menuSeparator;
    // The main window's, null when the view runs without one. Guarded: a
    // window destroyed with the tab open deletes its tool bar first.
    QPointer<QToolBar> toolBar;
    QPointer<QMenu> actionMenu;
    QPoint mousePos; // plot pixels
    // The file being read and its reader's result; one at a time, the open
    // button is disabled meanwhile.
    QFutureWatcher<SpectrumFileContent> reader;
    QString readPath;
    bool loading = false;
    // The read file's curves are added a batch per turn of the event loop,
    // so that the window answers while thousands are added.
    QTimer curveBatches;
    QStringList curveNames;
    int curvesShown = 0;
    bool showing = false;
};
