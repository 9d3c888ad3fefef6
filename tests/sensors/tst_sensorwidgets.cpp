/*
 * Tests the sensor editing widgets against a SQLite configuration that ConfigFixture builds once.
 * The widgets covered are the cell delegates that show and edit values, the delegate that asks
 * before changing a formula, the dependency and coefficient docks, and the add-sensors dialog.
 * initTestCase seeds one version with a three-channel device, two switches, two formulas and three
 * sensors, then opens the default connection that the widgets query. cleanupTestCase closes that
 * connection before it drops the fixture. The helpers read a dock's table back as "name=value"
 * strings, finding columns by header text, and Docks drives both docks on one sensor. Each dock
 * test that sets a formula on "Current" resets it with changeFormula(0) at its end.
 */
#include "configfixture.h"
#include "sensors/addsensorsdialog.h"
#include "sensors/dependsensorswidget.h"
#include "sensors/finderalgiddelegate.h"
#include "sensors/formulacontroldelegate.h"
#include "sensors/formulcoefficientswidget.h"
#include "sensors/spinboxdelegate.h"
#include "sensors/stringbooldelegate.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlRecord>
#include <QSqlRelationalTableModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// One file name serves both the fixture that creates the database and the default connection that
// initTestCase opens on it.
const QString dbFile = QStringLiteral("sensorwidgets.sqlite");

// Linear search of the horizontal header texts; the first match wins, and -1 comes back when no
// header matches, which callers pass straight into index().
int columnOf(const QAbstractItemModel *model, const QString &header)
{
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == header)
            return column;
    }
    return -1;
}

// "name=value" of each row of a dock's table, in row order.
QStringList rows(QWidget *dock, const QString &nameHeader, const QString &valueHeader)
{
    // Reads through the view's own model, so a relation column yields the shown name: a row with
    // variable "x" whose supplier is Neighbour gives "x=Neighbour", and an empty cell gives "x=".
    const QAbstractItemModel *model = dock->findChild<QTableView *>()->model();
    const int name = columnOf(model, nameHeader);
    const int value = columnOf(model, valueHeader);
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, name).data().toString() + QLatin1Char('=')
                        + model->index(row, value).data().toString();
    return texts;
}

// Coefficient rows pair the "Name" and "Value" headers.
QStringList coefficients(FormulCoefficientsWidget &dock)
{
    return rows(&dock, QStringLiteral("Name"), QStringLiteral("Value"));
}

// Dependency rows pair the "Var" and "Sensor" headers, so the supplier appears by name.
QStringList dependencies(DependSensorsWidget &dock)
{
    return rows(&dock, QStringLiteral("Var"), QStringLiteral("Sensor"));
}

// Chooses a supplier in the dock's "Sensor" column, as the operator's combo
// does: the edit is stored at once.
bool chooseSupplier(DependSensorsWidget &dock, int row, int supplierId)
{
    // The relation column takes the supplier's sensor id rather than its name; false comes back
    // when the model rejects the write.
    auto *model = qobject_cast<QSqlRelationalTableModel *>(dock.findChild<QTableView *>()->model());
    return model->setData(model->index(row, columnOf(model, QStringLiteral("Sensor"))), supplierId);
}

// Both docks on one sensor, as the sensor editor drives them.
struct Docks
{
    // Both docks get the same sensor id and name before any formula is applied.
    explicit Docks(int sensorId)
    {
        depends.setSensorId(sensorId, QStringLiteral("Current"));
        coefficients.setSensorId(sensorId, QStringLiteral("Current"));
    }
    // Applies one formula id to both docks, the dependency dock first.
    void changeFormula(int formulaId)
    {
        depends.changeFormula(formulaId);
        coefficients.changeFormula(formulaId);
    }
    DependSensorsWidget depends;
    FormulCoefficientsWidget coefficients;
};

} // namespace

