/*
 * Tests the sensors table editor on an SQLite file rebuilt for every test. init creates one
 * version with a four-channel device, the formulas strain and plain, three switches on channels 1
 * to 3 and sensors S1 to S3 on channel 0, then opens the default connection and a ConfiguratorHost
 * showing that version. Tests act through editor slots and through model setData on selected
 * cells, script dialog answers through host->prompt, and record errorMessage, logMessage,
 * dataUpdated and currentSensor with spies. Outcomes are read back through the sqlite3 helper.
 * Triggers that RAISE(ABORT) make chosen statements fail so the rollback and reporting paths run.
 */
#include "configfixture.h"
#include "configuratorfixture.h"
#include "formula/formulaeditwidget.h"
#include "sensors/dependsensorswidget.h"
#include "sensors/formulcoefficientswidget.h"
#include "tests/widgettestmain.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelationalTableModel>
#include <QtTest>

#include <memory>

namespace {

const QString dbFile = QStringLiteral("configurator.sqlite");

// Separators become "|" so a toolbar or menu layout can be compared as one list of strings.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList names;
    for (QAction *action : actions)
        names << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return names;
}

// The order of this list is the order enabledStates prints its digits in and the order
// versions_data spells its patterns in.
const QStringList nineActions = {
        QStringLiteral("Add Sensor"),
        QStringLiteral("Del Sensor"),
        QStringLiteral("Scan Sensors"),
        QStringLiteral("Formuls"),
        QStringLiteral("Export to JSON"),
        QStringLiteral("Import from JSON"),
        QStringLiteral("Загрузить параметры"),
        QStringLiteral("Загрузить датчики с ОРНИК"),
        QStringLiteral("Записать датчики в ОРНИК"),
};

// "1" or "0" per action of the nine, in their order.
QString enabledStates(const QList<QAction *> &actions)
{
    QString states;
    for (QAction *action : actions) {
        // Separators and actions outside the nine, such as "Quit", add no digit, so the result
        // always has one digit per matching action.
        if (!action->isSeparator() && nineActions.contains(action->text()))
            states += action->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return states;
}

QString sql(const QString &query)
{
    return ConfigFixture::sqlite3(dbFile, query);
}

// `expression` of every sensor, in id order, joined by commas.
QString perSensor(const QString &expression, const QString &where = QStringLiteral("1"))
{
    // The default `where` of "1" selects every sensor. The inner ORDER BY idsensor is what the
    // expected comma lists rely on.
    return sql(QStringLiteral("SELECT group_concat(v) FROM (SELECT %1 AS v FROM sensors "
                              "WHERE %2 ORDER BY idsensor)")
                       .arg(expression, where));
}

} // namespace

class TestSensorsConfigurator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versions_data();
    void versions();
    void headers_data();
    void headers();
    void addOne();
    void addOneRefused();
    void batch_data();
    void batch();
    void batchCancelled();
    void batchRolledBack();
    void deleteAsksFirst();
    void deleteLast();
    void deleteRolledBack();
    void editSpreadsOverColumn();
    void editKeepsOtherColumns();
    void editFailedIsReverted();
    void editEndsOnEditedSensor();
    void channelOnEachSwitch();
    void switchAndChannelByText();
    void formulaOnSeveralRows();
    void useSwitchClearsOtherPlacement_data();
    void useSwitchClearsOtherPlacement();
    void formulaEditKeepsSurvivingNames();
    void actionsJoinWhileShown();
    void floatingDockStays();
    void lockedDatabase_data();
    void lockedDatabase();

private:
    // Makes the editor current on `cell`, then adds `others` to the selection.
    void select(const QModelIndex &cell, const QModelIndexList &others = {});
    // Rows are found through rowOf by sensor id and columns by header text, so a cell stays right
    // after the view is sorted.
    QModelIndex cell(int sensorId, const QString &column) const
    {
        return host->model()->index(host->rowOf(sensorId), host->column(column));
    }

    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<ConfiguratorHost> host;
    int version = -1;
    int device = -1;
    QVector<int> channels;
    int strain = -1; // [k, offset](T)
    int plain = -1; // [a]()
    int alpha = -1; // switch of 8 positions on channel 1
    int brien = -1; // "O'Brien", 8 positions on channel 2
    int shortSwitch = -1; // 2 positions on channel 3
    QVector<int> sensors; // three on channel 0, formula "plain"
};

