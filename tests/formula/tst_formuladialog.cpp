/*
 * Exercises the formula dialog and the formula edit panel against a temporary SQLite configuration
 * file. Each test builds rows with ConfigFixture, drives the widgets through clicks and a scripted
 * prompt, then reads the file back with SQL to compare stored rows, or compares a full dump to
 * show nothing was written. DialogPrompt plays the operator: answers are queued before a click and
 * consumed in the order the panel asks for them. Host wraps the panel in a dock and records each
 * signal it emits. init and cleanup give every test a fresh file, connection and prompt.
 */
#include "configfixture.h"
#include "formula/formuladialog.h"
#include "formula/formulaeditwidget.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Answers the formula dialog as an operator does: a scripted Accepted means
// "type this text (when one is queued) and press OK", so the dialog's own
// checks run; the dialog's result is returned. The prefill each dialog
// showed is kept.
class DialogPrompt : public ScriptedPrompt
{
public:
    // One queued entry for the next accepted dialog: the formula name and the full formula text,
    // header included.
    struct Input
    {
        QString name;
        QString text;
    };
    // What a dialog showed before it was answered, read from name(), comment() and the formula
    // text edit.
    struct Prefill
    {
        QString name;
        QString comment;
        QString text;
    };

    // Entries are taken in queue order, one per accepted dialog; a dialog accepted while the queue
    // is empty is confirmed with its prefill unchanged.
    void type(const Input &input) { inputs.enqueue(input); }
    // Gets one entry per dialog shown, including dialogs whose scripted answer then rejects them.
    QList<Prefill> prefills;

    // Returns Rejected without touching the dialog when the scripted answer is not Accepted;
    // otherwise it fills in the queued input and presses OK, so the result comes from the dialog's
    // own checks.
    int exec(QDialog *dialog) override
    {
        auto *formula = qobject_cast<FormulaDialog *>(dialog);
        auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("textEditFormula"));
        // Recorded before the scripted answer is taken, so a cancelled dialog still leaves its
        // prefill.
        prefills.append({formula->name(), formula->comment(), text->toPlainText()});
        if (ScriptedPrompt::exec(dialog) != QDialog::Accepted)
            return QDialog::Rejected;
        if (!inputs.isEmpty()) {
            const Input input = inputs.dequeue();
            formula->setName(input.name);
            text->setPlainText(input.text);
        }
        // A real click runs the dialog's name and parse checks; a text that fails them leaves the
        // result Rejected even though the script said Accepted.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButtonOk")),
                          Qt::LeftButton);
        return dialog->result();
    }

private:
    QQueue<Input> inputs;
};

// The panel as the sensor configurator holds it: in a splitter that is the
// widget of its formula dock, on a table model over `formuls`.
struct Host
{
    // The model selects the formuls rows once, here, so tests add their formulas to the file
    // before building a Host for the combo to list them.
    explicit Host(UserPrompt *prompt)
    {
        model.setTable(QStringLiteral("formuls"));
        model.select();
        // The dock takes the splitter, and the panel, built without a parent, becomes the
        // splitter's child, so deleting the dock deletes both.
        auto *splitter = new QSplitter(Qt::Vertical);
        dock->setWidget(splitter);
        panel = new FormulaEditWidget(&model, nullptr, prompt);
        splitter->addWidget(panel);
        // Each signal is logged as text in emission order, for example "changed 5" then
        // "reselect", so tests can compare the whole sequence at once.
        QObject::connect(panel, &FormulaEditWidget::formulChanged,
                         [this](int id) { events << QStringLiteral("changed %1").arg(id); });
        QObject::connect(panel, &FormulaEditWidget::formulEdited,
                         [this](int id) { events << QStringLiteral("edited %1").arg(id); });
        QObject::connect(panel, &FormulaEditWidget::reselect,
                         [this] { events << QStringLiteral("reselect"); });
        QObject::connect(panel, &FormulaEditWidget::logMessage,
                         [this](const QString &text) { log << text; });
    }

