/*
 * Exercises the power-versus-wavelength view through its public slots, child widgets and tracer,
 * using a configuration shared by every test. Each test delivers channels with channelsReceived
 * and then runs tick, which calls processSensorDefs and processChannels as the view's timer does,
 * before checking the plot's graphs. The tests check that graphs share the delivered point
 * containers in dB and hold a converted copy in linear scale, that graphs are rebuilt only when
 * the channel count changes, that selection is reported as positions in the delivery, that the
 * legend setting persists, and that menu and dialog line markers are labelled and coloured
 * correctly. init deletes the settings file so that no test sees state saved by an earlier one.
 */
#include "app/apppaths.h"
#include "channelpoints.h"
#include "tests/config/configfixture.h"
#include "tests/widgettestmain.h"
#include "views/colornames.h"
#include "views/graphsensorstree.h"
#include "views/linemarkersdialog.h"
#include "views/osatracer.h"
#include "views/powerwavelength.h"
#include "views/qcpitemfixedtext.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The labels of the marker texts on the view's plot, in list order.
QStringList markerLabels(PowerWavelength &view)
{
    QStringList labels;
    QCustomPlot *plot = view.tracer()->plot;
    for (int i = 0; i < plot->itemCount(); ++i) {
        // Only the fixed-text items are collected; marker lines and other items are skipped.
        if (auto *text = qobject_cast<QCPItemFixedText *>(plot->item(i)))
            labels << text->text();
    }
    return labels;
}

} // namespace

// A configuration with interrogator channels 0 and 1 and an eight-position
// switch "S1" on channel 1; the views' trees name channels from it.
class TestPowerWavelength : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void curvesFollowTheChannelCount();
    void linearScaleConvertsEveryPoint_data();
    void linearScaleConvertsEveryPoint();
    void linearCopyFollowsNewDeliveries();
    void curveShowsAOneSampleSpike_data();
    void curveShowsAOneSampleSpike();
    void selectionSpeaksInPositions();
    void legendSurvivesARestart();
    void menuMarkersAreLabelledAndColoured();
    void dialogOkApplyAndCancel();

private:
    ChannelSensors onChannel(int index, const QVector<double> &values) const;
    ChannelSensors onSwitch(int position, const QVector<double> &values) const;
    static void tick(PowerWavelength &view);

    std::unique_ptr<ConfigFixture> db;
    QVector<int> channels;
    int switchId = 0;
    QVector<int> positions;
};

void TestPowerWavelength::initTestCase()
{
    qRegisterMetaType<QCPGraph *>();
    db = std::make_unique<ConfigFixture>(QStringLiteral("powerwavelength.sqlite"));
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    channels = db->intChannelIds(device);
    switchId = db->addSwitch(version, device, channels[1], 8, QStringLiteral("Classic"),
                             QStringLiteral("ttyS0"), QStringLiteral("S1"));
    positions = db->switchChannelIds(switchId);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("powerwavelength.sqlite")));
}

void TestPowerWavelength::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

// Removing the settings file before each test makes the view start from its defaults, which the
// legend test relies on.
void TestPowerWavelength::init()
{
    QFile::remove(settingsFilePath());
}

ChannelSensors TestPowerWavelength::onChannel(int index, const QVector<double> &values) const
{
    return channelOf(values, channels.at(index));
}

ChannelSensors TestPowerWavelength::onSwitch(int position, const QVector<double> &values) const
{
    ChannelSensors channel = channelOf(values);
    channel.useSwitch = true;
    channel.switchId = switchId;
    channel.switchChannelId = positions.at(position);
    return channel;
}

// One draw tick, as the view's timer runs it.
void TestPowerWavelength::tick(PowerWavelength &view)
{
    // Sensor definitions are processed before the channels, in the same order the timer uses.
    view.processSensorDefs();
    view.processChannels();
}

