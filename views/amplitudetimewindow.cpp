// The chart's moving time window: presets, manual units, the limits that
// the sample rate and the point budget set, and the cut of the curves.

#include "views/amplitudetime.h"

#include "views/timeplot.h"

#include "ui_amplitudetime.h"

#include <qcustomplot.h>

#include <algorithm>

namespace {

// Seconds per unit, used for the preset texts and the spin box units.
constexpr quint64 secondsPerMinute = 60;
constexpr quint64 secondsPerHour = 3600;
constexpr quint64 secondsPerDay = 86400;
// A curve's cut points are handed back once they reach this fraction of it.
constexpr int squeezeFraction = 16;

} // namespace

void AmplitudeTime::fillDurations()
{
    // Each preset's text uses the largest unit it reaches; for example, Min30 gives 30 min(s) and
    // Hour2 gives 2 hour(s). %n picks the plural form.
    for (Interval preset :
         {Sec10, Sec30, Min1, Min2, Min3, Min5, Min10, Min20, Min30, Hour1, Hour2}) {
        const int seconds = preset;
        QString text;
        if (seconds >= int(secondsPerHour))
            text = tr("%n hour(s)", nullptr, seconds / int(secondsPerHour));
        else if (seconds >= int(secondsPerMinute))
            text = tr("%n min(s)", nullptr, seconds / int(secondsPerMinute));
        else
            text = tr("%n sec(s)", nullptr, seconds);
        durations.insert(preset, text);
    }
}

quint64 AmplitudeTime::presetBelow(quint64 seconds) const
{
    quint64 window = Sec10;
    // The map iterates in ascending key order, so the last key below the bound wins. For example,
    // 1728 gives Min20, while 1200 gives Min10, since only smaller keys count.
    for (auto it = durations.constBegin(); it != durations.constEnd(); ++it) {
        if (quint64(it.key()) < seconds)
            window = quint64(it.key());
    }
    return window;
}

void AmplitudeTime::loadXDuration(int _limit)
{
    ui->comboBoxXaxis->clear();
    // Ascending order lets the loop stop at the first preset above the limit.
    for (auto it = durations.constBegin(); it != durations.constEnd(); ++it) {
        if (int(it.key()) > _limit)
            break;
        ui->comboBoxXaxis->addItem(it.value(), int(it.key()));
    }
}

void AmplitudeTime::setOneDuration(int _window)
{
    // Sets the longest window: setDuration clamps to it, and the combo box keeps only the presets
    // up to it.
    maxWindow = quint64(_window);
    ui->spinBoxDur->setMaximum(_window);
    loadXDuration(_window);
}

void AmplitudeTime::setMaxFrequency(quint64 _frequency)
{
    // The window arithmetic divides by the rate.
    const quint64 rate = std::max<quint64>(_frequency, 1);
    if (rate == frequency)
        return;
    frequency = rate;
    // Finds the window the budget allows at the new rate. For example, 1728000 points at 1000 Hz
    // is 1728 s, which gives Min20; the current window itself is left unchanged.
    setOneDuration(int(presetBelow(maxDuration / frequency)));
}

void AmplitudeTime::setMaxDuration(quint64 _max)
{
    if (_max == maxDuration)
        return;
    // A budget beyond the longest window at this rate is capped to that window. For example, at 1
    // Hz the default 1728000 becomes 172800, and every preset is offered.
    if (frequency * longestWindow < _max) {
        maxDuration = frequency * longestWindow;
        if (maxWindow != longestWindow)
            setOneDuration(int(longestWindow));
        return;
    }
    // Otherwise the budget sets the longest window, and the budget is then rounded down to that
    // window. For example, 100000 at 10 Hz gives 10000 s, hence Hour2 and a budget of 72000. Nine
    // seconds or fewer of data still offer Sec10.
    const quint64 points = _max / frequency;
    setOneDuration(int(points <= 9 ? quint64(Sec10) : presetBelow(points)));
    maxDuration = maxWindow * frequency;
}

void AmplitudeTime::setDuration(int _seconds)
{
    if (_seconds <= 0)
        return;
    // The window is clamped to maxWindow. A window that matches no preset leaves the combo box
    // with no current item and gets a plain seconds label. Only a shorter window cuts the curves
    // at once.
    const quint64 seconds = std::min(quint64(_seconds), maxWindow);
    const quint64 old = duration;
    duration = seconds;
    const int index = ui->comboBoxXaxis->findData(int(seconds));
    ui->comboBoxXaxis->setCurrentIndex(index);
    const QString label
            = index >= 0 ? ui->comboBoxXaxis->itemText(index) : tr("%1 sec").arg(seconds);
    ui->widgetPlot->setXAxisLabel(label, int(seconds));
    if (duration < old)
        resizeQueue();
}

