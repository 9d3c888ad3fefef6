// The operator's side of an autoscan: the sensitivity dialog, the tree of
// scanned sensors over a real configuration database, and the result
// dialog that re-centres the checked sensors' windows.
#include "app/metatypes.h"
#include "autoscan/autoscansettingsdialog.h"
#include "autoscan/scannedsensorstreemodel.h"
#include "autoscan/sensorautoscandialog.h"
#include "tests/config/configfixture.h"
#include "tests/widgettestmain.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// Builds a direct-channel sensor whose window spans 0.9 nm on each side of the wavelength. For
// example, 1531.0 gives bottom 1530.1, the value selectedInTreeOrder reads back to show the window
// passes through the tree untouched.
SensorDef onChannel(int intChannelId, double wavelength, double power = -20.0)
{
    SensorDef s;
    s.intChannelId = intChannelId;
    s.wavelength = wavelength;
    s.power = power;
    s.bottom = wavelength - 0.9;
    s.top = wavelength + 0.9;
    s.status = 2;
    s.sensorId = 99; // replaced by every pass through the tree
    return s;
}

// Starts from onChannel and marks the record as routed through a switch. intChannelId stays the
// channel the switch hangs on, and the tree groups by that channel before the switch and the
// position.
SensorDef behindSwitch(int switchId, int switchChannelId, int intChannelId, double wavelength)
{
    SensorDef s = onChannel(intChannelId, wavelength);
    s.useSwitch = true;
    s.switchId = switchId;
    s.switchChannelId = switchChannelId;
    return s;
}

// Column-0 texts of the tree, depth first, indented by level.
QStringList outline(const QStandardItem *item, int level = 0)
{
    // Walks the children row by row and recurses right after each row's own line, so every parent
    // comes before its subtree in depth-first pre-order, the order treeLayout's expected list is
    // written in.
    QStringList lines;
    for (int row = 0; row < item->rowCount(); ++row) {
        const QStandardItem *child = item->child(row);
        QString line = QString(level * 2, ' ') + child->text();
        // Only rows with a column-1 item print values, so channel, switch and position nodes show
        // just their name. Such rows are taken to have a column-2 item as well.
        if (const QStandardItem *value = item->child(row, 1))
            line += " | " + value->text() + " | " + item->child(row, 2)->text();
        lines << line;
        lines << outline(child, level + 1);
    }
    return lines;
}

QPushButton *button(QWidget *dialog, const QString &text)
{
    // Compares the full label text exactly and returns the first match. Tests click the result at
    // once, so the strings they pass must follow the dialogs' labels.
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

// Exercises AutoscanSettingsDialog, ScannedSensorsTreeModel and SensorAutoscanDialog against one
// configuration database that initTestCase builds once. The fields keep the ids it creates so each
// test can address channels, the switch and its positions.
class tst_AutoscanDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sensitivity_data();
    void sensitivity();
    void spinBoxMovesSlider();
    void enterIsDone();

    void treeLayout();
    void selectedInTreeOrder();
    void emptyList();

    void recentred_data();
    void recentred();
    void doneWithNothingChecked();

private:
    // Owns the fixture for the whole run; cleanupTestCase only closes the default connection.
    std::unique_ptr<ConfigFixture> db;
    // Ids as returned by intChannelIds. The tree labels channel nodes by number, so channels[1]
    // shows as "1".
    QVector<int> channels; // numbers 0..3
    int switchId = 0;
    // positions[3] is shown as "3" under SW-A in treeLayout.
    QVector<int> positions; // of the switch on channel 2, numbers 0..3
};

void tst_AutoscanDialogs::initTestCase()
{
    // Called first, ahead of any spy whose arguments are unpacked with value<>().
    registerMetaTypes();
    db = std::make_unique<ConfigFixture>("config.sqlite");
    const int version = db->addVersion();
    // A four-channel device. The next steps put a four-position switch named SW-A on its third
    // channel, channels[2], which the tree shows as "2".
    const int device = db->addDevice(version, "Static", 4);
    channels = db->intChannelIds(device);
    switchId = db->addSwitch(version, device, channels.at(2), 4, "Classic", "ttyS0", "SW-A");
    positions = db->switchChannelIds(switchId);
    // Stops the run with the fixture's own message if any insert failed, before the connection is
    // opened.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // The tree's channel and switch labels, such as "SW-A", come from this database, so the tree
    // and dialog tests need this connection open.
    QVERIFY(ConfigFixture::openDefaultConnection("config.sqlite"));
}

