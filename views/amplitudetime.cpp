/*
 * Builds the sensor chart panel. The constructor fills the window presets and smoothing choices,
 * wires the form's controls to the plot and the graph tree, and then restores the saved settings.
 * The first sensor vector after a clear creates one curve, one record and one tree entry per
 * sensor, all at the same index. Each later tick of processSensorDefs appends one smoothed point
 * per curve, cuts the curves to the window and relabels them. The selection and the all-graphs box
 * decide whether the log and visibility controls act on one curve or on every curve.
 */
#include "views/amplitudetime.h"

#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "views/graphsensorstree.h"
#include "views/historypoints.h"
#include "views/timeplot.h"

#include "ui_amplitudetime.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(logAmplitudeTime, "AmplitudeTime")

namespace {

// Keys of the values that saveSettings writes and restoreSettings reads; the max duration key is
// only read.
const QString amplitudeLegendKey = QStringLiteral("/amplitude_widget/checkbox_legend");
const QString marksKey = QStringLiteral("/amplitude_widget/checkbox_marks");
const QString approxValueKey = QStringLiteral("/amplitude_widget/approx_value");
const QString approximateKey = QStringLiteral("/amplitude_widget/approximate");
const QString lastDurationKey = QStringLiteral("/amplitude_widget/last_duration");
const QString maxDurationKey = QStringLiteral("/amplitude_widget/max_duration");

// Flips the widget's explicit visibility, then sets the icon for the new state: shownIcon while
// the widget is visible, hiddenIcon while it is hidden.
void toggleVisible(QWidget *widget, QPushButton *button, const char *shownIcon,
                   const char *hiddenIcon)
{
    widget->setVisible(widget->isHidden());
    button->setIcon(QIcon(QLatin1String(widget->isHidden() ? hiddenIcon : shownIcon)));
}

} // namespace

AmplitudeTime::AmplitudeTime(bool zeroMode, const QVector<double> &zeroValues,
                             const QVector<int> &zeroChecked, QWidget *parent)
    : SensorsDataWidget(parent)
    , ui(new Ui_AmplitudeTime)
    , zeroMode(zeroMode)
    , zeroValues(zeroValues)
    , zeroChecked(zeroChecked)
{
    // The preset map must exist before loadXDuration fills the window combo box from it.
    fillDurations();
    ui->setupUi(this);
    // longestWindow admits every preset, so the combo box starts with all eleven.
    loadXDuration(longestWindow);
    loadApproxValues();
    makeConnections();
    // Starts on the one-minute preset; the combo box holds that preset, so its own text labels the
    // axis.
    setDuration(Min1);
    selectedGraph = nullptr;
    if (!allGraphsMode)
        setEnableSettings(false);
    // Brings the band spin boxes and buttons in line with the rectangle tool's initial check
    // state, and tells the plot.
    onMouseToRectSelection();
    // Runs after the connections, so each box whose state changes runs its slot; setMaxDuration
    // may narrow the windows offered.
    restoreSettings();
    // A box restored as unchecked emits nothing, so the smoothing state is applied once here,
    // whatever was restored.
    onSetApproximating(0);
}

AmplitudeTime::~AmplitudeTime()
{
    // The settings are read from the form's widgets, so they are saved before ui is deleted.
    saveSettings();
    // The tree goes with the form's widgets after the records; it only
    // keeps their addresses and never reads them on destruction.
    delete ui;
}