// While the count stays, the curves stay and draw the new containers
// themselves; a new count rebuilds and relabels them.
void TestPowerWavelength::curvesFollowTheChannelCount()
{
    PowerWavelength view;
    QCustomPlot *plot = view.tracer()->plot;
    // One direct channel and one switched channel; their graphs appear on the tick.
    view.channelsReceived({onChannel(0, {-50, -40}), onSwitch(4, {-45, -35})});
    tick(view);
    QCOMPARE(plot->graphCount(), 2);
    QCPGraph *first = plot->graph(0);
    QCPGraph *second = plot->graph(1);
    QCOMPARE(first->name(), QString("Interrogator channel 0"));
    // The switched curve's name gives the switch name and the position, 4.
    QCOMPARE(second->name(), QString("Switch <S1>, Channel 4"));

    const ChannelsVector next{onChannel(0, {-20}), onSwitch(4, {-25})};
    view.channelsReceived(next);
    // A label set between ticks survives, because an unchanged channel count keeps the existing
    // graphs.
    view.tracer()->setLabel(first, QStringLiteral("renamed"));
    tick(view);
    QCOMPARE(plot->graph(0), first);
    QCOMPARE(plot->graph(1), second);
    // With the count unchanged, each graph points at the delivered record's own data container
    // rather than a copy.
    QCOMPARE(first->data().data(), next.at(0).points.data());
    QCOMPARE(second->data().data(), next.at(1).points.data());
    QCOMPARE(first->name(), QString("renamed"));

    // Three channels force a rebuild: the first graph object is reused and renamed for the channel
    // now in first place.
    view.channelsReceived({onSwitch(4, {-1}), onChannel(1, {-2}), onChannel(0, {-3})});
    tick(view);
    QCOMPARE(plot->graphCount(), 3);
    QCOMPARE(first->name(), QString("Switch <S1>, Channel 4"));
    QCOMPARE(plot->graph(1)->name(), QString("Interrogator channel 1"));
    QCOMPARE(plot->graph(2)->name(), QString("Interrogator channel 0"));

    // After "Clear Spectrums" the next tick starts over.
    view.findChild<QToolButton *>("toolButtonClear")->click();
    // The clear button removes every graph at once.
    QCOMPARE(plot->graphCount(), 0);
    // The next tick rebuilds the graphs from the last delivery.
    tick(view);
    QCOMPARE(plot->graphCount(), 3);
    QCOMPARE(plot->graph(0)->name(), QString("Switch <S1>, Channel 4"));
}

void TestPowerWavelength::linearScaleConvertsEveryPoint_data()
{
    // The linear value is 10^(dB / 10): -30 dB gives 0.001, 0 dB gives 1, 10 dB gives 10 and -10
    // dB gives 0.1.
    QTest::addColumn<QVector<double>>("dB");
    QTest::addColumn<QVector<double>>("linear");

    QTest::newRow("-30, 0, 10") << QVector<double>{-30, 0, 10} << QVector<double>{0.001, 1, 10};
    QVector<double> flat(100, -10);
    QTest::newRow("100 points") << flat << QVector<double>(100, 0.1);
}

// The copy holds exactly the channel's points; the channel keeps its dB.
void TestPowerWavelength::linearScaleConvertsEveryPoint()
{
    QFETCH(QVector<double>, dB);
    QFETCH(QVector<double>, linear);

    PowerWavelength view;
    const ChannelSensors channel = onChannel(0, dB);
    view.channelsReceived({channel});
    tick(view);
    QCPGraph *curve = view.tracer()->plot->graph(0);
    // Linear scale is switched on after the first tick, so the existing graph must take the
    // converted copy.
    view.findChild<QCheckBox *>("checkBoxLinear")->setChecked(true);
    tick(view);

    QCOMPARE(view.tracer()->plot->graph(0), curve);
    // The graph holds its own container, so the conversion never writes into the channel's points.
    QVERIFY(curve->data().data() != channel.points.data());
    QCOMPARE(curve->data()->size(), linear.size());
    for (int i = 0; i < linear.size(); ++i) {
        // The keys run 1500, 1501 and so on, the ones channelOf gives, and the copy keeps them.
        QCOMPARE(curve->data()->at(i)->key, 1500.0 + i);
        QVERIFY(qFuzzyCompare(curve->data()->at(i)->value, linear.at(i)));
        QCOMPARE(channel.points->at(i)->value, dB.at(i));
    }
}