void TestSensorsConfigurator::init()
{
    ConfigFixture::closeDefaultConnection();
    db = std::make_unique<ConfigFixture>(dbFile);
    version = db->addVersion();
    device = db->addDevice(version, QStringLiteral("Static"), 4);
    channels = db->intChannelIds(device);
    strain = db->addFormula(QStringLiteral("strain"),
                            {QStringLiteral("k"), QStringLiteral("offset")}, {QStringLiteral("T")},
                            QStringLiteral("result = k*WL + offset + T;"));
    plain = db->addFormula(QStringLiteral("plain"), {QStringLiteral("a")}, {},
                           QStringLiteral("result = a*WL;"));
    alpha = db->addSwitch(version, device, channels[1], 8, QStringLiteral("Classic"),
                          QStringLiteral("ttyS0"), QStringLiteral("Alpha"));
    brien = db->addSwitch(version, device, channels[2], 8, QStringLiteral("Classic"),
                          QStringLiteral("ttyS1"), QStringLiteral("O'Brien"));
    shortSwitch = db->addSwitch(version, device, channels[3], 2, QStringLiteral("Classic"),
                                QStringLiteral("ttyS2"), QStringLiteral("Short"));
    sensors.clear();
    for (int i = 0; i < 3; ++i) {
        ConfigFixture::Sensor s;
        s.name = QStringLiteral("S%1").arg(i + 1);
        // Bottoms are 1530, 1540 and 1550 and tops 1532, 1542 and 1552; the edit tests compare
        // against these numbers.
        s.bottom = 1530.0 + 10 * i;
        s.top = s.bottom + 2.0;
        s.intChannelId = channels[0];
        s.formulaId = plain;
        sensors << db->addSensor(version, s);
    }
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // The default connection opens only after the fixture has written every row, so the host loads
    // finished data.
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
    host = std::make_unique<ConfiguratorHost>();
    host->editor->setOptionsVersion(version);
}

void TestSensorsConfigurator::cleanup()
{
    host.reset();
    db.reset();
    ConfigFixture::closeDefaultConnection();
}

void TestSensorsConfigurator::select(const QModelIndex &current, const QModelIndexList &others)
{
    // The current index is set first and the others are then added with Select, so they join the
    // selection instead of replacing it.
    host->table->setCurrentIndex(current);
    for (const QModelIndex &index : others)
        host->table->selectionModel()->select(index, QItemSelectionModel::Select);
}

void TestSensorsConfigurator::versions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rows");
    // add, delete, scan, formula, export, import, catalogue, device in, out
    QTest::addColumn<QString>("enabled");

    // Version ids -1 and 0 show no rows, and only the formula action is enabled. A Static device
    // enables the first seven actions; a WebSocket device enables all nine.
    QTest::newRow("-1") << "none" << 0 << "000100000";
    QTest::newRow("0") << "zero" << 0 << "000100000";
    QTest::newRow("Static") << "Static" << 3 << "111111100";
    QTest::newRow("WebSocket") << "WebSocket" << 1 << "111111111";
}

void TestSensorsConfigurator::versions()
{
    QFETCH(QString, kind);
    QFETCH(int, rows);
    QFETCH(QString, enabled);

    int shown = -1;
    // "none" leaves `shown` at -1.
    if (kind == QLatin1String("zero")) {
        shown = 0;
    } else if (kind == QLatin1String("Static")) {
        shown = version;
    } else if (kind == QLatin1String("WebSocket")) {
        // The WebSocket version gets one sensor on its device's first channel, which gives the
        // expected single row.
        shown = db->addVersion(QStringLiteral("Socket"));
        const int socket = db->addDevice(shown, QStringLiteral("WebSocket"), 2);
        ConfigFixture::Sensor s;
        s.intChannelId = db->intChannelIds(socket).first();
        db->addSensor(shown, s);
    }
    host->window.show();
    host->editor->setOptionsVersion(shown);
    QCOMPARE(host->model()->rowCount(), rows);
    // Shown again: the tool bar's entries take the version's states.
    host->editor->hide();
    host->editor->show();
    QCOMPARE(enabledStates(host->toolBar->actions()), enabled);

    // Disabling everything and reloading must switch off all nine actions and all editing;
    // enabling again must restore the version's own pattern.
    host->editor->setAllEnabled(false);
    host->editor->reload();
    QCOMPARE(enabledStates(host->toolBar->actions()), QStringLiteral("000000000"));
    QCOMPARE(host->table->editTriggers(), QAbstractItemView::NoEditTriggers);
    host->editor->setAllEnabled(true);
    host->editor->reload();
    QVERIFY(host->table->editTriggers() & QAbstractItemView::DoubleClicked);
    QCOMPARE(enabledStates(host->toolBar->actions()), enabled);
}

void TestSensorsConfigurator::headers_data()
{
    QTest::addColumn<QString>("field"); // column of `sensors`
    // A null text row only checks visibility, for columns whose header is not compared.
    QTest::addColumn<QString>("text"); // its header; null: not looked at
    QTest::addColumn<bool>("shown");

    const auto row = [](const char *field, const char *text, bool shown) {
        QTest::newRow(field) << QString::fromLatin1(field) << QString::fromUtf8(text) << shown;
    };
    row("idsensor", nullptr, false);
    row("name", "Name", true);
    row("bottom", "Bottom", true);
    row("top", "Top", true);
    row("wl_window", "Window", true);
    row("alertthreshold", "Threshold", true);
    row("use_switch", "Use Switch", true);
    row("fk_intchannel", "Interro Channel", true);
    row("fk_switch", "Switch", true);
    row("fk_channel", "Channel", true);
    row("fk_formula", "Formula", true);
    row("fk_version", "Version", false);
    row("avarageperiod", "Average Period", true);
    row("preciseaverage", "Precise Average", true);
    row("error_value", "Error Value", true);
    row("units", "Units", true);
    row("serialnum", "S/N", true);
    row("adjustableBounds", "Adj Bounds", true);
    row("finderAlgId", "Finder Alg", true);
    row("active", "Active", true);
    row("fk_unit", nullptr, false);
}