void AmplitudeTime::makeConnections()
{
    Spectrum *plot = ui->widgetPlot;
    GraphSensorsTree *tree = ui->widgetTree;
    connect(ui->toolButtonResetScale, &QToolButton::clicked, this, &AmplitudeTime::resetScale);
    connect(ui->toolButtonRectSelection, &QToolButton::toggled, this,
            &AmplitudeTime::onMouseToRectSelection);
    connect(ui->toolButtonZero, &QToolButton::clicked, this, &AmplitudeTime::onZeroReference);
    // Checking a curve in the tree shows or hides that curve on the plot.
    connect(tree, &GraphSensorsTree::graphChecked, plot,
            qOverload<QCPGraph *, bool>(&Spectrum::setChecked));
    connect(ui->checkBoxAll, &QCheckBox::stateChanged, this, &AmplitudeTime::onAllChecked);
    connect(plot, &Spectrum::graphSelected, this, &AmplitudeTime::graphSelected);
    connect(plot, &Spectrum::allDeselected, this, &AmplitudeTime::onDeselect);
    connect(ui->checkBoxLogY, &QCheckBox::stateChanged, this, &AmplitudeTime::onSetLogY);
    connect(ui->checkBoxVisible, &QCheckBox::stateChanged, this, &AmplitudeTime::onSetVisible);
    connect(this, &AmplitudeTime::allGraphsVisible, plot, &Spectrum::setAllCheccked);
    connect(this, &AmplitudeTime::allGraphsVisible, tree, &GraphSensorsTree::setAllGraphChecked);
    connect(this, &AmplitudeTime::graphVisible, plot,
            qOverload<QCPGraph *, bool>(&Spectrum::setChecked));
    connect(this, &AmplitudeTime::graphVisible, tree, &GraphSensorsTree::setGraphChecked);
    connect(this, &AmplitudeTime::logYAllGraphsChanged, plot, &Spectrum::setYAllLogarithmic);
    connect(this, &AmplitudeTime::logYGraphChanged, plot, &Spectrum::setYLogarithmic);
    connect(ui->pushButtonAccept, &QPushButton::clicked, this, &AmplitudeTime::onSelectRect);
    connect(ui->pushButtonShowMinMax, &QPushButton::clicked, this, &AmplitudeTime::onDrawMinMax);
    connect(this, &AmplitudeTime::selectRect, plot, &Spectrum::scaleRect);
    connect(this, &AmplitudeTime::drawMinMax, plot, &Spectrum::drawMinMax);
    connect(this, &AmplitudeTime::resetScale, plot, &Spectrum::resetScalling);
    connect(this, &AmplitudeTime::setMouseToRectSelect, plot, &Spectrum::setMouseToRectScale);
    connect(this, &AmplitudeTime::updateGraphs, plot, &Spectrum::dataChanged);
    // The spin box and the preset combo box both set the window; neither writes back to the other.
    connect(ui->spinBoxDur, qOverload<int>(&QSpinBox::valueChanged), this,
            &AmplitudeTime::onValueDurationChanged);
    connect(ui->comboBoxXaxis, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &AmplitudeTime::onValueDurationSelected);
    // The legend box is first set from the plot, so its toggled signal starts in step with the
    // plot.
    ui->checkBoxLegend->setChecked(plot->legendVisible());
    connect(ui->checkBoxLegend, &QCheckBox::toggled, plot, &Spectrum::setLegendVisible);
    connect(ui->checkBoxLegend, &QCheckBox::toggled, plot, &Spectrum::dataChanged);
    connect(tree, &GraphSensorsTree::errorMessage, this, &AmplitudeTime::errorMessage);
    connect(tree, &GraphSensorsTree::logMessage, this, &AmplitudeTime::logMessage);
    connect(ui->checkBoxMarks, &QCheckBox::stateChanged, this, &AmplitudeTime::onSetScatters);
    connect(ui->checkBoxApprox, &QCheckBox::stateChanged, this, &AmplitudeTime::onSetApproximating);
    connect(ui->comboBoxApprox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &AmplitudeTime::onValueApproximateSelected);
    connect(this, &AmplitudeTime::scattersChanged, plot, &Spectrum::setGraphScatters);
    connectZeroWindow();
    // A change of unit recomputes the spin box range and the window.
    for (QRadioButton *unit :
         {ui->radioButton_d, ui->radioButton_h, ui->radioButton_min, ui->radioButton_sec}) {
        connect(unit, &QRadioButton::clicked, this, &AmplitudeTime::changeDurMode);
    }
}

void AmplitudeTime::connectZeroWindow()
{
    // By signature: the main window is not a dependency of the views. A
    // program without the slot (or without a main window) gets no link.
    static const char *const slot = "showZeroWindow(bool,QVector<double>,QVector<int>)";
    // Only the first top-level widget that inherits MainWindow is examined; the loop ends there
    // whether or not that widget has the slot.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->inherits("MainWindow"))
            continue;
        if (window->metaObject()->indexOfSlot(slot) >= 0) {
            // This connect is string-based and is checked at run time, because the main window's
            // type is not known here.
            connect(this, SIGNAL(zeroWindow(bool, QVector<double>, QVector<int>)), window,
                    SLOT(showZeroWindow(bool, QVector<double>, QVector<int>)));
        }
        return;
    }
}

