/*
 * Drives the bar channel tree through addChannel, clicks, bulk checks and clear, using real
 * channel and switch ids written to an SQLite configuration once per run. The check state follows
 * the channel rather than the record or the model row. A re-added or refreshed record keeps its
 * item and its check, a clear keeps the remembered states, and setAllBarChecked overrides them. A
 * channel first added through a switch is refused as a direct channel. Failed id look-ups are
 * refused, and each tree logs a failure once per id, while ids below 1 are not logged. QSignalSpy
 * counts the barChecked and logMessage emissions.
 */
#include "channelpoints.h"
#include "tests/config/configfixture.h"
#include "tests/widgettestmain.h"
#include "views/plottablesensorstree.h"
#include "views/plottablesensorstreemodel.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The bar channel tree on a configuration with interrogator channels 0 and
// 1 and an eight-position switch "S1" on channel 1. The bar pointers are
// only keys here; the tree never dereferences them except for the pen.
class TestPlottableSensorsTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void reAddedChannelKeepsItsItemAndState();
    void clearAndReAddRestoresTheChecks();
    void channelFirstMetThroughASwitchIsRefusedDirectly();
    void failedLookUpsAreLoggedOncePerId_data();
    void failedLookUpsAreLoggedOncePerId();

private:
    // Builds a one-value record on the interrogator channel at the given index into the channel
    // ids from the configuration.
    ChannelSensors direct(int index) const { return channelOf({1.0}, channels.at(index)); }
    // Builds a one-value record routed through switch S1 at the given position, an index into the
    // switch's channel ids.
    ChannelSensors switched(int position) const;
    static void click(PlottableSensorsTree &tree, QCPBars *bar, Qt::CheckState state);

    std::unique_ptr<ConfigFixture> db;
    QVector<int> channels;
    int switchId = 0;
    QVector<int> positions;
    QCustomPlot plot; // owns the bar sets the tree links to
};

// The configuration file is filled first, checked for errors, and only then opened as the default
// connection the trees read from.
void TestPlottableSensorsTree::initTestCase()
{
    // Registering QCPBars * lets QSignalSpy record signal arguments of that type.
    qRegisterMetaType<QCPBars *>();
    db = std::make_unique<ConfigFixture>(QStringLiteral("bartree.sqlite"));
    const int version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Dynamic"), 2);
    channels = db->intChannelIds(device);
    switchId = db->addSwitch(version, device, channels[1], 8, QStringLiteral("Classic"),
                             QStringLiteral("ttyS0"), QStringLiteral("S1"));
    positions = db->switchChannelIds(switchId);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("bartree.sqlite")));
}

// The default connection is closed before the fixture that owns the file is released.
void TestPlottableSensorsTree::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

ChannelSensors TestPlottableSensorsTree::switched(int position) const
{
    ChannelSensors channel = channelOf({1.0});
    channel.useSwitch = true;
    channel.switchId = switchId;
    channel.switchChannelId = positions.at(position);
    return channel;
}

// What a click on the item's check box does: the view toggles the state,
// then reports the click.
void TestPlottableSensorsTree::click(PlottableSensorsTree &tree, QCPBars *bar, Qt::CheckState state)
{
    PlottableSensorsTreeModel *model = tree.treeModel();
    // The search starts at the invisible root, so it also finds bar items nested under switch
    // rows.
    QStandardItem *item = model->findBarItem(bar, model->invisibleRootItem());
    QVERIFY(item);
    item->setCheckState(state);
    tree.onTreeClicked(item->index());
}

void TestPlottableSensorsTree::reAddedChannelKeepsItsItemAndState()
{
    PlottableSensorsTree tree;
    // The second argument of barChecked is the bar's check state.
    QSignalSpy announced(&tree, &PlottableSensorsTree::barChecked);
    auto *bar = new QCPBars(plot.xAxis, plot.yAxis);
    ChannelSensors channel = direct(0);
    QVERIFY(tree.addChannel(bar, &channel));
    // Adding a new channel announces the bar as unchecked.
    QCOMPARE(announced.takeLast().at(1).toBool(), false);
    click(tree, bar, Qt::Checked);
    QVERIFY(tree.isChecked(&channel));
    QCOMPARE(announced.takeLast().at(1).toBool(), true);

    {
        // A later refresh hands in a record that is gone after the call.
        ChannelSensors refreshed = direct(0);
        QVERIFY(tree.addChannel(bar, &refreshed));
    }
    // Re-adding the same channel announces the kept checked state rather than resetting it to
    // unchecked.
    QCOMPARE(announced.takeLast().at(1).toBool(), true);
    PlottableSensorsTreeModel *model = tree.treeModel();
    // The channel still has a single row, and its item still carries the check.
    QCOMPARE(model->rowCount(), 1);
    QStandardItem *item = model->item(0);
    QCOMPARE(item->type(), int(BarIdItem::Type));
    QCOMPARE(item->text(), QStringLiteral("0"));
    QCOMPARE(item->checkState(), Qt::Checked);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Interrogator -> Switch -> Channel"));

    // A click on a plain level (the switch's interrogator channel) changes nothing.
    ChannelSensors behindSwitch = switched(1);
    // The switched channel adds a second top-level row, for interrogator channel 1, with the
    // switch row below it.
    QVERIFY(tree.addChannel(new QCPBars(plot.xAxis, plot.yAxis), &behindSwitch));
    announced.clear();
    // Neither the channel row nor its switch child carries a bar, so clicks on them emit nothing.
    tree.onTreeClicked(model->item(1)->index());
    tree.onTreeClicked(model->item(1)->child(0)->index());
    QCOMPARE(announced.count(), 0);
}

