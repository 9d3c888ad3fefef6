/*
 * Plots each channel's points as power against wavelength in an OSATracer, with a GraphSensorsTree
 * for picking the curves. Over the curves it draws nine items per sensor definition, the user's
 * line markers and a mouse cross. processChannels hands each tick's channels to the tracer and the
 * tree, swapping in linear-power copies when that box is ticked. processSensorDefs keeps the
 * sensor items in nine parallel vectors indexed by sensor and places them from the sensor's
 * fields. Each sensor item carries its curve's position as a dynamic property, which the
 * visibility toggles and tree checks match against graphs so that only the items of visible curves
 * are shown.
 */
#include "views/powerwavelength.h"

#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "ui_powerwavelength.h"
#include "views/bandcanvas.h"
#include "views/colornames.h"
#include "views/graphsensorstree.h"
#include "views/linemarkersdialog.h"
#include "views/osatracer.h"
#include "views/qcpitemfixeddash.h"
#include "views/qcpitemfixedellipse.h"
#include "views/qcpitemfixedtext.h"
#include "views/qcpitemstatictext.h"
#include "views/qcpitemvfixedrect.h"

#include <cmath>

namespace {

const QString powerWavelengthLegendKey = QStringLiteral("/powerwavelength_widget/checkbox_legend");
// The name of the dynamic property that holds the curve position of a sensor item.
const char *const positionProperty = "gind";
// The position of sensor items that carry none yet.
constexpr int noPosition = -2;

// A straight item line is unbounded and passes through both points, so any two different values
// give the full vertical line at `key`.
void setVerticalLine(QCPItemStraightLine *line, double key, double value1, double value2)
{
    line->point1->setCoords(key, value1);
    line->point2->setCoords(key, value2);
}

// Both points share `value` and differ in key, which gives the full horizontal line.
void setHorizontalLine(QCPItemStraightLine *line, double value)
{
    line->point1->setCoords(0, value);
    line->point2->setCoords(1, value);
}

constexpr double ln10Over10 = 0.230258509299404568402; // 10^(x/10) = e^(x ln10 / 10)

// The points with linear power (10^(dB/10)) in a container of their own,
// exactly as many points as the channel has.
QSharedPointer<QCPGraphDataContainer> linearPoints(const QCPGraphDataContainer *points)
{
    auto linear = QSharedPointer<QCPGraphDataContainer>::create();
    // A null source gives an empty container.
    if (!points)
        return linear;
    // The vector is sized up front and written through a raw pointer. Keys are copied in the
    // source's sorted order, which is why set() can be told that the data is already sorted and
    // skip sorting.
    QVector<QCPGraphData> converted(points->size());
    QCPGraphData *out = converted.data();
    for (auto point = points->constBegin(); point != points->constEnd(); ++point, ++out) {
        out->key = point->key;
        // For example, 10 dB gives exp(2.3026) = 10, and -3 dB gives exp(-0.6908), about 0.501.
        out->value = std::exp(ln10Over10 * point->value);
    }
    linear->set(converted, true);
    return linear;
}

} // namespace

