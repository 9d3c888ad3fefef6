/*
 * Builds the live peak-bar tab from a DynamicTracer chart with one bar set per channel position, a
 * PlottableSensorsTree of check boxes, and a shaded band with a name label for each sensor
 * definition. processChannels keeps `bars` in step with the newest channel vector and registers
 * each bar with the tree. processSensorDefs rebuilds the bands and tags each with its channel
 * position, so the check handlers can find them later. A band is shown only while the intervals
 * button is on and its bar is visible, and each handler that changes either one works this out
 * again. The legend state goes through the settings file.
 */
#include "views/dynamicpowerwavelength.h"

#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "ui_dynamicpowerwavelength.h"
#include "views/colornames.h"
#include "views/plottablesensorstreemodel.h"
#include "views/qcpitemfixedtext.h"
#include "views/qcpitemvfixedrect.h"
#include "views/tracefiles.h"

namespace {

// Settings key under which saveSettings writes the legend check box and restoreSettings reads it
// back.
const QString dynamicTracesLegendKey = QStringLiteral("/dynamic_traces_widget/checkbox_legend");
// Dynamic property name set on every band and label; the handlers read it back with toInt() to
// match items to a bar position.
const char *const dynamicPositionProperty = "gind";

} // namespace

DynamicPowerWavelength::DynamicPowerWavelength(QWidget *parent, UserPrompt *userPrompt)
    : SensorsChannelsWidget(parent)
    , ui(new Ui::DynamicPowerWavelength)
    , prompt(userPrompt)
{
    // Must run before any connect below, since each one dereferences a widget that setupUi
    // creates.
    ui->setupUi(this);
    DynamicTracer *chart = ui->widgetPlot;
    PlottableSensorsTree *tree = ui->widgetTree;

    connect(ui->toolButtonClear, &QToolButton::clicked, this, &DynamicPowerWavelength::clear);
    connect(ui->toolButtonResetScale, &QToolButton::clicked, this,
            &DynamicPowerWavelength::resetScale);
    connect(ui->toolButtonRectSelection, &QToolButton::toggled, this,
            &DynamicPowerWavelength::onMouseToRectSelection);
    connect(ui->toolButtonSelectAll, &QToolButton::toggled, this,
            &DynamicPowerWavelength::onAllSelect);
    connect(ui->toolButtonIntervals, &QToolButton::toggled, this,
            &DynamicPowerWavelength::onSetIntervalsVisible);
    connect(ui->toolButtonFixAspectRatio, &QToolButton::toggled, this,
            &DynamicPowerWavelength::onFixAspectRatio);
    // The chart shows or hides the bars before the tab follows with the
    // sensor windows.
    connect(tree, &PlottableSensorsTree::barChecked, chart, &DynamicTracer::setChecked);
    connect(tree, &PlottableSensorsTree::barChecked, this,
            &DynamicPowerWavelength::onSetBarChecked);
    connect(tree, &PlottableSensorsTree::allBarChecked, chart, &DynamicTracer::setAllCheccked);
    connect(tree, &PlottableSensorsTree::allBarChecked, this,
            &DynamicPowerWavelength::onSetAllBarsChecked);
    // The chart's dataChanged is wired to its own update(), so one emit recomputes the value range
    // and replots.
    connect(this, &DynamicPowerWavelength::redrawBars, chart, &DynamicTracer::dataChanged);
    connect(tree, &PlottableSensorsTree::errorMessage, this, &DynamicPowerWavelength::errorMessage);
    connect(tree, &PlottableSensorsTree::logMessage, this, &DynamicPowerWavelength::logMessage);
    connect(this, &DynamicPowerWavelength::resetScale, chart, &DynamicTracer::resetScalling);
    connect(this, &DynamicPowerWavelength::setMouseToRectSelect, chart,
            &DynamicTracer::setMouseToRectScale);
    connect(this, &DynamicPowerWavelength::fixAspectRatio, chart,
            &DynamicTracer::setFixAspectRatio);

    // Set before the toggled connections exist, so this first sync does not echo back into the
    // chart.
    ui->checkBoxLegend->setChecked(chart->legendVisible());
    connect(ui->checkBoxLegend, &QCheckBox::toggled, chart, &DynamicTracer::setLegendVisible);
    // A legend change also runs the chart's update(), which recomputes the value range and
    // replots.
    connect(ui->checkBoxLegend, &QCheckBox::toggled, chart, &DynamicTracer::dataChanged);
    tree->setAllBarChecked(false);
    // toggled fires only on a change, so the chart is told the button's starting state here.
    emit fixAspectRatio(ui->toolButtonFixAspectRatio->isChecked());
    // No bands exist yet, so this only replots; it applies the same rule that later calls use.
    onSetIntervalsVisible(ui->toolButtonIntervals->isChecked());
    // Runs after the legend box is connected, so a stored legend state reaches the chart through
    // the toggled connections.
    restoreSettings();
}

