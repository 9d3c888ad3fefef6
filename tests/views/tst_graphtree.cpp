/*
 * Tests GraphSensorsTree and its model against the SQLite configuration described below, built
 * once in initTestCase and opened as the default connection. Records passed to addSensor carry
 * only a sensor id; the tree fills in name and channel fields and files each curve under channel,
 * switch, position and sensor rows. Traces for channel sets go in through addTrace and
 * addAnonymousTrace, and isChecked reports a set's check state. User clicks are reported through
 * graphChecked, while setGraphChecked and setAllGraphChecked emit nothing. The last test restarts
 * an AmplitudeTime chart while its tree still holds pointers into the chart's records.
 */
#include "app/channelsensors.h"
#include "tests/config/configfixture.h"
#include "tests/widgettestmain.h"
#include "views/amplitudetime.h"
#include "views/graphsensorstree.h"
#include "views/graphsensorstreemodel.h"
#include "views/sensordata.h"

#include <qcustomplot.h>

#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

// A configuration with interrogator channels 0 and 1 and an eight-position
// switch "S1" on channel 1; sensor "A" on channel 0, "B" and "C" behind
// the switch's fifth position.
class TestGraphTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sensorShapes();
    void missingSensorAddsNothing();
    void checkedSensorsInTreeOrder();
    void clickOnSwitchChannelMarksIt();
    void traceTwiceIsSilent();
    void checkAllFillsChannelSets();
    void chartRestartsWhileTreeHoldsRecords();

private:
    // Owns the database built for the whole class; it is reset only after the default connection
    // is closed.
    std::unique_ptr<ConfigFixture> db;
    QVector<int> channels;
    int switchId = 0;
    // Switch channel ids in position order; positions[4] is shown in the tree as position "4".
    QVector<int> positions;
    int sensorA = 0;
    int sensorB = 0;
    int sensorC = 0;
};

void TestGraphTree::initTestCase()
{
    // Lets QSignalSpy store graphChecked's QCPGraph * argument and lets value<QCPGraph *>() read
    // it back.
    qRegisterMetaType<QCPGraph *>();
    db = std::make_unique<ConfigFixture>(QStringLiteral("graphtree.sqlite"));
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 2);
    channels = db->intChannelIds(device);
    switchId = db->addSwitch(version, device, channels[1], 8, QStringLiteral("Classic"),
                             QStringLiteral("ttyS0"), QStringLiteral("S1"));
    positions = db->switchChannelIds(switchId);
    ConfigFixture::Sensor sensor;
    sensor.name = QStringLiteral("A");
    sensor.intChannelId = channels[0];
    sensorA = db->addSensor(version, sensor);
    // One Sensor struct is reused for all three sensors. B and C hang off the switch, so the
    // channel id of A is cleared before them.
    sensor.intChannelId = 0;
    sensor.switchId = switchId;
    sensor.switchChannelId = positions[4];
    sensor.name = QStringLiteral("B");
    sensorB = db->addSensor(version, sensor);
    sensor.name = QStringLiteral("C");
    sensorC = db->addSensor(version, sensor);
    // Fixture errors accumulate and are checked once, after every insert.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("graphtree.sqlite")));
}

void TestGraphTree::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

