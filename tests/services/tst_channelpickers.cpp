/*
 * Tests the interrogator-channel and switch-channel tree models and their selection dialogs
 * against a SQLite configuration. init builds a fixture with one version, a four-channel device,
 * three switches and a hand-inserted switch row with id 0, then opens the default connection that
 * the models query. cleanup closes that connection before dropping the fixture. Each model test
 * loads a model, inspects its top-level items and IdItem ids, ticks some items and reads them back
 * through getCheckedIds. failingQueries renames a table so that a load fails and checks the single
 * logMessage it emits; dialogs drives both dialogs through their buttons.
 */
#include "services/channelselectdialogs.h"
#include "services/channeltreemodels.h"

#include "configfixture.h"
#include "tests/widgettestmain.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <memory>

// The interrogator-channel and switch-channel pickers over a real
// configuration database.
class TestChannelPickers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void intChannelTree();
    void swChannelTree();
    void failingQueries_data();
    void failingQueries();
    void dialogs();

private:
    // Collects the text of each top-level row in row order and ignores children, so a whole model
    // can be compared as one list.
    QStringList topTexts(const QStandardItemModel &model) const;

    std::unique_ptr<ConfigFixture> db;
    int version = 0;
    // Filled from intChannelIds in its returned order; intChannelTree compares model row i with
    // channels[i], so that order must match the model's row order.
    QVector<int> channels; // interrogator channels 0..3
    int switchA = 0; // 3 positions on channel 1
    int switchB = 0; // second switch on channel 1
    int switchC = 0; // 2 positions on channel 3
};

void TestChannelPickers::init()
{
    // The models read through the default connection opened at the end of init, so every row they
    // must see has to be inserted before that point.
    db = std::make_unique<ConfigFixture>(QStringLiteral("pickers.sqlite"));
    version = db->addVersion();
    const int device = db->addDevice(version, QStringLiteral("Static"), 4);
    channels = db->intChannelIds(device);
    // The fourth argument is the position count; switchB, added after switchA on the same channel
    // with one position, is the one the channel tree must not show.
    switchA = db->addSwitch(version, device, channels[1], 3, QStringLiteral("Classic"),
                            QStringLiteral("ttyS0"), QStringLiteral("SA"));
    switchB = db->addSwitch(version, device, channels[1], 1, QStringLiteral("Classic"),
                            QStringLiteral("ttyS1"), QStringLiteral("SB"));
    switchC = db->addSwitch(version, device, channels[3], 2, QStringLiteral("Classic"),
                            QStringLiteral("ttyS2"), QStringLiteral("SC"));
    // A switch row with id 0 on channel 2: stands for no switch.
    db->exec(QStringLiteral("INSERT INTO switches (idswitch, name, fk_intchannel, fk_version) "
                            "VALUES (0, 'ZERO', ?, ?)"),
             {channels[2], version});
    // Checked once after all inserts, so a failure in any of them stops the test before a model
    // loads.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("pickers.sqlite")));
}

void TestChannelPickers::cleanup()
{
    // The connection is closed first, while the fixture that owns the database file still exists.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

QStringList TestChannelPickers::topTexts(const QStandardItemModel &model) const
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.item(row)->text();
    return texts;
}

void TestChannelPickers::intChannelTree()
{
    IntChannelTreeModel model(version, nullptr);
    model.loadIntChannels();
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Interrogator channel (Switch):"));
    // Channel 1 carries two switches and is listed once, with the first.
    QCOMPARE(topTexts(model), (QStringList{"N 0", "N 1 (SA)", "N 2", "N 3 (SC)"}));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QStandardItem *item = model.item(row);
        // The type is compared before the static_cast below, so a row of another item type fails
        // here instead of being read as an IdItem.
        QCOMPARE(item->type(), 1003);
        QCOMPARE(static_cast<const IdItem *>(item)->id, channels[row]);
        QCOMPARE(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        QCOMPARE(item->checkState(), Qt::Unchecked);
        QCOMPARE(item->foreground().color(), QColor(Qt::darkRed));
        QVERIFY(item->font().bold());
        QVERIFY(!item->hasChildren());
    }

    // Row 3 is ticked before row 0, yet the expected list starts with channels[0]: getCheckedIds
    // reports in row order, not tick order.
    model.item(3)->setCheckState(Qt::Checked);
    model.item(0)->setCheckState(Qt::Checked);
    QCOMPARE(model.getCheckedIds(), (QVector<int>{channels[0], channels[3]}));

    // A second load adds only what is not listed yet.
    model.loadIntChannels();
    // Still four rows after the second load: no channel is listed twice.
    QCOMPARE(model.rowCount(), 4);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // The header label is the same after clear, so clearing the rows does not lose it.
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Interrogator channel (Switch):"));
}

