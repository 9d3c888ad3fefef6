/*
 * Checks what ZoKernel hands the host for its main window: the modules' main and options windows,
 * and the menus and tool bars built from the modules' actions. It also checks the value signals of
 * ZoAction. Each test writes its own system.ini in a temporary directory, holding a logger level,
 * a shared module table and the test's own sections. It then loads the probe plug-ins from
 * PROBE_DIR into a new kernel. The kernel's widgets are parented to a member window, and the tests
 * delete the returned objects.
 */
#include "core/wabstractoptions.h"
#include "core/zoaction.h"
#include "core/zokernel.h"
#include "core/zomifound.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Five records: three extended probes (module 1 also known as "right"), a
// stream probe without windows and a module whose plug-in is missing.
const QByteArray modules = "[aliases]\nid_1=right\n"
                           "[modules]\n"
                           "id_0\\.name=ProbeExtended\nid_1\\.name=ProbeExtended\n"
                           "id_2\\.name=ProbeExtended\nid_3\\.name=ProbeStream\n"
                           "id_4\\.name=Absent\n";

// Collects the window titles in list order.
QStringList titles(const QList<QWidget *> &widgets)
{
    QStringList list;
    for (const QWidget *widget : widgets)
        list << widget->windowTitle();
    return list;
}

// Collects the texts of the widget's actions in the order it lists them.
QStringList texts(const QWidget *list)
{
    QStringList names;
    for (const QAction *action : list->actions())
        names << action->text();
    return names;
}

} // namespace

// What the kernel hands the host for its window: the modules' windows
// titled and ordered from the configuration, menus and tool bars of the
// modules' actions; and the value action.
class TestKernelWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void mainWindows();
    void optionsWindows();
    void listItems_data();
    void listItems();
    void menusAndToolBars();
    void actionValue_data();
    void actionValue();

private:
    // Writes the configuration and loads a kernel from it. An empty pointer means the file could
    // not be opened.
    std::unique_ptr<ZoKernel> load(const QByteArray &text);

    QTemporaryDir dir;
    QWidget window; // the kernel's widget parent
};

std::unique_ptr<ZoKernel> TestKernelWindows::load(const QByteArray &text)
{
    const QString name = dir.filePath("system.ini");
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("[mainwindow]\nloggerlevel=0\n" + modules + text);
    file.close();
    // The member window becomes the kernel's widget parent, which the window tests compare
    // against.
    auto kernel = std::make_unique<ZoKernel>(&window, nullptr);
    // The options file name must be set before loadModules reads the module table from it.
    kernel->setOptionsFileName(name);
    kernel->loadModules(PROBE_DIR);
    return kernel;
}

void TestKernelWindows::mainWindows()
{
    // Main-layout windows first, the last configured foremost; an "id_N"
    // key beats the alias's, a key under the alias alone is found.
    auto kernel = load("[widgets]\n"
                       "id_0\\wmain=Zero\n"
                       "id_1\\wmain=One\nright\\wmain=Right\nright\\ismainlayout=true\n"
                       "id_2\\wmain=Two\nid_2\\ismainlayout=true\n"
                       "id_3\\wmain=Stream\n");
    QTest::ignoreMessage(QtDebugMsg, "\"kernel\" wmain \"Stream\" is NULL");
    const QList<QWidget *> mains = kernel->getWMains();
    QCOMPARE(titles(mains), QStringList({"Two", "One", "Zero"}));
    for (QWidget *main : mains) {
        QCOMPARE(main->objectName(), main->windowTitle());
        QCOMPARE(main->parentWidget(), &window);
    }
    // The caller owns the returned windows.
    qDeleteAll(mains);
}

void TestKernelWindows::optionsWindows()
{
    // Only options windows marked as dialogs are returned, so module 1's "Hidden" does not appear.
    auto kernel = load("[widgets]\n"
                       "id_0\\woptions=Gain\nid_0\\woptionsdialog=true\n"
                       "id_0\\woptionsstatustip=Doubles the gain\n"
                       "id_1\\woptions=Hidden\n"
                       "id_3\\woptions=Stream\nid_3\\woptionsdialog=true\n");
    QTest::ignoreMessage(QtDebugMsg, "\"kernel\" woptions \"Stream\" is NULL 3");
    const QList<QWidget *> options = kernel->getWOptions();
    // The stream probe has no options window, so a placeholder titled with " (NULL)" takes its
    // place.
    QCOMPARE(titles(options), QStringList({"Gain", "Stream (NULL)"}));

    auto *gain = qobject_cast<WAbstractOptions *>(options.at(0));
    QVERIFY(gain);
    QCOMPARE(gain->objectName(), QString("Gain"));
    QCOMPARE(gain->statusTip(), QString("Doubles the gain"));
    QCOMPARE(gain->parentWidget(), &window);
    // The placeholder is the caller's, bare.
    std::unique_ptr<QWidget> placeholder(options.at(1));
    QVERIFY(!placeholder->parent());
    QVERIFY(placeholder->objectName().isEmpty() && placeholder->statusTip().isEmpty());

    // Ok writes the table and reaches the module, which publishes it.
    ZoMIFound *module = kernel->modules.at(0).module;
    QSignalSpy published(module, &ZoMIFound::sendOptions);
    // Clicking Ok writes the options and sends them to the module, which publishes them once with
    // "gain" equal to 2.
    gain->buttonBox.button(QDialogButtonBox::Ok)->click();
    QCOMPARE(published.count(), 1);
    QCOMPARE(published.at(0).at(0).value<ModuleOptions>().value("gain").toInt(), 2);
    delete gain;
}

