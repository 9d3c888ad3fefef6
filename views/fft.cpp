/*
 * Computes live amplitude spectra per sensor. While the start button is checked, addValues appends
 * each sensor's value and wavelength to a per-sensor record. A one-second timer then turns each
 * record's gathered values into a spectrum and adds that spectrum's peak to a history of maxima.
 * Records are made the first time a sensor id appears and are registered with the FftGraph and the
 * GraphSensorsTree, which keep pointers into them. Tool-bar and menu actions are inserted into the
 * main window while the tab is shown and removed while it is hidden. Settings are read at
 * construction and written on close and on destruction.
 */
#include "views/fft.h"

#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "dsp/realfft.h"
#include "ui_fft.h"
#include "views/fftgraph.h"
#include "views/graphsensorstree.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFutureWatcher>
#include <QMenu>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(logFft, "varnex.views.fft")

namespace {

// Period of the spectrum timer; each tick transforms whatever samples arrived since the last one.
constexpr int updateIntervalMs = 1000;

// One tip text is used for the tool tip, the status tip and What's This. The caller owns the
// action through the returned pointer.
std::unique_ptr<QAction> makeAction(const QString &icon, const QString &text, const QString &tip,
                                    bool checkable)
{
    auto action = std::make_unique<QAction>(QIcon(icon), text);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    action->setWhatsThis(tip);
    action->setCheckable(checkable);
    return action;
}

void setFftTips(QAction *action, const QString &tip)
{
    action->setToolTip(tip);
    action->setStatusTip(tip);
    action->setWhatsThis(tip);
}

} // namespace

Fft::Fft(QWidget *parent, UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(new Ui_Fft)
    , prompt(userPrompt)
    , updateTimer(new QTimer(this))
    , spectrumExportTimer(new QTimer(this))
    , paramsExportTimer(new QTimer(this))
{
    // Without a caller's prompt, an owned one is made, so `prompt` is never null from here on.
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    ui->setupUi(this);
    loadDataCount();
    loadDataType();
    // If no MainWindow is found, toolBar and menuAction stay null and refreshActions skips them.
    findMainWindow();
    createActions();
    makeConnections();
    updateTimer->setInterval(updateIntervalMs);

    ui->widgetTree->setAllGraphChecked(false);
    // Applies the unchecked starting state: wheel zoom, with the icon and tips to match.
    onMouseToRectSelection();
    // trigger() toggles the checkable action to checked and emits triggered(true), so the aspect
    // ratio starts fixed.
    actionAspectRatio->trigger();
    // Setting the count box here fires onDataCountChanged, because the connections already exist.
    restoreSettings();

    // Read again here because a stored count equal to the first entry changes no index and fires
    // no signal.
    count = ui->comboBoxCount->currentData().toInt();
    ui->widgetPlot->setXCount(count);
    changeFFT();

    // Both exports start off whatever they were: the boxes are not stored.
    onExportSpectrumsToggled(ui->checkBoxSpectrumExportOn->isChecked());
    onExportParamsToggled(ui->checkBoxParamsExportOn->isChecked());
    // The spin boxes hold seconds; the timers need milliseconds.
    spectrumExportTimer->setInterval(ui->spinBoxSpectrumExportDelay->value() * msPerSecond);
    paramsExportTimer->setInterval(ui->spinBoxParamsExportDelay->value() * msPerSecond);

    ui->widgetPlot->setZeroFreq(ui->spinBoxZeroFreq->value());
    ui->widgetPlot->drawValues(ui->comboBoxGraphType->currentIndex() != 0);
    // Connected last, after the starting graph type has already been applied directly.
    connect(ui->comboBoxGraphType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &Fft::onChangeGraphType);
}

Fft::~Fft()
{
    saveSettings();
    // Pending file writes are awaited so none still run after this widget is gone.
    for (QFutureWatcher<QString> *watcher : qAsConst(pendingFiles))
        watcher->waitForFinished();
    // The tree keeps the records' addresses and outlives them (a child
    // widget): it lets go of them first.
    ui->widgetTree->clear();
    delete ui;
}

FftGraph *Fft::plot() const
{
    return ui->widgetPlot;
}

GraphSensorsTree *Fft::tree() const
{
    return ui->widgetTree;
}

// Takes the first MainWindow among the top-level widgets and stops there.
void Fft::findMainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        if (auto *window = qobject_cast<MainWindow *>(widget)) {
            toolBar = window->toolBar();
            menuAction = window->submenuAction();
            return;
        }
    }
}

