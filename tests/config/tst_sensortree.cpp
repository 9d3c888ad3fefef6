/*
 * Exercises the sensor tree model, the tree widget and the sensor picker dialog against one SQLite
 * fixture that initTestCase builds once. The fixture holds a main version with sensors on an
 * interrogator channel and behind a switch, a foreign version whose sensors must stay hidden, and
 * an empty version. Tests rebuild models from that shared data and compare them with expectedTree
 * through dump(), which flattens an item hierarchy to one string, or fetch items by sensor name
 * with findSensor(). The test that renames tables restores them on scope exit, so later tests see
 * the same schema.
 */
#include "config/sensorstree.h"
#include "config/sensorstreemodel.h"
#include "config/thermoselectdialog.h"
#include "configfixture.h"
#include "tests/widgettestmain.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

namespace {

// SQLite file that the fixture creates and the default connection later opens.
const QString dbFile = QStringLiteral("sensortree.sqlite");
// Tail the model appends to each logged message, so log checks either match start and end
// separately or append this to the expected text.
const QString suffix = QStringLiteral(" [Sensor Tree Model].");

// "text#type:id" per item, sensors with "/switchId/channel", children in
// parentheses, siblings separated by spaces.
QString dump(const QStandardItem *item)
{
    // Recurses depth-first, so a channel holding A and B reads like "0#1000:7(A#1002:3/0/0
    // B#1002:4/0/0)". Items without children get no parentheses, so an empty level shows by their
    // absence.
    QStringList rows;
    for (int row = 0; row < item->rowCount(); ++row) {
        const QStandardItem *child = item->child(row);
        // The type number tells item kinds apart: the expected strings use 1000 for channel,
        // switch and position items, 1002 for sensors directly on a channel and 1001 for sensors
        // behind a switch.
        QString text = QStringLiteral("%1#%2").arg(child->text()).arg(child->type());
        // Sensor items also pass this cast, since their expected text carries an id before the
        // switch part.
        if (const auto *idItem = dynamic_cast<const IdItem *>(child))
            text += QStringLiteral(":%1").arg(idItem->id);
        // Direct sensors print "/0/0" because they have neither a switch nor a position.
        if (const auto *sensor = dynamic_cast<const SensorItem *>(child))
            text += QStringLiteral("/%1/%2").arg(sensor->switchId).arg(sensor->channel);
        if (child->hasChildren())
            text += QLatin1Char('(') + dump(child) + QLatin1Char(')');
        rows.append(text);
    }
    return rows.join(QLatin1Char(' '));
}

// Matches column-0 text exactly at any depth; fixture sensor names are unique, so the first hit is
// that sensor, and nullptr means the name is absent.
QStandardItem *findSensor(QStandardItemModel *model, const QString &name)
{
    const QList<QStandardItem *> found = model->findItems(name, Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Reaches the model through the first QTreeView child, so it serves both the SensorsTree widget
// and the dialog that embeds one; the cast yields null if that model is not a QStandardItemModel.
QStandardItemModel *modelOf(QWidget *widget)
{
    return qobject_cast<QStandardItemModel *>(widget->findChild<QTreeView *>()->model());
}

} // namespace

class TestSensorTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void twoChannelTree_data();
    void twoChannelTree();
    void checkedIdsInTreeOrder();
    void loadFailureKeepsBuiltRows_data();
    void loadFailureKeepsBuiltRows();
    void lookups();
    void databaseLookups_data();
    void databaseLookups();
    void headers();
    void treeSelection();
    void picker_data();
    void picker();
    void pickerForm();

private:
    // Owns the fixture database for the whole run; it is reset only after the default connection
    // is closed.
    std::unique_ptr<ConfigFixture> db;
    // Version whose full tree most tests load and compare with expectedTree.
    int version = 0;
    // Version with one two-channel device and nothing else, used where an empty or hand-built tree
    // is needed.
    int emptyVersion = 0;
    // Ids of interrogator channels 0 and 1 and of switch S, filled in initTestCase and read by the
    // _data functions, which QtTest runs after initTestCase.
    int ch0 = 0, ch1 = 0, sw = 0;
    // Switch channel ids indexed by position number, so positions.at(2) is the id of position 2.
    QVector<int> positions;
    // Sensor id by name, linking the names the tests use to the ids the model reports.
    QHash<QString, int> sensorIds;
    // dump() text of the full main-version tree, shared by every test that loads it.
    QString expectedTree;
};

void TestSensorTree::initTestCase()
{
    db = std::make_unique<ConfigFixture>(dbFile);
    // A version with channels 0..2: A and an inactive B directly on channel
    // 0, switch S on channel 1 with D and E on position 2 and C on position
    // 0 (added in that order), nothing on channel 2.
    version = db->addVersion();
    // Three interrogator channels; channel 2 gets nothing, and the expected tree has no row for
    // it.
    const int device = db->addDevice(version, QStringLiteral("Static"), 3);
    const QVector<int> channels = db->intChannelIds(device);
    ch0 = channels.at(0);
    ch1 = channels.at(1);
    // The switch sits on channel 1 and has four positions, of which only 0 and 2 get sensors, so
    // positions 1 and 3 must not appear.
    sw = db->addSwitch(version, device, ch1, 4, QStringLiteral("Classic"), QStringLiteral("ttyS0"),
                       QStringLiteral("S"));
    positions = db->switchChannelIds(sw);
    // position is a switch channel id, not a number; zero hangs the sensor directly on intChannel,
    // otherwise the sensor is attached to switch sw and intChannel is passed as 0.
    auto add = [&](const QString &name, int intChannel, int position, double bottom, bool active) {
        ConfigFixture::Sensor sensor;
        sensor.name = name;
        sensor.intChannelId = intChannel;
        sensor.switchId = position ? sw : 0;
        sensor.switchChannelId = position;
        sensor.bottom = bottom;
        sensor.active = active;
        sensorIds.insert(name, db->addSensor(version, sensor));
    };
    add(QStringLiteral("A"), ch0, 0, 1530.0, true);
    // B is inactive yet is still expected in the tree, in the selection and in the picker.
    add(QStringLiteral("B"), ch0, 0, 1540.0, false);
    add(QStringLiteral("D"), 0, positions.at(2), 1530.0, true);
    // C is added after D but is expected first, since it sits on position 0.
    add(QStringLiteral("C"), 0, positions.at(0), 1530.0, true);
    add(QStringLiteral("E"), 0, positions.at(2), 1540.0, true);

    // Another version's set-up must not show.
    const int other = db->addVersion(QStringLiteral("Other"));
    const int otherDevice = db->addDevice(other, QStringLiteral("Static"), 2);
    const QVector<int> otherChannels = db->intChannelIds(otherDevice);
    const int otherSwitch = db->addSwitch(other, otherDevice, otherChannels.at(1), 2);
    ConfigFixture::Sensor foreign;
    foreign.name = QStringLiteral("X");
    foreign.intChannelId = otherChannels.at(0);
    db->addSensor(other, foreign);
    // The second foreign sensor goes behind the other version's switch, so both a direct and a
    // switched foreign sensor are checked for absence.
    foreign.intChannelId = 0;
    foreign.switchId = otherSwitch;
    foreign.switchChannelId = db->switchChannelIds(otherSwitch).at(0);
    db->addSensor(other, foreign);

    emptyVersion = db->addVersion(QStringLiteral("Empty"));
    db->addDevice(emptyVersion, QStringLiteral("Static"), 2);
    // Stops the run if any fixture insert failed, before the default connection opens the file.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));

    // Builds one sensor's dump() text: type 1001 when a switch is given, else 1002, then its id,
    // switch id and position id, so A becomes "A#1002:<id of A>/0/0".
    const auto sensor = [&](const QString &name, int switchId, int channel) {
        return QStringLiteral("%1#%2:%3/%4/%5")
                .arg(name)
                .arg(switchId ? 1001 : 1002)
                .arg(sensorIds.value(name))
                .arg(switchId)
                .arg(channel);
    };
    // Only channels 0 and 1 appear, and under S only positions 0 and 2, in the order the model
    // must build them.
    expectedTree
            = QStringLiteral("0#1000:%1(%2 %3) 1#1000:%4(S#1000:%5(0#1000:%6(%7) "
                             "2#1000:%8(%9 %10)))")
                      .arg(ch0)
                      .arg(sensor(QStringLiteral("A"), 0, 0), sensor(QStringLiteral("B"), 0, 0))
                      .arg(ch1)
                      .arg(sw)
                      .arg(positions.at(0))
                      .arg(sensor(QStringLiteral("C"), sw, positions.at(0)))
                      .arg(positions.at(2))
                      .arg(sensor(QStringLiteral("D"), sw, positions.at(2)),
                           sensor(QStringLiteral("E"), sw, positions.at(2)));
}

void TestSensorTree::cleanupTestCase()
{
    // Closes the default connection before the fixture that owns the file goes away.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestSensorTree::twoChannelTree_data()
{
    QTest::addColumn<bool>("checkable");
    QTest::newRow("plain") << false;
    QTest::newRow("checkable") << true;
}

void TestSensorTree::twoChannelTree()
{
    QFETCH(bool, checkable);
    // The third argument chooses whether sensor items get check boxes.
    SensorsTreeModel model(version, nullptr, checkable);
    QSignalSpy logs(&model, &SensorsTreeModel::logMessage);
    model.load();
    QCOMPARE(dump(model.invisibleRootItem()), expectedTree);
    // A correct load logs nothing.
    QCOMPARE(logs.count(), 0);
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.horizontalHeaderItem(0)->text(),
             QStringLiteral("Interrogator -> Switches -> Channels -> Sensors"));

    // Sensor items: bold dark red, checkable by the user, a box only in a
    // checkable model; the other items are just selectable.
    const Qt::ItemFlags idFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const QString any = QStringLiteral("*");
    // A wildcard "*" over display text with no hit limit collects every item: 2 channels, switch
    // S, 2 positions and 5 sensors make 10.
    const QModelIndexList all = model.match(model.index(0, 0), Qt::DisplayRole, any, -1,
                                            Qt::MatchWildcard | Qt::MatchRecursive);
    QCOMPARE(all.size(), 10);
    for (const QModelIndex &index : all) {
        const QStandardItem *item = model.itemFromIndex(index);
        QCOMPARE(item->index(), index); // what views and callers use
        if (!isSensorItemType(item->type())) {
            QCOMPARE(item->flags(), idFlags);
            QVERIFY(!item->data(Qt::CheckStateRole).isValid());
            continue;
        }
        QCOMPARE(item->flags(), idFlags | Qt::ItemIsUserCheckable);
        // 75 is QFont::Bold on Qt's weight scale.
        QCOMPARE(item->font().weight(), 75);
        QCOMPARE(item->foreground(), QBrush(Qt::darkRed, Qt::SolidPattern));
        // Plain models leave the check state role unset, which is how a view knows to draw no box.
        QCOMPARE(item->data(Qt::CheckStateRole).isValid(), checkable);
        if (checkable)
            QCOMPARE(item->checkState(), Qt::Unchecked);
    }

    // A reload after clear() rebuilds the same tree.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // After clear() the model still has a bold header item for column 0.
    QCOMPARE(model.horizontalHeaderItem(0)->font().weight(), 75);
    model.load();
    QCOMPARE(dump(model.invisibleRootItem()), expectedTree);
}

void TestSensorTree::checkedIdsInTreeOrder()
{
    SensorsTreeModel model(version, nullptr, true);
    model.load();
    // Nothing is checked right after a load.
    QVERIFY(model.getCheckabledIds().isEmpty());
    // Checked behind the switch first, then on channel 0; a check state that
    // is no integer counts as unchecked.
    findSensor(&model, QStringLiteral("E"))->setCheckState(Qt::Checked);
    findSensor(&model, QStringLiteral("A"))->setCheckState(Qt::Checked);
    findSensor(&model, QStringLiteral("C"))->setData(QStringLiteral("x"), Qt::CheckStateRole);
    findSensor(&model, QStringLiteral("D"))->setCheckState(Qt::PartiallyChecked);
    // The result follows tree order, A on channel 0 before E behind the switch, not the order of
    // checking; the partially checked D and the non-integer C are left out.
    QCOMPARE(model.getCheckabledIds(),
             (QVector<int>{sensorIds.value(QStringLiteral("A")),
                           sensorIds.value(QStringLiteral("E"))}));
    findSensor(&model, QStringLiteral("A"))->setCheckState(Qt::Unchecked);
    QCOMPARE(model.getCheckabledIds(), QVector<int>{sensorIds.value(QStringLiteral("E"))});
}

void TestSensorTree::loadFailureKeepsBuiltRows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("tree");
    // Renaming switches breaks the first query, so nothing is built and the tree is empty.
    QTest::newRow("channel query") << QStringLiteral("switches") << QString();
    // Renaming channels leaves the channel rows and switch S, but no positions or sensors under S.
    QTest::newRow("switch query")
            << QStringLiteral("channels")
            << QStringLiteral("0#1000:%1(A#1002:%2/0/0 B#1002:%3/0/0) 1#1000:%4(S#1000:%5)")
                       .arg(ch0)
                       .arg(sensorIds.value(QStringLiteral("A")))
                       .arg(sensorIds.value(QStringLiteral("B")))
                       .arg(ch1)
                       .arg(sw);
}