// Test class with shared seeded ids; the data-driven tests pair with their _data methods.
class TestSensorWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void cellTexts_data();
    void cellTexts();
    void numberEditor();
    void algorithmEditor();
    void yesNoEditorCommitsAtOnce();
    void formulaNeedsConfirmation_data();
    void formulaNeedsConfirmation();

    void docksFollowFormula();
    void supplierListIsTheVersion();
    void failedSyncKeepsRows();
    void namesAreReadOnly();

    void dialogDefaults();
    void dialogSwitchChoice();
    void dialogOkNeedsPlacement();
    void dialogValues();

private:
    // Owns the database fixture; it is reset only after the default connection is closed.
    std::unique_ptr<ConfigFixture> db;
    // Id of the seeded version whose sensors and switches the dialogs list.
    int version = -1;
    // The three internal channel ids of the seeded device, in the fixture's order.
    QVector<int> channels;
    // SW-A on channels[1] with three switch channels, then SW-B on channels[2] with two.
    QVector<int> switches;
    int twoVariables = -1; // [k, offset](x, y)
    int oneVariable = -1; // [a](z)
    // The sensor every dock test edits; it starts with no formula.
    int sensor = -1;
    // A second sensor in the same version, used as a supplier.
    int neighbour = -1;
    // Lives in a second version, so it must not appear among the suppliers.
    int stranger = -1; // another version
};

void TestSensorWidgets::initTestCase()
{
    db = std::make_unique<ConfigFixture>(dbFile);
    version = db->addVersion();
    // The count 3 gives three internal channels, which dialogDefaults expects in its channel
    // combo.
    const int device = db->addDevice(version, QStringLiteral("Static"), 3);
    channels = db->intChannelIds(device);
    switches << db->addSwitch(version, device, channels[1], 3, QStringLiteral("Classic"),
                              QStringLiteral("ttyS0"), QStringLiteral("SW-A"))
             << db->addSwitch(version, device, channels[2], 2, QStringLiteral("Classic"),
                              QStringLiteral("ttyS1"), QStringLiteral("SW-B"));
    // Arguments are name, coefficient names, variable names and script, so this formula yields
    // coefficient rows k and offset and dependency rows x and y.
    twoVariables = db->addFormula(QStringLiteral("pair"),
                                  {QStringLiteral("k"), QStringLiteral("offset")},
                                  {QStringLiteral("x"), QStringLiteral("y")},
                                  QStringLiteral("result = k*(x - y) + offset;"));
    oneVariable = db->addFormula(QStringLiteral("single"), {QStringLiteral("a")},
                                 {QStringLiteral("z")}, QStringLiteral("result = a*z;"));
    ConfigFixture::Sensor plain;
    plain.name = QStringLiteral("Current");
    sensor = db->addSensor(version, plain);
    plain.name = QStringLiteral("Neighbour");
    neighbour = db->addSensor(version, plain);
    plain.name = QStringLiteral("Stranger");
    // The version is created inline and its id kept nowhere; only the sensor id matters.
    stranger = db->addSensor(db->addVersion(), plain);
    // Stops the whole run with the fixture's own error text if any seeding step failed.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // The widgets under test query QSqlDatabase::database(), so the default connection must be
    // open on the same file.
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
}

