/*
 * Tests the live bar view of channel power against wavelength on a SQLite configuration fixture.
 * initTestCase builds the fixture once, and the tests reach it through the default database
 * connection. Each test makes its own view and feeds it channel readings and sensor definitions
 * through its receiving slots. It then draws with tick, which calls the two processing steps the
 * view's timer runs. Results are read from the chart's bar sets and visible text items and from
 * the sensor tree's model, and init deletes the settings file before every test so persisted view
 * state starts from its default.
 */
#include "acquisition/interrogator.h"
#include "acquisition/testdynamicdevicebuilder.h"
#include "app/apppaths.h"
#include "channelpoints.h"
#include "config/dbconfigprovider.h"
#include "tests/config/configfixture.h"
#include "tests/widgettestmain.h"
#include "views/dynamicpowerwavelength.h"
#include "views/dynamictracer.h"
#include "views/plottablesensorstree.h"
#include "views/plottablesensorstreemodel.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The live bar view on a configuration with interrogator channels 0 and 1,
// an eight-position switch "S1" on channel 1 and sensors A on channel 0 and
// B on channel 1 (read by the synthetic interrogator, which reports channel 0
// and the eight switch positions).
class TestDynamicPowerWavelength : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void firstRefreshChecksEveryChannel();
    void legendNamesChangeOnlyWithTheCount();
    void uncheckedChannelHidesItsBarsAndWindows();
    void clearKeepsTheChecks();
    void legendSurvivesARestart();
    void showsASyntheticAcquisition();

private:
    // Builds a reading on interrogator channel channels[index], with no switch, through the shared
    // channelOf helper; index is 0 or 1 here.
    ChannelSensors direct(int index, const QVector<double> &values) const
    {
        return channelOf(values, channels.at(index), 1530.0);
    }
    // Builds a reading that reaches the interrogator through switch S1: the interrogator channel
    // is -1 and the switch channel is the id of the given position, 0 to 7.
    ChannelSensors switched(int position, const QVector<double> &values) const;
    static void tick(DynamicPowerWavelength &view);
    static QVector<QCPBars *> barsOf(DynamicPowerWavelength &view);
    static QStringList windowsVisible(DynamicPowerWavelength &view);

    // Owns the SQLite fixture for the whole test case; it is reset only after the default
    // connection has been closed.
    std::unique_ptr<ConfigFixture> db;
    int version = 0;
    // Interrogator channel ids of the two-channel device, in fixture order: sensor A and the
    // direct readings use the first, switch S1 sits on the second.
    QVector<int> channels;
    int switchId = 0;
    // Switch channel ids of S1, one per position, indexed by position number.
    QVector<int> positions;
};

void TestDynamicPowerWavelength::initTestCase()
{
    // Signals carrying these types are spied on or connected across the interrogator, so the types
    // are registered before any spy or connection uses them.
    qRegisterMetaType<QCPBars *>();
    qRegisterMetaType<ChannelsVector>("ChannelsVector");
    qRegisterMetaType<SensorDefVector>("SensorDefVector");
    db = std::make_unique<ConfigFixture>(QStringLiteral("barview.sqlite"));
    version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Dynamic"), 2);
    channels = db->intChannelIds(device);
    switchId = db->addSwitch(version, device, channels[1], 8, QStringLiteral("Classic"),
                             QStringLiteral("ttyS0"), QStringLiteral("S1"));
    positions = db->switchChannelIds(switchId);
    db->addLinearSensors(
            version,
            {{"A", channels.at(0), 1529.0, 1531.0}, {"B", channels.at(1), 1549.0, 1551.0}});
    // A failed fixture step is reported with the fixture's own message; a failure in initTestCase
    // stops every test function from running.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("barview.sqlite")));
}

void TestDynamicPowerWavelength::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestDynamicPowerWavelength::init()
{
    // Every view starts from default settings; legendSurvivesARestart relies on this for its
    // first, unchecked legend.
    QFile::remove(settingsFilePath());
}

ChannelSensors TestDynamicPowerWavelength::switched(int position,
                                                    const QVector<double> &values) const
{
    // With -1 as the interrogator channel, the reading is identified by switch id and switch
    // position instead.
    ChannelSensors channel = channelOf(values, -1, 1550.0);
    channel.useSwitch = true;
    channel.switchId = switchId;
    channel.switchChannelId = positions.at(position);
    return channel;
}