    QComboBox *combo() const { return qobject_cast<QComboBox *>(panel->formulComboBox()); }
    // Selects by exact text; findText gives -1 for an unknown name, which leaves the combo with no
    // current item.
    void choose(const QString &name) { combo()->setCurrentIndex(combo()->findText(name)); }
    void click(const char *button)
    {
        // Finds the tool button by object name, for example "toolButtonAdd", and clicks it.
        QTest::mouseClick(panel->findChild<QToolButton *>(QLatin1String(button)), Qt::LeftButton);
    }

    QSqlTableModel model; // outlives the panel, which the dock deletes
    // Declared after the model, so it is destroyed first and takes the panel with it while the
    // model still exists.
    std::unique_ptr<QDockWidget> dock = std::make_unique<QDockWidget>(QStringLiteral("Formuls"));
    FormulaEditWidget *panel = nullptr;
    QStringList events;
    QStringList log;
};

// Wraps WL in depth pairs of parentheses; nested(2) gives "[](){result = ((WL));}".
QString nested(int depth)
{
    return QStringLiteral("[](){result = %1WL%2;}")
            .arg(QString(depth, QLatin1Char('(')), QString(depth, QLatin1Char(')')));
}

} // namespace

// QtTest runs every private slot, with init before and cleanup after each one; each _data slot
// supplies the rows of the slot with the same stem.
class TestFormulaEditors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dialogChecks_data();
    void dialogChecks();
    void enterNeverCancels();

    void newFormula_data();
    void newFormula();
    void failedNameInsertCommitsNothing();
    void editKeepsValuesOfSurvivingNames();
    void refusedEditLeavesFileAlone_data();
    void refusedEditLeavesFileAlone();
    void editAndDeleteNeedAChoice_data();
    void editAndDeleteNeedAChoice();
    void deleteFormula_data();
    void deleteFormula();
    void changeFormula_data();
    void changeFormula();
    void clearFormula();
    void dockCalls();

private:
    // Runs one statement on the file; multi-column rows come back joined by '|', as in "lin|result
    // = ...".
    QString sql(const QString &statement) const { return ConfigFixture::sqlite3(path, statement); }
    // Full text dump of the file, compared before and after an action to prove it wrote nothing.
    QString dump() const { return sql(QStringLiteral(".dump")); }

    // Lives as long as the test object; each init puts the configuration file at the same path
    // inside it.
    QTemporaryDir dir;
    QString path;
    // Recreated in every init and released in cleanup only after the default connection has
    // closed.
    std::unique_ptr<ConfigFixture> db;
    int version = 0;
    int device = 0;
    // Reassigned in init, so answers, typed inputs and prefills never carry over from one test to
    // the next.
    DialogPrompt prompt;
};

void TestFormulaEditors::init()
{
    path = dir.filePath(QStringLiteral("config.sqlite"));
    db = std::make_unique<ConfigFixture>(path);
    version = db->addVersion();
    device = db->addDevice(version, QStringLiteral("Static"), 2);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // The panel's QSqlTableModel uses the default connection, so opening it on this file lets the
    // widgets see the fixture's rows.
    QVERIFY(ConfigFixture::openDefaultConnection(path));
    prompt = DialogPrompt();
}

void TestFormulaEditors::cleanup()
{
    // Closes the widgets' connection before the fixture that owns the file is released.
    ConfigFixture::closeDefaultConnection();
    db.reset();
}