void TestSensorWidgets::cleanupTestCase()
{
    // The connection is closed before the fixture that created the file is destroyed.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestSensorWidgets::cellTexts_data()
{
    QTest::addColumn<QString>("delegate");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    // Precision 8 means significant digits here: 1550.123456789 keeps four digits before the point
    // and four after, giving "1550.1235".
    QTest::newRow("8 digits") << "bound" << QVariant(1550.123456789) << "1550.1235";
    // A whole value shows without trailing zeros, and a null double shows as an empty string.
    QTest::newRow("whole number") << "bound" << QVariant(1500.0) << "1500";
    QTest::newRow("empty bound") << "bound" << QVariant(QVariant::Double) << "";
    // With precision 15, 0.000012 is expected in exponent form as "1.2e-05".
    QTest::newRow("small coefficient") << "coefficient" << QVariant(0.000012) << "1.2e-05";
    // Known algorithm ids map to names; 7, -1 and a null value all fall back to "None".
    QTest::newRow("algorithm 3") << "algorithm" << QVariant(3) << "FBG_LOG";
    QTest::newRow("algorithm 5") << "algorithm" << QVariant(5) << "DDVO";
    QTest::newRow("algorithm 7") << "algorithm" << QVariant(7) << "None";
    QTest::newRow("algorithm -1") << "algorithm" << QVariant(-1) << "None";
    QTest::newRow("algorithm empty") << "algorithm" << QVariant() << "None";
    // Only 1 reads as "Yes"; 2 and a null int both read as "No".
    QTest::newRow("yes") << "yes/no" << QVariant(1) << "Yes";
    QTest::newRow("2 is no") << "yes/no" << QVariant(2) << "No";
    QTest::newRow("empty is no") << "yes/no" << QVariant(QVariant::Int) << "No";
}

void TestSensorWidgets::cellTexts()
{
    QFETCH(QString, delegate);
    QFETCH(QVariant, value);
    QFETCH(QString, text);

    // Every delegate tested derives from TextItemDelegate, so one pointer reaches cellText for any
    // row.
    std::unique_ptr<TextItemDelegate> cell;
    if (delegate == QLatin1String("bound"))
        cell = std::make_unique<SpinBoxDelegate>(8);
    else if (delegate == QLatin1String("coefficient"))
        cell = std::make_unique<SpinBoxDelegate>(15);
    else if (delegate == QLatin1String("algorithm"))
        cell = std::make_unique<FinderAlgIdDelegate>();
    else
        cell = std::make_unique<StringBoolDelegate>();
    QCOMPARE(cell->cellText(value), text);
}

void TestSensorWidgets::numberEditor()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), 1550.0);
    SpinBoxDelegate delegate(8);
    QWidget parent;
    std::unique_ptr<QWidget> editor(
            delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    auto *spinBox = qobject_cast<QDoubleSpinBox *>(editor.get());
    QVERIFY(spinBox);
    // The editor takes its decimals from the constructor argument and spans the whole double
    // range.
    QCOMPARE(spinBox->decimals(), 8);
    QCOMPARE(spinBox->maximum(), std::numeric_limits<double>::max());
    QCOMPARE(spinBox->minimum(), std::numeric_limits<double>::lowest());
    delegate.setEditorData(spinBox, model.index(0, 0));
    QCOMPARE(spinBox->value(), 1550.0);
    // Text typed but not yet taken by the spin box is what gets written.
    spinBox->findChild<QLineEdit *>()->setText(QStringLiteral("1550.12345678"));
    // 1550.12345678 has eight decimals, so it fits the editor's precision and comes back exactly.
    delegate.setModelData(spinBox, &model, model.index(0, 0));
    QCOMPARE(model.data(model.index(0, 0)).toDouble(), 1550.12345678);
}

void TestSensorWidgets::algorithmEditor()
{
    QStandardItemModel model(1, 1);
    const QModelIndex cell = model.index(0, 0);
    FinderAlgIdDelegate delegate;
    QWidget parent;
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), cell));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    QVERIFY(combo);
    // The delegate's combo holds six algorithms, one more than the dialog's list.
    QCOMPARE(combo->count(), 6);

    // An id without a name is kept when nothing is chosen.
    model.setData(cell, 7);
    delegate.setEditorData(combo, cell);
    // Id 7 has no entry, so the combo selects nothing, and writing back leaves 7 unchanged.
    QCOMPARE(combo->currentIndex(), -1);
    delegate.setModelData(combo, &model, cell);
    QCOMPARE(model.data(cell).toInt(), 7);

    model.setData(cell, -1);
    delegate.setEditorData(combo, cell);
    // -1 is shown as "None".
    QCOMPARE(combo->currentText(), QStringLiteral("None"));
    combo->setCurrentText(QStringLiteral("DDVO"));
    delegate.setModelData(combo, &model, cell);
    // Choosing "DDVO" writes 5, the same id that cellTexts maps to that name.
    QCOMPARE(model.data(cell).toInt(), 5);
}