PowerWavelength::PowerWavelength(QWidget *parent)
    : SensorsChannelsWidget(parent)
    , ui(new Ui::PowerWavelength)
    , markersDialog(new LineMarkersDialog(this))
{
    // The ui must exist before anything below touches it. The connections are made before the
    // initial calls further down, so the signals those calls emit already reach the tracer.
    ui->setupUi(this);
    setUpExport();
    OSATracer *plot = ui->widgetPlot;

    connect(ui->toolButtonClear, &QToolButton::clicked, this, &PowerWavelength::clear);
    connect(ui->toolButtonResetScale, &QToolButton::clicked, this, &PowerWavelength::resetScale);
    connect(ui->toolButtonRectSelection, &QToolButton::toggled, this,
            &PowerWavelength::onMouseToRectSelection);
    connect(ui->toolButtonSelectAll, &QToolButton::toggled, this, &PowerWavelength::onAllSelect);
    connect(ui->toolButtonFixAspectRatio, &QToolButton::toggled, this,
            &PowerWavelength::onFixAspectRatio);
    // The plot shows or hides the curve before the view follows with its items.
    connect(ui->widgetTree, &GraphSensorsTree::graphChecked, plot, &OSATracer::setChecked);
    connect(ui->widgetTree, &GraphSensorsTree::graphChecked, this,
            &PowerWavelength::onSetGraphChecked);
    connect(plot, &OSATracer::yMinMaxChanged, this, &PowerWavelength::onYMinMaxChanged);
    connect(ui->pushButtonSelect, &QPushButton::clicked, this, &PowerWavelength::onSelectRect);
    connect(this, &PowerWavelength::selectRect, plot, &OSATracer::scaleRect);
    connect(this, &PowerWavelength::resetScale, plot, &OSATracer::resetScalling);
    connect(this, &PowerWavelength::setMouseToRectSelect, plot, &OSATracer::setMouseToRectScale);
    connect(this, &PowerWavelength::redrawTraces, plot, &OSATracer::dataChanged);
    connect(ui->checkBoxLegend, &QCheckBox::toggled, plot, &OSATracer::setLegendVisible);
    connect(ui->widgetTree, &GraphSensorsTree::errorMessage, this, &PowerWavelength::errorMessage);
    connect(ui->widgetTree, &GraphSensorsTree::logMessage, this, &PowerWavelength::logMessage);
    connect(this, &PowerWavelength::fixAspectRatio, plot, &OSATracer::setFixAspectRatio);
    connect(ui->toolButtonLineMarkers, &QToolButton::clicked, this,
            &PowerWavelength::onDialogSetLineMarkers);
    connect(markersDialog, &LineMarkersDialog::accepted, this,
            &PowerWavelength::onDialogLineMarkersAccepted);
    connect(markersDialog, &LineMarkersDialog::applied, this,
            &PowerWavelength::onDialogLineMarkersAccepted);
    connect(plot, &OSATracer::mousePosChanged, this, &PowerWavelength::onMousePosChanged);
    connect(plot, &OSATracer::queryAddHMarker, this, &PowerWavelength::onQueryAddHMarker);
    connect(plot, &OSATracer::queryAddVMarker, this, &PowerWavelength::onQueryAddVMarker);
    connect(ui->toolButtonIntervals, &QToolButton::toggled, this,
            &PowerWavelength::onSetIntervalsVisible);
    connect(ui->toolButtonPeaksInfo, &QToolButton::toggled, this,
            &PowerWavelength::onSetPeaksInfoVisible);

    // The cross lines are made once and only moved, shown or hidden later.
    crossVLine = new QCPItemStraightLine(plot->plot);
    crossHLine = new QCPItemStraightLine(plot->plot);
    crossVLine->setVisible(ui->toolButtonMouseTracking->isChecked());
    crossHLine->setVisible(ui->toolButtonMouseTracking->isChecked());

    // The box first mirrors the plot; restoreSettings at the end then overrides it with the saved
    // value.
    ui->checkBoxLegend->setChecked(plot->legendVisible());
    // Every curve starts unchecked.
    ui->widgetTree->setAllGraphChecked(false);
    // Syncs the rectangle inputs and the tracer's mouse mode with the tool button's initial state.
    onMouseToRectSelection();
    emit fixAspectRatio(ui->toolButtonFixAspectRatio->isChecked());
    onSetIntervalsVisible(ui->toolButtonIntervals->isChecked());
    onSetPeaksInfoVisible(ui->toolButtonPeaksInfo->isChecked());
    restoreSettings();
}

PowerWavelength::~PowerWavelength()
{
    // closeEvent saves as well, so the legend state is written on either path.
    saveSettings();
    delete ui;
}