// Every column of the table has its own header, wide enough for its text,
// or is hidden; in a window narrower than the columns the table scrolls.
void TestSensorsConfigurator::headers()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, shown);

    host->window.resize(800, 600);
    host->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host->window));
    // The column index comes from the table's own record, so the model's columns are assumed to
    // follow the table's column order.
    const int column = QSqlDatabase::database().record(QStringLiteral("sensors")).indexOf(field);
    QVERIFY(column >= 0);
    QHeaderView *header = host->table->horizontalHeader();
    if (!text.isNull())
        QCOMPARE(host->model()->headerData(column, Qt::Horizontal).toString(), text);
    QCOMPARE(!host->table->isColumnHidden(column), shown);
    if (shown) {
        // The failure message prints both widths, the actual section size and its hint.
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(QStringLiteral("%1 of %2 px")
                                    .arg(header->sectionSize(column))
                                    .arg(header->sectionSizeHint(column))));
    }
    // QTRY_VERIFY waits for layout after show; in an 800 px window the visible columns must
    // overflow, giving the scroll bar a range.
    QTRY_VERIFY(host->table->horizontalScrollBar()->maximum() > 0);
}

void TestSensorsConfigurator::addOne()
{
    host->window.show();
    QVERIFY(QTest::qWaitForWindowActive(&host->window));
    QSignalSpy current(host->editor.get(), &SensorsConfigurator::currentSensor);
    host->editor->onAddSensor();

    // The new sensor has the highest id; its defaults are name "Unknown", bottom 1500 and top
    // 1600, in the shown version.
    const QString id = sql(QStringLiteral("SELECT max(idsensor) FROM sensors"));
    QCOMPARE(sql(QStringLiteral("SELECT name, bottom, top, fk_version FROM sensors "
                                "WHERE idsensor = %1")
                         .arg(id)),
             QStringLiteral("Unknown|1500.0|1600.0|%1").arg(version));
    QCOMPARE(host->model()->rowCount(), 4);
    const QModelIndex now = host->table->currentIndex();
    // After adding, the view puts the current cell on the new row's Name and gives the table
    // focus, so typing renames it at once.
    QCOMPARE(now, cell(id.toInt(), QStringLiteral("Name")));
    QVERIFY(host->table->hasFocus());
    QVERIFY(!current.isEmpty());
    QCOMPARE(current.last().at(0).toInt(), id.toInt());
}

void TestSensorsConfigurator::addOneRefused()
{
    // The trigger aborts every insert, so the append must fail in the database, not in the model.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sensors "
                                    "BEGIN SELECT RAISE(ABORT, 'no more sensors'); END")));
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    QSignalSpy logs(host->editor.get(), &SensorsConfigurator::logMessage);
    host->editor->onAddSensor();

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Cannot append a new record"));
    // The log carries the database's text followed by the editor's fixed suffix, while
    // errorMessage carries only the short notice.
    QVERIFY(logs.first().first().toString().contains(QStringLiteral("no more sensors")));
    QVERIFY(logs.first().first().toString().endsWith(QStringLiteral(" [Sensors Configurator].")));
    QCOMPARE(host->model()->rowCount(), 3);
}

void TestSensorsConfigurator::batch_data()
{
    QTest::addColumn<bool>("useSwitch");

    QTest::newRow("channel") << false;
    QTest::newRow("switch") << true;
}