void TestSensorWidgets::yesNoEditorCommitsAtOnce()
{
    QStandardItemModel model(1, 1);
    const QModelIndex cell = model.index(0, 0);
    model.setData(cell, 2);
    QTableView view;
    StringBoolDelegate delegate;
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.show();
    view.edit(cell);
    // QPointer turns null if the editor is deleted, which shows whether editing closed.
    QPointer<QComboBox> combo = qobject_cast<QComboBox *>(view.indexWidget(cell));
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QStringLiteral("No"));
    combo->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, so the signal is raised by hand to act like a
    // user's choice.
    emit combo->activated(0);
    // Index 0 is "Yes", stored as 1 at once rather than when the editor closes.
    QCOMPARE(model.data(cell).toInt(), 1);
    QVERIFY(combo); // still editing
    // The delegate is declared after the view and so is destroyed first; detaching it keeps the
    // view from using a destroyed delegate during its own teardown.
    view.setItemDelegate(nullptr);
}

void TestSensorWidgets::formulaNeedsConfirmation_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("stored");
    // Answering No leaves the cell at 0; Yes stores 42, the id in column 0 of the combo's current
    // row.
    QTest::newRow("no") << int(QMessageBox::No) << 0;
    QTest::newRow("yes") << int(QMessageBox::Yes) << 42;
}

void TestSensorWidgets::formulaNeedsConfirmation()
{
    QFETCH(int, answer);
    QFETCH(int, stored);

    QStandardItemModel formulas;
    // Column 0 holds the formula id and column 1 its shown name; the combo shows column 1 with
    // "new" (id 42) current.
    formulas.appendRow({new QStandardItem(QStringLiteral("41")), new QStandardItem("old")});
    formulas.appendRow({new QStandardItem(QStringLiteral("42")), new QStandardItem("new")});
    QComboBox combo;
    combo.setModel(&formulas);
    combo.setModelColumn(1);
    combo.setCurrentIndex(1);
    // Stands in as an editor that is not the delegate's combo.
    QLineEdit other(QStringLiteral("S-1"));

    QStandardItemModel sensors(1, 2);
    sensors.setData(sensors.index(0, 0), 0);
    // The prompt answers every question with the given button and records each request.
    ScriptedPrompt prompt;
    prompt.answer(answer);
    FormulaControlDelegate delegate(&combo, &prompt);
    QSignalSpy changed(&delegate, &FormulaControlDelegate::formulChanged);

    // Only the combo given to the constructor triggers the question.
    delegate.setModelData(&combo, &sensors, sensors.index(0, 0));
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().first().text,
             QStringLiteral("You really want to change a formula?"));
    QCOMPARE(sensors.data(sensors.index(0, 0)).toInt(), stored);
    // formulChanged fires only when the change is accepted, carrying the new id.
    QCOMPARE(changed.size(), stored ? 1 : 0);
    if (stored)
        QCOMPARE(changed.first().first().toInt(), stored);

    // Any other widget is written without a question.
    delegate.setModelData(&other, &sensors, sensors.index(0, 1));
    QCOMPARE(sensors.data(sensors.index(0, 1)).toString(), QStringLiteral("S-1"));
    // Still one request, so the plain editor raised no question.
    QCOMPARE(prompt.requests().size(), 1);
}