OSATracer *PowerWavelength::tracer() const
{
    return ui->widgetPlot;
}

// Returns the indices in the current channel vector whose channels are checked in the tree. With
// three channels and only the second checked, the result is {1}.
QVector<int> PowerWavelength::selectedChannels()
{
    const ChannelsVector channels = getChannels();
    QVector<int> positions;
    for (int i = 0; i < channels.size(); ++i) {
        if (ui->widgetTree->isChecked(&channels.at(i)))
            positions.append(i);
    }
    return positions;
}

QString PowerWavelength::channelLabel(const ChannelSensors *_channel) const
{
    // When a look-up fails, the name comes back empty and the label ends after its fixed text.
    if (!_channel->useSwitch) {
        return tr("Interrogator channel ")
                + ui->widgetTree->getInterrogatorChannelNumber(_channel->intChannelId);
    }
    const QPair<QString, QString> names = ui->widgetTree->getSwitchAndChannelNames(
            _channel->switchId, _channel->switchChannelId);
    return tr("Switch <") + names.first + tr(">, Channel ") + names.second;
}

void PowerWavelength::clear()
{
    ui->widgetPlot->clear();
    ui->widgetTree->clear();
    // Emptying graphs sends the next processChannels down the re-add path. With no linear copies
    // left, the next linear tick converts every channel afresh.
    graphs.clear();
    linearCopies.clear();
}

// Nine items per sensor. They are kept across ticks while the sensor count
// stays and nothing was put on the plot after them, and then refilled
// exactly as new ones would be: removing an item searches the plot's lists,
// so making them all anew five times a second grows with the square of the
// sensor count.
void PowerWavelength::processSensorDefs()
{
    const ChannelsVector channels = getChannels();
    const SensorDefVector sensors = getSensorsDefs();
    // The items are rebuilt when they are marked stale or when the sensor count differs from the
    // item count. Going from 3 sensors to 4, for example, rebuilds all of them.
    if (sensorItemsStale || sensors.size() != windowRects.size()) {
        removeSensorItems();
        // Without sensors, no canvas is made and bandCanvas stays null.
        if (!sensors.isEmpty())
            bandCanvas = new BandCanvas(ui->widgetPlot->plot);
        for (int i = 0; i < sensors.size(); ++i)
            appendSensorItems();
        if (bandCanvas)
            bandCanvas->setBands(windowRects);
        sensorItemsStale = false;
    }
    // The font is built once per tick rather than once per sensor.
    const QFont textFont(font().family(), 10);
    for (int i = 0; i < sensors.size(); ++i)
        placeSensorItems(i, sensors.at(i), channelPosition(channels, sensors.at(i)), textFont);
    ui->widgetPlot->replot();
}

void PowerWavelength::removeSensorItems()
{
    QCustomPlot *plot = ui->widgetPlot->plot;
    // QCustomPlot deletes each item it removes, so the vectors hold dangling pointers until they
    // are cleared below.
    for (QCPAbstractItem *item : intervalItems() + peakItems())
        plot->removeItem(item);
    delete bandCanvas;
    bandCanvas = nullptr;
    windowRects.clear();
    nameTexts.clear();
    thresholdLines.clear();
    wavelengthLines.clear();
    peakCircles.clear();
    leftLobeDashes.clear();
    rightLobeDashes.clear();
    halfWidthLines.clear();
    peakWavelengthLines.clear();
    itemPositions.clear();
}

