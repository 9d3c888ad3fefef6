/*
 * Sets up the chart shared by the spectrum plot and the live peak chart, and feeds its mouse
 * events to the rectangle gesture. The constructor puts the QCustomPlot into a horizontal layout,
 * labels the axes for power over wavelength, and connects the plot's press, move, release and
 * wheel signals to the handlers below. Press and move pass each event to RectGesture with
 * rectScaling. A release the gesture accepts sets userScaled, and so does a wheel over the axis
 * rect outside rectangle mode. The label and colour setters change a plottable, then queue a
 * replot.
 */
#include "views/tracerbase.h"

#include "views/rectgesture.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPen>
#include <QString>
#include <QWheelEvent>

TracerBase::TracerBase(QWidget *parent)
    : QWidget(parent)
    , plot(new QCustomPlot(this))
    , gesture(std::make_unique<RectGesture>(plot))
{
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(plot);

    // Tick labels follow this locale, so numbers are shown with its decimal separator, a comma for
    // Russian.
    plot->setLocale(QLocale(QLocale::Russian, QLocale::RussianFederation));
    plot->legend->setVisible(true);
    plot->yAxis->setLabel(tr("Power"));
    plot->yAxis->setLabelColor(Qt::red);
    // Fixed notation with four decimals, so a key of 1550.12 reads 1550,1200 under this locale.
    plot->xAxis->setNumberFormat("f");
    plot->xAxis->setNumberPrecision(4);
    plot->xAxis->setLabel(tr("Wavelength"));
    plot->xAxis->setLabelColor(Qt::red);
    // Shows the top and right axes too and ties their ranges to the bottom and left ones.
    plot->axisRect()->setupFullAxesBox(true);

    connect(plot, &QCustomPlot::mousePress, this, &TracerBase::onMousePress);
    connect(plot, &QCustomPlot::mouseMove, this, &TracerBase::onMouseMove);
    connect(plot, &QCustomPlot::mouseRelease, this, &TracerBase::onMouseRelease);
    connect(plot, &QCustomPlot::mouseWheel, this, &TracerBase::onWheelWorking);
}

TracerBase::~TracerBase() = default;

bool TracerBase::legendVisible() const
{
    return plot->legend->visible();
}

void TracerBase::setLegendVisible(bool _visible)
{
    plot->legend->setVisible(_visible);
}

void TracerBase::setFixAspectRatio(bool _fix)
{
    fixAspect = _fix;
}

void TracerBase::replot()
{
    // A queued replot waits for the event loop, so several changes in one pass draw only once.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void TracerBase::setPlottableLabel(QCPAbstractPlottable *plottable, const QString &label)
{
    plottable->setName(label);
    replot();
}

void TracerBase::setPlottableColor(QCPAbstractPlottable *plottable, const QString &colorName)
{
    QColor color;
    color.setNamedColor(colorName);
    plottable->setPen(QPen(color));
    replot();
}

void TracerBase::onWheelWorking(QWheelEvent *_event)
{
    // In rectangle mode the wheel does not count as the operator's scaling.
    if (!rectScaling && gesture->overAxisRect(_event->globalPosition().toPoint()))
        userScaled = true;
}

void TracerBase::onMousePress(QMouseEvent *_event)
{
    gesture->press(*_event, rectScaling);
}

void TracerBase::onMouseMove(QMouseEvent *_event)
{
    gesture->move(*_event, rectScaling);
}

// A release also ends the gesture after a click without motion, so a chart
// that waits for the gesture to end is never left blocked.
void TracerBase::onMouseRelease(QMouseEvent *_event)
{
    const auto zoomTo = [this](const QPointF &topLeft, const QPointF &bottomRight) {
        scaleToSelectedRect(topLeft, bottomRight);
    };
    // Only a release the gesture reports as a change of ranges marks them as the operator's.
    if (gesture->release(*_event, rectScaling, zoomTo))
        userScaled = true;
}