void TestSensorTree::loadFailureKeepsBuiltRows()
{
    QFETCH(QString, table);
    QFETCH(QString, tree);
    // Renaming a table makes the query that reads it fail with "no such table".
    QVERIFY(db->exec(QStringLiteral("ALTER TABLE %1 RENAME TO gone").arg(table)));
    // The guard renames the table back on any exit, including an early return from a failed
    // QCOMPARE, so later tests find the schema intact.
    const auto restore = qScopeGuard(
            [&] { db->exec(QStringLiteral("ALTER TABLE gone RENAME TO %1").arg(table)); });

    // The picker still opens with what was built.
    ThermoSelectDialog dialog(version, true, nullptr);
    QCOMPARE(dump(modelOf(&dialog)->invisibleRootItem()), tree);

    // The model's message reaches the tree's owner, once per load.
    SensorsTree view(version, nullptr, false);
    QSignalSpy logs(&view, &SensorsTree::logMessage);
    view.setCheckable(true);
    QCOMPARE(logs.count(), 1);
    const QString message = logs.at(0).at(0).toString();
    // Only prefix and suffix are compared, leaving the database's own text between them unchecked.
    QVERIFY2(message.startsWith(QStringLiteral("no such table: ") + table)
                     && message.endsWith(suffix),
             qPrintable(message));
    // Rows built before the failure stay in the widget's model.
    QCOMPARE(dump(modelOf(&view)->invisibleRootItem()), tree);
}