void TestFormulaEditors::dialogChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: accepted
    // Comma-separated names the dialog reports from the header, checked for rejected texts too.
    QTest::addColumn<QString>("coefficients");
    QTest::addColumn<QString>("original"); // what an accepted dialog stores

    const QString notParsed = QStringLiteral("Formula is not parsed!");
    const QString badHeader = QStringLiteral("Formula Description is not correct!");
    QTest::newRow("plain") << "twice"
                           << "[](){result = WL*2;}"
                           << ""
                           << ""
                           << "[](){result = WL*2;}";
    QTest::newRow("no name") << ""
                             << "[](){result = WL*2;}"
                             << "Formula Name is not found!"
                             << ""
                             << "";
    QTest::newRow("names") << "lin"
                           << " [ A , B ] ( T ) {result = A*WL + B*T;}"
                           << ""
                           << "A, B"
                           << " [ A , B ] ( T ) {result = A*WL + B*T;}";
    // Rejected, yet the dialog still reports A as a coefficient, because the header was read
    // before the body failed.
    QTest::newRow("assigns a coefficient")
            << "n"
            << "[A](){A = 1; result = A;}"
            << "Formula is not parsed: Assignment to extrenal variable: A"
            << "A"
            << "";
    QTest::newRow("redeclares WL") << "n"
                                   << "[](){var WL = 1; result = WL;}"
                                   << "Formula is not parsed: Duplicate variable: WL"
                                   << ""
                                   << "";
    QTest::newRow("undeclared") << "n"
                                << "[](){x = WL;}"
                                << "Formula is not parsed: Undeclared variable: x"
                                << ""
                                << "";
    QTest::newRow("result not assigned") << "n"
                                         << "[](){var x = WL;}"
                                         << "Formula is not parsed: Result is not assigned!"
                                         << ""
                                         << "";
    // Accepted although result is only read in a comparison and never assigned.
    QTest::newRow("result only compared") << "n"
                                          << "[](){var y = 0; if (result == 0) y = 1;}"
                                          << ""
                                          << ""
                                          << "[](){var y = 0; if (result == 0) y = 1;}";
    QTest::newRow("trailing word") << "n"
                                   << "[](){result = 1; garbage}" << notParsed << ""
                                   << "";
    QTest::newRow("trailing number") << "n"
                                     << "[](){result = 1; 5}" << notParsed << ""
                                     << "";
    QTest::newRow("missing semicolon") << "n"
                                       << "[](){result = 1}" << notParsed << ""
                                       << "";
    QTest::newRow("empty call") << "n"
                                << "[](){result = sin();}" << notParsed << ""
                                << "";
    // Two hundred pairs of parentheses around WL, expected to fail parsing.
    QTest::newRow("nested past the limit") << "n" << nested(200) << notParsed << ""
                                           << "";
    // The accepted text stores the line break as a single space; the CRLF row below shows the
    // same.
    QTest::newRow("var across lines") << "n"
                                      << "[](){var\nx = WL; result = x;}"
                                      << ""
                                      << ""
                                      << "[](){var x = WL; result = x;}";
    QTest::newRow("else across CRLF")
            << "n"
            << "[T](){result = 1; if (T > 0) result = 2; else\r\nresult = 3;}"
            << ""
            << "T"
            << "[T](){result = 1; if (T > 0) result = 2; else result = 3;}";
    // The header rows fail with badHeader rather than notParsed.
    QTest::newRow("comma after last name") << "n"
                                           << "[A,](){result = 1;}" << badHeader << ""
                                           << "";
    QTest::newRow("non-ASCII name")
            << "n" << QStringLiteral("[Ä](){result = 1;}") << badHeader << ""
            << "";
    QTest::newRow("no body") << "n"
                             << "[]()" << badHeader << ""
                             << "";
}

void TestFormulaEditors::dialogChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, coefficients);
    QFETCH(QString, original);

    // The dialog is never exec'd here, so DialogPrompt::exec is not involved; the prompt only
    // collects the error box requests.
    FormulaDialog dialog(nullptr, &prompt);
    dialog.setName(name);
    dialog.setOriginal(text);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButtonOk")),
                      Qt::LeftButton);

    // An empty message means the row expects acceptance with no prompt at all.
    if (message.isEmpty()) {
        QVERIFY(prompt.requests().isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.original(), original);
    } else {
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().first().kind, QStringLiteral("critical"));
        QCOMPARE(prompt.requests().first().title, QStringLiteral("Error"));
        QCOMPARE(prompt.requests().first().text, message);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The text stays open for correction.
        QCOMPARE(dialog.findChild<QPlainTextEdit *>()->toPlainText(), text);
    }
    // Checked in both branches, so coefficients are expected even after a rejection.
    QCOMPARE(dialog.coefficients(), coefficients);
}