void TestChannelPickers::swChannelTree()
{
    SwChannelTreeModel model(version, nullptr);
    model.loadSwChannels();
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Switch (Interro ch) -> Channel:"));
    QStringList texts = topTexts(model);
    // Sorted because the test does not fix the order of switch rows; "ZERO (N 2)" shows that the
    // id-0 row is listed as well.
    texts.sort();
    QCOMPARE(texts, (QStringList{"SA (N 1)", "SB (N 1)", "SC (N 3)", "ZERO (N 2)"}));

    const QVector<int> positionsA = db->switchChannelIds(switchA);
    const QVector<int> positionsC = db->switchChannelIds(switchC);
    QVector<int> expected;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStandardItem *switchItem = model.item(row);
        QCOMPARE(switchItem->type(), 1000);
        // The tick set on the next line must not reach getCheckedIds: expected receives only
        // position ids.
        QVERIFY(!switchItem->isCheckable());
        // Switch rows cannot be ticked into the result.
        switchItem->setCheckState(Qt::Checked);
        const int switchId = static_cast<IdItem *>(switchItem)->id;
        const QVector<int> positions = db->switchChannelIds(switchId);
        // Each switch row has one child per position held in the fixture; a child's text is its
        // index as a number and its id the matching switch-channel id.
        QCOMPARE(switchItem->rowCount(), positions.size());
        for (int sub = 0; sub < switchItem->rowCount(); ++sub) {
            QStandardItem *item = switchItem->child(sub);
            QCOMPARE(item->type(), 1003);
            QCOMPARE(item->text(), QString::number(sub));
            QCOMPARE(static_cast<IdItem *>(item)->id, positions[sub]);
        }
        // Tick the last position of SC and the first and last of SA.
        if (switchId == switchA) {
            // Child 2 is ticked before child 0, while expected lists positionsA[0] first, so ids
            // come out in child order.
            switchItem->child(2)->setCheckState(Qt::Checked);
            switchItem->child(0)->setCheckState(Qt::Checked);
            expected << positionsA[0] << positionsA[2];
        } else if (switchId == switchC) {
            switchItem->child(1)->setCheckState(Qt::Checked);
            expected << positionsC[1];
        }
    }
    // expected grows in the loop's row order, so this also requires the checked ids to be grouped
    // by switch in model row order.
    QCOMPARE(model.getCheckedIds(), expected);

    // A second load ends at the first switch already listed.
    model.loadSwChannels();
    // A second load leaves four rows, so no switch is added twice.
    QCOMPARE(model.rowCount(), 4);
}

void TestChannelPickers::failingQueries_data()
{
    QTest::addColumn<bool>("switchTree");
    QTest::addColumn<QString>("renamedTable");
    QTest::addColumn<QString>("tag");
    // How many top-level rows the model must hold after the failed load.
    QTest::addColumn<int>("rows");

    // Each row names the table to rename and the suffix the one log message must end with.
    QTest::newRow("channel tree") << false << "intchannels"
                                  << " [Interro Channel Tree Model]." << 0;
    QTest::newRow("switch tree") << true << "switches"
                                 << " [Switch Channel Tree Model]." << 0;
    // The switch row stays without channels and the load ends.
    QTest::newRow("switch channels") << true << "channels"
                                     << " [Switch Channel Tree Model]." << 1;
}