void Fft::createActions()
{
    actionClear = makeAction(QStringLiteral(":images/clear.png"), tr("Clear Spectrums"),
                             tr("Clear Graph"), false);
    actionMaxScale = makeAction(QStringLiteral(":images/max2.png"), tr("Maximum Scale"),
                                tr("Reset scale to maximum"), false);
    actionSelectRect = makeAction(QStringLiteral(":images/select.png"), tr("Select Rect"),
                                  tr("Scale using Select rect"), true);
    actionExport = makeAction(QStringLiteral(":images/backup3.png"), tr("Export Data"),
                              tr("Export Data to a File"), false);
    actionAspectRatio = makeAction(QStringLiteral(":images/aspect2.png"), tr("Aspect Ratio"),
                                   tr("Fix Aspect Ratio"), true);
    // The separators have no parent; the unique_ptr members own them, like the actions.
    toolBarSeparator = std::make_unique<QAction>(nullptr);
    toolBarSeparator->setSeparator(true);
    menuSeparator = std::make_unique<QAction>(nullptr);
    menuSeparator->setSeparator(true);
}

void Fft::makeConnections()
{
    FftGraph *graph = ui->widgetPlot;
    GraphSensorsTree *graphTree = ui->widgetTree;
    connect(actionClear.get(), &QAction::triggered, this, &Fft::clear);
    connect(actionMaxScale.get(), &QAction::triggered, this, &Fft::resetScale);
    connect(actionSelectRect.get(), &QAction::triggered, this, &Fft::onMouseToRectSelection);
    connect(actionExport.get(), &QAction::triggered, this, &Fft::onExportToCsvTriggered);
    connect(actionAspectRatio.get(), &QAction::triggered, this, &Fft::onFixAspectRatio);
    connect(updateTimer, &QTimer::timeout, this, &Fft::update);
    connect(ui->toolButton_startstop, &QToolButton::clicked, this, &Fft::onStartStopClicked);
    connect(spectrumExportTimer, &QTimer::timeout, this, &Fft::onSpectrumsExportTimeout);
    connect(paramsExportTimer, &QTimer::timeout, this, &Fft::onParamsExportTimeout);
    connect(this, &Fft::updateGraphs, graph, &FftGraph::dataChanged);
    connect(this, &Fft::selectRect, graph, &FftGraph::scaleRect);
    connect(this, &Fft::resetScale, graph, &FftGraph::resetScalling);
    connect(this, &Fft::setMouseToRectSelect, graph, &FftGraph::setMouseToRectScale);
    connect(graphTree, &GraphSensorsTree::graphChecked, graph, &FftGraph::setChecked);
    connect(graphTree, &GraphSensorsTree::errorMessage, this, &Fft::errorMessage);
    connect(graphTree, &GraphSensorsTree::logMessage, this, &Fft::logMessage);
    connect(ui->comboBoxCount, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &Fft::onDataCountChanged);
    connect(ui->spinBoxFreq, qOverload<int>(&QSpinBox::valueChanged), this,
            &Fft::onFrequencyChanged);
    connect(this, &Fft::fixAspectRatio, graph, &FftGraph::setFixAspectRatio);
    connect(ui->checkBoxSpectrumExportOn, &QCheckBox::toggled, this,
            &Fft::onExportSpectrumsToggled);
    connect(ui->checkBoxParamsExportOn, &QCheckBox::toggled, this, &Fft::onExportParamsToggled);
    connect(ui->toolButtonSpectrumExportDir, &QToolButton::clicked, this,
            &Fft::onExportSpectrumDirClicked);
    connect(ui->toolButtonParamsExportDir, &QToolButton::clicked, this,
            &Fft::onExportParamsDirClicked);
    connect(ui->spinBoxSpectrumExportDelay, qOverload<int>(&QSpinBox::valueChanged), this,
            &Fft::onExportSpectrumsDelayChanged);
    connect(ui->spinBoxParamsExportDelay, qOverload<int>(&QSpinBox::valueChanged), this,
            &Fft::onExportParamsDelayChanged);
    connect(ui->spinBoxZeroFreq, qOverload<double>(&QDoubleSpinBox::valueChanged), graph,
            &FftGraph::setZeroFreq);
    connect(ui->lineEditSpectrumExportDir, &QLineEdit::editingFinished, this,
            &Fft::onSpectrumsExportDirChanged);
    connect(ui->lineEditParamsExportDir, &QLineEdit::editingFinished, this,
            &Fft::onParamsExportDirChanged);
    connect(ui->lineEditSpectrumExportPrefix, &QLineEdit::editingFinished, this,
            &Fft::onSpectrumsExportPrefixChanged);
    connect(ui->lineEditParamsExportPrefix, &QLineEdit::editingFinished, this,
            &Fft::onParamsExportPrefixChanged);
}