DynamicPowerWavelength::~DynamicPowerWavelength()
{
    // Runs before `ui` is deleted, because the settings writer reads ui->checkBoxLegend.
    saveSettings();
    delete ui;
}

// Returns the indices of the checked channels within the current channel vector; for example, with
// 4 channels and the first and third checked, the result is {0, 2}.
QVector<int> DynamicPowerWavelength::selectedChannels()
{
    const ChannelsVector channels = getChannels();
    QVector<int> positions;
    for (int i = 0; i < channels.size(); ++i) {
        if (ui->widgetTree->isChecked(&channels.at(i)))
            positions.append(i);
    }
    return positions;
}

QString DynamicPowerWavelength::barLabel(const ChannelSensors &channel)
{
    PlottableSensorsTree *tree = ui->widgetTree;
    // Switch channels are labelled by switch and channel name, and the others by interrogator
    // channel number.
    if (channel.useSwitch) {
        const QPair<QString, QString> names
                = tree->getSwitchAndChannelNames(channel.switchId, channel.switchChannelId);
        return tr("Switch <%1>, Channel %2").arg(names.first, names.second);
    }
    return tr("Interrogator channel %1")
            .arg(tree->getInterrogatorChannelNumber(channel.intChannelId));
}

// Bar sets keep their identity while the channel count stays; a smaller
// count takes the surplus bar sets and their tree items away.
void DynamicPowerWavelength::processChannels()
{
    const ChannelsVector channels = getChannels();
    DynamicTracer *chart = ui->widgetPlot;
    PlottableSensorsTree *tree = ui->widgetTree;
    // A change in count rebuilds the list. With an equal count, each bar set keeps its identity
    // and its label.
    if (channels.size() != bars.size()) {
        // Surplus bar sets are dropped from the back; for example, 5 bars and 3 channels removes
        // positions 4 and then 3.
        for (int i = bars.size() - 1; i >= channels.size(); --i) {
            tree->removeBar(bars.at(i));
            chart->plot->removePlottable(bars.at(i));
        }
        // Positions that already exist in the plot are refilled in place, and new ones get fresh
        // bar sets. The whole list is then reassigned from the result.
        bars = chart->add(channels, false);
        for (int i = 0; i < channels.size(); ++i) {
            tree->addChannel(bars.at(i), &channels.at(i));
            // Labels are set only on this path; the equal-count branch keeps the labels it already
            // has.
            chart->setLabel(bars.at(i), barLabel(channels.at(i)));
        }
    } else {
        // Only the data is refilled here (no redraw of its own); the tree is handed the new
        // channel's address again.
        for (int i = 0; i < channels.size(); ++i) {
            chart->add(i, channels.at(i), false);
            tree->addChannel(bars.at(i), &channels.at(i));
        }
    }
    tree->expandAll(true);
    // Only the first refresh after construction checks every channel; clear() does not reset this
    // flag.
    if (firstRefresh) {
        tree->setAllBarChecked(true);
        firstRefresh = false;
    }
    // One redraw after all positions are filled, rather than one per bar set.
    emit redrawBars();
}