void TestSensorWidgets::docksFollowFormula()
{
    Docks docks(sensor);
    DependSensorsWidget &depends = docks.depends;
    FormulCoefficientsWidget &coefficients = docks.coefficients;
    // A sensor with no formula has no dependency rows.
    QVERIFY(dependencies(depends).isEmpty());

    docks.changeFormula(twoVariables);
    // One dependency row per formula variable, with no supplier chosen yet.
    QCOMPARE(dependencies(depends), QStringList({"x=", "y="}));
    QCOMPARE(::coefficients(coefficients), QStringList({"k=", "offset=0"}));
    // The header shows once a formula is set; it hides again when the formula is cleared.
    QVERIFY(depends.findChild<QTableView *>()->horizontalHeader()->isVisibleTo(&depends));

    // Entered values and suppliers survive the same formula again.
    db->setCoefficient(sensor, QStringLiteral("k"), 1.5);
    // The supplier is stored at once, so the next changeFormula sees it in the database.
    QVERIFY(chooseSupplier(depends, 0, neighbour));
    docks.changeFormula(twoVariables);
    QCOMPARE(dependencies(depends), QStringList({"x=Neighbour", "y="}));
    QCOMPARE(::coefficients(coefficients), QStringList({"k=1.5", "offset=0"}));

    // A different formula drops the old rows, and with them k's value and Neighbour.
    docks.changeFormula(oneVariable);
    QCOMPARE(dependencies(depends), QStringList({"z="}));
    QCOMPARE(::coefficients(coefficients), QStringList({"a="}));

    // No formula empties both; choosing the last one again rebuilds them.
    docks.changeFormula(0);
    QVERIFY(dependencies(depends).isEmpty());
    QVERIFY(::coefficients(coefficients).isEmpty());
    QVERIFY(!depends.findChild<QTableView *>()->horizontalHeader()->isVisibleTo(&depends));
    docks.changeFormula(oneVariable);
    QCOMPARE(dependencies(depends), QStringList({"z="}));
    // Only one dependency row remains for the sensor in the database, so clearing and rebuilding
    // left no stale rows.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM sensordepends WHERE fk_owner = ?"),
                        {sensor})
                     .toInt(),
             1);

    // A new dock on the sensor takes the formula from its coefficients.
    DependSensorsWidget later;
    later.setSensorId(sensor, QStringLiteral("Current"));
    // The new dock finds oneVariable through the coefficients stored for the sensor, though it was
    // never given a formula.
    QCOMPARE(later.formulaId(), oneVariable);
    docks.changeFormula(0);
}

void TestSensorWidgets::supplierListIsTheVersion()
{
    DependSensorsWidget depends;
    depends.setSensorId(sensor, QStringLiteral("Current"));
    auto *model
            = qobject_cast<QSqlRelationalTableModel *>(depends.findChild<QTableView *>()->model());
    QVERIFY(model);
    // The supplier choices come from the relation model behind the "Sensor" column.
    QSqlTableModel *suppliers = model->relationModel(columnOf(model, QStringLiteral("Sensor")));
    QStringList names;
    for (int row = 0; row < suppliers->rowCount(); ++row)
        names << suppliers->record(row).value(QStringLiteral("name")).toString();
    names.sort();
    // Only sensors of the seeded version are offered, the edited sensor itself included; Stranger
    // is left out.
    QCOMPARE(names, QStringList({"Current", "Neighbour"}));
    QCOMPARE(depends.getSensorVersion(stranger) == version, false);
    // An id with no sensor gives -1.
    QCOMPARE(depends.getSensorVersion(-5), -1);
}