void Fft::setFrequency(double _rate)
{
    // The rate is truncated to a whole number; for example, 99.9 becomes 99 before it reaches the
    // graph.
    rate = int(_rate);
    ui->widgetPlot->setFrequency(double(rate));
}

void Fft::loadDataCount()
{
    ui->comboBoxCount->clear();
    // Each entry carries its count as item data, which setDataCount and onDataCountChanged read
    // back.
    for (int n : dataCounts)
        ui->comboBoxCount->addItem(QString::number(n), n);
    ui->comboBoxCount->setCurrentIndex(0);
}

void Fft::loadDataType()
{
    ui->comboBoxTypes->clear();
    ui->comboBoxTypes->addItem(tr("Values"));
    ui->comboBoxTypes->addItem(tr("Wavelengths"));
}

void Fft::refreshActions(bool show)
{
    QAction *const actions[] = {actionClear.get(), actionMaxScale.get(), actionAspectRatio.get(),
                                actionSelectRect.get(), actionExport.get()};
    if (show) {
        if (menuAction) {
            menuAction->addAction(menuSeparator.get());
            for (QAction *action : actions)
                menuAction->addAction(action);
        }
        // Before the tool bar's last entry (the logo).
        if (toolBar && !toolBar->actions().isEmpty()) {
            // Every action is inserted before this entry, so the last entry stays last.
            QAction *last = toolBar->actions().last();
            for (QAction *action : actions)
                toolBar->insertAction(last, action);
            toolBar->insertAction(last, toolBarSeparator.get());
        }
    } else {
        for (QAction *action : actions) {
            if (toolBar)
                toolBar->removeAction(action);
            if (menuAction)
                menuAction->removeAction(action);
        }
        if (toolBar)
            toolBar->removeAction(toolBarSeparator.get());
        if (menuAction)
            menuAction->removeAction(menuSeparator.get());
    }
    // The actions follow the widget's enabled state, whether they were just added or removed.
    for (QAction *action : actions)
        action->setEnabled(isEnabled());
}

void Fft::addValues(SensorDefVector _sensors)
{
    // While stopped, incoming samples are dropped, not buffered.
    if (!ui->toolButton_startstop->isChecked())
        return;
    for (const SensorDef &sensor : qAsConst(_sensors))
        addValue(sensor);
}

SensorData *Fft::record(int sensorId) const
{
    for (const auto &sensor : sensors) {
        if (sensor->sensorId == sensorId)
            return sensor.get();
    }
    return nullptr;
}

void Fft::addValue(const SensorDef &d)
{
    // Sensor ids of zero or below are ignored and get no record.
    if (d.sensorId <= 0)
        return;
    SensorData *data = record(d.sensorId);
    if (!data) {
        auto created = std::make_unique<SensorData>();
        created->sensorId = d.sensorId;
        created->switchId = d.switchId;
        created->switchChannelId = d.switchChannelId;
        created->intChannelId = d.intChannelId;
        created->useSwitch = d.useSwitch;
        created->time = d.measureTime;
        // The data is shared, so the graph added in addSensor sees new samples and spectra without
        // copying them.
        created->fftData = QSharedPointer<FftData<double>>::create();
        FftData<double> &series = *created->fftData;
        // Capacity of one count's worth of samples; the spectrum needs about half that.
        series.values.reserve(count);
        series.wavelengths.reserve(count);
        series.spectrum.reserve(count / 2);
        data = created.get();
        addSensor(std::move(created));
    }
    data->fftData->values.append(d.value);
    data->fftData->wavelengths.append(d.wavelength);
}

void Fft::addSensor(std::unique_ptr<SensorData> record)
{
    SensorData *data = record.get();
    // The vector holds pointers, so each record keeps its address while the vector grows; the
    // graph and the tree depend on that until clear().
    sensors.push_back(std::move(record));
    QCPGraph *graph = ui->widgetPlot->add(data->fftData, false);
    ui->widgetTree->addSensor(graph, data, true);
    ui->widgetPlot->setLabel(graph, data->name);
}