// Made in drawing order: the text box last, above the lines of its sensor.
// The bands are drawn by the canvas made before the first of them, beneath
// every sensor's other items.
// The band and the lines along the axes are drawn without smoothing: they
// run along the pixel grid, where smoothing only spreads an edge over two
// pixels, and smoothing hundreds of full-height edges cost more than all the
// curves together.
void PowerWavelength::appendSensorItems()
{
    QCustomPlot *plot = ui->widgetPlot->plot;
    // All nine vectors grow together, so index i in each one belongs to sensor i.
    windowRects.append(new QCPItemVFixedRect(plot));
    thresholdLines.append(new QCPItemLine(plot));
    wavelengthLines.append(new QCPItemStraightLine(plot));
    peakCircles.append(new QCPItemFixedEllipse(plot));
    leftLobeDashes.append(new QCPItemFixedDash(plot));
    rightLobeDashes.append(new QCPItemFixedDash(plot));
    halfWidthLines.append(new QCPItemLine(plot));
    peakWavelengthLines.append(new QCPItemStraightLine(plot));
    nameTexts.append(new QCPItemStaticText(plot));
    // noPosition equals no real position, so the first placeSensorItems always sets the property;
    // curveVisible also reports it as hidden.
    itemPositions.append(noPosition);
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{
                 windowRects.constLast(), thresholdLines.constLast(), wavelengthLines.constLast(),
                 peakWavelengthLines.constLast()})
        item->setAntialiased(false);
}

const PowerWavelength::ItemStyle &PowerWavelength::itemStyle(int position)
{
    // Styles are cached per position and grown up to the requested one. Asking for position 3 with
    // one style cached appends styles for positions 1 to 3.
    if (position >= itemStyles.size()) {
        for (int p = itemStyles.size(); p <= position; ++p) {
            const QColor color = ColorNames::colorOf(p);
            QColor fill = color;
            // The band fill uses the curve colour at alpha 150 of 255.
            fill.setAlpha(150);
            itemStyles.append({QPen(color, 0, Qt::SolidLine), QPen(color, 0, Qt::DashLine),
                               QPen(color, 0, Qt::DashDotLine),
                               QPen(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin),
                               QBrush(fill, Qt::Dense7Pattern),
                               QBrush(QColor(255, 255, 255, 255))});
        }
    }
    return itemStyles.at(position);
}