// Roots appear in the order their channel was first used: B comes first, so channel 1 precedes
// channel 0. Both B records sit under one position row. A checked sensor item is drawn bold (75 is
// QFont::Bold on Qt 5's weight scale) in its curve's pen color. clear also switches the header to
// its long form.
void TestGraphTree::sensorShapes()
{
    QCustomPlot plot;
    GraphSensorsTree tree;
    GraphSensorsTreeModel *model = tree.treeModel();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Interrogator"));

    // The records carry only their sensor ids: the tree completes them.
    QVector<SensorData> records(3);
    records[0].sensorId = sensorB;
    records[1].sensorId = sensorA;
    records[2].sensorId = sensorB;
    for (SensorData &record : records)
        tree.addSensor(plot.addGraph(), &record, true);

    QCOMPARE(records[0].name, QStringLiteral("B"));
    QVERIFY(records[0].useSwitch);
    QCOMPARE(records[0].switchId, switchId);
    QCOMPARE(records[0].switchChannelId, positions[4]);
    QVERIFY(!records[1].useSwitch);
    QCOMPARE(records[1].intChannelId, channels[0]);

    // Channel 1 -> S1 -> position 4 -> B twice; channel 0 -> A.
    QCOMPARE(model->rowCount(), 2);
    QStandardItem *channel1 = model->item(0);
    QCOMPARE(channel1->text(), QStringLiteral("1"));
    QCOMPARE(channel1->type(), int(IdItem::Type));
    QStandardItem *switchItem = channel1->child(0);
    QCOMPARE(switchItem->text(), QStringLiteral("S1"));
    QStandardItem *position = switchItem->child(0);
    QCOMPARE(position->text(), QStringLiteral("4"));
    QCOMPARE(position->rowCount(), 2);
    auto *itemB = static_cast<GraphSensorItem *>(position->child(0));
    QCOMPARE(itemB->type(), int(GraphSensorItem::Type));
    QCOMPARE(itemB->text(), QStringLiteral("B"));
    QCOMPARE(itemB->graph, plot.graph(0));
    QCOMPARE(itemB->checkState(), Qt::Checked);
    QCOMPARE(itemB->foreground().color(), plot.graph(0)->pen().color());
    QCOMPARE(itemB->font().weight(), 75);

    QStandardItem *channel0 = model->item(1);
    QCOMPARE(channel0->text(), QStringLiteral("0"));
    auto *itemA = static_cast<GraphInterroSensorItem *>(channel0->child(0));
    QCOMPARE(itemA->type(), int(GraphInterroSensorItem::Type));
    QCOMPARE(itemA->switchId, 0);
    QCOMPARE(itemA->channel, channels[0]);
    QCOMPARE(model->getGraphSensorName(sensorA), QStringLiteral("A"));

    tree.clear();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Interrogator -> Switches -> Channels -> Sensors"));
}

// An unknown id logs one message, adds no row, and still names the record "Unknown".
void TestGraphTree::missingSensorAddsNothing()
{
    QCustomPlot plot;
    GraphSensorsTree tree;
    QSignalSpy logs(&tree, &GraphSensorsTree::logMessage);
    SensorData record;
    record.sensorId = 999999;
    tree.addSensor(plot.addGraph(), &record, true);
    QCOMPARE(logs.count(), 1);
    QCOMPARE(logs.at(0).at(0).toString(),
             QStringLiteral("Sensor cannot added [Amplitude-Time Widget]."));
    QCOMPARE(tree.treeModel()->rowCount(), 0);
    QCOMPARE(record.name, QStringLiteral("Unknown"));
}

// getCheckedSensors walks the tree, not the insertion order: channel 1 holds C then B, then
// channel 0 holds A. Programmatic check changes leave the graphChecked count at zero.
void TestGraphTree::checkedSensorsInTreeOrder()
{
    QCustomPlot plot;
    GraphSensorsTree tree;
    QVector<SensorData> records(3);
    records[0].sensorId = sensorC;
    records[1].sensorId = sensorA;
    records[2].sensorId = sensorB;
    for (SensorData &record : records)
        tree.addSensor(plot.addGraph(), &record, true);
    QCOMPARE(tree.getCheckedSensors(), (QVector<int>{sensorC, sensorB, sensorA}));

    QSignalSpy checks(&tree, &GraphSensorsTree::graphChecked);
    tree.setGraphChecked(plot.graph(2), false);
    QCOMPARE(tree.getCheckedSensors(), (QVector<int>{sensorC, sensorA}));
    tree.setAllGraphChecked(true);
    QCOMPARE(tree.getCheckedSensors().size(), 3);
    QCOMPARE(checks.count(), 0);
}