void TestSensorWidgets::failedSyncKeepsRows()
{
    Docks docks(sensor);
    docks.changeFormula(twoVariables);
    db->setCoefficient(sensor, QStringLiteral("k"), 1.5);
    QVERIFY(chooseSupplier(docks.depends, 0, neighbour));

    // The trigger makes every insert into coeffvalues fail, so switching formula cannot write the
    // new coefficient rows.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER no_values BEFORE INSERT ON coeffvalues "
                                    "BEGIN SELECT RAISE(ABORT, 'values are locked'); END")));
    QSignalSpy coefficientLog(&docks.coefficients, &FormulCoefficientsWidget::logMessage);
    QSignalSpy dependencyLog(&docks.depends, &DependSensorsWidget::logMessage);
    docks.changeFormula(oneVariable);
    // Dropped straight after the switch so later steps and tests can insert again.
    QVERIFY(db->exec(QStringLiteral("DROP TRIGGER no_values")));

    // One log line carries the database error text followed by the widget's tag.
    QCOMPARE(coefficientLog.size(), 1);
    const QString message = coefficientLog.first().first().toString();
    QVERIFY2(message.contains(QLatin1String("values are locked"))
                     && message.endsWith(QLatin1String(" [Coefficients Widget]")),
             qPrintable(message));
    // The dependency dock also logs once, tagged with its own name, though only coefficient
    // inserts were blocked.
    QCOMPARE(dependencyLog.size(), 1);
    QVERIFY(dependencyLog.first().first().toString().endsWith(" [Dependencies Widget]"));
    // Both docks keep the old formula's rows, values and supplier.
    QCOMPARE(coefficients(docks.coefficients), QStringList({"k=1.5", "offset=0"}));
    QCOMPARE(dependencies(docks.depends), QStringList({"x=Neighbour", "y="}));

    // The formula was not taken, so choosing it again tries once more.
    docks.changeFormula(oneVariable);
    QCOMPARE(dependencies(docks.depends), QStringList({"z="}));
    docks.changeFormula(0);
}

void TestSensorWidgets::namesAreReadOnly()
{
    Docks docks(sensor);
    docks.changeFormula(twoVariables);
    docks.depends.show();
    docks.coefficients.show();

    // Tries to open an editor on row 0 of the named column; a non-null index widget means one
    // opened, and reset() closes it so the next probe starts clean.
    const auto opens = [](QWidget &dock, const QString &header) {
        auto *view = dock.findChild<QTableView *>();
        const QModelIndex index = view->model()->index(0, columnOf(view->model(), header));
        view->edit(index);
        const bool open = view->indexWidget(index) != nullptr;
        view->reset();
        return open;
    };
    // Variable and coefficient names cannot be edited, while type and value cells can.
    QVERIFY(!opens(docks.depends, QStringLiteral("Var")));
    QVERIFY(opens(docks.depends, QStringLiteral("Type")));
    QVERIFY(!opens(docks.coefficients, QStringLiteral("Name")));
    QVERIFY(opens(docks.coefficients, QStringLiteral("Value")));

    // Keys and owners stay hidden; the name stands left of the value.
    auto *view = docks.coefficients.findChild<QTableView *>();
    const QAbstractItemModel *model = view->model();
    // Only two columns stay visible in the coefficient view.
    QCOMPARE(view->horizontalHeader()->count() - view->horizontalHeader()->hiddenSectionCount(), 2);
    QVERIFY(view->horizontalHeader()->visualIndex(columnOf(model, QStringLiteral("Name")))
            < view->horizontalHeader()->visualIndex(columnOf(model, QStringLiteral("Value"))));
    auto *dependsView = docks.depends.findChild<QTableView *>();
    // The dependency view shows three columns.
    QCOMPARE(dependsView->horizontalHeader()->count()
                     - dependsView->horizontalHeader()->hiddenSectionCount(),
             3);

    // Editing off keeps the rows on show.
    docks.coefficients.enableEdit(false);
    // Disabling edit removes every trigger, yet both coefficient rows stay in the model.
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(model->rowCount(), 2);
    docks.coefficients.enableEdit(true);
    // Enabling edit restores double-click editing, among other triggers.
    QVERIFY(view->editTriggers() & QAbstractItemView::DoubleClicked);
    docks.changeFormula(0);
}