void TestFormulaEditors::enterNeverCancels()
{
    FormulaDialog dialog(nullptr, &prompt);
    dialog.setName(QStringLiteral("n"));
    dialog.setOriginal(QStringLiteral("[](){result = WL;}"));
    // Shown and exposed so that focus and the key press reach the Cancel button.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("pushButtonCancel"));
    cancel->setFocus();
    // Return pressed on the focused Cancel button is expected to accept the dialog rather than
    // cancel it.
    QTest::keyClick(cancel, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestFormulaEditors::newFormula_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("fromSensor"); // the dialog starts from the sensor's formula

    QTest::newRow("add") << "toolButtonAdd" << false;
    QTest::newRow("copy") << "toolButtonCopy" << true;
}

void TestFormulaEditors::newFormula()
{
    QFETCH(QString, button);
    QFETCH(bool, fromSensor);
    ConfigFixture::Sensor s;
    // The sensor's formula has one coefficient K and no variables.
    s.formulaId = db->addFormula(QStringLiteral("F"), {"K"}, {}, QStringLiteral("result = K;"));
    const int sensor = db->addSensor(version, s);
    // This is the only formula in the file, so the query returns its text, which the copy row
    // expects as the prefill.
    const QString sensorsText = sql(QStringLiteral("SELECT original FROM formuls"));
    Host host(&prompt);
    host.panel->setSensorId(sensor, QStringLiteral("S1"));
    // setSensorId names the sensor in the dock's title.
    QCOMPARE(host.dock->windowTitle(), QStringLiteral("Formula of [Sensor: S1]"));

    // The Accepted answer is taken by DialogPrompt::exec, which then types the queued name and
    // text and presses OK.
    prompt.answer(QDialog::Accepted);
    prompt.type({QStringLiteral("lin"), QStringLiteral("[A, B](T){result = A*WL + B*T;}")});
    host.click(qPrintable(button));

    QCOMPARE(prompt.prefills.size(), 1);
    QCOMPARE(prompt.prefills.first().name, QString());
    QCOMPARE(prompt.prefills.first().text, fromSensor ? sensorsText : QString());
    // The new formula has the highest id in the file.
    const QString id = sql(QStringLiteral("SELECT max(idformula) FROM formuls"));
    // The body after the header goes to formula, names are joined with ", " in coefficients, and
    // the full text goes to original.
    QCOMPARE(sql(QStringLiteral("SELECT name, formula, coefficients, variables, original "
                                "FROM formuls WHERE idformula = %1")
                         .arg(id)),
             QStringLiteral("lin|result = A*WL + B*T;|A, B|T|[A, B](T){result = A*WL + B*T;}"));
    QCOMPARE(sql(QStringLiteral("SELECT group_concat(name) FROM coeffnames WHERE fk_formula = %1")
                         .arg(id)),
             QStringLiteral("A,B"));
    QCOMPARE(sql(QStringLiteral("SELECT group_concat(name) FROM varnames WHERE fk_formula = %1")
                         .arg(id)),
             QStringLiteral("T"));
    // The current sensor is moved to the new formula.
    QCOMPARE(sql(QStringLiteral("SELECT fk_formula FROM sensors WHERE idsensor = %1").arg(sensor)),
             id);
    // changed with the new id comes before reselect.
    QCOMPARE(host.events, QStringList({QStringLiteral("changed ") + id, "reselect"}));
    QCOMPARE(host.combo()->currentText(), QStringLiteral("lin"));
    QVERIFY2(host.log.isEmpty(), qPrintable(host.log.join('\n')));
}

void TestFormulaEditors::failedNameInsertCommitsNothing()
{
    ConfigFixture::Sensor s;
    const int sensor = db->addSensor(version, s);
    // The trigger aborts only the insert of name B, after name A has already gone in.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse_b BEFORE INSERT ON coeffnames "
                                    "WHEN NEW.name = 'B' BEGIN SELECT RAISE(ABORT, 'no B'); END")));
    const QString before = dump();
    Host host(&prompt);
    host.panel->setSensorId(sensor, QStringLiteral("S1"));

    prompt.answer(QDialog::Accepted);
    prompt.type({QStringLiteral("lin"), QStringLiteral("[A, B](T){result = A*WL + B*T;}")});
    host.click("toolButtonAdd");

    // An identical dump means neither the formula row nor name A was kept once B failed.
    QCOMPARE(dump(), before);
    // No signal is emitted; the failure is reported only through logMessage.
    QVERIFY(host.events.isEmpty());
    QVERIFY(host.log.contains(
            QStringLiteral("Formula Coefficients were not created [Formula Edit]")));
}