void TestKernelWindows::listItems_data()
{
    QTest::addColumn<bool>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("actions");

    // The message used when a module id names no usable record. The menu path reports an id beyond
    // the records with its own message.
    const QString notExist = "\"kernel\" \"can't append %1 to list, module id=\" %2 not exist";
    QTest::newRow("menu, module beyond the records")
            << true << "7,start"
            << "\"kernel\" critical error, module 7 doesn't append" << QStringList();
    QTest::newRow("tool bar, module beyond the records")
            << false << "7,start" << notExist.arg("7,start").arg(7) << QStringList();
    QTest::newRow("menu, negative module")
            << true << "-1,start" << notExist.arg("-1,start").arg(-1) << QStringList();
    QTest::newRow("tool bar, failed module")
            << false << "4,start" << notExist.arg("4,start").arg(4) << QStringList();
    // An id that is not a number reads as module 0, so the item is still added and "Start"
    // appears.
    QTest::newRow("module not a number")
            << true << "x,start"
            << "\"kernel\" \"append x,start to list, module id=\" 0" << QStringList{"Start"};
    QTest::newRow("menu, missing action")
            << true << "0,go"
            << "\"kernel\" \"can't append menu item: action go for module id=\" 0 not exist"
            << QStringList();
    QTest::newRow("tool bar, missing action")
            << false << "0,go"
            << "\"kernel\" \"can't append toolbar: actions go for module id=\" 0 not exist"
            << QStringList();
    // An item with no comma-separated action name is rejected whole.
    QTest::newRow("single field") << true << "0"
                                  << "\"kernel\" \"can't append 0 to list\"" << QStringList();
}

void TestKernelWindows::listItems()
{
    QFETCH(bool, menu);
    QFETCH(QString, item);
    QFETCH(QString, message);
    QFETCH(QStringList, actions);

    // The same item goes into a menu and a tool bar both named "list", and the row chooses which
    // one to check.
    auto kernel = load("[mwelements]\nmenus\\1=list\ntoolbars\\1=list\n"
                       "[actions]\nmwMenus\\list\\1=\""
                       + item.toUtf8()
                       + "\"\n"
                         "mwToolBars\\list\\1=\""
                       + item.toUtf8() + "\"\n");
    // The exact debug message is expected; a missing or different one fails the test.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    std::unique_ptr<QWidget> list;
    if (menu)
        list.reset(kernel->getMenus().value(0));
    else
        list.reset(kernel->getToolBars().value(0));
    QVERIFY(list);
    QCOMPARE(texts(list.get()), actions);
}

void TestKernelWindows::menusAndToolBars()
{
    // Menus in the order of their keys as text; one action listed twice
    // shows once, where it was listed last; one module action in a menu
    // and a tool bar is one object with the configured texts.
    auto kernel = load("[modules]\nid_0\\.actnamestart=Go\nid_0\\.actstipstart=Starts\n"
                       "id_0\\.actttipstart=Start tip\nid_0\\.actwhatstart=Starts it all\n"
                       "[mwelements]\nmenus\\1=file\nmenus\\2=view\nmenus\\10=edit\n"
                       "menunames\\file=File\nmenunames\\edit=Edit\n"
                       "toolbars\\1=main\ntoolbarnames\\main=Main\n"
                       "[actions]\nmwMenus\\file\\1=\"0,start\"\nmwMenus\\file\\2=\"0,stop\"\n"
                       "mwMenus\\file\\3=\"0,start\"\nmwToolBars\\main\\1=\"0,start\"\n"
                       "mwToolBars\\main\\2=\"2,level\"\n");
    // Menus come in the text order of their keys: "1", "10", "2" gives file, edit, view.
    const QList<QMenu *> menus = kernel->getMenus();
    QStringList ids;
    for (const QMenu *menu : menus)
        ids << menu->objectName();
    QCOMPARE(ids, QStringList({"file", "edit", "view"}));
    QCOMPARE(menus.at(0)->title(), QString("File"));
    QCOMPARE(menus.at(2)->title(), QString()); // no caption configured
    QCOMPARE(menus.at(0)->parentWidget(), &window);
    // "start" is listed first and third, so it appears once after "stop". Its text is the
    // configured "Go".
    QCOMPARE(texts(menus.at(0)), QStringList({"Stop", "Go"}));
    QVERIFY(menus.at(1)->actions().isEmpty());

    const QList<QToolBar *> toolBars = kernel->getToolBars();
    QCOMPARE(toolBars.size(), 1);
    QCOMPARE(toolBars.at(0)->windowTitle(), QString("Main"));
    // The tool bar's "level" item comes from module 2, which has no configured name and so keeps
    // its own text.
    QCOMPARE(texts(toolBars.at(0)), QStringList({"Go", "Level"}));
    QAction *start = toolBars.at(0)->actions().at(0);
    // The same QAction object is shared by the menu and the tool bar, so the configured tips
    // appear on both.
    QCOMPARE(start, menus.at(0)->actions().at(1));
    QCOMPARE(start->statusTip(), QString("Starts"));
    QCOMPARE(start->toolTip(), QString("Start tip"));
    QCOMPARE(start->whatsThis(), QString("Starts it all"));
    qDeleteAll(menus);
    qDeleteAll(toolBars);
}