void TestSensorTree::lookups()
{
    // Channel 1 holds a direct sensor before its switch; channel 2 holds the
    // switch first.
    SensorsTreeModel model(emptyVersion, nullptr, true);
    // addIdItem(parent, text, id) appends a child; here channel id 10 is shown as "1".
    QStandardItem *first = model.addIdItem(model.invisibleRootItem(), QStringLiteral("1"), 10);
    InterroSensorItem *direct = model.addSensorToInterrogator(first, QStringLiteral("Z"), 5, 1);
    IdItem *hidden = model.addIdItem(first, QStringLiteral("S1"), 20);
    model.addIdItem(hidden, QStringLiteral("0"), 30);
    QStandardItem *second = model.addIdItem(model.invisibleRootItem(), QStringLiteral("2"), 11);
    IdItem *shown = model.addIdItem(second, QStringLiteral("S2"), 21);
    IdItem *position = model.addIdItem(shown, QStringLiteral("3"), 31);
    // A switched sensor takes the switch id 21 and position id 31 alongside its own id 6.
    SensorItem *switched = model.addSensorItem(position, QStringLiteral("Y"), 6, 21, 31);

    QCOMPARE(direct->type(), 1002);
    // In a checkable model a new direct sensor starts unchecked.
    QCOMPARE(direct->checkState(), Qt::Unchecked);
    QCOMPARE(switched->type(), 1001);
    // Lookup by channel id 11 returns that channel's text.
    QCOMPARE(model.getInterrogatorChannelNumber(11), QStringLiteral("2"));
    // Id 20 belongs to a switch, not a top-level channel, so nothing is found.
    QCOMPARE(model.getInterrogatorChannelNumber(20), QString());
    // Switch 21 with its position 31 yields both display texts.
    QCOMPARE(model.getSwitchAndChannelNames(21, 31),
             qMakePair(QStringLiteral("S2"), QStringLiteral("3")));
    // Switch S1, placed after direct sensor Z on its channel, is not found, so the pair is empty.
    QCOMPARE(model.getSwitchAndChannelNames(20, 30), qMakePair(QString(), QString()));
    // Position 30 is not under switch 21, so the pair is empty.
    QCOMPARE(model.getSwitchAndChannelNames(21, 30), qMakePair(QString(), QString()));

    switched->setCheckState(Qt::Checked);
    direct->setCheckState(Qt::Checked);
    // Z, on the first channel, comes before Y even though Y was checked first.
    QCOMPARE(model.getCheckabledIds(), (QVector<int>{5, 6}));
}