void AmplitudeTime::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}

void AmplitudeTime::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}

// The selection is kept even in all-graphs mode, so that leaving that mode can show this curve's
// settings again. Setting the boxes runs onSetLogY and onSetVisible, which send the same values
// back to the selected curve.
void AmplitudeTime::graphSelected(QCPGraph *_graph, bool _log)
{
    selectedGraph = _graph;
    selectedGraphLog = _log;
    if (allGraphsMode)
        return;
    ui->checkBoxLogY->setChecked(_log);
    ui->checkBoxVisible->setChecked(_graph->visible());
    setEnableSettings(true);
}

void AmplitudeTime::onDeselect()
{
    selectedGraph = nullptr;
    if (!allGraphsMode)
        setEnableSettings(false);
}

// Any nonzero state, partly checked included, turns on all-graphs mode. Entering it resets the
// boxes to linear and visible; where that changes a box, the box's slot applies the value to every
// curve. Leaving it disables both boxes and, if a curve is selected, shows that curve's stored log
// flag and visibility.
void AmplitudeTime::onAllChecked(int _state)
{
    allGraphsMode = _state != 0;
    setEnableSettings(allGraphsMode);
    if (allGraphsMode) {
        ui->checkBoxLogY->setChecked(false);
        ui->checkBoxVisible->setChecked(true);
    } else if (selectedGraph) {
        ui->checkBoxLogY->setChecked(selectedGraphLog);
        ui->checkBoxVisible->setChecked(selectedGraph->visible());
    }
}

void AmplitudeTime::onSetLogY(int)
{
    // Reads the box rather than the state argument. Outside all-graphs mode and with no selection,
    // nothing is sent.
    const bool log = ui->checkBoxLogY->isChecked();
    if (allGraphsMode)
        emit logYAllGraphsChanged(log);
    else if (selectedGraph)
        emit logYGraphChanged(selectedGraph, log);
}

void AmplitudeTime::onSetVisible(int _state)
{
    // A partly checked state counts as visible.
    if (allGraphsMode)
        emit allGraphsVisible(_state != 0);
    else if (selectedGraph)
        emit graphVisible(selectedGraph, _state != 0);
}

void AmplitudeTime::onSetScatters(int)
{
    emit scattersChanged(ui->checkBoxMarks->isChecked());
}

void AmplitudeTime::onSelectRect()
{
    // Both bounds are sent as the spin boxes hold them; no order between them is enforced here.
    emit selectRect(ui->doubleSpinBoxYmin->value(), ui->doubleSpinBoxYMax->value());
}

void AmplitudeTime::onDrawMinMax()
{
    emit drawMinMax(ui->doubleSpinBoxYmin->value(), ui->doubleSpinBoxYMax->value());
}

void AmplitudeTime::onMouseToRectSelection()
{
    // The band controls can be used only while the rectangle tool is on.
    const bool rect = ui->toolButtonRectSelection->isChecked();
    for (QWidget *widget : {static_cast<QWidget *>(ui->doubleSpinBoxYMax),
                            static_cast<QWidget *>(ui->doubleSpinBoxYmin),
                            static_cast<QWidget *>(ui->pushButtonAccept),
                            static_cast<QWidget *>(ui->pushButtonShowMinMax)}) {
        widget->setEnabled(rect);
    }
    emit setMouseToRectSelect(rect);
}

void AmplitudeTime::setEnableSettings(bool _enable)
{
    ui->checkBoxLogY->setEnabled(_enable);
    ui->checkBoxVisible->setEnabled(_enable);
}

void AmplitudeTime::on_pushButton_clicked()
{
    // Toggles the sensor tree; the icon follows the tree's new visibility.
    toggleVisible(ui->widgetTree, ui->pushButton, ":/images/prev.png", ":/images/next.png");
}

void AmplitudeTime::on_pushButton_2_clicked()
{
    toggleVisible(ui->BottomPanel, ui->pushButton_2, ":/images/down.png", ":/images/home.png");
}

void AmplitudeTime::onSetApproximating(int)
{
    // A partly checked box changes nothing.
    const Qt::CheckState state = ui->checkBoxApprox->checkState();
    if (state == Qt::Checked) {
        ui->comboBoxApprox->setEnabled(true);
        setApproxCaches();
    } else if (state == Qt::Unchecked) {
        ui->comboBoxApprox->setEnabled(false);
        // A count of 1 makes getApproximation return raw values. The queues are left as they are
        // and are trimmed the next time they are used.
        approxCount = 1;
    }
}