// The copy made for one delivery is not shown for the next one, nor after
// a round through the dB scale.
void TestPowerWavelength::linearCopyFollowsNewDeliveries()
{
    PowerWavelength view;
    view.findChild<QCheckBox *>("checkBoxLinear")->setChecked(true);
    view.channelsReceived({onChannel(0, {-30, -20})});
    tick(view);
    QCPGraph *curve = view.tracer()->plot->graph(0);
    // Linear scale is already on when the first delivery arrives: -20 dB becomes 0.01.
    QVERIFY(qFuzzyCompare(curve->data()->at(1)->value, 0.01));

    const ChannelsVector next{onChannel(0, {-10, 0})};
    view.channelsReceived(next);
    tick(view);
    // The next delivery replaces the copy's values: -10 dB and 0 dB become 0.1 and 1.
    QVERIFY(qFuzzyCompare(curve->data()->at(0)->value, 0.1));
    QVERIFY(qFuzzyCompare(curve->data()->at(1)->value, 1.0));

    view.findChild<QCheckBox *>("checkBoxLinear")->setChecked(false);
    tick(view);
    // Back on the dB scale, the graph shares the latest delivered container again.
    QCOMPARE(curve->data().data(), next.at(0).points.data());
    view.channelsReceived({onChannel(0, {10, 20})});
    view.findChild<QCheckBox *>("checkBoxLinear")->setChecked(true);
    tick(view);
    // The next delivery converts 10 dB and 20 dB to 10 and 100; no value from the earlier copy
    // remains.
    QVERIFY(qFuzzyCompare(curve->data()->at(0)->value, 10.0));
    QVERIFY(qFuzzyCompare(curve->data()->at(1)->value, 100.0));
}

// A whole spectrum, flat but for one sample: on a plot far narrower than
// 20001 pixels the spike's pixel column still shows the curve from the
// floor up to the spike, in dB and in linear power.
void TestPowerWavelength::curveShowsAOneSampleSpike_data()
{
    QTest::addColumn<bool>("linear");
    QTest::newRow("dB") << false;
    QTest::newRow("linear") << true;
}

void TestPowerWavelength::curveShowsAOneSampleSpike()
{
    QFETCH(bool, linear);

    constexpr int pointCount = 20001;
    // With keys spaced 0.005 apart from 1500, the spike sits at key 1533.945 and the last key is
    // 1600.
    constexpr int spike = 6789;
    ChannelSensors channel = onChannel(0, {});
    QVector<QCPGraphData> points(pointCount);
    for (int i = 0; i < pointCount; ++i)
        points[i] = QCPGraphData(1500.0 + 0.005 * i, i == spike ? -10.0 : -60.0);
    // The points are stored with the already-sorted flag, since their keys increase.
    channel.points->set(points, true);

    PowerWavelength view;
    view.resize(1000, 600);
    view.show();
    // The draw timer is stopped, so only the explicit ticks below process deliveries.
    view.getDrawTimer()->stop();
    // In linear scale the floor of -60 dB becomes 1e-6 and the spike of -10 dB becomes 0.1.
    view.findChild<QCheckBox *>("checkBoxLinear")->setChecked(linear);
    view.channelsReceived({channel});
    tick(view);
    // The curve starts unselected and hidden; selecting all and ticking again shows it.
    view.findChild<QToolButton *>("toolButtonSelectAll")->setChecked(true);
    tick(view);
    QCustomPlot *plot = view.tracer()->plot;
    // The check is retried until the value axis has rescaled to include the spike's peak.
    QTRY_VERIFY(plot->yAxis->range().contains(linear ? 0.1 : -10.0));

    // The pixmap is converted to RGB32 so each pixel compares directly with the opaque curve
    // colour.
    const QImage image = plot->toPixmap().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb colour = ColorNames::colorOf(0).rgb();
    // The spike may land on either side of a pixel boundary, so the loop accepts the colour in the
    // column to either side as well.
    const int x = int(std::floor(plot->xAxis->coordToPixel(points.at(spike).key)));
    const int top = int(plot->yAxis->coordToPixel(linear ? 0.1 : -10.0));
    const int floor = int(plot->yAxis->coordToPixel(linear ? 1e-6 : -60.0));
    // The spike must reach more than 100 pixels above the floor, so the column check below covers
    // a real span.
    QVERIFY(floor - top > 100);
    for (int y = top + 1; y < floor; ++y) {
        QVERIFY2(image.pixel(x, y) == colour || image.pixel(x - 1, y) == colour
                         || image.pixel(x + 1, y) == colour,
                 qPrintable(QStringLiteral("row %1 of %2..%3 at column %4")
                                    .arg(y)
                                    .arg(top)
                                    .arg(floor)
                                    .arg(x)));
    }
}