void TestSensorTree::databaseLookups_data()
{
    QTest::addColumn<int>("channelId");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("log");
    // Id 0 does not exist: a query would log "not found".
    const QString notFound = QStringLiteral("Interrogator channel number is not found") + suffix;
    // ch1 is stored with channel number 1.
    QTest::newRow("channel 1") << ch1 << QStringLiteral("1") << QString();
    // Zero returns empty and logs nothing, unlike the missing id below.
    QTest::newRow("zero, no query") << 0 << QString() << QString();
    QTest::newRow("missing") << 99999 << QString() << notFound;
}

void TestSensorTree::databaseLookups()
{
    QFETCH(int, channelId);
    QFETCH(QString, number);
    QFETCH(QString, log);
    SensorsTreeModel model(version, nullptr, false);
    QSignalSpy logs(&model, &SensorsTreeModel::logMessage);
    QCOMPARE(model.getIntChannelNumberFromDB(channelId), number);
    // Each failing lookup logs exactly one message.
    QCOMPARE(logs.count(), log.isEmpty() ? 0 : 1);
    if (!log.isEmpty())
        QCOMPARE(logs.at(0).at(0).toString(), log);

    // Switch data of one position and of a missing one.
    const SwitchData data = model.getSwitchDataFromDB(sw, positions.at(2));
    QCOMPARE(data.switchChannelNumber, QStringLiteral("2"));
    QCOMPARE(data.switchName, QStringLiteral("S"));
    QCOMPARE(data.intChannelId, ch1);
    QCOMPARE(data.intChannelNumber, QStringLiteral("1"));
    // Clears the spy so that only the failing switch lookup is counted.
    logs.clear();
    const SwitchData none = model.getSwitchDataFromDB(sw, 99999);
    QVERIFY(none.switchChannelNumber.isEmpty() && none.switchName.isEmpty());
    // A missing row leaves the channel id at 0.
    QCOMPARE(none.intChannelId, 0);
    QCOMPARE(logs.count(), 1);
    QCOMPARE(logs.at(0).at(0).toString(), QStringLiteral("Switch data is not data") + suffix);
}