// One draw tick, as the base's timer runs it.
void TestDynamicPowerWavelength::tick(DynamicPowerWavelength &view)
{
    // Sensor definitions are processed before channel readings, in the same order as the timer
    // runs them.
    view.processSensorDefs();
    view.processChannels();
}

QVector<QCPBars *> TestDynamicPowerWavelength::barsOf(DynamicPowerWavelength &view)
{
    // The view holds one DynamicTracer child whose plot carries every bar set.
    QCustomPlot *plot = view.findChild<DynamicTracer *>()->plot;
    QVector<QCPBars *> bars;
    // Each plottable is expected to be a bar set; a plottable of another kind would appear here as
    // a null entry.
    for (int i = 0; i < plot->plottableCount(); ++i)
        bars.append(qobject_cast<QCPBars *>(plot->plottable(i)));
    return bars;
}

// The texts of the visible sensor labels, in sensor order.
QStringList TestDynamicPowerWavelength::windowsVisible(DynamicPowerWavelength &view)
{
    QCustomPlot *plot = view.findChild<DynamicTracer *>()->plot;
    QStringList names;
    for (int i = 0; i < plot->itemCount(); ++i) {
        // Only text items count; other item kinds on the plot fail the cast and are skipped.
        auto *text = qobject_cast<QCPItemText *>(plot->item(i));
        if (text && text->visible())
            names.append(text->text());
    }
    return names;
}

void TestDynamicPowerWavelength::firstRefreshChecksEveryChannel()
{
    DynamicPowerWavelength view;
    QSignalSpy indices(&view, &DynamicPowerWavelength::channelIndicesUpdated);
    // A fresh view has no checks yet, so its first drawn refresh checks every channel it sees:
    // direct channel 0 with two peaks and switch position 1.
    view.channelsReceived({direct(0, {-30, -20}), switched(1, {-10})});
    tick(view);

    const QVector<QCPBars *> bars = barsOf(view);
    QCOMPARE(bars.size(), 2);
    QCOMPARE(bars.at(0)->data()->size(), 2);
    QVERIFY(bars.at(0)->visible() && bars.at(1)->visible());
    QCOMPARE(view.selectedChannels(), QVector<int>({0, 1}));
    QCOMPARE(bars.at(0)->name(), QStringLiteral("Interrogator channel 0"));
    // A switched channel is named by its switch and position number, not by its interrogator
    // channel.
    QCOMPARE(bars.at(1)->name(), QStringLiteral("Switch <S1>, Channel 1"));
    // Checking all channels on the first refresh reports the selected indices at least once.
    QVERIFY(!indices.isEmpty());

    // Later channels start unchecked: the check-all was spent.
    view.channelsReceived({direct(0, {-30}), switched(1, {-10}), switched(2, {-5})});
    tick(view);
    QCOMPARE(view.selectedChannels(), QVector<int>({0, 1}));
    // Bar 2 belongs to position 2, which arrived only after the check-all.
    QVERIFY(!barsOf(view).at(2)->visible());
}

void TestDynamicPowerWavelength::legendNamesChangeOnlyWithTheCount()
{
    DynamicPowerWavelength view;
    // The count stays at three across the next refresh, so the bars are refilled in place and keep
    // a name set by hand; the first bar's value becomes -31.
    view.channelsReceived({direct(0, {-30}), switched(1, {-10}), switched(2, {-5})});
    tick(view);
    QVector<QCPBars *> bars = barsOf(view);
    bars.at(0)->setName(QStringLiteral("renamed"));
    view.channelsReceived({direct(0, {-31}), switched(1, {-11}), switched(2, {-6})});
    tick(view);
    QCOMPARE(bars.at(0)->name(), QStringLiteral("renamed"));
    QCOMPARE(bars.at(0)->data()->at(0)->value, -31.0);

    // A smaller count takes the surplus bar set and its tree item away.
    view.channelsReceived({direct(0, {-32}), switched(1, {-12})});
    tick(view);
    bars = barsOf(view);
    QCOMPARE(bars.size(), 2);
    // With the count changed, the bars are rebuilt, so the first one has its default name again.
    QCOMPARE(bars.at(0)->name(), QStringLiteral("Interrogator channel 0"));
    // Top-level rows follow the interrogator channels; under the second row sits the node of
    // switch S1 with one child per position still present.
    PlottableSensorsTreeModel *model = view.findChild<PlottableSensorsTree *>()->treeModel();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->item(1)->child(0)->rowCount(), 1); // switch S1: position 1 only
    QCOMPARE(model->item(1)->child(0)->child(0)->text(), QStringLiteral("1"));
}