void TestChannelPickers::failingQueries()
{
    QFETCH(bool, switchTree);
    QFETCH(QString, renamedTable);
    QFETCH(QString, tag);
    QFETCH(int, rows);

    // Renaming runs through the fixture before the model exists, so the model's first query on
    // that table fails.
    QVERIFY(db->exec(QStringLiteral("ALTER TABLE %1 RENAME TO gone").arg(renamedTable)));
    std::unique_ptr<SensorsTreeModel> model;
    if (switchTree)
        model = std::make_unique<SwChannelTreeModel>(version, nullptr);
    else
        model = std::make_unique<IntChannelTreeModel>(version, nullptr);
    // Both spies are attached before the load; a failed query must reach logMessage once and
    // errorMessage never.
    QSignalSpy log(model.get(), &SensorsTreeModel::logMessage);
    QSignalSpy errors(model.get(), &SensorsTreeModel::errorMessage);
    if (switchTree)
        static_cast<SwChannelTreeModel *>(model.get())->loadSwChannels();
    else
        static_cast<IntChannelTreeModel *>(model.get())->loadIntChannels();

    QCOMPARE(log.count(), 1);
    const QString text = log.at(0).at(0).toString();
    // The text must be longer than the tag, so the message carries more than the suffix.
    QVERIFY2(text.endsWith(tag) && text.size() > tag.size(), qPrintable(text));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(model->rowCount(), rows);
    // With the channels table gone, the switch row already added stays but gets no children.
    if (rows)
        QCOMPARE(model->item(0)->rowCount(), 0);
}

void TestChannelPickers::dialogs()
{
    IntChannelSelectDialog intDialog(version, nullptr);
    QCOMPARE(intDialog.objectName(), QStringLiteral("IntChannelSelectDialog"));
    QCOMPARE(intDialog.windowTitle(), QStringLiteral("Interrogator channel select"));
    QCOMPARE(intDialog.size(), QSize(400, 300));
    auto *ok = intDialog.findChild<QPushButton *>(QStringLiteral("okPushButton"));
    auto *cancel = intDialog.findChild<QPushButton *>(QStringLiteral("cancelPushButton"));
    QVERIFY(ok && cancel);
    QCOMPARE(ok->text(), QStringLiteral("O&K"));
    QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
    QVERIFY(ok->isDefault());
    // OK is the default button without being auto-default.
    QVERIFY(!ok->autoDefault());
    // A freshly built dialog reports no checked ids.
    QVERIFY(intDialog.getCheckedIds().isEmpty());

    QSignalSpy finished(&intDialog, &QDialog::finished);
    intDialog.show();
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    // One click on Cancel gives exactly one finished signal, with Rejected as its result.
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));

    SwChannelSelectDialog swDialog(version, nullptr);
    QCOMPARE(swDialog.objectName(), QStringLiteral("SwChannelSelectDialog"));
    QCOMPARE(swDialog.windowTitle(), QStringLiteral("Dialog"));
    auto *view = swDialog.findChild<QTreeView *>();
    QVERIFY(view);
    auto *model = qobject_cast<QStandardItemModel *>(view->model());
    QVERIFY(model);
    // Searched because row order is not fixed and a switch row may have no children.
    QStandardItem *first = nullptr; // the first switch with channels
    for (int row = 0; row < model->rowCount() && !first; ++row) {
        if (model->item(row)->rowCount() > 0)
            first = model->item(row);
    }
    QVERIFY(first);
    // The tick is set straight into the dialog's view model; after OK, getCheckedIds must return
    // only that child's id.
    first->child(0)->setCheckState(Qt::Checked);
    QSignalSpy swFinished(&swDialog, &QDialog::finished);
    swDialog.show();
    QTest::mouseClick(swDialog.findChild<QPushButton *>(QStringLiteral("okPushButton")),
                      Qt::LeftButton);
    QCOMPARE(swFinished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QCOMPARE(swDialog.getCheckedIds(), QVector<int>{static_cast<IdItem *>(first->child(0))->id});
}

VARNEX_WIDGET_TEST_MAIN(TestChannelPickers)
#include "tst_channelpickers.moc"