void AmplitudeTime::onValueDurationSelected(int _index)
{
    if (_index < 0)
        return;
    // Index -1 comes from clearing the box and is ignored.
    const quint64 seconds = ui->comboBoxXaxis->itemData(_index).toULongLong();
    ui->widgetPlot->setXAxisLabel(ui->comboBoxXaxis->itemText(_index), int(seconds));
    shortenTo(seconds);
}

void AmplitudeTime::onValueDurationChanged(int _sec)
{
    // The spin value counts units; for example, 5 with hours gives 18000 s.
    const quint64 seconds = quint64(_sec) * durationUnit;
    ui->widgetPlot->setXAxisLabel(QString::number(_sec) + ui->spinBoxDur->suffix(), int(seconds));
    shortenTo(seconds);
}

void AmplitudeTime::shortenTo(quint64 seconds)
{
    // A longer window leaves the curves as they are, and they fill it as points arrive, since
    // cutToWindow removes nothing while the span fits.
    const quint64 old = duration;
    duration = seconds;
    if (duration < old)
        resizeQueue();
}

void AmplitudeTime::changeDurMode()
{
    struct Unit
    {
        QRadioButton *button;
        quint64 seconds;
        int minimum;
        const char *suffix;
        int value;
    };
    // Per unit: seconds per step, the spin box minimum and suffix, and the value the box resets to
    // (60 for seconds, 1 for the larger units).
    const Unit units[] = {
            {ui->radioButton_sec, 1, 10, " сек", 60},
            {ui->radioButton_min, secondsPerMinute, 1, " мин", 1},
            {ui->radioButton_h, secondsPerHour, 1, " ч", 1},
            {ui->radioButton_d, secondsPerDay, 1, " д", 1},
    };
    for (const Unit &unit : units) {
        if (!unit.button->isChecked())
            continue;
        durationUnit = unit.seconds;
        // The budget holds maxDuration points per curve at the current rate.
        const quint64 maximum = maxDuration / frequency / unit.seconds;
        // Kept at least 1; for example, 1728000 points at 1 Hz shown in hours gives 480.
        ui->spinBoxDur->setMaximum(int(std::max<quint64>(maximum, 1)));
        ui->spinBoxDur->setMinimum(unit.minimum);
        ui->spinBoxDur->setSuffix(QString::fromUtf8(unit.suffix));
        ui->spinBoxDur->setValue(unit.value);
        break;
    }
    // Also runs when no button matches or when setValue changed nothing, so the plot label and the
    // window always follow the current value.
    onValueDurationChanged(ui->spinBoxDur->value());
}

void AmplitudeTime::resizeQueue()
{
    // Each curve gets its own mayReclaim, so each may squeeze here, unlike on a tick.
    for (int i = 0; i < sensorsData.size(); ++i)
        cutCurve(i);
}

bool AmplitudeTime::cutCurve(int index, bool &mayReclaim)
{
    QCPGraphDataContainer &points = *sensorsData[index].graphData;
    const int removed = cutToWindow(points, double(duration));
    // The counters grow lazily to the record count, since clear() empties them.
    if (index >= cutSinceSqueeze.size())
        cutSinceSqueeze.resize(sensorsData.size());
    int &pending = cutSinceSqueeze[index];
    pending += removed;
    // removeBefore only moves the container's start: the space before it is
    // handed back once it reaches a sixteenth of the curve, so that a full
    // window reuses its allocation instead of growing it.
    if (mayReclaim && pending > points.size() / squeezeFraction) {
        // The first flag frees the space before the start; the second keeps the room after the
        // end.
        points.squeeze(true, false);
        pending = 0;
        mayReclaim = false;
    }
    return removed > 0;
}

int AmplitudeTime::cutToWindow(QCPGraphDataContainer &points, double seconds)
{
    if (points.isEmpty())
        return 0;
    // The keys are sorted, so the span is the newest key minus the oldest.
    const double lower = points.constBegin()->key;
    const double upper = (points.constEnd() - 1)->key;
    if (upper - lower <= seconds)
        return 0;
    const double target = upper - seconds;
    auto first = std::lower_bound(
            points.constBegin(), points.constEnd(), target,
            [](const QCPGraphData &point, double key) { return point.key < key; });
    // lower < target, so `first` is never the first point.
    auto kept = first - 1;
    // Nothing is removed when only the first point lies before the window.
    if (kept == points.constBegin())
        return 0;
    const int before = points.size();
    // removeBefore drops the keys below kept's key. For example, keys 0 to 100 with 60 s give a
    // target of 40 and a kept key of 39, so 39 points are removed.
    points.removeBefore(kept->key);
    return before - points.size();
}