void Fft::amplitudeSpectrum(dsp::RealFft &fft, QVector<double> &values)
{
    const int n = values.size();
    double *x = values.data();
    fft.forward(x);
    // Half-complex r0, r1, i1, r2, i2, ...: bin k > 0 at 2k - 1 and 2k.
    const int bins = n / 2 + 1;
    // Scaling by 2 / n makes a sine of amplitude A come out near A in its bin.
    const double scale = 2.0 / n;
    x[0] = scale * std::abs(x[0]);
    // Works in place: bin k writes x[k], and every later bin reads indices from 2k + 1 upward, so
    // no input is overwritten before it is read.
    for (int k = 1; k < bins; ++k) {
        const double re = x[2 * k - 1];
        const double im = 2 * k < n ? x[2 * k] : 0.0;
        x[k] = scale * std::hypot(re, im);
    }
    // Drops the leftover half-complex entries and keeps only the magnitudes.
    values.resize(bins);
}

// A sensor without new samples keeps its spectrum and gets no maximum; the
// others go on. Transforms of lengths that did not occur in this tick are
// released.
void Fft::update()
{
    if (!ui->toolButton_startstop->isChecked())
        return;
    // Transforms are keyed by length, so sensors with equal sample counts share one transform per
    // tick.
    std::map<int, std::unique_ptr<dsp::RealFft>> used;
    bool computed = false;
    bool roomGiven = false; // to one history per tick at most
    for (const auto &sensor : sensors) {
        FftData<double> &series = *sensor->fftData;
        const int n = series.values.size();
        if (n == 0)
            continue;
        std::unique_ptr<dsp::RealFft> &fft = used[n];
        if (!fft) {
            // A transform of the same length from the previous tick is reused rather than built
            // again.
            auto kept = liveFfts.find(n);
            if (kept != liveFfts.end())
                fft = std::move(kept->second);
            else
                fft = std::make_unique<dsp::RealFft>(std::size_t(n));
        }
        // The gathered samples become the spectrum's input, and the old spectrum buffer takes over
        // as the empty sample buffer.
        series.spectrum.swap(series.values);
        series.values.clear();
        // Capacity is reserved again because the buffer that came through the swap may be smaller
        // than one count.
        series.values.reserve(count);
        series.wavelengths.clear();
        amplitudeSpectrum(*fft, series.spectrum);
        // n is at least 1, so the spectrum has at least one bin and max_element has something to
        // return.
        series.maxima.append(*std::max_element(series.spectrum.cbegin(), series.spectrum.cend()));
        if (!roomGiven && HistoryRoom::due(series.maxima.size(), series.maxima.capacity())) {
            // Doubling the capacity ahead of time spreads out the history's reallocations, at most
            // one per tick.
            series.maxima.reserve(2 * series.maxima.capacity());
            roomGiven = true;
        }
        computed = true;
    }
    // Transforms whose length did not occur this tick are left behind in `used` and freed when it
    // goes out of scope.
    liveFfts.swap(used);
    if (computed)
        emit updateGraphs();
}

void Fft::clear()
{
    // The plot and the tree let go of their pointers before the records they point into are
    // destroyed.
    ui->widgetPlot->clear();
    ui->widgetTree->clear();
    sensors.clear();
}

void Fft::setDataCount(int _count)
{
    // A count that is not among the entries leaves the box unchanged.
    const int index = ui->comboBoxCount->findData(_count);
    if (index >= 0)
        ui->comboBoxCount->setCurrentIndex(index);
}

void Fft::onDataCountChanged(int _idx)
{
    // Only entries whose count is part of the item data are valid indices here.
    count = ui->comboBoxCount->itemData(_idx).toInt();
    ui->widgetPlot->setXCount(count);
    changeFFT();
}

void Fft::onFrequencyChanged(int) { }

void Fft::onStartStopClicked(bool)
{
    // The timer runs only while the button is checked; addValues and update check the same state.
    if (ui->toolButton_startstop->isChecked()) {
        ui->toolButton_startstop->setText(QStringLiteral("Остановить расчет"));
        updateTimer->start();
    } else {
        ui->toolButton_startstop->setText(QStringLiteral("Запустить расчет"));
        updateTimer->stop();
    }
}

void Fft::onChangeGraphType(int value)
{
    // Index 0 selects the first drawing mode; any other index sets drawValues(true).
    ui->widgetPlot->drawValues(value != 0);
}

// The icon and tips name what the next click switches to.
void Fft::onMouseToRectSelection()
{
    // Emitted first, so the graph switches mode before the icon and tips are updated.
    const bool checked = actionSelectRect->isChecked();
    emit setMouseToRectSelect(checked);
    if (checked) {
        actionSelectRect->setIcon(QIcon(QStringLiteral(":/images/wheel.png")));
        setFftTips(actionSelectRect.get(), tr("Scale using Mouse wheel"));
    } else {
        actionSelectRect->setIcon(QIcon(QStringLiteral(":/images/select.png")));
        setFftTips(actionSelectRect.get(), tr("Scale using Select rect"));
    }
}