void TestDynamicPowerWavelength::uncheckedChannelHidesItsBarsAndWindows()
{
    DynamicPowerWavelength view;
    // Three sensors: A on the direct channel, S on switch position 1, and X on a channel id absent
    // from the readings.
    SensorDef onFirst;
    onFirst.name = QStringLiteral("A");
    onFirst.intChannelId = channels.at(0);
    onFirst.bottom = 1529;
    onFirst.top = 1531;
    SensorDef onSwitch = onFirst;
    onSwitch.name = QStringLiteral("S");
    onSwitch.intChannelId = -1;
    onSwitch.useSwitch = true;
    onSwitch.switchId = switchId;
    onSwitch.switchChannelId = positions.at(1);
    SensorDef absent = onFirst;
    absent.name = QStringLiteral("X");
    absent.intChannelId = 999; // no such channel: drawn with channel 0
    view.sensorDefsReceived({onFirst, onSwitch, absent});
    view.channelsReceived({direct(0, {-30}), switched(1, {-10})});
    tick(view);
    tick(view);
    // With the intervals button off, no sensor window shows, even after definitions and readings
    // have both been drawn.
    QCOMPARE(windowsVisible(view), QStringList());

    // Checking the button shows the windows at once, without a tick, in sensor order.
    view.findChild<QToolButton *>(QStringLiteral("toolButtonIntervals"))->setChecked(true);
    QCOMPARE(windowsVisible(view), QStringList({"A", "S", "X"}));

    QSignalSpy indices(&view, &DynamicPowerWavelength::channelIndicesUpdated);
    PlottableSensorsTree *tree = view.findChild<PlottableSensorsTree *>();
    const QVector<QCPBars *> bars = barsOf(view);
    QStandardItem *item
            = tree->treeModel()->findBarItem(bars.at(1), tree->treeModel()->invisibleRootItem());
    // The check state is changed on the model item first; the tree's click handler then reads it
    // and applies it to the bar and its windows.
    item->setCheckState(Qt::Unchecked);
    tree->onTreeClicked(item->index());
    QVERIFY(!bars.at(1)->visible());
    // S belongs to the hidden switched bar; X stays visible because it is drawn with channel 0.
    QCOMPARE(windowsVisible(view), QStringList({"A", "X"}));
    // The last emitted indices hold only channel 0.
    QCOMPARE(indices.last().at(0).value<QVector<int>>(), QVector<int>({0}));

    tick(view); // the next tick keeps the state
    QVERIFY(!bars.at(1)->visible());
    QCOMPARE(windowsVisible(view), QStringList({"A", "X"}));
}

void TestDynamicPowerWavelength::clearKeepsTheChecks()
{
    DynamicPowerWavelength view;
    view.channelsReceived({direct(0, {-30}), switched(1, {-10})});
    tick(view);
    PlottableSensorsTree *tree = view.findChild<PlottableSensorsTree *>();
    // Channel 0's bar is unchecked through the tree before the clear.
    QStandardItem *item = tree->treeModel()->findBarItem(barsOf(view).at(0),
                                                         tree->treeModel()->invisibleRootItem());
    item->setCheckState(Qt::Unchecked);
    tree->onTreeClicked(item->index());

    // Clear empties both the chart and the tree, but the view keeps its per-channel checks for the
    // next refresh.
    view.findChild<QToolButton *>(QStringLiteral("toolButtonClear"))->click();
    QCOMPARE(barsOf(view).size(), 0);
    QCOMPARE(tree->treeModel()->rowCount(), 0);
    // No new readings are sent: the tick redraws from the last ones the view holds, and channel 0
    // comes back unchecked.
    tick(view);
    const QVector<QCPBars *> bars = barsOf(view);
    QCOMPARE(bars.size(), 2);
    QVERIFY(!bars.at(0)->visible());
    QVERIFY(bars.at(1)->visible());
    QCOMPARE(view.selectedChannels(), QVector<int>({1}));
}

