/*
 * Checks the current-values views in two parts. DataTableView is tested on its measured sizes, the
 * rows and texts it files, and the colours it paints by row position; SensorsCurrentData on the
 * tree it builds from a channel scheme, its refill of sensor rows, its filing by channel number
 * with log messages for records that fit no row, and the size of its hidden table. The last case
 * feeds the tab and LiteralCurrentData the same random vectors and compares their models and views
 * cell by cell after each refill. Helpers build configuration and sensor records, a small scheme,
 * rendered images and flattened row texts.
 */
#include "literalcurrentdata.h"
#include "tests/widgettestmain.h"
#include "views/datatableview.h"
#include "views/sensorscurrentdata.h"

#include <QImage>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

#include <cmath>

namespace {

// A switch id above 0 sets useSwitch and names the switch 'S' plus the id, e.g. 5 gives 'S5'; the
// default -1 means no switch.
ConfigSensor configSensor(int id, const QString &name, int channelId, int channelNumber,
                          int switchId = -1, int switchChannelId = -1, int switchChannel = -1)
{
    ConfigSensor sensor;
    sensor.sensorId = id;
    sensor.name = name;
    sensor.intChannelId = channelId;
    sensor.intChannelNumber = channelNumber;
    sensor.switchId = switchId;
    sensor.switchChannelId = switchChannelId;
    sensor.switchChannelNumber = switchChannel;
    sensor.switchName = QStringLiteral("S%1").arg(switchId);
    sensor.useSwitch = switchId > 0;
    return sensor;
}

// Fixed wavelength, power and time, whose printed texts the cases compare.
SensorDef sensorDef(const ConfigSensor &config, double value = 1.5)
{
    SensorDef def = sensorDefsFromConfig({config}).first();
    def.value = value;
    def.wavelength = 1550.25;
    def.power = -12.5;
    def.measureTime = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 123));
    return def;
}

// Channel 0 without a switch; channel 1 with switch S1 of two channels.
ChannelsDefinition smallScheme()
{
    IntChannelDef plain;
    plain.number = 0;
    IntChannelDef switched;
    switched.number = 1;
    switched.switchId = 7;
    switched.switchName = QStringLiteral("S1");
    for (int i = 0; i < 2; ++i) {
        ChannelDef channel;
        channel.number = i;
        switched.switchChannels.append(channel);
    }
    return {plain, switched};
}

// The first-column texts of the tree, children indented by a dot each.
QStringList rowTexts(const QStandardItemModel *model, const QModelIndex &parent = {},
                     const QString &indent = {})
{
    // Walks the tree depth first; sensor rows leave column 0 empty, so their name from column 1 is
    // used, e.g. '.T1' under channel 0.
    QStringList texts;
    for (int i = 0; i < model->rowCount(parent); ++i) {
        const QModelIndex index = model->index(i, 0, parent);
        const QString text = index.data().toString();
        texts << indent + (text.isEmpty() ? model->index(i, 1, parent).data().toString() : text);
        texts << rowTexts(model, index, indent + QLatin1Char('.'));
    }
    return texts;
}

QImage render(QWidget &widget)
{
    // Paints the widget into an image of its own size; cases also call it before reading the
    // table's measured sizes.
    QImage image(widget.size(), QImage::Format_RGB32);
    widget.render(&image);
    return image;
}

} // namespace

class TestCurrentValues : public QObject
{
    Q_OBJECT

private slots:
    void tableCellSizesFollowTheFont()
    {
        DataTableView table;
        QFont font(QStringLiteral("DejaVu Sans"));
        // Find a pixel size whose metrics height is 13.
        for (int px = 6; px < 30 && QFontMetrics(font).height() != 13; ++px)
            font.setPixelSize(px);
        if (QFontMetrics(font).height() != 13)
            QSKIP("no font size with a metrics height of 13");
        table.setPaintFont(font);
        table.resize(1400, 100);
        render(table);
        // With a 13 px metrics height a line is 18 px, and the name column ends 72 px past the
        // value column, whose width is that of its header text.
        QCOMPARE(table.lineHeightPx(), 18);
        QCOMPARE(table.nameColumnRightPx(), table.valueColumnWidthPx() + 72);
        QCOMPARE(table.valueColumnWidthPx(),
                 QFontMetrics(font).horizontalAdvance(QStringLiteral("Инженерное значение ")));
        // An empty table needs one line.
        QCOMPARE(table.needHeight(), 18);

        const ConfigSensor a = configSensor(1, "A", 11, 0);
        const ConfigSensor b = configSensor(2, "B", 11, 0);
        table.setConfigurationSensors({a, b});
        table.addSensorsData(sensorDef(a));
        table.addSensorsData(sensorDef(b));
        // Two sensors on one channel: four lines and 2 px more, 4 × 18 + 2 = 74.
        QCOMPARE(table.needHeight(), 4 * 18 + 2);
        table.clear();
        QCOMPARE(table.needHeight(), 18);
    }