void PowerWavelength::placeSensorItems(int index, const SensorDef &sensor, int position,
                                       const QFont &textFont)
{
    const ItemStyle &style = itemStyle(position);
    const QPen &pen = style.pen;
    // An item shows only when its toolbar toggle is on and the curve at its position is visible.
    const bool intervals = ui->toolButtonIntervals->isChecked() && curveVisible(position);
    const bool peaks = ui->toolButtonPeaksInfo->isChecked() && curveVisible(position);

    QCPItemVFixedRect *band = windowRects.at(index);
    // Only the key coordinates are given: the band spans from the sensor's bottom to its top
    // wavelength.
    band->topLeft->setCoords(sensor.bottom, 0);
    band->bottomRight->setCoords(sensor.top, 0);
    band->setPen(pen);
    band->setBrush(style.bandBrush);

    QCPItemLine *threshold = thresholdLines.at(index);
    // The threshold runs across the band at the alert power.
    threshold->start->setCoords(sensor.bottom, sensor.alertThreshold);
    threshold->end->setCoords(sensor.top, sensor.alertThreshold);
    threshold->setPen(pen);

    QCPItemStraightLine *found = wavelengthLines.at(index);
    setVerticalLine(found, sensor.wavelength, 1, 2);
    found->setPen(pen);

    QCPItemFixedEllipse *circle = peakCircles.at(index);
    // A QVariant that is null or not a number converts to 0, which puts the mark at the origin.
    circle->x = sensor.peakWavelength.toDouble();
    circle->y = sensor.peakPower.toDouble();
    circle->r = 5;
    circle->setPen(pen);

    QCPItemFixedDash *left = leftLobeDashes.at(index);
    left->x = sensor.leftLobeWavelength.toDouble();
    left->y = sensor.leftLobePower.toDouble();
    left->h = 8;
    left->setPen(pen);

    QCPItemFixedDash *right = rightLobeDashes.at(index);
    right->x = sensor.rightLobeWavelength.toDouble();
    right->y = sensor.rightLobePower.toDouble();
    right->h = 8;
    right->setPen(pen);

    QCPItemLine *halfWidth = halfWidthLines.at(index);
    halfWidth->start->setCoords(sensor.leftHalfWavelength.toDouble(),
                                sensor.leftHalfPower.toDouble());
    halfWidth->end->setCoords(sensor.rightHalfWavelength.toDouble(),
                              sensor.rightHalfPower.toDouble());
    halfWidth->setPen(style.halfWidthPen);

    QCPItemStraightLine *peakLine = peakWavelengthLines.at(index);
    setVerticalLine(peakLine, sensor.wavelength, 0, 1);
    peakLine->setPen(style.peakLinePen);

    QCPItemText *text = nameTexts.at(index);
    // The key follows the sensor's wavelength, while the height is a fraction of the axis rect, so
    // zooming the value axis leaves the label where it is.
    text->position->setTypeX(QCPItemPosition::ptPlotCoords);
    text->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    text->position->setCoords(sensor.wavelength, 0.95);
    text->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    // Shows the name, then the wavelength to four decimals, then the engineering value to four
    // decimals.
    text->setText(sensor.name + QStringLiteral(":\n") + QString::number(sensor.wavelength, 'f', 4)
                  + QStringLiteral("\n") + tr("Инж.значение:\n")
                  + QString::number(sensor.value, 'f', 4));
    text->setFont(textFont);
    text->setPen(style.textPen);
    text->setBrush(style.textBrush);

    // Setting a dynamic property sends its object an event, and reading one
    // searches the class's properties by name: the position is set only when
    // it changed from the one the items already carry.
    const bool moved = itemPositions.at(index) != position;
    itemPositions[index] = position;
    // The interval items follow the intervals toggle and the peak items follow the peaks toggle;
    // visibility is set again on every tick.
    for (QCPAbstractItem *item :
         std::initializer_list<QCPAbstractItem *>{band, threshold, found, text}) {
        item->setVisible(intervals);
        if (moved)
            item->setProperty(positionProperty, position);
    }
    for (QCPAbstractItem *item :
         std::initializer_list<QCPAbstractItem *>{circle, left, right, halfWidth, peakLine}) {
        item->setVisible(peaks);
        if (moved)
            item->setProperty(positionProperty, position);
    }
}

bool PowerWavelength::curveVisible(int position) const
{
    // Out-of-range positions and channels without a curve (null entries) count as hidden.
    return position >= 0 && position < graphs.size() && graphs.at(position)
            && graphs.at(position)->visible();
}

QVector<QCPAbstractItem *> PowerWavelength::intervalItems() const
{
    QVector<QCPAbstractItem *> items;
    // Four items per sensor are listed, and windowRects sets the count.
    items.reserve(4 * windowRects.size());
    for (int i = 0; i < windowRects.size(); ++i)
        items << windowRects.at(i) << nameTexts.at(i) << thresholdLines.at(i)
              << wavelengthLines.at(i);
    return items;
}

QVector<QCPAbstractItem *> PowerWavelength::peakItems() const
{
    QVector<QCPAbstractItem *> items;
    items.reserve(5 * peakCircles.size());
    for (int i = 0; i < peakCircles.size(); ++i)
        items << peakCircles.at(i) << leftLobeDashes.at(i) << rightLobeDashes.at(i)
              << halfWidthLines.at(i) << peakWavelengthLines.at(i);
    return items;
}

void PowerWavelength::onSetIntervalsVisible(bool _set)
{
    for (QCPAbstractItem *item : intervalItems())
        item->setVisible(_set && curveVisible(item->property(positionProperty).toInt()));
    ui->widgetPlot->replot();
}

void PowerWavelength::onSetPeaksInfoVisible(bool _set)
{
    for (QCPAbstractItem *item : peakItems())
        item->setVisible(_set && curveVisible(item->property(positionProperty).toInt()));
    ui->widgetPlot->replot();
}