void TestSensorsConfigurator::batch()
{
    QFETCH(bool, useSwitch);

    // The view is sorted by Name descending before the batch, so namesBefore is S3, S2, S1.
    host->table->sortByColumn(host->column(QStringLiteral("Name")), Qt::DescendingOrder);
    QStringList namesBefore;
    for (int row = 0; row < host->model()->rowCount(); ++row)
        namesBefore << host->model()
                               ->index(row, host->column(QStringLiteral("Name")))
                               .data()
                               .toString();
    BatchChoice choice;
    choice.count = 3;
    choice.useSwitch = useSwitch;
    choice.intChannelRow = 2;
    // These rows index the dialog's lists: the interro channel at row 2, the first formula, the
    // first switch and position row 4.
    choice.formulaRow = 0; // "strain", the first formula
    choice.switchRow = 0; // "Alpha"
    choice.switchChannelRow = 4;
    host->prompt.fill = [&](QDialog *dialog) { fillBatchDialog(dialog, choice); };
    host->prompt.answer(int(QDialog::Accepted));
    host->editor->addSensors();

    // A switched placement leaves fk_intchannel empty and sets the switch, its position 4 and
    // use_switch 1. A direct one sets only channels[2] and use_switch 0.
    const QString expected = useSwitch
            ? QStringLiteral("|%1|%2|1").arg(alpha).arg(db->switchChannelIds(alpha)[4])
            : QStringLiteral("%1|||0").arg(channels[2]);
    const QString newRows
            = sql(QStringLiteral("SELECT name, bottom, top, wl_window, finderAlgId, error_value, "
                                 "fk_formula, fk_intchannel, fk_switch, fk_channel, use_switch "
                                 "FROM sensors WHERE idsensor > %1 ORDER BY idsensor")
                          .arg(sensors.last()));
    // All three new rows must be identical, with the strain formula id followed by the placement.
    const QString one
            = QStringLiteral("Unknown|1500.0|1600.0|2.5|2|77.0|%1|").arg(strain) + expected;
    QCOMPARE(newRows, QStringList({one, one, one}).join(QLatin1Char('\n')));
    // Each with its coefficient rows ("offset" at 0) and its one dependency.
    QCOMPARE(sql(QStringLiteral("SELECT count(*), count(value), sum(value) FROM coeffvalues "
                                "WHERE fk_sensor > %1")
                         .arg(sensors.last())),
             QStringLiteral("6|3|0.0"));
    // Each new sensor gets one dependency row for T with no supplier chosen yet.
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensordepends WHERE fk_owner > %1 "
                                "AND fk_thermo IS NULL")
                         .arg(sensors.last())),
             QStringLiteral("3"));

    // The sort is kept: the old rows stand as before, the new ones first
    // ("Unknown" sorts after "S3" in descending order).
    QCOMPARE(host->table->horizontalHeader()->sortIndicatorSection(),
             host->column(QStringLiteral("Name")));
    QCOMPARE(host->table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QStringList namesAfter;
    // The three new rows take rows 0 to 2, so rows from 3 on must repeat the old order exactly.
    for (int row = 3; row < host->model()->rowCount(); ++row)
        namesAfter << host->model()
                              ->index(row, host->column(QStringLiteral("Name")))
                              .data()
                              .toString();
    QCOMPARE(namesAfter, namesBefore);
    const int lastId = sql(QStringLiteral("SELECT max(idsensor) FROM sensors")).toInt();
    // The current row ends on the last sensor added.
    QCOMPARE(host->table->currentIndex().row(), host->rowOf(lastId));
}

void TestSensorsConfigurator::batchCancelled()
{
    host->prompt.fill = [](QDialog *dialog) { fillBatchDialog(dialog, BatchChoice{3}); };
    // The single request is the batch dialog itself, and nothing is inserted.
    host->editor->addSensors(); // no answer scripted: Cancel
    QCOMPARE(host->prompt.requests().size(), 1);
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensors")), QStringLiteral("3"));
}

void TestSensorsConfigurator::batchRolledBack()
{
    // The second sensor of the batch is refused.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sensors "
                                    "WHEN (SELECT count(*) FROM sensors) >= 4 "
                                    "BEGIN SELECT RAISE(ABORT, 'full'); END")));
    const QString coefficients = sql(QStringLiteral("SELECT count(*) FROM coeffvalues"));
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    QSignalSpy logs(host->editor.get(), &SensorsConfigurator::logMessage);
    host->prompt.fill = [](QDialog *dialog) { fillBatchDialog(dialog, BatchChoice{3}); };
    host->prompt.answer(int(QDialog::Accepted));
    host->editor->addSensors();

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Cannot append a new record"));
    QVERIFY(logs.first().first().toString().contains(QStringLiteral("full")));
    // The whole batch is undone: still three sensors and no extra coefficient rows from the first
    // insert.
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensors")), QStringLiteral("3"));
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM coeffvalues")), coefficients);
    // The three existing sensors keep their error_value, so the batch changed no old row.
    QCOMPARE(perSensor(QStringLiteral("error_value")),
             QStringLiteral("-9999.25,-9999.25,-9999.25"));
}

void TestSensorsConfigurator::deleteAsksFirst()
{
    QSignalSpy updated(host->editor.get(), &SensorsConfigurator::dataUpdated);
    const QStringList columns
            = {QStringLiteral("Name"), QStringLiteral("Bottom"), QStringLiteral("Top")};
    QModelIndexList others;
    // Five cells are selected across two sensors, three of S1 and two of S2, so the question must
    // count two sensors, not five cells.
    for (const QString &column : columns.mid(1))
        others << cell(sensors[0], column);
    for (const QString &column : columns.mid(0, 2))
        others << cell(sensors[1], column);
    select(cell(sensors[0], columns[0]), others);

    // With no answer scripted the question is declined, so nothing is deleted and dataUpdated does
    // not fire.
    host->editor->onDeleteSensor(); // No
    QCOMPARE(host->prompt.requests().size(), 1);
    QCOMPARE(host->prompt.requests().first().text,
             QStringLiteral("Вы действительно хотите удалить 2 датчика(ов)?"));
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensors")), QStringLiteral("3"));
    QCOMPARE(updated.count(), 0);

    host->prompt.answer(int(QMessageBox::Yes));
    host->editor->onDeleteSensor();
    QCOMPARE(perSensor(QStringLiteral("idsensor")), QString::number(sensors[2]));
    QCOMPARE(host->model()->rowCount(), 1);
    QCOMPARE(updated.count(), 1);
}