    void tableRowsAndTexts()
    {
        DataTableView table;
        const ConfigSensor plain = configSensor(1, "Т1", 11, 3);
        const ConfigSensor switched = configSensor(2, "Т2", 12, 4, 5, 50, 6);
        table.setConfigurationSensors({plain, switched});
        SensorDef first = sensorDef(plain, 2.25);
        table.addSensorsData(first);
        table.addSensorsData(sensorDef(switched));
        // Records with sensor id 0 or below are not filed: channel 3 still holds one row when
        // checked below.
        for (const int id : {0, -5}) {
            SensorDef none = first;
            none.sensorId = id;
            table.addSensorsData(none);
        }

        TableChannelItem *root = table.rootItem();
        QCOMPARE(root->children.size(), 2);
        auto *channel = static_cast<TableChannelItem *>(root->children.at(0));
        QCOMPARE(channel->name, QStringLiteral("3"));
        auto *row = static_cast<TableSensorItem *>(channel->children.at(0));
        // Names get a leading space; after value, wavelength and time come an empty text and '?'
        // for peak, width and suppression while unknown.
        QCOMPARE(row->name, QStringLiteral(" Т1"));
        QCOMPARE(row->values,
                 QStringList({"2.2500", "1550.2500", "07:08:09.123 ", "", "?", "?", "?"}));

        auto *onSwitch = static_cast<TableChannelItem *>(root->children.at(1));
        auto *switchRow = static_cast<TableChannelItem *>(onSwitch->children.at(0));
        auto *switchChannel = static_cast<TableChannelItem *>(switchRow->children.at(0));
        QCOMPARE(switchRow->name, QStringLiteral("S5"));
        QCOMPARE(switchChannel->name, QStringLiteral("6"));
        QCOMPARE(switchChannel->children.size(), 1);

        // Filing again updates in place; the row keeps its first name.
        first.leftHalfWavelength = 1549.1234;
        first.rightHalfWavelength = 1549.4567;
        first.peakPower = -3.0;
        first.leftLobePower = -20.0;
        first.rightLobePower = -18.5;
        first.name = QStringLiteral("renamed");
        // Even with the configuration emptied, a record already filed updates its row in place.
        table.setConfigurationSensors({});
        table.addSensorsData(first);
        QCOMPARE(channel->children.size(), 1);
        QCOMPARE(row->name, QStringLiteral(" Т1"));
        // Peak −3.00; width 1549.4567 − 1549.1234 = 0.3333, printed 0.33; suppression −3 −
        // max(−20, −18.5) = 15.50.
        QCOMPARE(row->values.mid(4), QStringList({"-3.00", "0.33", "15.50"}));
    }