void AmplitudeTime::onValueApproximateSelected(int _index)
{
    // Index -1, as when the box is cleared, is ignored. A selection made while smoothing is
    // unchecked, as in restoreSettings, still sets the count; onSetApproximating then puts it back
    // to 1.
    if (_index >= 0)
        setApproxCaches();
}

void AmplitudeTime::loadApproxValues()
{
    ui->comboBoxApprox->clear();
    // The item data is the count that setApproxCaches reads; the texts are only labels.
    ui->comboBoxApprox->addItem(tr("3 pt"), 3);
    ui->comboBoxApprox->addItem(tr("6 pt"), 6);
    ui->comboBoxApprox->setCurrentIndex(0);
}

void AmplitudeTime::setApproxCaches()
{
    // With no current item, the data converts to 0 and nothing changes. Otherwise every queue is
    // emptied, so each curve's smoothing starts over, and capacity is count + 1, the most a queue
    // holds after an append.
    const int count = ui->comboBoxApprox->currentData().toInt();
    if (count != 1 && count != 3 && count != 6)
        return;
    approxCount = count;
    for (GraphSensorData &record : sensorsData) {
        record.approxQueue.clear();
        record.approxQueue.reserve(count + 1);
    }
}

QCPGraphData AmplitudeTime::getApproximation(QQueue<double> &queue, double key, double value)
{
    const int n = approxCount;
    // Trimming to n before the append leaves up to n + 1 values, oldest first.
    while (queue.size() > n)
        queue.dequeue();
    queue.enqueue(value);
    const int size = queue.size();
    // The first value, or any value when smoothing is off, is plotted as it came.
    if (size == 1 || n == 1)
        return QCPGraphData(key, value);
    // For 3, two values give their mean, and three or more weight the first three entries 1:2:1.
    // For example, 2, 4 and 10 give 0.5 + 2 + 2.5 = 5.
    if (n == 3) {
        if (size == 2)
            return QCPGraphData(key, (queue[0] + queue[1]) / 2.0);
        return QCPGraphData(key, 0.25 * queue[0] + 0.5 * queue[1] + 0.25 * queue[2]);
    }
    // For 6, up to five values give their plain mean; for example, 1, 2 and 3 give 2. From six
    // values on, the first six entries are weighted 1, 2, 3, 3, 2, 1, and those weights sum to the
    // divisor 12.
    if (n == 6) {
        if (size <= 5) {
            double sum = 0.0;
            for (double v : queue)
                sum += v;
            return QCPGraphData(key, sum / size);
        }
        static const double weights[] = {1, 2, 3, 3, 2, 1};
        double sum = 0.0;
        for (int i = 0; i < 6; ++i)
            sum += weights[i] * queue[i];
        return QCPGraphData(key, sum / 12.0);
    }
    return QCPGraphData(0.0, 0.0);
}

bool AmplitudeTime::addSensor(QVector<GraphSensorData> &_sensorsData, const SensorDef &_sdf,
                              bool _update)
{
    // The plot owns the new graph; a null result means nothing is added anywhere.
    QCPGraph *graph = ui->widgetPlot->add(_update);
    if (!graph)
        return false;
    GraphSensorData record;
    record.sensorId = _sdf.sensorId;
    record.switchId = _sdf.switchId;
    record.switchChannelId = _sdf.switchChannelId;
    record.intChannelId = _sdf.intChannelId;
    record.useSwitch = _sdf.useSwitch;
    record.intChannelNumber = _sdf.intChannelNumber;
    record.switchChannelNumber = _sdf.switchChannelNumber;
    record.switchName = _sdf.switchName;
    // The curve's points live in a HistoryPoints container, also kept in curvePoints, so that
    // processSensorDefs can tell whether the record still holds it.
    const auto points = QSharedPointer<HistoryPoints>::create();
    graph->setData(points);
    record.graphData = graph->data();
    // The caller reserved room for the whole vector: the address handed to
    // the tree stays valid.
    Q_ASSERT(_sensorsData.size() < _sensorsData.capacity());
    _sensorsData.append(record);
    // graphs and curvePoints grow in step with the records, so index i is the same sensor in all
    // three.
    graphs.append(graph);
    curvePoints.append(points);
    ui->widgetTree->addSensor(graph, &_sensorsData.last(), true);
    return true;
}