void TestSensorsConfigurator::deleteLast()
{
    // Only one sensor is left, so deleting it empties the table.
    QVERIFY(db->exec(QStringLiteral("DELETE FROM sensors WHERE idsensor != ?"), {sensors[0]}));
    host->editor->reload();
    select(cell(sensors[0], QStringLiteral("Top")));
    QSignalSpy current(host->editor.get(), &SensorsConfigurator::currentSensor);
    host->prompt.answer(int(QMessageBox::Yes));
    host->editor->onDeleteSensor();

    QCOMPARE(host->model()->rowCount(), 0);
    // currentSensor fires once with id -1 and an empty name, and the side fields then show
    // nothing.
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.first(), QVariantList({-1, QString()}));
    QCOMPARE(host->editor->findChild<QLineEdit *>(QStringLiteral("lineEditSensorName"))->text(),
             QString());
    QCOMPARE(host->editor->findChild<QComboBox *>(QStringLiteral("comboBoxSensorSwitch"))
                     ->currentIndex(),
             -1);
}

// The second of three sensors is refused after the first was deleted: all
// three stay, with their coefficient rows, and the operator is told.
void TestSensorsConfigurator::deleteRolledBack()
{
    // The trigger refuses only S2, which comes after S1 in the selection, so S1's delete must be
    // undone too.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON sensors "
                                    "WHEN OLD.idsensor = %1 "
                                    "BEGIN SELECT RAISE(ABORT, 'in use'); END")
                             .arg(sensors[1])));
    const QString before = sql(QStringLiteral(".dump"));
    QSignalSpy updated(host->editor.get(), &SensorsConfigurator::dataUpdated);
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    QSignalSpy logs(host->editor.get(), &SensorsConfigurator::logMessage);
    const QString name = QStringLiteral("Name");
    select(cell(sensors[0], name), {cell(sensors[1], name), cell(sensors[2], name)});
    host->prompt.answer(int(QMessageBox::Yes));
    host->editor->onDeleteSensor();

    // The dump is identical, including coefficient rows, so nothing of the partial delete
    // survives.
    QCOMPARE(sql(QStringLiteral(".dump")), before);
    QCOMPARE(host->model()->rowCount(), 3);
    QCOMPARE(logs.count(), 1);
    const QString logged = logs.first().first().toString();
    QVERIFY2(logged.startsWith(QLatin1String("in use"))
                     && logged.endsWith(QLatin1String(" [Sensors Configurator].")),
             qPrintable(logged));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(),
             QStringLiteral("Cannot delete the sensors: none of them was deleted"));
    QCOMPARE(updated.count(), 0);

    // The same selection goes whole once nothing refuses it.
    QVERIFY(db->exec(QStringLiteral("DROP TRIGGER refuse")));
    host->prompt.answer(int(QMessageBox::Yes));
    host->editor->onDeleteSensor();
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensors")), QStringLiteral("0"));
    QCOMPARE(updated.count(), 1);
}

void TestSensorsConfigurator::editSpreadsOverColumn()
{
    QSignalSpy updated(host->editor.get(), &SensorsConfigurator::dataUpdated);
    const QString top = QStringLiteral("Top");
    select(cell(sensors[1], top), {cell(sensors[0], top), cell(sensors[2], top)});
    // The value set on the current cell is copied to every selected cell of the same column, with
    // one dataUpdated for the whole edit.
    QVERIFY(host->model()->setData(cell(sensors[1], top), 1550.0));

    QCOMPARE(perSensor(QStringLiteral("top")), QStringLiteral("1550.0,1550.0,1550.0"));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(host->table->currentIndex(), cell(sensors[1], top));
}

void TestSensorsConfigurator::editKeepsOtherColumns()
{
    // S2's Bottom is selected but lies in another column, so only the two Top cells take 1549.5,
    // giving 1530.0-1549.5, 1540.0-1549.5 and an unchanged 1550.0-1552.0.
    select(cell(sensors[0], QStringLiteral("Top")),
           {cell(sensors[1], QStringLiteral("Top")), cell(sensors[1], QStringLiteral("Bottom"))});
    QVERIFY(host->model()->setData(cell(sensors[0], QStringLiteral("Top")), 1549.5));

    QCOMPARE(perSensor(QStringLiteral("bottom || '-' || top")),
             QStringLiteral("1530.0-1549.5,1540.0-1549.5,1550.0-1552.0"));
}

void TestSensorsConfigurator::editFailedIsReverted()
{
    // The trigger aborts every update, so the write fails in the database after setData has
    // already accepted it.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER frozen BEFORE UPDATE ON sensors "
                                    "BEGIN SELECT RAISE(ABORT, 'frozen'); END")));
    QSignalSpy updated(host->editor.get(), &SensorsConfigurator::dataUpdated);
    QSignalSpy logs(host->editor.get(), &SensorsConfigurator::logMessage);
    const QModelIndex top = cell(sensors[0], QStringLiteral("Top"));
    select(top, {cell(sensors[1], QStringLiteral("Top"))});
    QVERIFY(host->model()->setData(top, 1555.0));

    QCOMPARE(updated.count(), 0);
    QCOMPARE(logs.count(), 1);
    QVERIFY(logs.first().first().toString().contains(QStringLiteral("frozen")));
    QVERIFY(logs.first().first().toString().endsWith(QStringLiteral(" [Sensors Configurator].")));
    // The view shows 1532 again and the database keeps 1532, 1542 and 1552, so the failed value is
    // reverted in both.
    QCOMPARE(cell(sensors[0], QStringLiteral("Top")).data().toDouble(), 1532.0);
    QCOMPARE(perSensor(QStringLiteral("top")), QStringLiteral("1532.0,1542.0,1552.0"));
}