// The channel's points replaced by their linear copy, converted once per
// delivered container: later ticks with the same container reuse the copy.
void PowerWavelength::toLinear(ChannelSensors &channel, LinearCopy &copy)
{
    // The copy is remade only when there is none yet or the channel now points at a different
    // container; comparing pointers is enough.
    if (!copy.linear || copy.source != channel.points) {
        copy.source = channel.points;
        copy.linear = linearPoints(channel.points.data());
    }
    channel.points = copy.linear;
}

// Curves keep their identity while the channel count stays; the dB curves
// draw the channel's own container, the linear ones a copy made once per
// delivered container.
void PowerWavelength::processChannels()
{
    ChannelsVector channels = getChannels();
    if (ui->checkBoxLinear->isChecked()) {
        // Resizing keeps the copies at existing indices: going from 3 to 5 channels keeps copies 0
        // to 2 and adds two empty ones.
        linearCopies.resize(channels.size());
        for (int i = 0; i < channels.size(); ++i)
            toLinear(channels[i], linearCopies[i]);
    } else {
        linearCopies.clear();
    }
    OSATracer *plot = ui->widgetPlot;
    GraphSensorsTree *tree = ui->widgetTree;
    // With the same count, each curve is updated in place at its index and keeps its label.
    // Otherwise the tracer makes a new set of curves, which are then registered in the tree and
    // labelled.
    if (channels.size() == graphs.size()) {
        for (int i = 0; i < channels.size(); ++i) {
            plot->add(i, channels.at(i), false);
            if (graphs.at(i))
                tree->addTrace(graphs.at(i), &channels[i]);
        }
    } else {
        graphs = plot->add(channels, false);
        for (int i = 0; i < channels.size(); ++i) {
            // A channel with no curve has a null entry and is skipped.
            if (!graphs.at(i))
                continue;
            tree->addTrace(graphs.at(i), &channels[i]);
            plot->setLabel(graphs.at(i), channelLabel(&channels.at(i)));
        }
    }
    emit redrawTraces();
}

void PowerWavelength::onYMinMaxChanged(double _ymin, double _ymax)
{
    // Both spin boxes are limited to the tracer's current value range.
    ui->doubleSpinBoxYMin->setRange(_ymin, _ymax);
    ui->doubleSpinBoxYMax->setRange(_ymin, _ymax);
}

void PowerWavelength::onSelectRect()
{
    // The arguments go in the order x minimum, y minimum, x maximum, y maximum.
    emit selectRect(ui->doubleSpinBoxXMin->value(), ui->doubleSpinBoxYMin->value(),
                    ui->doubleSpinBoxXMax->value(), ui->doubleSpinBoxYMax->value());
}

void PowerWavelength::onMouseToRectSelection()
{
    // The spin boxes and the select button are usable only in rectangle mode.
    const bool rect = ui->toolButtonRectSelection->isChecked();
    ui->pushButtonSelect->setEnabled(rect);
    ui->doubleSpinBoxXMin->setEnabled(rect);
    ui->doubleSpinBoxXMax->setEnabled(rect);
    ui->doubleSpinBoxYMin->setEnabled(rect);
    ui->doubleSpinBoxYMax->setEnabled(rect);
    emit setMouseToRectSelect(rect);
}

void PowerWavelength::onAllSelect()
{
    const bool checked = ui->toolButtonSelectAll->isChecked();
    // The tree and the tracer are both set to the button's state before the overlays and the
    // selection are updated.
    ui->widgetTree->setAllGraphChecked(checked);
    ui->widgetPlot->setAllChecked(checked);
    const bool intervals = ui->toolButtonIntervals->isChecked();
    for (QCPAbstractItem *item : intervalItems())
        item->setVisible(intervals);
    const bool peaks = ui->toolButtonPeaksInfo->isChecked();
    for (QCPAbstractItem *item : peakItems())
        item->setVisible(peaks);
    ui->widgetPlot->replot();
    emit channelIndicesUpdated(selectedChannels());
}