void AmplitudeTime::sensorDefsReceived(SensorDefVector _sensors)
{
    SensorsDataWidget::sensorDefsReceived(_sensors);
    // Curves are built only from the first vector after a clear; later vectors leave them as they
    // are, even if their sensor count differs.
    if (sensorsData.isEmpty()) {
        QVector<GraphSensorData> list;
        // One slot more than the sensors, so that every append, the last included, finds size
        // below capacity, as addSensor asserts. For example, 4 sensors reserve 5, and the fourth
        // append sees size 3.
        list.reserve(_sensors.size() + 1);
        for (const SensorDef &sensor : qAsConst(_sensors)) {
            if (!addSensor(list, sensor, false)) {
                // The tree points into `list`: it goes before the list.
                clear();
                return;
            }
        }
        // A move keeps the elements where they are.
        sensorsData = std::move(list);
    }
    // Logged on each call the throttle lets through, whether or not curves were built.
    if (addedThrottle.allow(QStringLiteral("Sensors added")))
        qCInfo(logAmplitudeTime) << "Sensors added";
}

void AmplitudeTime::restart(const QDateTime &)
{
    // The time is ignored: a restart drops every curve, and the next vector builds them again.
    clear();
}

void AmplitudeTime::clear()
{
    // The tree is cleared before the records because it holds their addresses. Resetting
    // lastPlottedTime lets the next vector be plotted even if its time equals the last one.
    ui->widgetPlot->clear();
    ui->widgetTree->clear();
    sensorsData.clear();
    graphs.clear();
    curvePoints.clear();
    cutSinceSqueeze.clear();
    lastPlottedTime = QDateTime();
}

void AmplitudeTime::setZeroValues(QVector<double> _values, QVector<int> _checked)
{
    zeroValues = _values;
    zeroChecked = _checked;
    // In zero mode the curves are dropped, so the next vector rebuilds them and the new references
    // apply from its first point; zeroChecked is applied on the next plotted tick.
    if (zeroMode)
        clear();
}

void AmplitudeTime::processSensorDefs()
{
    // vector is a local variable, so subtracting the references below does not change the base's
    // data.
    SensorDefVector vector = getSensorsDefs();
    // Nothing is plotted until sensorDefsReceived has built curves.
    if (vector.isEmpty() || sensorsData.isEmpty())
        return;
    // One point per measurement: the tick runs five times a second whatever
    // the acquisition rate.
    const QDateTime time = vector.constFirst().measureTime;
    // An invalid time never counts as repeated, so such vectors are plotted on every tick.
    if (time.isValid() && time == lastPlottedTime)
        return;
    lastPlottedTime = time;

    // Vectors of other lengths are plotted only over the common length; for example, 5 sensors and
    // 4 records plot 4 curves.
    const int count = std::min({vector.size(), sensorsData.size(), graphs.size()});
    if (zeroMode) {
        // Value i becomes relative to reference i, and values beyond the references stay absolute.
        // The labels show these relative values too.
        const int references = std::min(zeroValues.size(), vector.size());
        for (int i = 0; i < references; ++i)
            vector[i].value -= zeroValues[i];
    }
    for (int i = 0; i < count; ++i) {
        const SensorDef &sensor = vector.at(i);
        GraphSensorData &record = sensorsData[i];
        // Keys are seconds since the epoch with a millisecond fraction; for example, 1500 ms gives
        // 1.5.
        const double key = sensor.measureTime.toMSecsSinceEpoch() / 1000.0;
        record.graphData->add(getApproximation(record.approxQueue, key, sensor.value));
    }
    // Memory work on one curve a tick at most (HistoryRoom): the next room
    // of a growing curve, or the space a full window has cut from its start.
    bool mayReclaim = true;
    // Only a curve whose record still holds the HistoryPoints it was made with is asked. The first
    // curve that gives room ends the loop and forbids a squeeze this tick.
    for (int i = 0; i < count && i < curvePoints.size(); ++i) {
        if (curvePoints.at(i) == sensorsData.at(i).graphData
            && curvePoints.at(i)->giveRoomIfDue()) {
            mayReclaim = false;
            break;
        }
    }
    bool cut = false;
    // Every record is cut, not only the first count records; mayReclaim lets at most one of them
    // squeeze.
    for (int i = 0; i < sensorsData.size(); ++i)
        cut |= cutCurve(i, mayReclaim);

    Spectrum *plot = ui->widgetPlot;
    QVector<int> labelled;
    // Without a pending selection, every plotted curve is relabelled on each tick.
    if (zeroChecked.isEmpty()) {
        labelled.reserve(count);
        for (int i = 0; i < count; ++i)
            labelled.append(i);
    } else {
        // A pending selection from the zero reference: only its in-range indices stay checked in
        // the tree and on the plot, and only those curves get labels. It is used once and then
        // cleared, so later ticks label every curve.
        for (int k : qAsConst(zeroChecked)) {
            if (k >= 0 && k < count)
                labelled.append(k);
        }
        ui->widgetTree->setAllGraphChecked(false);
        plot->setAllCheccked(false);
        for (int k : qAsConst(labelled)) {
            ui->widgetTree->setGraphChecked(graphs.at(k), true);
            plot->setChecked(graphs.at(k), true);
        }
        zeroChecked.clear();
    }
    for (int i : qAsConst(labelled))
        plot->setLabel(graphs.at(i), curveLabel(vector.at(i)));
    // The minimum and maximum are recomputed only on ticks where no curve lost points.
    if (!cut)
        plot->updateMinMax();
    emit updateGraphs(true);
}