void TestSensorsConfigurator::editEndsOnEditedSensor()
{
    // Sensor 1 below sensors 10 and 15 in the view.
    QVERIFY(db->exec(QStringLiteral("DELETE FROM sensors")));
    // Ids 1, 10 and 15 get bottoms 1501, 1510 and 1515, so sorting by Bottom descending puts id 1
    // on row 2.
    for (int id : {1, 10, 15})
        QVERIFY(db->exec(
                QStringLiteral("INSERT INTO sensors (idsensor, name, fk_version, "
                               "fk_intchannel, bottom, top) VALUES (?, ?, ?, ?, ?, ?)"),
                {id, QStringLiteral("N%1").arg(id), version, channels[0], 1500 + id, 1501 + id}));
    host->editor->reload();
    host->table->sortByColumn(host->column(QStringLiteral("Bottom")), Qt::DescendingOrder);
    QCOMPARE(host->rowOf(1), 2);
    // The edit moves the sensor to the top.
    select(cell(1, QStringLiteral("Bottom")), {cell(15, QStringLiteral("Top"))});
    // The new bottom of 1530 sorts sensor 1 to row 0; S15's Top is in another column and stays as
    // it was.
    QVERIFY(host->model()->setData(cell(1, QStringLiteral("Bottom")), 1530.0));

    QCOMPARE(host->rowOf(1), 0);
    // The current index follows the edited sensor to its new row.
    QCOMPARE(host->table->currentIndex(), cell(1, QStringLiteral("Bottom")));
}

void TestSensorsConfigurator::channelOnEachSwitch()
{
    // Sensors at position 1 of Alpha, O'Brien and Short (which has no 3).
    QVector<int> switched;
    for (int sw : {alpha, brien, shortSwitch}) {
        ConfigFixture::Sensor s;
        s.switchId = sw;
        s.switchChannelId = db->switchChannelIds(sw)[1];
        switched << db->addSensor(version, s);
    }
    ConfigFixture::Sensor direct;
    direct.intChannelId = channels[0];
    switched << db->addSensor(version, direct); // no switch at all
    host->editor->reload();

    const QString column = QStringLiteral("Channel");
    QModelIndexList others;
    for (int id : switched.mid(1))
        others << cell(id, column);
    select(cell(switched[0], column), others);
    // The editor lists Alpha's positions; the operator takes number 3.
    QVERIFY(host->model()->setData(cell(switched[0], column), db->switchChannelIds(alpha)[3]));

    QCOMPARE(perSensor(QStringLiteral("ifnull(fk_channel, 'none')"),
                       QStringLiteral("idsensor >= %1").arg(switched[0])),
             QStringList({QString::number(db->switchChannelIds(alpha)[3]),
                          QString::number(db->switchChannelIds(brien)[3]),
                          QString::number(db->switchChannelIds(shortSwitch)[1]),
                          QStringLiteral("none")})
                     .join(QLatin1Char(',')));

    // Another current row narrows the list to its own switch.
    select(cell(switched[2], column));
    QAbstractItemModel *list = qobject_cast<QSqlRelationalTableModel *>(host->model())
                                       ->relationModel(host->column(column));
    QCOMPARE(list->rowCount(), 2);
    select(cell(switched[3], column));
    QCOMPARE(list->rowCount(), 0);
}

void TestSensorsConfigurator::switchAndChannelByText()
{
    // A switch whose name holds a quote is found; an interrogator channel
    // "numbered" with SQL text finds nothing, so the other cell keeps its own.
    const int odd = db->addIntChannel(device, 9);
    // The channel's number becomes text, so it cannot match any real channel number.
    QVERIFY(db->exec(QStringLiteral("UPDATE intchannels SET number = '3 OR 1=1' "
                                    "WHERE idchannel = ?"),
                     {odd}));
    host->editor->reload();

    const QString sw = QStringLiteral("Switch");
    select(cell(sensors[0], sw), {cell(sensors[1], sw)});
    // The brien switch's name holds a quote, yet it is found and applied to both selected sensors.
    QVERIFY(host->model()->setData(cell(sensors[0], sw), brien));
    QCOMPARE(perSensor(QStringLiteral("ifnull(fk_switch, 'none')")),
             QStringLiteral("%1,%1,none").arg(brien));

    const QString interro = QStringLiteral("Interro Channel");
    select(cell(sensors[0], interro), {cell(sensors[1], interro)});
    // S1 takes the odd channel itself. For S2 no channel is found by that number, so S2 keeps
    // channels[0].
    QVERIFY(host->model()->setData(cell(sensors[0], interro), odd));
    QCOMPARE(perSensor(QStringLiteral("fk_intchannel")),
             QStringLiteral("%1,%2,%2").arg(odd).arg(channels[0]));

    select(cell(sensors[1], interro), {cell(sensors[2], interro)});
    // A normal channel spreads as usual to both selected rows.
    QVERIFY(host->model()->setData(cell(sensors[1], interro), channels[3]));
    QCOMPARE(perSensor(QStringLiteral("fk_intchannel")),
             QStringLiteral("%1,%2,%2").arg(odd).arg(channels[3]));
}