void DynamicPowerWavelength::removeSensorItems()
{
    QCustomPlot *plot = ui->widgetPlot->plot;
    // QCustomPlot::removeItem also deletes the item, so both lists are emptied right after to drop
    // the stale pointers.
    for (QCPItemVFixedRect *item : qAsConst(windowRects))
        plot->removeItem(item);
    for (QCPItemFixedText *item : qAsConst(nameTexts))
        plot->removeItem(item);
    windowRects.clear();
    nameTexts.clear();
}

bool DynamicPowerWavelength::barVisible(int position) const
{
    // A position outside `bars`, for example a negative one, counts as hidden, so its bands stay
    // hidden.
    return position >= 0 && position < bars.size() && bars.at(position)->visible();
}

void DynamicPowerWavelength::processSensorDefs()
{
    // Old items go first, so that each list again holds exactly one item per sensor.
    removeSensorItems();
    const ChannelsVector channels = getChannels();
    const SensorDefVector sensors = getSensorsDefs();
    QCustomPlot *plot = ui->widgetPlot->plot;
    const bool intervals = ui->toolButtonIntervals->isChecked();
    for (const SensorDef &sensor : sensors) {
        // The same position picks the colour and, through the property below, ties the items to
        // their bar.
        const int position = channelPosition(channels, sensor);
        const QColor color = ColorNames::colorOf(position);
        // A band shows only when the intervals button is on and the bar at its position is
        // visible.
        const bool visible = intervals && barVisible(position);

        auto *band = new QCPItemVFixedRect(plot);
        // The band spans the sensor's window on the key axis, from `bottom` to `top`.
        band->topLeft->setCoords(sensor.bottom, 0);
        band->bottomRight->setCoords(sensor.top, 0);
        band->setPen(QPen(color, 0, Qt::SolidLine));
        QColor fill = color;
        // Alpha 150 of 255 lets the bars behind the band show through.
        fill.setAlpha(150);
        band->setBrush(QBrush(fill, Qt::Dense7Pattern));

        auto *text = new QCPItemFixedText(plot);
        text->align = Qt::AlignBottom;
        // Centred in the window; for example, bottom 1540 and top 1542 put the label at 1541.
        text->position->setCoords((sensor.bottom + sensor.top) * 0.5, 0);
        text->setText(sensor.name);
        text->setColor(color);
        text->setTextAlignment(Qt::AlignCenter);
        text->setPositionAlignment(Qt::AlignCenter);
        text->setPadding(QMargins(3, 2, 3, 2));
        text->setBrush(QBrush(Qt::white, Qt::SolidPattern));

        // Band and label get the same visibility and position tag, so the pair always changes
        // together.
        for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{band, text}) {
            item->setVisible(visible);
            item->setProperty(dynamicPositionProperty, position);
        }
        // Both lists are appended together, so index i refers to the same sensor in each one; the
        // handlers rely on this.
        windowRects.append(band);
        nameTexts.append(text);
    }
    ui->widgetPlot->replot();
}

void DynamicPowerWavelength::clear()
{
    // Sensor items go first while the plot still holds them. The chart's clear also clears all
    // plot items, which would leave these lists pointing at deleted items.
    removeSensorItems();
    ui->widgetPlot->clear();
    ui->widgetTree->clear();
    // An empty list makes the next processChannels take the count-change path and build fresh bar
    // sets.
    bars.clear();
}

void DynamicPowerWavelength::onAllSelect()
{
    ui->widgetTree->setAllBarChecked(ui->toolButtonSelectAll->isChecked());
    // Reported after the tree has applied the new check state, so the indices reflect it.
    emit channelIndicesUpdated(selectedChannels());
}

void DynamicPowerWavelength::onMouseToRectSelection()
{
    const bool rect = ui->toolButtonRectSelection->isChecked();
    // The icon shows the active mode: the select image while rectangle zoom is on, the wheel image
    // otherwise.
    ui->toolButtonRectSelection->setIcon(QIcon(rect ? QStringLiteral(":/images/select.png")
                                                    : QStringLiteral(":/images/wheel.png")));
    emit setMouseToRectSelect(rect);
}

void DynamicPowerWavelength::onFixAspectRatio(bool _fix)
{
    emit fixAspectRatio(_fix);
}