    // Fills and texts by position: the root, a channel, then a sensor row at
    // an even and at an odd position.
    void tablePaintsByPosition()
    {
        DataTableView table;
        // Large and bold, so that the names' strokes hold pixels of their
        // exact colour.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(24);
        font.setBold(true);
        table.setPaintFont(font);
        const ConfigSensor a = configSensor(1, "HH", 11, 0);
        const ConfigSensor b = configSensor(2, "HH", 11, 0);
        table.setConfigurationSensors({a, b});
        table.addSensorsData(sensorDef(a));
        table.addSensorsData(sensorDef(b));
        table.resize(2600, 200);
        render(table);
        // Rendered once, then resized to needHeight plus 10 px so the image holds every row.
        table.resize(2600, table.needHeight() + 10);
        const QImage image = render(table);
        const int line = table.lineHeightPx();
        const int right = table.nameColumnRightPx();
        const auto at = [&image](int x, int y) { return QColor(image.pixel(x, y)); };

        // Colours are read at offsets from multiples of the line height: the root band, its
        // dividing line, the channel band, then the even sensor row from 2·line and the odd one
        // from 3·line.
        QCOMPARE(at(1, 2), QColor("silver"));
        QCOMPARE(at(1, line), QColor("dimgray"));
        QCOMPARE(at(1, line + 2), QColor("silver"));
        QCOMPARE(at(1, 2 * line + 3), QColor("gainsboro")); // left of the indented sensor rows
        QCOMPARE(at(right - 2, 2 * line + 2), QColor("lightsteelblue"));
        QCOMPARE(at(right + 1, 2 * line + 2), QColor("lightsteelblue"));
        QCOMPARE(at(right - 2, 3 * line + 3), QColor("azure"));
        QCOMPARE(at(1, image.height() - 2), QColor("gainsboro"));

        // The names are drawn from the indent on, in the position's colour.
        const int nameLeft = 5 + 2 * line;
        bool navy = false;
        bool mediumBlue = false;
        for (int x = nameLeft; x < nameLeft + 2 * line; ++x) {
            for (int y = 2 * line + 1; y < 2 * line + line; ++y)
                navy |= at(x, y) == QColor("navy");
            for (int y = 3 * line + 2; y < 4 * line + 1; ++y)
                mediumBlue |= at(x, y) == QColor("mediumblue");
        }
        QVERIFY(navy);
        QVERIFY(mediumBlue);
    }

    void tabRowsFromTheScheme()
    {
        SensorsCurrentData tab;
        QStandardItemModel *model = tab.dataModel();
        QCOMPARE(model->columnCount(), 8);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Канал ОРНИК"));
        QCOMPARE(model->headerData(7, Qt::Horizontal).toString(),
                 QStringLiteral("Подавление (SLSR), дБ"));

        tab.setChannelModel({});
        // An empty scheme gives eight plain channel rows.
        QCOMPARE(rowTexts(model), QStringList({"0", "1", "2", "3", "4", "5", "6", "7"}));
        tab.setChannelModel(smallScheme());
        // Switched channel 1 shows its switch name and one expanded child per switch channel.
        QCOMPARE(rowTexts(model), QStringList({"0", "1 (S1)", ".1.0", ".1.1"}));
        QVERIFY(tab.treeView()->isExpanded(model->index(1, 0)));
    }