void TestKernelWindows::actionValue_data()
{
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("changed");

    // NaN never equals itself, so a NaN written over a NaN counts as a change.
    const double nan = std::nan("");
    // Writing a value equal to the current data emits nothing. A 0 on empty data, an int 7 on the
    // text "7", and a 0 on text that converts to 0 all count as equal.
    QTest::newRow("int 0 on nothing") << QVariant() << "int" << QVariant(0) << false;
    QTest::newRow("double 0 on nothing") << QVariant() << "double" << QVariant(0.0) << false;
    QTest::newRow("nothing on nothing") << QVariant() << "variant" << QVariant() << false;
    QTest::newRow("int 5 on nothing") << QVariant() << "int" << QVariant(5) << true;
    QTest::newRow("int 5 on 5") << QVariant(5) << "int" << QVariant(5) << false;
    QTest::newRow("int 7 on text 7") << QVariant("7") << "int" << QVariant(7) << false;
    QTest::newRow("int 0 on other text") << QVariant("seven") << "int" << QVariant(0) << false;
    QTest::newRow("double 2.5 on int 2") << QVariant(2) << "double" << QVariant(2.5) << true;
    QTest::newRow("double NaN on NaN") << QVariant(nan) << "double" << QVariant(nan) << true;
    // An int 1 and a double 1.0 compare equal as variants, so nothing is emitted. The text "one"
    // on an int 1 does change.
    QTest::newRow("variant 1.0 on int 1") << QVariant(1) << "variant" << QVariant(1.0) << false;
    QTest::newRow("variant text on int") << QVariant(1) << "variant" << QVariant("one") << true;
}

void TestKernelWindows::actionValue()
{
    QFETCH(QVariant, before);
    QFETCH(QString, slot);
    QFETCH(QVariant, value);
    QFETCH(bool, changed);

    ZoAction action;
    action.setData(before);
    // One spy per overload, so the test sees which overload fired.
    QSignalSpy ints(&action, qOverload<int>(&ZoAction::valueChanged));
    QSignalSpy doubles(&action, qOverload<double>(&ZoAction::valueChanged));
    QSignalSpy variants(&action, qOverload<QVariant>(&ZoAction::valueChanged));
    // A receiver already sees the new value.
    QVariant seen;
    // Records the action's data at the moment a signal arrives, so the test can check that the
    // data is already updated when the signal is emitted.
    const auto look = [&] { seen = action.data(); };
    connect(&action, qOverload<int>(&ZoAction::valueChanged), this, look);
    connect(&action, qOverload<double>(&ZoAction::valueChanged), this, look);
    connect(&action, qOverload<QVariant>(&ZoAction::valueChanged), this, look);

    QSignalSpy *spy = &variants;
    // The setter overload follows the slot column, and the spy that must fire follows it too.
    if (slot == "int") {
        action.setValue(value.toInt());
        spy = &ints;
    } else if (slot == "double") {
        action.setValue(value.toDouble());
        spy = &doubles;
    } else {
        action.setValue(value);
    }

    // A change emits exactly one signal, on the matching overload only. No change emits none.
    QCOMPARE(ints.count() + doubles.count() + variants.count(), changed ? 1 : 0);
    QCOMPARE(spy->count(), changed ? 1 : 0);
    if (!changed) {
        QCOMPARE(action.data(), before);
        return;
    }
    // After a change, the data takes the type of the value written, not the type it had before.
    QCOMPARE(action.data().userType(), value.userType());
    QCOMPARE(seen.userType(), value.userType());
    // NaN cannot pass QCOMPARE against itself, so each NaN is checked with isnan instead.
    if (std::isnan(value.toDouble())) {
        QVERIFY(std::isnan(action.data().toDouble()) && std::isnan(seen.toDouble()));
        QVERIFY(std::isnan(spy->at(0).at(0).toDouble()));
        return;
    }
    QCOMPARE(action.data(), value);
    QCOMPARE(seen, value);
    QCOMPARE(spy->at(0).at(0), value);
}

VARNEX_WIDGET_TEST_MAIN(TestKernelWindows)
#include "tst_kernelwindows.moc"