void TestFormulaEditors::editKeepsValuesOfSurvivingNames()
{
    const int formula = db->addFormula(QStringLiteral("F"), {"A", "B"}, {"T"},
                                       QStringLiteral("result = A*WL + B*T;"));
    // A second version holds another user of the same formula, so the question counts sensors
    // across versions.
    const int otherVersion = db->addVersion(QStringLiteral("Other"));
    db->addDevice(otherVersion, QStringLiteral("Static"), 1);
    ConfigFixture::Sensor thermo;
    thermo.name = QStringLiteral("thermo");
    const int source = db->addSensor(version, thermo);
    ConfigFixture::Sensor s;
    s.formulaId = formula;
    // Both users get the same values and dependency, so the loop below checks each one the same
    // way.
    const int users[] = {db->addSensor(version, s), db->addSensor(otherVersion, s)};
    for (const int user : users) {
        db->setCoefficient(user, QStringLiteral("A"), 1.5);
        db->setCoefficient(user, QStringLiteral("B"), 2.5);
        db->setDependency(user, QStringLiteral("T"), source, 2);
    }
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    Host host(&prompt);
    host.panel->setSensorId(users[0], QStringLiteral("S"));
    host.choose(QStringLiteral("F"));
    const QString stored
            = sql(QStringLiteral("SELECT original FROM formuls WHERE idformula = %1").arg(formula));
    prompt.answer(QDialog::Accepted);
    prompt.type({QStringLiteral("F"), QStringLiteral("[A, C](T){result = A*WL + C*T;}")});
    // Queued third, for the confirmation question that follows the accepted dialog.
    prompt.answer(QMessageBox::Yes);
    host.click("toolButtonEdit");

    QCOMPARE(prompt.prefills.size(), 1);
    QCOMPARE(prompt.prefills.first().name, QStringLiteral("F"));
    QCOMPARE(prompt.prefills.first().text, stored);
    // The confirmation counts both users of F.
    QVERIFY(prompt.requests().last().text.startsWith(QStringLiteral("2 sensor(s)")));
    // Lists name=value pairs for a sensor; ifnull would show a stored null value as "null".
    const QString values = QStringLiteral(
            "SELECT group_concat(b.name || '=' || ifnull(a.value, 'null')) FROM coeffvalues a, "
            "coeffnames b WHERE a.fk_coeffname = b.idcoeffname AND a.fk_sensor = %1");
    for (const int user : users) {
        // A's value survives; B's value left with its name, and C gets no value row.
        QCOMPARE(sql(values.arg(user)), QStringLiteral("A=1.5"));
        // The dependency on T survives the edit and still points at the thermo sensor.
        QCOMPARE(sql(QStringLiteral("SELECT b.name, a.fk_thermo FROM sensordepends a, varnames b "
                                    "WHERE a.fk_varname = b.idvarname AND a.fk_owner = %1")
                             .arg(user)),
                 QStringLiteral("T|%1").arg(source));
    }
    QCOMPARE(sql(QStringLiteral("SELECT group_concat(name) FROM coeffnames WHERE fk_formula = %1")
                         .arg(formula)),
             QStringLiteral("A,C"));
    QCOMPARE(sql(QStringLiteral("SELECT coefficients, formula FROM formuls WHERE idformula = %1")
                         .arg(formula)),
             QStringLiteral("A, C|result = A*WL + C*T;"));
    const QString id = QString::number(formula);
    // For an edit, changed comes before edited, then reselect.
    QCOMPARE(host.events, QStringList({"changed " + id, "edited " + id, "reselect"}));
}