void TestSensorWidgets::dialogDefaults()
{
    // Takes the database, no parent and the version whose devices and switches it lists.
    addSensorsDialog dialog(QSqlDatabase::database(), nullptr, version);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Добавление датчиков"));
    auto *count = dialog.findChild<QSpinBox *>(QStringLiteral("spinBox"));
    auto *window = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox_wl_window"));
    auto *error = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox_error_value"));
    // Sensor count runs from 1 to 255 and starts at 1.
    QCOMPARE(QList<int>({count->minimum(), count->maximum(), count->value()}),
             QList<int>({1, 255, 1}));
    // The window field runs from 0.1 to 99.99 with a default of 6.0; its decimals and suffix are
    // checked next.
    QCOMPARE(QList<double>({window->minimum(), window->maximum(), window->value()}),
             QList<double>({0.1, 99.99, 6.0}));
    QCOMPARE(window->decimals(), 3);
    QCOMPARE(window->suffix(), QStringLiteral(" нм"));
    // The error value runs from -9999 to 9999.99 and starts at 1450.
    QCOMPARE(QList<double>({error->minimum(), error->maximum(), error->value()}),
             QList<double>({-9999.0, 9999.99, 1450.0}));
    auto *algorithms = dialog.findChild<QComboBox *>(QStringLiteral("comboBox_finderalg"));
    QStringList names;
    for (int i = 0; i < algorithms->count(); ++i)
        names << algorithms->itemText(i);
    // Five algorithms here, listed so that the combo index equals the algorithm id, as
    // dialogValues relies on.
    QCOMPARE(names, QStringList({"None", "VarnexFBG", "FBG", "FBG_LOG", "MMFBG2.7"}));
    // One entry for each of the device's three internal channels.
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("comboBox_intchannel"))->count(), 3);
    // The first switch is preselected, and its three switch channels fill the channel combo.
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("comboBox_switch"))->currentText(),
             QStringLiteral("SW-A"));
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("comboBox_swchannel"))->count(), 3);
    // Placement on an internal channel is the default.
    QVERIFY(!dialog.findChild<QCheckBox *>(QStringLiteral("checkBox_isSwitch"))->isChecked());
}

void TestSensorWidgets::dialogSwitchChoice()
{
    addSensorsDialog dialog(QSqlDatabase::database(), nullptr, version);
    auto *switchCombo = dialog.findChild<QComboBox *>(QStringLiteral("comboBox_switch"));
    auto *channelCombo = dialog.findChild<QComboBox *>(QStringLiteral("comboBox_swchannel"));
    auto *onSwitch = dialog.findChild<QCheckBox *>(QStringLiteral("checkBox_isSwitch"));
    QWidget *const switchRows[]
            = {dialog.findChild<QLabel *>(QStringLiteral("label_6")),
               dialog.findChild<QLabel *>(QStringLiteral("label_7")), switchCombo, channelCombo};
    QWidget *const channelRow[]
            = {dialog.findChild<QLabel *>(QStringLiteral("label_2")),
               dialog.findChild<QComboBox *>(QStringLiteral("comboBox_intchannel"))};
    // The checkbox enables the switch rows and disables the internal channel row, and the reverse
    // when unchecked.
    for (bool checked : {true, false}) {
        onSwitch->setChecked(checked);
        for (QWidget *widget : switchRows)
            QCOMPARE(widget->isEnabled(), checked);
        for (QWidget *widget : channelRow)
            QCOMPARE(widget->isEnabled(), !checked);
    }

    onSwitch->setChecked(true);
    channelCombo->setCurrentIndex(2);
    // Choosing SW-B refills the channel list with its two channels and selects the first, dropping
    // the earlier index 2.
    switchCombo->setCurrentIndex(1);
    QCOMPARE(channelCombo->count(), 2);
    QCOMPARE(channelCombo->currentIndex(), 0);
    // The switch outputs follow the combos without updateOutput being called.
    QCOMPARE(dialog.outSwitchId.toInt(), switches[1]);
    QCOMPARE(dialog.outSwitchChannelId.toInt(), db->switchChannelIds(switches[1]).first());
}