void tst_AutoscanDialogs::cleanupTestCase()
{
    ConfigFixture::closeDefaultConnection();
}

// The threshold is (100 - slider) / 100. Slider 100 gives 0.0, slider 0 gives 1.0, and the
// untouched default 60 gives 0.4.
void tst_AutoscanDialogs::sensitivity_data()
{
    QTest::addColumn<int>("value"); // -1: untouched
    QTest::addColumn<double>("threshold");
    QTest::newRow("untouched") << -1 << 0.4;
    QTest::newRow("100") << 100 << 0.0;
    QTest::newRow("0") << 0 << 1.0;
}

// "Done" emits the settings it accepts with; getSettings() gives the same.
void tst_AutoscanDialogs::sensitivity()
{
    QFETCH(int, value);
    QFETCH(double, threshold);
    AutoscanSettingsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sensors Autoscan"));
    // -1 skips the slider, so the dialog's initial value is what gets accepted.
    if (value >= 0)
        dialog.findChild<QSlider *>()->setValue(value);
    QSignalSpy accepted(&dialog, &AutoscanSettingsDialog::acceptedSettings);
    button(&dialog, "Done")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(accepted.count(), 1);
    // The signal's first argument is the accepted AutoscanInputSettings; getSettings() must agree
    // with it after the dialog closes.
    QCOMPARE(accepted.at(0).at(0).value<AutoscanInputSettings>().threshold, threshold);
    QCOMPARE(dialog.getSettings().threshold, threshold);
}

void tst_AutoscanDialogs::spinBoxMovesSlider()
{
    AutoscanSettingsDialog dialog;
    auto *spin = dialog.findChild<QSpinBox *>();
    auto *slider = dialog.findChild<QSlider *>();
    QCOMPARE(spin->value(), 60);
    // Selecting first makes the typed keys replace 60 rather than append to it.
    spin->selectAll();
    QTest::keyClicks(spin, "25");
    QCOMPARE(slider->value(), 25);
    // (100 - 25) / 100 = 0.75, so the spin box drives the same threshold the slider does.
    QCOMPARE(dialog.getSettings().threshold, 0.75);
    // The link runs both ways: moving the slider updates the spin box.
    slider->setValue(90);
    QCOMPARE(spin->value(), 90);
}

