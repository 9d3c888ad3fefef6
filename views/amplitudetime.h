#pragma once

#include "app/messagethrottle.h"
#include "views/sensordata.h"
#include "views/sensorsdatawidget.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMap>
#include <QQueue>
#include <QVector>

class HistoryPoints;
class QCPGraph;
class QCPGraphData;
class Ui_AmplitudeTime;

Q_DECLARE_LOGGING_CATEGORY(logAmplitudeTime)

// The chart of every sensor's value over a moving time window: one curve
// per sensor of the first vector after a clear, listed in the graph tree;
// optional 3- or 6-point smoothing, a value band, bound lines, and a
// zero-reference mode that plots values relative to reference values. The
// window's presets and manual units live in amplitudetimewindow.cpp. Draws on
// the base's 200 ms tick, GUI thread; settings under "/amplitude_widget/".
class AmplitudeTime : public SensorsDataWidget
{
    Q_OBJECT

public:
    // Window presets, seconds.
    enum Interval {
        Sec10 = 10,
        Sec30 = 30,
        Min1 = 60,
        Min2 = 120,
        Min3 = 180,
        Min5 = 300,
        Min10 = 600,
        Min20 = 1200,
        Min30 = 1800,
        Hour1 = 3600,
        Hour2 = 7200,
    };

    static constexpr quint64 defaultMaxDuration = 1728000; // points per curve, budget
    static constexpr quint64 longestWindow = 172800; // seconds

    AmplitudeTime(bool zeroMode, const QVector<double> &zeroValues, const QVector<int> &zeroChecked,
                  QWidget *parent = nullptr);
    ~AmplitudeTime() override;

    const QVector<GraphSensorData> &records() const { return sensorsData; }
    const QVector<QCPGraph *> &curves() const { return graphs; }
    quint64 windowSeconds() const { return duration; }
    quint64 windowBudget() const { return maxDuration; }
    quint64 longestOffered() const { return maxWindow; }
    int smoothingCount() const { return approxCount; }

    void setEnableSettings(bool _enable);
    void loadApproxValues();
    void setApproxCaches();
    // Appends `value` to `queue` and returns the point to plot at `key`,
    // smoothed over approxCount values.
    QCPGraphData getApproximation(QQueue<double> &queue, double key, double value);
    void saveSettings();
    void restoreSettings();

    void setDuration(int _seconds);
    void loadXDuration(int _limit);
    void setOneDuration(int _window);
    void resizeQueue();
    // Removes the points before the window `seconds` long that ends at the
    // newest point, except the newest one before it. Returns how many went.
    static int cutToWindow(QCPGraphDataContainer &points, double seconds);

public slots:
    void graphSelected(QCPGraph *_graph, bool _log);
    bool addSensor(QVector<GraphSensorData> &_sensorsData, const SensorDef &_sdf,
                   bool _update = true);
    // GUI thread (unlike the base's): the first vector after a clear builds
    // the curves, in its order.
    void sensorDefsReceived(SensorDefVector _sensors) override;
    void restart(const QDateTime &_time);
    void clear();
    void setZeroValues(QVector<double> _values, QVector<int> _checked);
    void setMaxFrequency(quint64 _frequency);
    void setMaxDuration(quint64 _max);
    void processSensorDefs() override;
    void onAllChecked(int _state);
    void onSetLogY(int _state);
    void onSetVisible(int _state);
    void onDeselect();
    void onSelectRect();
    void onDrawMinMax();
    void onMouseToRectSelection();
    void onValueDurationChanged(int _sec);
    void onValueDurationSelected(int _index);
    void onSetScatters(int _state);
    void onSetApproximating(int _state);
    void onValueApproximateSelected(int _index);
    void onZeroReference();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void changeDurMode();

signals:
    void updateGraphs(bool);
    void logXGraphChanged(QCPGraph *_graph, bool _log);
    void logXAllGraphsChanged(bool _log);
    void logYGraphChanged(QCPGraph *_graph, bool _log);
    void logYAllGraphsChanged(bool _log);
    void graphVisible(QCPGraph *_graph, bool _visible);
    void allGraphsVisible(bool _visible);
    void selectRect(double _y1, double _y2);
    void drawMinMax(double _y1, double _y2);
    void resetScale();
    void setMouseToRectSelect(bool _rect);
    void logMessage(QString);
    void errorMessage(QString);
    void fixAspectRatio(bool);
    void scattersChanged(bool);
    void zeroWindow(bool, QVector<double>, QVector<int>);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void makeConnections();
    void connectZeroWindow();
    void fillDurations();
    // The longest preset strictly below `seconds`, else the shortest.
    quint64 presetBelow(quint64 seconds) const;
    void shortenTo(quint64 seconds);
    // Cuts curve `index` to the window; true when it lost points. The space
    // before its start is handed back only where `mayReclaim` (one curve a
    // tick, as with HistoryRoom); then `mayReclaim` is cleared.
    bool cutCurve(int index, bool &mayReclaim);
    bool cutCurve(int index)
    {
        bool mayReclaim = true;
        return cutCurve(index, mayReclaim);
    }
    QString curveLabel(const SensorDef &sensor) const;

    QMap<Interval, QString> durations;
    Ui_AmplitudeTime *ui;
    bool allGraphsMode = false;
    bool zeroMode = false;
    QCPGraph *selectedGraph = nullptr;
    bool selectedGraphLog = false;
    // Record i belongs to curve i and to element i of every vector. Never
    // copied: the graph tree holds the records' addresses.
    QVector<GraphSensorData> sensorsData;
    QVector<QCPGraph *> graphs; // owned by the plot
    QVector<int> cutSinceSqueeze; // points cut per curve since its last squeeze
    // Entry i: the points curve i was made with, whose room the chart keeps
    // ahead of need; given only while it is still the record's.
    QVector<QSharedPointer<HistoryPoints>> curvePoints;
    quint64 duration = 0; // seconds
    quint64 maxDuration = defaultMaxDuration;
    quint64 maxWindow = longestWindow; // seconds
    quint64 durationUnit = 1; // seconds per spin box step
    QVector<double> zeroValues;
    QVector<int> zeroChecked;
    quint64 frequency = 1; // Hz
    int approxCount = 1;
    // Acquisition time of the vector last plotted: a tick without a new
    // vector adds nothing.
    QDateTime lastPlottedTime;
    MessageThrottle addedThrottle;
};