void TestDynamicPowerWavelength::legendSurvivesARestart()
{
    {
        // This first view lives only inside the block and is destroyed before the second is made,
        // so the checked legend can reach the second only through the saved settings.
        DynamicPowerWavelength view;
        auto *legend = view.findChild<QCheckBox *>(QStringLiteral("checkBoxLegend"));
        QVERIFY(!legend->isChecked()); // the default hides the chart's legend
        QVERIFY(!view.findChild<DynamicTracer *>()->legendVisible());
        legend->setChecked(true);
    }
    DynamicPowerWavelength view;
    // The second view restores the saved check and applies it to the chart.
    QVERIFY(view.findChild<QCheckBox *>(QStringLiteral("checkBoxLegend"))->isChecked());
    QVERIFY(view.findChild<DynamicTracer *>()->legendVisible());
}

void TestDynamicPowerWavelength::showsASyntheticAcquisition()
{
    // The provider reads the configuration version built in initTestCase.
    DbConfigProvider provider(version);
    // The builder is released right after createDevice, and the interrogator runs on without it.
    auto builder = std::make_unique<TestDynamicDeviceBuilder>(&provider, 4, 0);
    Interrogator interrogator;
    interrogator.createDevice(builder.get(), true);
    builder.reset();
    DynamicPowerWavelength view;
    // Raw readings feed the bars and computed values feed the sensor windows, through the same
    // slots the other tests call directly.
    connect(&interrogator, &Interrogator::rawDataReceived, &view,
            &DynamicPowerWavelength::channelsReceived);
    connect(&interrogator, &Interrogator::valuesReceived, &view,
            &DynamicPowerWavelength::sensorDefsReceived);
    // Intervals are turned on before start, so windows are drawn as soon as definitions and bars
    // exist.
    view.findChild<QToolButton *>(QStringLiteral("toolButtonIntervals"))->setChecked(true);
    // The spy is used only to learn how many channels one delivery carries.
    QSignalSpy delivered(&interrogator, &Interrogator::rawDataReceived);
    interrogator.start();
    // Waits up to 20 s for the synthetic device's first delivery.
    QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty(), 20000);
    // Channel 0 and the eight positions of the switch on channel 1.
    const int count = delivered.first().first().value<ChannelsVector>().size();
    QCOMPARE(count, 9);
    // The view's own 200 ms timer draws what arrives. Its first tick may
    // come before the first peaks and spend the check-all on an empty tree,
    // so the operator checks every channel.
    QTRY_COMPARE_WITH_TIMEOUT(barsOf(view).size(), count, 20000);
    view.findChild<QToolButton *>(QStringLiteral("toolButtonSelectAll"))->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(windowsVisible(view).size(), 2, 20000);
    // Stopping before reading the bars keeps the data from changing under the checks that follow.
    interrogator.stop();
    const QVector<QCPBars *> bars = barsOf(view);
    QCOMPARE(bars.at(0)->name(), QStringLiteral("Interrogator channel 0"));
    QCOMPARE(bars.at(0)->data()->size(), 1);
    // The bar's key is compared with sensor A's window of 1529 to 1531.
    const double peak = bars.at(0)->data()->at(0)->key;
    QVERIFY(peak >= 1529.0 && peak < 1531.0);
    QCOMPARE(windowsVisible(view), QStringList({"A", "B"}));
    // After select-all, all nine channel indices are selected.
    QCOMPARE(view.selectedChannels(), QVector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Bars come in channel order, channel 0 first and then positions 0 to 7, so bar 8 is position
    // 7.
    QCOMPARE(bars.at(8)->name(), QStringLiteral("Switch <S1>, Channel 7"));
}

VARNEX_WIDGET_TEST_MAIN(TestDynamicPowerWavelength)
#include "tst_dynamicpowerwavelength.moc"