void TestSensorWidgets::dialogOkNeedsPlacement()
{
    const int bare = db->addVersion(); // no device, no switches
    addSensorsDialog dialog(QSqlDatabase::database(), nullptr, bare);
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    auto *onSwitch = dialog.findChild<QCheckBox *>(QStringLiteral("checkBox_isSwitch"));
    // With no channel and no switch there is no placement, so OK stays off whether or not the
    // switch box is checked.
    QVERIFY(!ok->isEnabled());
    onSwitch->setChecked(true);
    QVERIFY(!ok->isEnabled());

    // A version with a one-channel device but no switches.
    const int direct = db->addVersion();
    db->addDevice(direct, QStringLiteral("Static"), 1);
    addSensorsDialog withChannel(QSqlDatabase::database(), nullptr, direct);
    ok = withChannel.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    onSwitch = withChannel.findChild<QCheckBox *>(QStringLiteral("checkBox_isSwitch"));
    // An internal channel is enough for OK, but checking the switch box disables it because no
    // switch exists.
    QVERIFY(ok->isEnabled());
    onSwitch->setChecked(true);
    QVERIFY(!ok->isEnabled());
    onSwitch->setChecked(false);
    // No formula is a choice too.
    withChannel.findChild<QComboBox *>(QStringLiteral("comboBox_formula"))->setCurrentIndex(-1);
    QVERIFY(ok->isEnabled());
    // With no formula selected, the output formula id is an invalid QVariant.
    withChannel.updateOutput();
    QVERIFY(!withChannel.outFormulaId.isValid());
}

void TestSensorWidgets::dialogValues()
{
    addSensorsDialog dialog(QSqlDatabase::database(), nullptr, version);
    // The outputs hold values before updateOutput is ever called.
    QVERIFY(dialog.outCount.isValid());
    dialog.findChild<QSpinBox *>(QStringLiteral("spinBox"))->setValue(12);
    dialog.findChild<QComboBox *>(QStringLiteral("comboBox_intchannel"))->setCurrentIndex(2);
    dialog.findChild<QComboBox *>(QStringLiteral("comboBox_formula"))->setCurrentIndex(1);
    dialog.findChild<QComboBox *>(QStringLiteral("comboBox_finderalg"))->setCurrentIndex(4);
    dialog.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox_wl_window"))->setValue(2.5);
    dialog.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox_error_value"))
            ->setValue(-12.25);
    dialog.findChild<QCheckBox *>(QStringLiteral("checkBox_isSwitch"))->setChecked(true);
    dialog.findChild<QComboBox *>(QStringLiteral("comboBox_switch"))->setCurrentIndex(1);
    dialog.findChild<QComboBox *>(QStringLiteral("comboBox_swchannel"))->setCurrentIndex(1);
    // Copies the current choices into the out fields.
    dialog.updateOutput();

    QCOMPARE(dialog.outCount, QVariant(12));
    // Index 2 of the channel combo is the third internal channel.
    QCOMPARE(dialog.outIntChannelId.toInt(), channels[2]);
    QCOMPARE(dialog.outFormulaId.toInt(), oneVariable);
    // Combo index 4 is stored as algorithm id 4.
    QCOMPARE(dialog.outFinderAlgId, QVariant(4));
    QCOMPARE(dialog.outWlWindow, QVariant(2.5));
    QCOMPARE(dialog.outErrorValue, QVariant(-12.25));
    QCOMPARE(dialog.outUseSwitch, QVariant(true));
    QCOMPARE(dialog.outSwitchId.toInt(), switches[1]);
    // Switch-channel index 1 on SW-B is that switch's second channel id.
    QCOMPARE(dialog.outSwitchChannelId.toInt(), db->switchChannelIds(switches[1]).at(1));
}

// The macro from widgettestmain.h supplies main, and the moc include builds the Q_OBJECT class
// declared in this file.
VARNEX_WIDGET_TEST_MAIN(TestSensorWidgets)
#include "tst_sensorwidgets.moc"