void PowerWavelength::onFixAspectRatio(bool _fix)
{
    emit fixAspectRatio(_fix);
}

void PowerWavelength::onSetGraphChecked(QCPGraph *_graph, bool _set)
{
    // A curve that is not among the current ones is ignored. Otherwise only the items whose
    // position property matches are changed.
    const int position = graphs.indexOf(_graph);
    if (position < 0)
        return;
    const bool intervals = _set && ui->toolButtonIntervals->isChecked();
    for (QCPAbstractItem *item : intervalItems()) {
        if (item->property(positionProperty).toInt() == position)
            item->setVisible(intervals);
    }
    const bool peaks = _set && ui->toolButtonPeaksInfo->isChecked();
    for (QCPAbstractItem *item : peakItems()) {
        if (item->property(positionProperty).toInt() == position)
            item->setVisible(peaks);
    }
    ui->widgetPlot->replot();
    emit channelIndicesUpdated(selectedChannels());
}

void PowerWavelength::onDialogSetLineMarkers()
{
    // The dialog gets the current list and is shown without blocking; both its accept and its
    // apply end in onDialogLineMarkersAccepted.
    markersDialog->setLineMarkers(markers);
    markersDialog->show();
}

void PowerWavelength::onDialogLineMarkersAccepted()
{
    markers = markersDialog->lineMarkers();
    updateLineMarkers();
}

// Lines are unbounded and the texts pin themselves to the visible edge at
// every draw, so a zoom needs no rebuild; only a changed list does.
void PowerWavelength::updateLineMarkers()
{
    QCustomPlot *plot = ui->widgetPlot->plot;
    // Every marker item is removed and made anew from the list.
    for (QCPItemStraightLine *line : qAsConst(markerLines))
        plot->removeItem(line);
    for (QCPItemFixedText *text : qAsConst(markerTexts))
        plot->removeItem(text);
    markerLines.clear();
    markerTexts.clear();

    const double keySpan = plot->xAxis->range().size();
    const double valueSpan = plot->yAxis->range().size();
    // The offset is 2% of the value span, scaled by the plot's aspect. With a span of 10 on an 800
    // by 400 widget, dy = 0.02 * 10 * 800 / 400 = 0.4; a height of 0 skips the scaling.
    const double dy = plot->height() == 0 ? 0.02 * valueSpan
                                          : 0.02 * valueSpan * plot->width() / plot->height();
    for (const LineMarker &marker : qAsConst(markers)) {
        const bool vertical = marker.orientation == LineMarker::Vertical;
        auto *line = new QCPItemStraightLine(plot);
        line->setPen(QPen(marker.color, 0, Qt::SolidLine));
        if (vertical)
            setVerticalLine(line, marker.value, 0, 1);
        else
            setHorizontalLine(line, marker.value);
        markerLines.append(line);

        auto *text = new QCPItemFixedText(plot);
        if (vertical) {
            // A vertical label sits 2% of the key span right of its line and is rotated to read
            // upward.
            text->position->setCoords(marker.value + 0.02 * keySpan, 0);
            text->align = Qt::AlignBottom;
            text->setRotation(-90);
        } else {
            text->position->setCoords(0, marker.value - dy);
            text->align = Qt::AlignLeft;
        }
        text->setText(marker.label);
        text->setColor(marker.color);
        text->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setPadding(QMargins(3, 2, 3, 2));
        text->setBrush(QBrush(Qt::white, Qt::SolidPattern));
        markerTexts.append(text);
    }
    // Made after the sensor items: those are made anew next tick to stay on top.
    sensorItemsStale = true;
    // In rectangle mode the axes keep the user's zoom.
    if (!ui->toolButtonRectSelection->isChecked())
        plot->rescaleAxes(false);
    plot->replot(QCustomPlot::rpRefreshHint);
}