void tst_AutoscanDialogs::enterIsDone()
{
    AutoscanSettingsDialog dialog;
    // The dialog is shown and exposed so the key event is delivered. Return on the slider must
    // reach the default Done button.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy accepted(&dialog, &AutoscanSettingsDialog::acceptedSettings);
    QTest::keyClick(dialog.findChild<QSlider *>(), Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Shared channel, switch and position nodes; a channel with direct sensors
// and a switch in order of first appearance; unknown channel and switch
// under -1 and "Unknown switch"; values to 2 and 1 decimals; nodes carry no
// check box.
void tst_AutoscanDialogs::treeLayout()
{
    // Column 0 holds the path, column 1 the wavelength and column 2 the power, as outline prints
    // them.
    ScannedSensorsTreeModel model;
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.horizontalHeaderItem(0)->text(), QStringLiteral("Interro -> Switch -> Chan"));
    QCOMPARE(model.horizontalHeaderItem(2)->text(), QStringLiteral("Power"));
    // Sensors are numbered S1 to S7 in the order given here, not in the order they end up in the
    // tree.
    model.setSensors({onChannel(channels[1], 1534.2651, -23.46),
                      behindSwitch(switchId, positions[3], channels[2], 1540.0),
                      onChannel(channels[1], 1550.0), onChannel(channels[2], 1520.0),
                      behindSwitch(switchId, positions[3], channels[2], 1545.0),
                      onChannel(4242, 1560.0), behindSwitch(777, 888, 4343, 1565.0)});
    // Traced: channel 1 gets S1 and S3. Channel 2 first meets S2 behind SW-A position 3, so that
    // switch node precedes S4, and S5 joins the same position node. Unknown channel 4242 and
    // unknown switch 777 each get their own -1 node. 1534.2651 prints as 1534.27 and -23.46 as
    // -23.5.
    const QStringList expected{"1",
                               "  S1 | 1534.27 | -23.5",
                               "  S3 | 1550.00 | -20.0",
                               "2",
                               "  SW-A",
                               "    3",
                               "      S2 | 1540.00 | -20.0",
                               "      S5 | 1545.00 | -20.0",
                               "  S4 | 1520.00 | -20.0",
                               "-1",
                               "  S6 | 1560.00 | -20.0",
                               "-1",
                               "  Unknown switch",
                               "    -1",
                               "      S7 | 1565.00 | -20.0"};
    QCOMPARE(outline(model.invisibleRootItem()), expected);

    // item(0)->child(0) is S1, a sensor straight on a channel. Such sensors are InterroSensorItem,
    // checkable, unchecked, dark red and bold.
    const QStandardItem *sensor = model.item(0)->child(0);
    QCOMPARE(sensor->type(), int(InterroSensorItem::Type));
    QVERIFY(sensor->isCheckable());
    QCOMPARE(sensor->checkState(), Qt::Unchecked);
    QCOMPARE(sensor->foreground().color(), QColor(Qt::darkRed));
    QVERIFY(sensor->font().bold());
    // The path is channel 2, then SW-A, then position 3, then S2. Sensors behind a switch are
    // SensorItem.
    QCOMPARE(model.item(1)->child(0)->child(0)->child(0)->type(), int(SensorItem::Type));
    QVERIFY(!model.item(0)->isCheckable());
    QCOMPARE(model.item(0)->data(Qt::CheckStateRole), QVariant());
}

// Select all, unselect all and single checks give the given records in tree
// order with sensorId -1.
void tst_AutoscanDialogs::selectedInTreeOrder()
{
    // The input order is 1531, then 1541 behind the switch, then 1551. Tree order puts both
    // channel-1 sensors first.
    ScannedSensorsTreeModel model;
    model.setSensors({onChannel(channels[1], 1531.0),
                      behindSwitch(switchId, positions[0], channels[2], 1541.0),
                      onChannel(channels[1], 1551.0)});
    QVERIFY(model.selectedSensors().isEmpty());
    model.selectAll();
    SensorDefVector all = model.selectedSensors();
    QCOMPARE(all.size(), 3);
    QCOMPARE(all[0].wavelength, 1531.0);
    QCOMPARE(all[1].wavelength, 1551.0); // same channel node, before the switch's
    QCOMPARE(all[2].wavelength, 1541.0);
    QCOMPARE(all[2].switchChannelId, positions[0]);
    for (const SensorDef &s : all)
        QCOMPARE(s.sensorId, -1);
    // bottom survives as onChannel built it: 1531.0 - 0.9.
    QCOMPARE(all[0].bottom, 1530.1);

    model.unselectAll();
    QVERIFY(model.selectedSensors().isEmpty());
    // The path runs channel 2, the switch, position 0, then its only sensor.
    model.item(1)->child(0)->child(0)->child(0)->setCheckState(Qt::Checked);
    all = model.selectedSensors();
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0].wavelength, 1541.0);
}

void tst_AutoscanDialogs::emptyList()
{
    ScannedSensorsTreeModel model;
    // An empty list still leaves the three header columns, and selectAll on no rows selects
    // nothing.
    model.setSensors({});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 3);
    model.selectAll();
    QVERIFY(model.selectedSensors().isEmpty());
}