void TestFormulaEditors::refusedEditLeavesFileAlone_data()
{
    QTest::addColumn<QVariantList>("answers");
    // Two ways to refuse: cancel the dialog, or accept it and answer No to the question.
    QTest::newRow("dialog cancelled") << QVariantList{int(QDialog::Rejected)};
    QTest::newRow("question answered No")
            << QVariantList{int(QDialog::Accepted), int(QMessageBox::No)};
}

void TestFormulaEditors::refusedEditLeavesFileAlone()
{
    QFETCH(QVariantList, answers);
    ConfigFixture::Sensor s;
    s.formulaId = db->addFormula(QStringLiteral("F"), {"A", "B"}, {"T"},
                                 QStringLiteral("result = A*WL + B*T;"));
    const int sensor = db->addSensor(version, s);
    db->setCoefficient(sensor, QStringLiteral("A"), 1.5);
    const QString before = dump();

    Host host(&prompt);
    host.panel->setSensorId(sensor, QStringLiteral("S"));
    host.choose(QStringLiteral("F"));
    for (const QVariant &answer : answers)
        prompt.answer(answer);
    // The typed input is applied only when the dialog is accepted.
    prompt.type({QStringLiteral("G"), QStringLiteral("[A, C](){result = A*C;}")});
    host.click("toolButtonEdit");

    // Neither the rename to G nor the new coefficients reach the file.
    QCOMPARE(dump(), before);
    QVERIFY(host.events.isEmpty());
}

void TestFormulaEditors::editAndDeleteNeedAChoice_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("edit") << "toolButtonEdit";
    QTest::newRow("delete") << "toolButtonDel";
}

void TestFormulaEditors::editAndDeleteNeedAChoice()
{
    QFETCH(QString, button);
    ConfigFixture::Sensor s;
    s.formulaId = db->addFormula(QStringLiteral("F"), {"A"}, {}, QStringLiteral("result = A;"));
    const int sensor = db->addSensor(version, s);
    const QString before = dump();

    Host host(&prompt);
    host.panel->setSensorId(sensor, QStringLiteral("S"));
    // After setSensorId the combo has no selection, although the sensor uses F.
    QCOMPARE(host.combo()->currentIndex(), -1);
    // Only the information box's Ok is expected to be used; the Accepted and Yes answers are there
    // so that going further would show up as a change.
    prompt.answer(QMessageBox::Ok);
    prompt.answer(QDialog::Accepted);
    prompt.answer(QMessageBox::Yes);
    host.click(qPrintable(button));

    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().first().kind, QStringLiteral("information"));
    QCOMPARE(dump(), before);
    QVERIFY(host.events.isEmpty());
}

void TestFormulaEditors::deleteFormula_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("currentFormula"); // the current sensor's, after the delete

    // Deleting the current sensor's own formula also emits changed 0 before reselect.
    QTest::newRow("the current sensor's") << "F" << QStringList{"changed 0", "reselect"} << "";
    QTest::newRow("another") << "G" << QStringList{"reselect"} << "F";
}