void DynamicPowerWavelength::onSetIntervalsVisible(bool _set)
{
    // Each band's own position tag decides its visibility, so bands of hidden bars stay hidden
    // even when intervals are turned on.
    for (int i = 0; i < windowRects.size(); ++i) {
        const int position = windowRects.at(i)->property(dynamicPositionProperty).toInt();
        const bool visible = _set && barVisible(position);
        windowRects.at(i)->setVisible(visible);
        nameTexts.at(i)->setVisible(visible);
    }
    ui->widgetPlot->replot();
}

void DynamicPowerWavelength::onSetBarChecked(QCPBars *_bar, bool _set)
{
    // A bar that is not in the list, for example after clear(), is ignored.
    const int position = bars.indexOf(_bar);
    if (position < 0)
        return;
    // For example, checking a bar while the intervals button is off keeps its bands hidden.
    const bool visible = _set && ui->toolButtonIntervals->isChecked();
    for (int i = 0; i < windowRects.size(); ++i) {
        if (windowRects.at(i)->property(dynamicPositionProperty).toInt() != position)
            continue;
        windowRects.at(i)->setVisible(visible);
        nameTexts.at(i)->setVisible(visible);
    }
    emit channelIndicesUpdated(selectedChannels());
    ui->widgetPlot->replot();
}

void DynamicPowerWavelength::onSetAllBarsChecked(bool _set)
{
    // Applies to every band whatever its position, since all bars change together.
    const bool visible = _set && ui->toolButtonIntervals->isChecked();
    for (int i = 0; i < windowRects.size(); ++i) {
        windowRects.at(i)->setVisible(visible);
        nameTexts.at(i)->setVisible(visible);
    }
    ui->widgetPlot->replot();
}

ChannelsVector DynamicPowerWavelength::checkedChannels()
{
    return SpectrumFiles::checkedChannels(getChannels(), *ui->widgetTree);
}

void DynamicPowerWavelength::saveDat(const SpectrumFiles::ChannelsWriter &write)
{
    // The lambda only runs when SpectrumFiles::saveDat asks for the channels. An empty returned
    // string means there is nothing to report.
    const QString error = SpectrumFiles::saveDat(
            prompt, this, tr("Save file"), tr("Data files (*.dat)"),
            [this] { return checkedChannels(); }, write);
    if (!error.isEmpty())
        emit errorMessage(error);
}

void DynamicPowerWavelength::onSaveSpectrumToFile()
{
    saveDat(SpectrumFiles::writeTextCoupled);
}

void DynamicPowerWavelength::onSaveDataOnlyToFile()
{
    saveDat(SpectrumFiles::writeTextDataOnly);
}

void DynamicPowerWavelength::onExportSpectrumToInnerFormat()
{
    PlottableSensorsTree *tree = ui->widgetTree;
    // Switch name and channel are filled in only for switch channels; other channels carry just
    // the interrogator channel number.
    const SpectrumFiles::NameLookUp names = [tree](const ChannelSensors &channel) {
        SpectrumFiles::ChannelNames result;
        result.intChannel = tree->getInterrogatorChannelNumber(channel.intChannelId);
        if (channel.useSwitch) {
            const QPair<QString, QString> pair
                    = tree->getSwitchAndChannelNames(channel.switchId, channel.switchChannelId);
            result.switchName = pair.first;
            result.switchChannel = pair.second;
        }
        return result;
    };
    saveDat([&names](QIODevice &device, const ChannelsVector &channels) {
        SpectrumFiles::writeTextIndependent(device, channels, names);
    });
}

void DynamicPowerWavelength::saveSettings()
{
    // Only the legend key is written; the writer's bool argument is not used.
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        settings.setValue(dynamicTracesLegendKey, ui->checkBoxLegend->isChecked());
    });
}

void DynamicPowerWavelength::restoreSettings()
{
    const SettingsFile settings;
    // Without a stored value the legend starts hidden; setChecked fires toggled, which updates the
    // chart.
    ui->checkBoxLegend->setChecked(settings.value(dynamicTracesLegendKey, false).toBool());
}