void TestPlottableSensorsTree::clearAndReAddRestoresTheChecks()
{
    PlottableSensorsTree tree;
    auto *first = new QCPBars(plot.xAxis, plot.yAxis);
    auto *second = new QCPBars(plot.xAxis, plot.yAxis);
    ChannelSensors channel = direct(0);
    ChannelSensors position = switched(2);
    QVERIFY(tree.addChannel(first, &channel));
    QVERIFY(tree.addChannel(second, &position));
    // Every bar is checked, and then the first is unchecked through a click, so the two channels
    // end up in different states.
    tree.setAllBarChecked(true);
    click(tree, first, Qt::Unchecked);

    // Clearing empties the model, yet isChecked still answers from the remembered per-channel
    // states.
    tree.clear();
    QCOMPARE(tree.treeModel()->rowCount(), 0);
    QVERIFY(!tree.isChecked(&channel));
    QVERIFY(tree.isChecked(&position));
    // Re-adding the same records restores each item's remembered check.
    QVERIFY(tree.addChannel(first, &channel));
    QVERIFY(tree.addChannel(second, &position));
    PlottableSensorsTreeModel *model = tree.treeModel();
    QCOMPARE(model->findBarItem(first, model->invisibleRootItem())->checkState(), Qt::Unchecked);
    QStandardItem *positionItem = model->findBarItem(second, model->invisibleRootItem());
    QCOMPARE(positionItem->checkState(), Qt::Checked);
    // A switched bar's item shows its position, 2, under a parent row named after the switch, S1.
    QCOMPARE(positionItem->text(), QStringLiteral("2"));
    QCOMPARE(positionItem->parent()->text(), QStringLiteral("S1"));

    // Checking all and then unchecking all leaves every channel and item unchecked, replacing the
    // remembered states.
    tree.setAllBarChecked(true);
    tree.setAllBarChecked(false);
    QVERIFY(!tree.isChecked(&channel));
    QVERIFY(!tree.isChecked(&position));
    QCOMPARE(positionItem->checkState(), Qt::Unchecked);
}

void TestPlottableSensorsTree::channelFirstMetThroughASwitchIsRefusedDirectly()
{
    PlottableSensorsTree tree;
    ChannelSensors position = switched(0);
    ChannelSensors sameChannelDirect = direct(1);
    // Interrogator channel 1 first enters the tree through the switch, so it gets a plain IdItem
    // row with no bar.
    QVERIFY(tree.addChannel(new QCPBars(plot.xAxis, plot.yAxis), &position));
    // The direct record for channel 1 is refused because its row is already the switch's parent.
    QVERIFY(!tree.addChannel(new QCPBars(plot.xAxis, plot.yAxis), &sameChannelDirect));
    PlottableSensorsTreeModel *model = tree.treeModel();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->item(0)->type(), int(IdItem::Type));
    QCOMPARE(model->item(0)->text(), QStringLiteral("1"));
}

// Ids of 999 are unknown to the configuration; ids below 1 are refused with no log at all.
void TestPlottableSensorsTree::failedLookUpsAreLoggedOncePerId_data()
{
    QTest::addColumn<bool>("useSwitch");
    QTest::addColumn<int>("id"); // interrogator channel, or switch channel id
    QTest::addColumn<int>("logged");

    QTest::newRow("unknown channel") << false << 999 << 1;
    QTest::newRow("channel id below 1") << false << 0 << 0;
    QTest::newRow("unknown switch position") << true << 999 << 1;
    QTest::newRow("switch position id below 1") << true << -1 << 0;
}

void TestPlottableSensorsTree::failedLookUpsAreLoggedOncePerId()
{
    QFETCH(bool, useSwitch);
    QFETCH(int, id);
    QFETCH(int, logged);

    PlottableSensorsTree tree;
    QSignalSpy log(&tree, &PlottableSensorsTree::logMessage);
    // The direct rows look up the interrogator channel id; the switch rows replace the whole
    // record and corrupt only the switch channel id.
    ChannelSensors channel = channelOf({1.0}, id);
    if (useSwitch) {
        channel = switched(0);
        channel.switchChannelId = id;
    }
    auto *bar = new QCPBars(plot.xAxis, plot.yAxis);
    // Three refused adds stand in for three draw ticks; the log count must stay at one, or zero,
    // and not grow to three.
    for (int tick = 0; tick < 3; ++tick)
        QVERIFY(!tree.addChannel(bar, &channel));
    QCOMPARE(log.count(), logged);
    QCOMPARE(tree.treeModel()->rowCount(), 0);

    // A second tree (a new view) logs the same failure again.
    PlottableSensorsTree next;
    QSignalSpy nextLog(&next, &PlottableSensorsTree::logMessage);
    QVERIFY(!next.addChannel(bar, &channel));
    // The new tree logs the same failure again, so the set of ids already logged belongs to each
    // tree.
    QCOMPARE(nextLog.count(), logged);
}

VARNEX_WIDGET_TEST_MAIN(TestPlottableSensorsTree)
#include "tst_plottablesensorstree.moc"