void Fft::onFixAspectRatio(bool _fix)
{
    if (_fix) {
        setFftTips(actionAspectRatio.get(), tr("Stretch Image"));
        actionAspectRatio->setIcon(QIcon(QStringLiteral(":/images/stretch1")));
    } else {
        setFftTips(actionAspectRatio.get(), tr("Keep Aspect Ratio"));
        actionAspectRatio->setIcon(QIcon(QStringLiteral(":/images/aspect2")));
    }
    emit fixAspectRatio(_fix);
}

void Fft::showEvent(QShowEvent *event)
{
    // The actions join the main window's tool bar and menu only while this tab is visible.
    refreshActions(true);
    QWidget::showEvent(event);
}

void Fft::hideEvent(QHideEvent *event)
{
    refreshActions(false);
    QWidget::hideEvent(event);
}

void Fft::closeEvent(QCloseEvent *event)
{
    // The destructor writes the settings again, so a destroy without a close still saves them.
    saveSettings();
    QWidget::closeEvent(event);
}

void Fft::restoreSettings()
{
    const SettingsFile settings;
    // Each value falls back to a default when its key is missing; for example, the count starts at
    // 1024.
    setDataCount(settings.value(QStringLiteral("/FFT/data_count"), 1024).toInt());
    ui->comboBoxTypes->setCurrentIndex(settings.value(QStringLiteral("/FFT/data_type"), 0).toInt());
    ui->spinBoxFreq->setValue(settings.value(QStringLiteral("/FFT/frequency"), 1).toInt());
    csvQuoted = settings.value(QStringLiteral("/FFT/fft_csv_quoted"), false).toBool();
    csvTitle = settings.value(QStringLiteral("/FFT/fft_csv_title"), true).toBool();
    csvDelimiter = settings.csvDelimiter(QStringLiteral("/FFT/fft_csv_delimiter"));
    ui->lineEditSpectrumExportDir->setText(
            settings.value(QStringLiteral("/FFT/spectrum_export_dir"), QStringLiteral("./"))
                    .toString());
    ui->lineEditSpectrumExportPrefix->setText(
            settings.value(QStringLiteral("/FFT/spectrum_export_prefix"), QStringLiteral("FFT"))
                    .toString());
    ui->spinBoxSpectrumExportDelay->setValue(
            settings.value(QStringLiteral("/FFT/spectrum_export_delay_sec"), 1).toInt());
    ui->lineEditParamsExportDir->setText(
            settings.value(QStringLiteral("/FFT/params_export_dir"), QStringLiteral("./"))
                    .toString());
    ui->lineEditParamsExportPrefix->setText(
            settings.value(QStringLiteral("/FFT/params_export_prefix"), QStringLiteral("PARAMS"))
                    .toString());
    ui->spinBoxParamsExportDelay->setValue(
            settings.value(QStringLiteral("/FFT/params_export_delay_sec"), 1).toInt());
    ui->spinBoxZeroFreq->setValue(
            settings.value(QStringLiteral("/FFT/zero_freq"), 0.01).toDouble());
}

void Fft::saveSettings()
{
    // `count` is written from the member, so it matches the last count that was applied rather
    // than only what the combo box shows.
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        settings.setValue(QStringLiteral("/FFT/data_count"), count);
        settings.setValue(QStringLiteral("/FFT/data_type"), ui->comboBoxTypes->currentIndex());
        settings.setValue(QStringLiteral("/FFT/frequency"), ui->spinBoxFreq->value());
        settings.setValue(QStringLiteral("/FFT/spectrum_export_dir"),
                          ui->lineEditSpectrumExportDir->text());
        settings.setValue(QStringLiteral("/FFT/spectrum_export_prefix"),
                          ui->lineEditSpectrumExportPrefix->text());
        settings.setValue(QStringLiteral("/FFT/spectrum_export_delay_sec"),
                          ui->spinBoxSpectrumExportDelay->value());
        settings.setValue(QStringLiteral("/FFT/params_export_dir"),
                          ui->lineEditParamsExportDir->text());
        settings.setValue(QStringLiteral("/FFT/params_export_prefix"),
                          ui->lineEditParamsExportPrefix->text());
        settings.setValue(QStringLiteral("/FFT/params_export_delay_sec"),
                          ui->spinBoxParamsExportDelay->value());
        settings.setValue(QStringLiteral("/FFT/zero_freq"), ui->spinBoxZeroFreq->value());
    });
}