void TestSensorsConfigurator::formulaOnSeveralRows()
{
    const QString formula = QStringLiteral("Formula");
    // S2 is not selected, so it must keep "plain" and its coefficient a.
    select(cell(sensors[0], formula), {cell(sensors[2], formula)});
    QVERIFY(host->model()->setData(cell(sensors[0], formula), strain));

    QCOMPARE(perSensor(QStringLiteral("fk_formula")),
             QStringLiteral("%1,%2,%1").arg(strain).arg(plain));
    // Each of the two has k, offset and T; the untouched one keeps a.
    QCOMPARE(sql(QStringLiteral(
                     "SELECT s.idsensor, (SELECT group_concat(name) FROM (SELECT n.name FROM "
                     "coeffvalues v JOIN coeffnames n ON n.idcoeffname = v.fk_coeffname WHERE "
                     "v.fk_sensor = s.idsensor ORDER BY n.name)), (SELECT count(*) FROM "
                     "sensordepends WHERE fk_owner = s.idsensor) FROM sensors s "
                     "ORDER BY s.idsensor")),
             QStringLiteral("%1|k,offset|1\n%2|a|0\n%3|k,offset|1")
                     .arg(sensors[0])
                     .arg(sensors[1])
                     .arg(sensors[2]));
}

void TestSensorsConfigurator::useSwitchClearsOtherPlacement_data()
{
    QTest::addColumn<bool>("startOnSwitch");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    // fk_intchannel|fk_switch|fk_channel afterwards, "C" the channel, "S"
    // the switch and "P" its position.
    QTest::addColumn<QString>("placement");

    // "on switch" clears the interro channel; "off switch" clears the switch and its position;
    // editing any other column leaves all four fields alone.
    QTest::newRow("on switch") << false << "Use Switch" << QVariant(1) << "|S|P|1";
    QTest::newRow("off switch") << true << "Use Switch" << QVariant(0) << "C|||0";
    QTest::newRow("other column") << true << "Name" << QVariant("Renamed") << "C|S|P|1";
}

void TestSensorsConfigurator::useSwitchClearsOtherPlacement()
{
    QFETCH(bool, startOnSwitch);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, placement);

    // The sensor starts with Alpha and position index 2 set, together with its direct channel, so
    // either half can be cleared.
    const int position = db->switchChannelIds(alpha)[2];
    QVERIFY(db->exec(QStringLiteral("UPDATE sensors SET fk_switch = ?, fk_channel = ?, "
                                    "use_switch = ? WHERE idsensor = ?"),
                     {alpha, position, startOnSwitch ? 1 : 0, sensors[0]}));
    host->editor->reload();
    select(cell(sensors[0], column));
    QVERIFY(host->model()->setData(cell(sensors[0], column), value));

    // The letters are replaced by ids only after the placement string has been fetched as test
    // data.
    placement.replace(QLatin1Char('C'), QString::number(channels[0]))
            .replace(QLatin1Char('S'), QString::number(alpha))
            .replace(QLatin1Char('P'), QString::number(position));
    QCOMPARE(sql(QStringLiteral("SELECT fk_intchannel, fk_switch, fk_channel, use_switch "
                                "FROM sensors WHERE idsensor = %1")
                         .arg(sensors[0])),
             placement);
}

void TestSensorsConfigurator::formulaEditKeepsSurvivingNames()
{
    // Sensors on [A, B](T) in two versions, A set and T supplied.
    const int formula
            = db->addFormula(QStringLiteral("ab"), {QStringLiteral("A"), QStringLiteral("B")},
                             {QStringLiteral("T")}, QStringLiteral("result = A+B+T;"));
    const int other = db->addVersion(QStringLiteral("Other"));
    QVector<int> users;
    // One user in the shown version and one in another version; both must be updated by the same
    // edit.
    for (int v : {version, other}) {
        ConfigFixture::Sensor s;
        s.formulaId = formula;
        const int id = db->addSensor(v, s);
        db->setCoefficient(id, QStringLiteral("A"), 1.5);
        db->setDependency(id, QStringLiteral("T"), sensors[0], 1);
        users << id;
    }
    // The formula editor rewrites the names: B goes, C comes.
    QVERIFY(db->exec(QStringLiteral("DELETE FROM coeffnames WHERE fk_formula = ? AND name = 'B'"),
                     {formula}));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO coeffnames (name, fk_formula) VALUES ('C', ?)"),
                     {formula}));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    auto *formulaEditor = host->editor->window()->findChild<FormulaEditWidget *>();
    QVERIFY(formulaEditor);
    // The signal is emitted directly, as the formula editor would after saving. Each user then
    // keeps A=1.5, loses B, gets an empty C row and keeps its supplier.
    emit formulaEditor->formulEdited(formula);

    for (int id : users) {
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(c) FROM (SELECT n.name || '=' || "
                                    "ifnull(v.value, 'NULL') AS c FROM coeffvalues v JOIN "
                                    "coeffnames n ON n.idcoeffname = v.fk_coeffname "
                                    "WHERE v.fk_sensor = %1 ORDER BY n.name)")
                             .arg(id)),
                 QStringLiteral("A=1.5,C=NULL"));
        QCOMPARE(sql(QStringLiteral("SELECT fk_thermo FROM sensordepends WHERE fk_owner = %1")
                             .arg(id)),
                 QString::number(sensors[0]));
    }
}