// A new marker takes the palette entry of its position in the list; the
// label shows the value with a point whatever the plot's locale.
void PowerWavelength::addMarker(int orientation, double value, int decimals)
{
    LineMarker marker;
    marker.orientation = orientation;
    marker.value = value;
    marker.label = QStringLiteral("%1").arg(value, 0, 'f', decimals);
    // The count before appending picks the colour, so the third marker gets palette entry 2.
    marker.color = ColorNames::colorOf(markers.size());
    markers.append(marker);
    updateLineMarkers();
}

void PowerWavelength::onQueryAddHMarker(QPoint _pos)
{
    // Horizontal markers get two decimals and vertical ones get three.
    addMarker(LineMarker::Horizontal, ui->widgetPlot->plot->yAxis->pixelToCoord(_pos.y()), 2);
}

void PowerWavelength::onQueryAddVMarker(QPoint _pos)
{
    addMarker(LineMarker::Vertical, ui->widgetPlot->plot->xAxis->pixelToCoord(_pos.x()), 3);
}

void PowerWavelength::onMousePosChanged(QPoint _pos)
{
    mousePos = _pos;
    processMouseTracking();
}

void PowerWavelength::processMouseTracking()
{
    QCustomPlot *plot = ui->widgetPlot->plot;
    const double key = plot->xAxis->pixelToCoord(mousePos.x());
    const double value = plot->yAxis->pixelToCoord(mousePos.y());
    // A position of (0,0) is null and hides the cross, as does an unchecked tracking button.
    const bool show = !mousePos.isNull() && ui->toolButtonMouseTracking->isChecked();
    crossVLine->setVisible(show);
    crossHLine->setVisible(show);
    if (show) {
        const QPen pen(Qt::darkGray, 0, Qt::DashLine);
        crossVLine->setPen(pen);
        crossHLine->setPen(pen);
        setVerticalLine(crossVLine, key, 0, 1);
        setHorizontalLine(crossHLine, value);
    }
    plot->replot(QCustomPlot::rpRefreshHint);
    // Each coordinate is padded to width 12 with six decimals, so the labels keep their size.
    ui->labelMouseX->setText(QStringLiteral("X = %1").arg(key, 12, 'f', 6));
    ui->labelMouseY->setText(QStringLiteral("Y = %1").arg(value, 12, 'f', 6));
}

void PowerWavelength::on_pushButton_clicked()
{
    // Toggles the tree; the icon shows the direction in which the next click moves it.
    ui->widgetTree->setHidden(!ui->widgetTree->isHidden());
    ui->pushButton->setIcon(QIcon(ui->widgetTree->isHidden()
                                          ? QStringLiteral(":/images/next.png")
                                          : QStringLiteral(":/images/prev.png")));
}

void PowerWavelength::on_pushButton_2_clicked()
{
    // Toggles the bottom panel; the icon changes with it.
    ui->BottomPanel_2->setHidden(!ui->BottomPanel_2->isHidden());
    ui->pushButton_2->setIcon(QIcon(ui->BottomPanel_2->isHidden()
                                            ? QStringLiteral(":/images/home.png")
                                            : QStringLiteral(":/images/down.png")));
}

void PowerWavelength::closeEvent(QCloseEvent *event)
{
    saveSettings();
    SensorsChannelsWidget::closeEvent(event);
}

void PowerWavelength::saveSettings()
{
    const bool legend = ui->checkBoxLegend->isChecked();
    writeSettingsFile(settingsFilePath(), {}, [legend](QSettings &settings, bool) {
        settings.setValue(powerWavelengthLegendKey, legend);
    });
}

void PowerWavelength::restoreSettings()
{
    SettingsFile settings;
    // Without a stored value, the legend starts hidden.
    ui->checkBoxLegend->setChecked(settings.value(powerWavelengthLegendKey, false).toBool());
}