    void tabRefill()
    {
        SensorsCurrentData tab;
        tab.setChannelModel(smallScheme());
        QStandardItemModel *model = tab.dataModel();
        QTreeView *view = tab.treeView();
        const auto time = tab.findChild<QLineEdit *>(QStringLiteral("lineEdit_meastime"));

        const ConfigSensor plain = configSensor(1, "T1", 11, 0);
        const ConfigSensor switched = configSensor(2, "T2", 12, 1, 7, 70, 1);
        // lost sits on channel 1 through switch 7, channel 1, with an error wavelength and no
        // value; nanOnly sits on channel 0 with a NaN value but both half wavelengths.
        SensorDef lost = sensorDef(switched);
        lost.wavelength = lost.errorValue;
        lost.value = qQNaN();
        SensorDef nanOnly = sensorDef(plain);
        nanOnly.value = qQNaN();
        nanOnly.leftHalfWavelength = 1550.0;
        nanOnly.rightHalfWavelength = 1550.125;
        tab.sensorDefsReceived({nanOnly, lost});

        // Nothing happens on ticks until refilling is enabled.
        tab.processSensorDefs();
        // Refill is off by default, so this tick filed nothing.
        QCOMPARE(model->rowCount(model->index(0, 0)), 0);
        tab.setRefillEnabled(true);
        tab.processSensorDefs();

        // Channel 1's label drops the switch name once a record is filed; T2 sits under switch
        // channel 1.
        QCOMPARE(rowTexts(model), QStringList({"0", ".T1", "1", ".1.0", ".1.1", "..T2"}));
        QCOMPARE(time->text(), QStringLiteral("07:08:09 06.05.2024"));
        const QModelIndex t1 = model->index(0, 1, model->index(0, 0));
        const QModelIndex t2 = model->index(0, 1, model->index(1, 0, model->index(1, 0)));
        QCOMPARE(t1.siblingAtColumn(3).data().toString(), QStringLiteral("Датчик не найден!"));
        QCOMPARE(t2.siblingAtColumn(3).data().toString(), QStringLiteral("Датчик не найден!"));
        // 1550.125 − 1550.0 = 0.1250; T2 has no half wavelengths, and neither record has a peak,
        // so those cells show '?'.
        QCOMPARE(t1.siblingAtColumn(6).data().toString(), QStringLiteral("0.1250"));
        QCOMPARE(t2.siblingAtColumn(6).data().toString(), QStringLiteral("?"));
        QCOMPARE(t1.siblingAtColumn(7).data().toString(), QStringLiteral("?"));
        QCOMPARE(t1.siblingAtColumn(2).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
        QVERIFY(!t1.siblingAtColumn(0).isValid() || !t1.siblingAtColumn(0).data().isValid());
        const QImage green = QIcon(":/images/green_small.png").pixmap(12).toImage();
        const QImage red = QIcon(":/images/red_small.png").pixmap(12).toImage();
        // The icon follows the wavelength alone: T1's NaN value still gets green, T2's error
        // wavelength red.
        QCOMPARE(qvariant_cast<QIcon>(t1.data(Qt::DecorationRole)).pixmap(12).toImage(), green);
        QCOMPARE(qvariant_cast<QIcon>(t2.data(Qt::DecorationRole)).pixmap(12).toImage(), red);
        // Empty switch channel hidden, its sibling and both channels shown.
        QVERIFY(!view->isRowHidden(0, QModelIndex()));
        QVERIFY(!view->isRowHidden(1, QModelIndex()));
        // Switch channel 0 holds no sensor and is hidden.
        QVERIFY(view->isRowHidden(0, model->index(1, 0)));
        QVERIFY(!view->isRowHidden(1, model->index(1, 0)));

        // An empty vector clears the sensors and keeps the time; a channel
        // with a switch stays shown over its hidden switch channels.
        tab.sensorDefsReceived({});
        tab.processSensorDefs();
        QCOMPARE(rowTexts(model), QStringList({"0", "1", ".1.0", ".1.1"}));
        QCOMPARE(time->text(), QStringLiteral("07:08:09 06.05.2024"));
        // Channel 0 now has no children and is hidden.
        QVERIFY(view->isRowHidden(0, QModelIndex()));
        QVERIFY(!view->isRowHidden(1, QModelIndex()));
        QVERIFY(view->isRowHidden(0, model->index(1, 0)));
        QVERIFY(view->isRowHidden(1, model->index(1, 0)));

        // Switched off: the rows keep what the last refill left.
        tab.setRefillEnabled(false);
        tab.sensorDefsReceived({sensorDef(plain)});
        tab.processSensorDefs();
        QCOMPARE(model->rowCount(model->index(0, 0)), 0);
        tab.treeDataTable();
        QCOMPARE(model->rowCount(model->index(0, 0)), 1);
    }

    void tabRowsByChannelNumber_data()
    {
        QTest::addColumn<int>("channels"); // 0: an empty scheme
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("switchChannel"); // -1: not switched
        QTest::addColumn<int>("row"); // -1: no row, logged
        // With ten channels the tab files channel 8 under row 8.
        QTest::newRow("channel 8 of 10") << 10 << 8 << -1 << 8;
        // An empty scheme folds channel numbers modulo 8: 9 goes to row 1.
        QTest::newRow("empty scheme: channel 9 modulo 8") << 0 << 9 << -1 << 1;
        // Each -1 row is a record that fits no row: past the scheme, negative, a switch channel
        // the switch lacks, or a switch on a plain channel.
        QTest::newRow("beyond the scheme") << 4 << 6 << -1 << -1;
        QTest::newRow("negative channel") << 0 << -1 << -1 << -1;
        QTest::newRow("missing switch channel") << 4 << 1 << 3 << -1;
        QTest::newRow("switched on a plain channel") << 4 << 2 << 0 << -1;
    }

    void tabRowsByChannelNumber()
    {
        QFETCH(int, channels);
        QFETCH(int, channel);
        QFETCH(int, switchChannel);
        QFETCH(int, row);

        // Channel 1 carries a switch of two channels.
        ChannelsDefinition scheme;
        for (int i = 0; i < channels; ++i) {
            // Row 0 copies the plain template, the others the switched one; switchId is then
            // cleared on all but channel 1, which keeps switch 7 with two channels.
            IntChannelDef def = smallScheme().value(std::min(i, 1));
            def.number = i;
            def.switchId = i == 1 ? 7 : 0;
            scheme.append(def);
        }
        SensorsCurrentData tab;
        tab.setChannelModel(scheme);
        // Spied after setChannelModel, so only the refills' messages count.
        QSignalSpy logs(&tab, &SensorsCurrentData::logMessage);
        const ConfigSensor config = switchChannel < 0
                ? configSensor(1, "X", 11, channel)
                : configSensor(1, "X", 11, channel, 7, 70, switchChannel);
        // Two equal records and two refills: a fit files both rows, a misfit logs one message in
        // all.
        tab.sensorDefsReceived({sensorDef(config), sensorDef(config)});
        tab.treeDataTable();
        tab.treeDataTable();
        QStandardItemModel *model = tab.dataModel();
        int filed = 0;
        for (int i = 0; i < model->rowCount(); ++i)
            filed += model->item(i)->rowCount() > 0 && i != 1 ? model->item(i)->rowCount() : 0;
        if (row < 0) {
            QCOMPARE(filed, 0);
            QCOMPARE(logs.count(), 1);
        } else {
            QCOMPARE(model->item(row)->rowCount(), 2);
            QCOMPARE(model->item(row)->text(), QString::number(channel));
            QCOMPARE(logs.count(), 0);
        }
    }

    void hiddenTableSize_data()
    {
        QTest::addColumn<int>("areaHeightBelowNeed");
        QTest::addColumn<int>("width");
        QTest::newRow("taller than the area") << 100 << 580;
        QTest::newRow("fits") << -100 << 598;
    }

    void hiddenTableSize()
    {
        QFETCH(int, areaHeightBelowNeed);
        QFETCH(int, width);
        SensorsCurrentData tab;
        DataTableView *table = tab.dataTable();
        QVERIFY(!table->isVisible());
        const int need = table->needHeight();
        // The scroll area is made 100 px lower than the table needs, or 100 px higher.
        tab.findChild<QScrollArea *>()->resize(600, need - areaHeightBelowNeed);
        tab.resizeTableWidget();
        // The hidden table still takes its needed height; its width is 580 when taller than the
        // area and 598 when it fits.
        QCOMPARE(table->size(), QSize(width, need));
    }

    // The in-place refill leaves the same model as deleting and recreating
    // every row, vector after vector, also when the rows change in between.
    void inPlaceRefillMatchesRecreating_data()
    {
        QTest::addColumn<bool>("emptyScheme");
        QTest::newRow("scheme with switches") << false;
        QTest::newRow("empty scheme") << true;
    }

    void inPlaceRefillMatchesRecreating()
    {
        QFETCH(bool, emptyScheme);
        ChannelsDefinition scheme;
        if (!emptyScheme) {
            // Six channels; odd ones carry switch 10 + number with four switch channels.
            for (int i = 0; i < 6; ++i) {
                IntChannelDef def;
                def.number = i;
                if (i % 2) {
                    def.switchId = 10 + i;
                    def.switchName = QStringLiteral("S%1").arg(i);
                    for (int j = 0; j < 4; ++j) {
                        ChannelDef channel;
                        channel.number = j;
                        def.switchChannels.append(channel);
                    }
                }
                scheme.append(def);
            }
        }
        QVector<ConfigSensor> configs;
        // Sixty sensors, ten per channel; switched ones use switch channel i % 4. In the empty
        // scheme numbers run to 11, so 8 to 11 fold onto rows 0 to 3.
        for (int i = 0; i < 60; ++i) {
            const int channel = i % 6;
            const bool switched = !emptyScheme && channel % 2;
            configs.append(switched ? configSensor(i + 1, QStringLiteral("D%1").arg(i), channel,
                                                   channel, 10 + channel, i, i % 4)
                                    : configSensor(i + 1, QStringLiteral("D%1").arg(i), channel,
                                                   emptyScheme ? i % 12 : channel));
        }

        SensorsCurrentData tab;
        LiteralCurrentData literal;
        tab.setChannelModel(scheme);
        literal.setChannelModel(scheme);
        // A fixed seed repeats the same forty steps on every run.
        QRandomGenerator rng(21);
        for (int step = 0; step < 40; ++step) {
            SensorDefVector vector;
            // Mostly the same sensors; now and then some are left out.
            const bool drop = rng.bounded(5) == 0;
            for (const ConfigSensor &config : qAsConst(configs)) {
                if (drop && rng.bounded(4) == 0)
                    continue;
                SensorDef def = sensorDef(config, rng.generateDouble() * 100);
                // Times advance 100 ms per step.
                def.measureTime = def.measureTime.addMSecs(step * 100);
                // About one wavelength in six is the error value and one value in six NaN,
                // reaching red icons and the not-found text.
                def.wavelength = rng.bounded(6) == 0 ? def.errorValue : 1550 + rng.generateDouble();
                if (rng.bounded(6) == 0)
                    def.value = qQNaN();
                if (rng.bounded(2)) {
                    def.leftHalfWavelength = 1549.9;
                    def.rightHalfWavelength = 1550.0 + rng.generateDouble();
                }
                if (rng.bounded(2)) {
                    def.peakPower = -rng.generateDouble() * 10;
                    def.leftLobePower = -20.0;
                    def.rightLobePower = -25.0 + rng.generateDouble();
                }
                vector.append(def);
            }
            tab.sensorDefsReceived(vector);
            literal.sensorDefsReceived(vector);
            tab.treeDataTable();
            literal.treeDataTable();
            // Compares the whole trees from the root, then the time field.
            QVERIFY(compareModels(tab.dataModel(), tab.treeView(), &literal.model, &literal.view,
                                  QModelIndex()));
            QCOMPARE(tab.findChild<QLineEdit *>()->text(), literal.timeEdit.text());
        }
    }

private:
    // Recurses through column-0 children, comparing row counts, hidden flags, display and
    // alignment roles of all eight columns, and icons; the first difference is logged and returns
    // false.
    bool compareModels(QStandardItemModel *a, QTreeView *aView, QStandardItemModel *b,
                       QTreeView *bView, const QModelIndex &aParent)
    {
        // aParent belongs to model a, so the matching parent in b is found by the same row path.
        const QModelIndex bParent = aParent.isValid()
                ? b->index(aParent.row(), aParent.column(), bParentOf(b, aParent))
                : QModelIndex();
        if (a->rowCount(aParent) != b->rowCount(bParent)) {
            qWarning() << "row counts differ under" << aParent.data();
            return false;
        }
        for (int r = 0; r < a->rowCount(aParent); ++r) {
            if (aView->isRowHidden(r, aParent) != bView->isRowHidden(r, bParent)) {
                qWarning() << "visibility differs at row" << r << "under" << aParent.data();
                return false;
            }
            for (int c = 0; c < 8; ++c) {
                const QModelIndex ai = a->index(r, c, aParent);
                const QModelIndex bi = b->index(r, c, bParent);
                for (int role : {int(Qt::DisplayRole), int(Qt::TextAlignmentRole)}) {
                    if (ai.data(role) != bi.data(role)) {
                        qWarning()
                                << "cell" << r << c << "differs:" << ai.data(role) << bi.data(role);
                        return false;
                    }
                }
                const QIcon aIcon = qvariant_cast<QIcon>(ai.data(Qt::DecorationRole));
                const QIcon bIcon = qvariant_cast<QIcon>(bi.data(Qt::DecorationRole));
                // Icons are compared by their 12 px images.
                if (aIcon.pixmap(12).toImage() != bIcon.pixmap(12).toImage()) {
                    qWarning() << "icon differs at" << r << c;
                    return false;
                }
            }
            if (!compareModels(a, aView, b, bView, a->index(r, 0, aParent)))
                return false;
        }
        return true;
    }

    // The index in `b` of the parent of the row that `aIndex` names in the
    // other model: both trees have the same shape, so it is found by rows.
    static QModelIndex bParentOf(QStandardItemModel *b, const QModelIndex &aIndex)
    {
        QList<int> rows;
        // Row numbers from the parent up to the root, prepended so the outermost comes first.
        for (QModelIndex i = aIndex.parent(); i.isValid(); i = i.parent())
            rows.prepend(i.row());
        QModelIndex parent;
        // Walks down b along column 0 by those rows.
        for (int row : rows)
            parent = b->index(row, 0, parent);
        return parent;
    }
};

VARNEX_WIDGET_TEST_MAIN(TestCurrentValues)
#include "tst_currentvalues.moc"