// The window must be exposed and the rows expanded so that visualRect gives clickable coordinates.
// Adding the trace emits graphChecked once with false. After the check state is set, a click on
// the position item emits it again with the curve and true.
void TestGraphTree::clickOnSwitchChannelMarksIt()
{
    QCustomPlot plot;
    GraphSensorsTree tree;
    tree.resize(400, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    ChannelSensors spectrum;
    spectrum.useSwitch = true;
    spectrum.switchId = switchId;
    spectrum.switchChannelId = positions[2];
    QSignalSpy checks(&tree, &GraphSensorsTree::graphChecked);
    QVERIFY(tree.addTrace(plot.addGraph(), &spectrum));
    QCOMPARE(checks.count(), 1);
    QCOMPARE(checks.at(0).at(1).toBool(), false);
    QVERIFY(!tree.isChecked(&spectrum));

    GraphSensorsTreeModel *model = tree.treeModel();
    QStandardItem *item = model->findGraphItem(plot.graph(0), model->invisibleRootItem());
    QVERIFY(item);
    QCOMPARE(item->type(), int(GraphIdItem::Type));
    QCOMPARE(item->text(), QStringLiteral("2"));
    tree.treeView()->expandAll();
    item->setCheckState(Qt::Checked);
    const QRect rect = tree.treeView()->visualRect(item->index());
    QTest::mouseClick(tree.treeView()->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(checks.count(), 2);
    QCOMPARE(checks.at(1).at(0).value<QCPGraph *>(), plot.graph(0));
    QCOMPARE(checks.at(1).at(1).toBool(), true);
    QVERIFY(tree.isChecked(&spectrum));

    // The same number as an interrogator channel id is another set.
    ChannelSensors direct;
    direct.intChannelId = positions[2];
    QVERIFY(!tree.isChecked(&direct));

    // A click on a plain item emits nothing.
    QTest::mouseClick(tree.treeView()->viewport(), Qt::LeftButton, {},
                      tree.treeView()->visualRect(model->item(0)->index()).center());
    QCOMPARE(checks.count(), 2);
}

// Adding the same curve with an equal channel set returns true without a new signal or row. A
// different curve for an already listed channel, or a channel missing from the configuration,
// returns false.
void TestGraphTree::traceTwiceIsSilent()
{
    QCustomPlot plot;
    GraphSensorsTree tree;
    ChannelSensors first;
    first.intChannelId = channels[0];
    ChannelSensors second = first;
    QSignalSpy checks(&tree, &GraphSensorsTree::graphChecked);
    QCPGraph *curve = plot.addGraph();
    QVERIFY(tree.addTrace(curve, &first));
    QCOMPARE(checks.count(), 1);
    QVERIFY(tree.addTrace(curve, &second));
    QCOMPARE(checks.count(), 1);
    QCOMPARE(tree.treeModel()->rowCount(), 1);
    // Another curve of a channel already listed is not placed.
    QVERIFY(!tree.addTrace(plot.addGraph(), &first));
    // Nor one whose channel is not configured.
    ChannelSensors unknown;
    unknown.intChannelId = 999999;
    QVERIFY(!tree.addTrace(plot.addGraph(), &unknown));
    QCOMPARE(checks.count(), 1);
}

// setAllGraphChecked reaches direct, switched and anonymous sets alike, both when checking and
// when clearing.
void TestGraphTree::checkAllFillsChannelSets()
{
    QCustomPlot plot;
    GraphSensorsTree tree;
    ChannelSensors direct;
    direct.intChannelId = channels[0];
    ChannelSensors switched;
    switched.useSwitch = true;
    switched.switchId = switchId;
    switched.switchChannelId = positions[1];
    ChannelSensors anonymous;
    anonymous.intChannelId = 7;
    tree.addTrace(plot.addGraph(), &direct);
    tree.addTrace(plot.addGraph(), &switched);
    tree.addAnonymousTrace(plot.addGraph(), &anonymous, 7, QStringLiteral("file"));

    tree.setAllGraphChecked(true);
    QVERIFY(tree.isChecked(&direct));
    QVERIFY(tree.isChecked(&switched));
    QVERIFY(tree.isChecked(&anonymous));
    tree.setAllGraphChecked(false);
    QVERIFY(!tree.isChecked(&direct));
    QVERIFY(!tree.isChecked(&switched));
    QVERIFY(!tree.isChecked(&anonymous));
}

void TestGraphTree::chartRestartsWhileTreeHoldsRecords()
{
    // The tree keeps the chart's record addresses: a rebuild, a restart and
    // the teardown must leave it nothing dangling (the sanitizers watch).
    SensorDefVector vector(40);
    // Even indices are B and odd ones A, stamped one millisecond apart, so record 1 is A.
    for (int i = 0; i < vector.size(); ++i) {
        vector[i].sensorId = (i % 2) ? sensorA : sensorB;
        vector[i].measureTime = QDateTime::fromMSecsSinceEpoch(1700000000000 + i);
    }
    AmplitudeTime chart(false, {}, {});
    GraphSensorsTreeModel *model = chart.findChild<GraphSensorsTree *>()->treeModel();
    chart.sensorDefsReceived(vector);
    chart.processSensorDefs();
    QCOMPARE(chart.records().size(), 40);
    QCOMPARE(chart.records().at(1).name, QStringLiteral("A"));
    QCOMPARE(model->getCheckedSensors().size(), 40);

    // restart must empty the tree. Of the first three defs, B, A, B, the checked order is B, B, A,
    // because channel 1 is listed before channel 0.
    chart.restart(QDateTime::currentDateTime());
    QCOMPARE(model->rowCount(), 0);
    vector.resize(3);
    chart.sensorDefsReceived(vector);
    chart.processSensorDefs();
    QCOMPARE(model->getCheckedSensors(), (QVector<int>{sensorB, sensorB, sensorA}));
}

VARNEX_WIDGET_TEST_MAIN(TestGraphTree)
#include "tst_graphtree.moc"