// Positions, not ids: the switched channel at position 0, the
// interrogator channel at position 1.
void TestPowerWavelength::selectionSpeaksInPositions()
{
    PowerWavelength view;
    QSignalSpy announced(&view, &PowerWavelength::channelIndicesUpdated);
    QVERIFY(view.selectedChannels().isEmpty());
    // A delivery announces the selection once, and it is empty because nothing is selected yet.
    view.channelsReceived({onSwitch(2, {-50}), onChannel(0, {-40})});
    QCOMPARE(announced.count(), 1);
    QVERIFY(announced.takeFirst().at(0).value<QVector<int>>().isEmpty());
    tick(view);
    // Unselected curves are drawn hidden.
    QVERIFY(!view.tracer()->plot->graph(0)->visible());

    view.findChild<QToolButton *>("toolButtonSelectAll")->setChecked(true);
    // The selection is reported as positions in the delivery, 0 and 1, not as configuration ids.
    QCOMPARE(view.selectedChannels(), QVector<int>({0, 1}));
    QCOMPARE(announced.last().at(0).value<QVector<int>>(), QVector<int>({0, 1}));
    QVERIFY(view.tracer()->plot->graph(1)->visible());
}

void TestPowerWavelength::legendSurvivesARestart()
{
    {
        PowerWavelength view;
        // The legend is off by default, because init removed the settings file.
        QVERIFY(!view.tracer()->legendVisible());
        view.findChild<QCheckBox *>("checkBoxLegend")->setChecked(true);
        QVERIFY(view.tracer()->legendVisible());
    }
    PowerWavelength view;
    QVERIFY(view.findChild<QCheckBox *>("checkBoxLegend")->isChecked());
    QVERIFY(view.tracer()->legendVisible());
}