void TestSensorTree::headers()
{
    SensorsTreeModel model(emptyVersion, nullptr, false);
    model.setHeaders(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The header count follows the list length.
    QCOMPARE(model.columnCount(), 3);
    for (int column = 0; column < 3; ++column) {
        const QStandardItem *header = model.horizontalHeaderItem(column);
        QCOMPARE(header->text(), QString(QChar('a' + column)));
        QCOMPARE(header->font().weight(), 75);
        // Every column but the last is centred; the last is left-aligned.
        QCOMPARE(header->textAlignment(),
                 column < 2 ? Qt::Alignment(Qt::AlignCenter) : Qt::Alignment(Qt::AlignLeft));
    }
}

void TestSensorTree::treeSelection()
{
    SensorsTree tree(version, nullptr, false);
    auto *view = tree.findChild<QTreeView *>();
    QStandardItemModel *model = modelOf(&tree);
    // With nothing current the result is 0.
    QCOMPARE(tree.selectedSensor(), 0);
    // Top-level row 1 is channel 1; a non-sensor item also gives 0.
    view->setCurrentIndex(model->index(1, 0));
    QCOMPARE(tree.selectedSensor(), 0);
    view->setCurrentIndex(findSensor(model, QStringLiteral("C"))->index());
    QCOMPARE(tree.selectedSensor(), sensorIds.value(QStringLiteral("C")));
    // Inactive B can be selected and reports its id.
    view->setCurrentIndex(findSensor(model, QStringLiteral("B"))->index());
    QCOMPARE(tree.selectedSensor(), sensorIds.value(QStringLiteral("B")));

    // A forced check state in a tree without boxes is not reported.
    findSensor(model, QStringLiteral("A"))->setCheckState(Qt::Checked);
    QVERIFY(tree.checkedSensors().isEmpty());
    // Turning on boxes rebuilds the tree with the same structure, dropping the forced state on A.
    tree.setCheckable(true);
    QCOMPARE(dump(model->invisibleRootItem()), expectedTree);
    QCOMPARE(findSensor(model, QStringLiteral("A"))->checkState(), Qt::Unchecked);
    findSensor(model, QStringLiteral("D"))->setCheckState(Qt::Checked);
    QCOMPARE(tree.checkedSensors(), QVector<int>{sensorIds.value(QStringLiteral("D"))});
}

void TestSensorTree::picker_data()
{
    QTest::addColumn<bool>("emptySetup");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QStringList>("check");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("picked");
    // Checked in the order E, then A, while the expected picked order is A, E.
    const QStringList channelAndSwitch{QStringLiteral("E"), QStringLiteral("A")};
    const QString ok = QStringLiteral("okPushButton");
    const QString cancel = QStringLiteral("cancelPushButton");
    QTest::newRow("switch and channel")
            << false << true << channelAndSwitch << ok << int(QDialog::Accepted)
            << QStringList{QStringLiteral("A"), QStringLiteral("E")};
    // Inactive sensors can be picked too.
    QTest::newRow("inactive sensor") << false << true << QStringList{QStringLiteral("B")} << ok
                                     << int(QDialog::Accepted) << QStringList{QStringLiteral("B")};
    QTest::newRow("nothing checked")
            << false << true << QStringList() << ok << int(QDialog::Accepted) << QStringList();
    QTest::newRow("empty version")
            << true << true << QStringList() << ok << int(QDialog::Accepted) << QStringList();
    // Forced checks in a dialog without boxes yield no ids.
    QTest::newRow("not checkable")
            << false << false << channelAndSwitch << ok << int(QDialog::Accepted) << QStringList();
    const int rejected = QDialog::Rejected;
    // Cancel rejects the dialog, yet the checked ids stay readable.
    QTest::newRow("cancel") << false << true << channelAndSwitch << cancel << rejected
                            << QStringList{QStringLiteral("A"), QStringLiteral("E")};
}

void TestSensorTree::picker()
{
    QFETCH(bool, emptySetup);
    QFETCH(bool, checkable);
    QFETCH(QStringList, check);
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(QStringList, picked);

    ThermoSelectDialog dialog(emptySetup ? emptyVersion : version, checkable, nullptr);
    QStandardItemModel *model = modelOf(&dialog);
    // The main version shows channels 0 and 1 only; the empty version's channels hold no sensors
    // or switches and show no rows.
    QCOMPARE(model->rowCount(), emptySetup ? 0 : 2);
    QCOMPARE(model->horizontalHeaderItem(0)->text(),
             QStringLiteral("Interrogator -> Switches -> Channels -> Sensors"));
    // The dialog is shown and exposed so that the mouse click reaches the button.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const QString &name : check)
        model->setData(findSensor(model, name)->index(), Qt::Checked, Qt::CheckStateRole);

    // Either button closes the dialog with its own result.
    QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
    QVector<int> ids;
    for (const QString &name : picked)
        ids.append(sensorIds.value(name));
    // Ids come back in tree order, matching picked.
    QCOMPARE(dialog.getCheckedIds(), ids);
}

void TestSensorTree::pickerForm()
{
    ThermoSelectDialog dialog(version, true, nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("ThermoSelectDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sensors Select"));
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okPushButton"));
    auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("cancelPushButton"));
    QVERIFY(ok && cancel);
    // The ampersand marks the mnemonic letter.
    QCOMPARE(ok->text(), QStringLiteral("O&K"));
    QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
    // OK is the default button that Enter presses, but buttons do not become default on gaining
    // focus.
    QVERIFY(ok->isDefault());
    QVERIFY(!ok->autoDefault());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The size is checked only after showing, once the layout has been applied.
    QCOMPARE(dialog.size(), QSize(386, 348));
    // Cancel left of OK at the right edge, below the tree.
    auto *tree = dialog.findChild<SensorsTree *>();
    QVERIFY(cancel->geometry().right() < ok->geometry().left());
    // OK's right edge lies within 30 pixels of the dialog's right side.
    QVERIFY(ok->geometry().right() > dialog.width() - 30);
    QVERIFY(tree->geometry().bottom() < ok->geometry().top());

    // Selection reaches the dialog; Escape rejects.
    auto *view = dialog.findChild<QTreeView *>();
    // Making D current is enough for the dialog to report it through getSelected().
    view->setCurrentIndex(findSensor(modelOf(&dialog), QStringLiteral("D"))->index());
    QCOMPARE(dialog.getSelected(), sensorIds.value(QStringLiteral("D")));
    // Escape rejects a QDialog, so the result turns to Rejected.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

VARNEX_WIDGET_TEST_MAIN(TestSensorTree)
#include "tst_sensortree.moc"