void TestSensorsConfigurator::actionsJoinWhileShown()
{
    host->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host->window));
    // While the editor is shown the nine actions come before the window's own separator and Quit,
    // and the menu lists them after a separator.
    QCOMPARE(texts(host->toolBar->actions()), nineActions + QStringList({"|", "Quit"}));
    QCOMPARE(texts(host->menu->actions()), QStringList({"|"}) + nineActions);
    auto *dock = host->window.findChild<QDockWidget *>(QStringLiteral("FormulDockWidget"));
    QVERIFY(dock->isVisible());
    QCOMPARE(host->window.dockWidgetArea(dock), Qt::RightDockWidgetArea);

    // Hiding the editor removes its actions and separators and hides the docked formula panel.
    host->editor->hide();
    QCOMPARE(texts(host->toolBar->actions()), QStringList({"Quit"}));
    QVERIFY(host->menu->actions().isEmpty());
    QVERIFY(!dock->isVisible());

    host->editor->show();
    QCOMPARE(texts(host->toolBar->actions()), nineActions + QStringList({"|", "Quit"}));
    QVERIFY(dock->isVisible());
}

void TestSensorsConfigurator::floatingDockStays()
{
    host->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host->window));
    auto *dock = host->window.findChild<QDockWidget *>(QStringLiteral("FormulDockWidget"));
    // A floating panel stays visible when the editor is hidden; only the docked one follows it.
    dock->setFloating(true);
    QVERIFY(dock->isVisible());
    host->editor->hide();
    QVERIFY(dock->isVisible());
}

void TestSensorsConfigurator::lockedDatabase_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("last"); // the last message

    QTest::newRow("load") << "load"
                          << "database is locked";
    QTest::newRow("JSON import")
            << "import"
            << "Restore procedure has been denied due to finding/adding formula problems";
}

// Another program holds the file locked: the editor says so in the
// database's own words, without a wait per statement, and changes nothing.
void TestSensorsConfigurator::lockedDatabase()
{
    QFETCH(QString, action);
    QFETCH(QString, last);

    const QString json = QStringLiteral("locked.json");
    {
        QFile file(json);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A minimal file with one formula and one sensor, enough to reach the database during
        // import.
        file.write(R"({"generalSettings": {"Varnex_Version": "2.13.3"}, "formulsArray": [)"
                   R"({"name": "plain", "comments": "", "original": "[a](){result = a*WL;}", )"
                   R"("sensorsArray": [{"name": "N1", "bottom": 1590, "top": 1592, )"
                   R"("intChannel": 0}]}]})");
    }
    const QString before = sql(QStringLiteral(".dump"));
    QSignalSpy log(host->editor.get(), &SensorsConfigurator::logMessage);
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    const QString lockerName = QStringLiteral("locker");
    {
        // A second named connection holds an exclusive transaction while the action runs, then
        // rolls back and is removed before the checks.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockerName);
        locker.setDatabaseName(dbFile);
        QVERIFY(locker.open());
        QSqlQuery lock(locker);
        QVERIFY2(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(lock.lastError().text()));
        if (action == QLatin1String("load")) {
            host->editor->setOptionsVersion(version);
        } else {
            host->prompt.answer(json);
            host->editor->onImportFromJsonClicked();
        }
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(lockerName);

    QStringList reported;
    // Log messages come before errors in `reported`, so the first entry is the lock's own text and
    // the last is the action's final message.
    for (const QSignalSpy *spy : {&log, &errors}) {
        for (const QList<QVariant> &signal : *spy)
            reported << signal.first().toString();
    }
    // No entry may mention "mismatch", and the full list is printed when the check fails.
    QVERIFY2(!reported.isEmpty() && reported.first().contains(QLatin1String("database is locked"))
                     && reported.last().startsWith(last)
                     && !reported.join(QLatin1Char('\n')).contains(QLatin1String("mismatch")),
             qPrintable(reported.join(QLatin1Char('\n'))));
    // The dump is identical, so neither action changed the database.
    QCOMPARE(sql(QStringLiteral(".dump")), before);
}

VARNEX_WIDGET_TEST_MAIN(TestSensorsConfigurator)
#include "tst_sensorsconfigurator.moc"