// The value under the menu's position, with 2 or 3 decimals and a point
// whatever the plot's locale; colours go by the marker's position.
void TestPowerWavelength::menuMarkersAreLabelledAndColoured()
{
    PowerWavelength view;
    view.resize(900, 600);
    view.show();
    QCustomPlot *plot = view.tracer()->plot;
    // The pixel nearest to a coordinate, in the layout of the current ranges;
    // narrow ranges keep the pixel within a ten-thousandth of it.
    const auto pixelOf = [plot](double key, double value) {
        // Replotting first makes the conversion use the ranges that were just set.
        plot->replot();
        return QPointF(plot->xAxis->coordToPixel(key), plot->yAxis->coordToPixel(value)).toPoint();
    };
    // A window 0.1 units wide on each axis spans hundreds of pixels, so the rounded pixel maps
    // back to within about a ten-thousandth.
    plot->xAxis->setRange(1550.1, 1550.2);
    plot->yAxis->setRange(-45.7, -45.6);
    emit view.tracer()->queryAddHMarker(pixelOf(1550.15, -45.678));
    // The ranges are set again so that the vertical markers' pixels map through the same narrow
    // window.
    plot->xAxis->setRange(1550.1, 1550.2);
    plot->yAxis->setRange(-45.7, -45.6);
    emit view.tracer()->queryAddVMarker(pixelOf(1550.12345, -45.65));
    emit view.tracer()->queryAddVMarker(pixelOf(1550.15, -45.65));

    // The value label is rounded to 2 decimals (-45.678 gives -45.68) and the wavelength label to
    // 3 decimals (1550.12345 gives 1550.123).
    QCOMPARE(markerLabels(view).mid(0, 2).join("|"), QString("-45.68|1550.123"));
    QList<QCPItemStraightLine *> lines;
    for (int i = 0; i < plot->itemCount(); ++i) {
        auto *line = qobject_cast<QCPItemStraightLine *>(plot->item(i));
        if (line && line->visible()) // the hidden cross-hair aside
            lines << line;
    }
    // One horizontal marker and two vertical markers.
    QCOMPARE(lines.size(), 3);
    QVERIFY(qAbs(lines.at(0)->point1->coords().y() + 45.678) < 1e-3);
    // The first line is horizontal: both of its points share the marker's value.
    QCOMPARE(lines.at(0)->point2->coords().y(), lines.at(0)->point1->coords().y());
    QVERIFY(qAbs(lines.at(1)->point1->coords().x() - 1550.12345) < 1e-3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(lines.at(i)->pen().color(), ColorNames::colorOf(i));
}

void TestPowerWavelength::dialogOkApplyAndCancel()
{
    PowerWavelength view;
    auto *dialog = view.findChild<LineMarkersDialog *>();
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    auto *table = dialog->findChild<QAbstractItemView *>("tableViewMarkers");
    // The helper adds a table row through the dialog's add button slot and writes the label into
    // column 3.
    auto addRow = [&](const QString &label) {
        dialog->onButtonAddPushed();
        QAbstractItemModel *model = table->model();
        model->setData(model->index(model->rowCount() - 1, 3), label);
    };
    // One marker is added from the menu before the dialog is opened.
    emit view.tracer()->queryAddHMarker(QPoint(10, 10));
    QCOMPARE(markerLabels(view).size(), 1);

    view.findChild<QToolButton *>("toolButtonLineMarkers")->click();
    // The dialog is non-modal, and on opening it lists the view's existing marker.
    QVERIFY(dialog->isVisible() && !dialog->isModal());
    QCOMPARE(table->model()->rowCount(), 1);
    addRow("applied");
    // Apply hands the table to the view and leaves the dialog open.
    buttons->button(QDialogButtonBox::Apply)->click();
    QVERIFY(dialog->isVisible());
    QCOMPARE(markerLabels(view).size(), 2);
    QCOMPARE(markerLabels(view).at(1), QString("applied"));

    addRow("cancelled");
    // Cancel hides the dialog and leaves the row added since the last Apply unapplied.
    buttons->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(markerLabels(view).size(), 2);

    // Reopening reloads the view's list; a menu marker added meanwhile is
    // dropped by the next OK, which hands back the table.
    view.findChild<QToolButton *>("toolButtonLineMarkers")->click();
    QCOMPARE(table->model()->rowCount(), 2);
    // A marker added from the menu while the dialog is open shows on the plot, but it is not in
    // the table.
    emit view.tracer()->queryAddVMarker(QPoint(10, 10));
    QCOMPARE(markerLabels(view).size(), 3);
    addRow("ok");
    // OK hides the dialog and replaces the view's markers with the table's three rows, so the menu
    // marker is gone and the third label is "ok".
    buttons->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(markerLabels(view).size(), 3);
    QCOMPARE(markerLabels(view).at(2), QString("ok"));
}

VARNEX_WIDGET_TEST_MAIN(TestPowerWavelength)
#include "tst_powerwavelength.moc"