// Traced with the default width 6: the window 1532.1..1533.9 has its middle at 1533.0, giving
// 1530.0..1536.0. The sensor's own wavelength, 1533.5, plays no part. Below the band, the middle
// 1501.0 gives 1498.0..1504.0 with no clipping. Width 0 is raised to 0.1, giving 1532.95..1533.05.
void tst_AutoscanDialogs::recentred_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("newBottom");
    QTest::addColumn<double>("newTop");
    QTest::newRow("default width") << -1.0 << 1532.1 << 1533.9 << 1530.0 << 1536.0;
    QTest::newRow("below the band") << -1.0 << 1500.0 << 1502.0 << 1498.0 << 1504.0;
    QTest::newRow("minimum width") << 0.0 << 1532.1 << 1533.9 << 1532.95 << 1533.05;
}

// "Done" sends the checked sensors with windows of the chosen width around
// the middle of the found window, the parameters given and the apply box.
void tst_AutoscanDialogs::recentred()
{
    QFETCH(double, width);
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(double, newBottom);
    QFETCH(double, newTop);

    SensorDef found = onChannel(channels[0], 1533.5);
    found.bottom = bottom;
    found.top = top;
    SearchParams channel;
    channel.intChannelId = channels[0];
    channel.gain = 9;
    // Two found sensors, on channels 0 and 3, and search parameters for channel 0 only. The
    // parameters come back unchanged in the signal.
    SensorAutoscanDialog dialog({found, onChannel(channels[3], 1560.0)}, {channel});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sensors Autoscan"));
    // -1 keeps the width box's default.
    if (width >= 0.0)
        dialog.widthBox()->setValue(width); // held at its minimum, 0.1
    QVERIFY(dialog.applyBox()->isChecked());
    dialog.applyBox()->setChecked(false);
    // Checks only the channel-0 sensor, so the channel-3 one stays out of the result.
    dialog.treeModel()->item(0)->child(0)->setCheckState(Qt::Checked);
    QSignalSpy accepted(&dialog, &SensorAutoscanDialog::acceptedData);
    button(&dialog, "Done")->click();

    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const SensorDefVector sensors = accepted.at(0).at(0).value<SensorDefVector>();
    QCOMPARE(sensors.size(), 1);
    QVERIFY(qAbs(sensors[0].bottom - newBottom) < 1e-9);
    QVERIFY(qAbs(sensors[0].top - newTop) < 1e-9);
    QCOMPARE(sensors[0].wavelength, 1533.5);
    QCOMPARE(sensors[0].sensorId, -1);
    const SearchParamsVector params = accepted.at(0).at(1).value<SearchParamsVector>();
    QCOMPARE(params.size(), 1);
    QCOMPARE(params[0].gain, 9);
    // The third argument reports the apply box, which was unchecked above.
    QCOMPARE(accepted.at(0).at(2).toBool(), false);
}

// Nothing checked, or everything unchecked again: an empty vector, and the
// dialog still closes accepted; "Select all" gives every sensor.
void tst_AutoscanDialogs::doneWithNothingChecked()
{
    // Two separate dialogs are used because Done closes a dialog.
    const SensorDefVector found{onChannel(channels[0], 1531.0), onChannel(channels[1], 1541.0)};
    SensorAutoscanDialog plain(found, {});
    QSignalSpy plainAccepted(&plain, &SensorAutoscanDialog::acceptedData);
    button(&plain, "Select all")->click();
    button(&plain, "Unselect all")->click();
    button(&plain, "Done")->click();
    QCOMPARE(plainAccepted.count(), 1);
    QVERIFY(plainAccepted.at(0).at(0).value<SensorDefVector>().isEmpty());
    // The apply box was left untouched, so its default, checked, comes through as true.
    QCOMPARE(plainAccepted.at(0).at(2).toBool(), true);
    QCOMPARE(plain.result(), int(QDialog::Accepted));

    SensorAutoscanDialog every(found, {});
    QSignalSpy everyAccepted(&every, &SensorAutoscanDialog::acceptedData);
    button(&every, "Select all")->click();
    button(&every, "Done")->click();
    QCOMPARE(everyAccepted.at(0).at(0).value<SensorDefVector>().size(), 2);
}

VARNEX_WIDGET_TEST_MAIN(tst_AutoscanDialogs)
#include "tst_autoscandialogs.moc"