void TestFormulaEditors::deleteFormula()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, events);
    QFETCH(QString, currentFormula);

    ConfigFixture::Sensor s;
    s.formulaId = db->addFormula(QStringLiteral("F"), {"A"}, {"T"}, QStringLiteral("result = A;"));
    const int current = db->addSensor(version, s);
    s.formulaId = db->addFormula(QStringLiteral("G"), {"K"}, {"T"}, QStringLiteral("result = K;"));
    const int other = db->addSensor(version, s);
    db->setCoefficient(current, QStringLiteral("A"), 1.0);
    db->setCoefficient(other, QStringLiteral("K"), 2.0);
    // Each sensor depends on the other through the T of its own formula, so each formula owns
    // exactly one dependency.
    db->setDependency(current, QStringLiteral("T"), other, 2);
    db->setDependency(other, QStringLiteral("T"), current, 2);
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));

    Host host(&prompt);
    host.panel->setSensorId(current, QStringLiteral("S"));
    host.choose(chosen);
    prompt.answer(QMessageBox::Yes);
    host.click("toolButtonDel");

    // The question text starts with the count of sensors using the chosen formula, here one.
    QCOMPARE(prompt.requests().first().text.left(11), QStringLiteral("1 sensor(s)"));
    QCOMPARE(sql(QStringLiteral("SELECT group_concat(name) FROM formuls")),
             chosen == "F" ? QStringLiteral("G") : QStringLiteral("F"));
    // The cascades leave no name, value or dependency of the deleted formula.
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM coeffnames")), QStringLiteral("1"));
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM coeffvalues")), QStringLiteral("1"));
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensordepends")), QStringLiteral("1"));
    // The LEFT JOIN yields an empty name once the sensor's formula is gone.
    QCOMPARE(sql(QStringLiteral("SELECT b.name FROM sensors a LEFT JOIN formuls b "
                                "ON a.fk_formula = b.idformula WHERE a.idsensor = %1")
                         .arg(current)),
             currentFormula);
    // Deleting another formula leaves the current sensor alone and only emits reselect.
    QCOMPARE(host.events, events);
}

void TestFormulaEditors::changeFormula_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chosen"); // empty: none

    // Both temperature and Tempo start with Tem when case is ignored; the row expects temperature.
    QTest::newRow("prefix in another case") << "Tem"
                                            << "temperature";
    QTest::newRow("no match") << "pressure"
                              << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFormulaEditors::changeFormula()
{
    QFETCH(QString, text);
    QFETCH(QString, chosen);
    QMap<QString, int> ids;
    for (const char *name : {"strain", "temperature", "Tempo"})
        ids[name] = db->addFormula(name, {}, {}, QStringLiteral("result = WL;"));

    Host host(&prompt);
    // changeFormula is called directly, without any button.
    host.panel->changeFormula(text);

    QCOMPARE(host.combo()->currentText(), chosen);
    // A row with no choice expects "changed -1", the default of ids.value; each row expects
    // exactly one event.
    QCOMPARE(host.events, QStringList{QStringLiteral("changed %1").arg(ids.value(chosen, -1))});
}

void TestFormulaEditors::clearFormula()
{
    ConfigFixture::Sensor s;
    s.formulaId = db->addFormula(QStringLiteral("F"), {}, {}, QStringLiteral("result = WL;"));
    const int sensor = db->addSensor(version, s);
    Host host(&prompt);
    host.panel->setSensorId(sensor, QStringLiteral("S"));
    // Yes answers the question that clearing asks.
    prompt.answer(QMessageBox::Yes);
    host.click("toolButtonClear");

    // Clearing only unlinks the sensor from its formula.
    QCOMPARE(sql(QStringLiteral("SELECT ifnull(fk_formula, 'null') FROM sensors")),
             QStringLiteral("null"));
    // The formula itself stays in the file.
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM formuls")), QStringLiteral("1"));
    QCOMPARE(host.events, QStringList({"changed 0", "reselect"}));
}

void TestFormulaEditors::dockCalls()
{
    // The table is set but never selected, so this panel lists no formulas.
    QSqlTableModel model;
    model.setTable(QStringLiteral("formuls"));
    {
        // Without a dock the calls do nothing.
        QWidget holder;
        FormulaEditWidget panel(&model, &holder, &prompt);
        holder.show();
        panel.setVisibleDock(false);
        panel.setSensorId(-1, QStringLiteral("S"));
        QVERIFY(holder.isVisible());
        QCOMPARE(holder.windowTitle(), QString());
    }
    Host host(&prompt);
    host.dock->show();
    // With a dock, setVisibleDock hides and shows it.
    host.panel->setVisibleDock(false);
    QVERIFY(!host.dock->isVisible());
    host.panel->setVisibleDock(true);
    QVERIFY(host.dock->isVisible());
}

VARNEX_WIDGET_TEST_MAIN(TestFormulaEditors)
#include "tst_formuladialog.moc"