QString AmplitudeTime::curveLabel(const SensorDef &sensor) const
{
    // Uses the 'g' format with 6 significant digits; for example, 12.3456789 becomes 12.3457. A
    // direct channel shows its channel number in brackets, and a switched one shows the switch
    // name and channel.
    const QString value = QString::number(sensor.value, 'g', 6);
    if (!sensor.useSwitch) {
        return QStringLiteral("%1 [%2] = %3 %4")
                .arg(sensor.name, QString::number(sensor.intChannelNumber), value, sensor.units);
    }
    return QStringLiteral("%1 [%2 : %3] = %4 %5")
            .arg(sensor.name, sensor.switchName, QString::number(sensor.switchChannelNumber), value,
                 sensor.units);
}

// Collects each curve's last plotted value, already smoothed and, in zero mode, already relative,
// with NaN for an empty curve. It also collects the indices of the visible curves, and the
// receiver gets both along with true.
void AmplitudeTime::onZeroReference()
{
    QVector<double> values;
    QVector<int> indices;
    const int count = std::min(graphs.size(), sensorsData.size());
    for (int i = 0; i < count; ++i) {
        const QCPGraphDataContainer &points = *sensorsData.at(i).graphData;
        values.append(points.isEmpty() ? std::numeric_limits<double>::quiet_NaN()
                                       : (points.constEnd() - 1)->value);
        if (graphs.at(i)->visible())
            indices.append(i);
    }
    emit zeroWindow(true, values, indices);
}

void AmplitudeTime::saveSettings()
{
    // The callback's flag is unused. The smoothing count is stored as the combo item's data, not
    // as its index.
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        settings.setValue(amplitudeLegendKey, ui->checkBoxLegend->isChecked());
        settings.setValue(marksKey, ui->checkBoxMarks->isChecked());
        settings.setValue(lastDurationKey, duration);
        settings.setValue(approximateKey, ui->checkBoxApprox->isChecked());
        settings.setValue(approxValueKey, ui->comboBoxApprox->currentData());
    });
}

void AmplitudeTime::restoreSettings()
{
    SettingsFile settings;
    ui->checkBoxLegend->setChecked(settings.value(amplitudeLegendKey, false).toBool());
    ui->checkBoxMarks->setChecked(settings.value(marksKey, false).toBool());
    // Looks the count up by its data, with 3 as the default. An unknown count finds -1, which
    // leaves no current item, so setApproxCaches changes nothing. The count is restored before the
    // box, so checking the box uses the restored count.
    ui->comboBoxApprox->setCurrentIndex(
            ui->comboBoxApprox->findData(settings.value(approxValueKey, 3).toInt()));
    ui->checkBoxApprox->setChecked(settings.value(approximateKey, false).toBool());
    // If the value equals the current budget, nothing happens; otherwise the windows offered may
    // narrow.
    setMaxDuration(settings.value(maxDurationKey, defaultMaxDuration).toULongLong());
    // Sent explicitly because a box restored to the same state emits nothing.
    emit scattersChanged(ui->checkBoxMarks->isChecked());
}
