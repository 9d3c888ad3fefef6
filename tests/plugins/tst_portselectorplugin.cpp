/*
 * Loads the built portselector plug-in as the kernel does and checks it from the outside: its
 * plug-in metadata, its root object's interface answers, the symbols it exports, a running module
 * joined to an emulated switch by the pty line plug-in, and its options surviving a workspace
 * file. initTestCase must run first: it links both libraries into a temporary plugins directory
 * that load hands to the kernel. load writes a system.ini and loads its modules; callers then make
 * connections, init the modules and finish with unload, which dispatches posted and
 * deferred-delete events before the kernel is destroyed.
 */
#include "core/wssettings.h"
#include "core/zokernel.h"
#include "core/zoliblevelinterface.h"
#include "core/zomiextended.h"
#include "tests/peers/switchemulator.h"
#include "tests/plugins/bittext.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QBitArray>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

// The built portselector plug-in as the kernel meets it: its metadata, root
// object and exports, and a hand-written system that joins its module to an
// emulated switch through a byte-line plug-in.
class TestPortSelectorPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metadata();
    void rootObject();
    void exports();
    void hostedSwitch_data();
    void hostedSwitch();
    void workspace();

private:
    // Returns a null kernel if the ini file can't be written; otherwise the kernel has loaded its
    // modules but has made no connections and run no init.
    std::unique_ptr<ZoKernel> load(const QByteArray &modules, const QByteArray &rest = {});

    // Holds the plugins directory, the ini, the log and the workspace file, and is removed with
    // the test object.
    QTemporaryDir dir;
    QString plugins;
    QWidget window; // the kernel's widget parent
};

namespace {

// The built library's path, given to the test by the build.
const QString portSelectorPath = QStringLiteral(PORTSELECTOR_PATH);

// Unloading moves the modules home and schedules their deletion; the moves'
// timer hand-over and the deletions run here before the kernel goes.
void unload(std::unique_ptr<ZoKernel> &kernel)
{
    kernel->unloadModules();
    QCoreApplication::sendPostedEvents();
    // A plain sendPostedEvents leaves DeferredDelete events queued, so they are dispatched here by
    // type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    kernel.reset();
}

ZoMIExtended *moduleOf(ZoKernel &kernel, int id)
{
    return static_cast<ZoMIExtended *>(kernel.modules.at(id).module);
}

} // namespace

// The kernel looks for the two libraries in one directory.
void TestPortSelectorPlugin::initTestCase()
{
    QVERIFY(dir.isValid());
    plugins = dir.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(plugins));
    for (const QString &path : {portSelectorPath, QStringLiteral(PTYLINE_PATH)})
        QVERIFY(QFile::link(path, QDir(plugins).filePath(QFileInfo(path).fileName())));
    QCOMPARE(QFileInfo(portSelectorPath).fileName(), QStringLiteral("portselector.so"));
}

void TestPortSelectorPlugin::metadata()
{
    const QJsonObject meta = QPluginLoader(portSelectorPath).metaData();
    const QString iid = meta.value(QStringLiteral("IID")).toString();
    // Only the interface suffix and a dotted form are checked; the prefix is left free.
    QVERIFY2(iid.endsWith(QLatin1String(".Zorvane.ModulePortSelectorLLI")), qPrintable(iid));
    QVERIFY(iid.count(QLatin1Char('.')) >= 2);
    const QString className = meta.value(QStringLiteral("className")).toString();
    QCOMPARE(className, QStringLiteral("PortSelectorLLI"));
    // The plug-in carries no custom metadata of its own.
    QVERIFY(meta.value(QStringLiteral("MetaData")).toObject().isEmpty());
#ifdef QT_NO_DEBUG
    QCOMPARE(meta.value(QStringLiteral("debug")).toBool(), false);
#else
    QCOMPARE(meta.value(QStringLiteral("debug")).toBool(), true);
#endif
    // Major and minor version; the patch level is left out.
    QCOMPARE(meta.value(QStringLiteral("version")).toInt(), QT_VERSION & 0xffff00);
}

void TestPortSelectorPlugin::rootObject()
{
    QPluginLoader loader(portSelectorPath);
    QObject *root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    auto *lli = qobject_cast<ZoLibLevelInterface *>(root);
    QVERIFY(lli);
    // The root object answers the interface id with the interface pointer, its own class name with
    // itself and any other name with null.
    QCOMPARE(root->qt_metacast(ZoLibLevelInterface_iid), static_cast<void *>(lli));
    QCOMPARE(root->qt_metacast("PortSelectorLLI"), static_cast<void *>(root));
    QCOMPARE(root->qt_metacast("SomethingElse"), nullptr);

    const QStringList texts{lli->name(),         lli->build(),         lli->date(),
                            lli->modiface(),     lli->about(),         lli->version(),
                            lli->indataformat(), lli->outdataformat(), lli->depends()};
    QCOMPARE(texts,
             (QStringList{"PortSelector", "std", "27.04.2018 ", "ZoMIExtended",
                          "PortSelector module provide a driver for 1xN optical switch", "1.0",
                          "QString", "QString", "interface"}));
    // The core version it was built against must match this value exactly.
    QCOMPARE(lli->vercore(), 0x10A02);

    // One root object, a module of its own per call.
    const QVariant first = lli->instance(3, nullptr);
    const QVariant second = lli->instance(4, nullptr);
    QCOMPARE(first.typeName(), "ZoMIExtended*");
    // Each call hands over a new module, which these pointers own and delete.
    std::unique_ptr<ZoMIExtended> a(qvariant_cast<ZoMIExtended *>(first));
    std::unique_ptr<ZoMIExtended> b(qvariant_cast<ZoMIExtended *>(second));
    QVERIFY(a && b && a != b);
    QCOMPARE(a->id, 3);
    QCOMPARE(b->id, 4);
    QCOMPARE(QString::fromLatin1(a->metaObject()->className()), QStringLiteral("PortSelector"));
}

// Only Qt's two entry points leave the library: no class of the plug-in
// collides with another plug-in's or the host's.
void TestPortSelectorPlugin::exports()
{
    QProcess nm;
    // -D lists the dynamic symbol table; --defined-only keeps the symbols the library itself
    // defines.
    nm.start(QStringLiteral("nm"), {"-D", "--defined-only", portSelectorPath});
    QVERIFY(nm.waitForFinished(30000));
    QCOMPARE(nm.exitCode(), 0);
    QStringList symbols;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        // A defined symbol's line has three fields, address, type and name; other lines are
        // skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            symbols << QString::fromLatin1(fields.at(2));
    }
    QVERIFY(symbols.contains(QStringLiteral("qt_plugin_instance")));
    QVERIFY(symbols.contains(QStringLiteral("qt_plugin_query_metadata")));
    // No exported name may contain any of these fragments of the plug-in's own classes.
    for (const char *own : {"PortSel", "SwitchDevice", "WMain", "WOptions", "ChannelWidget"})
        QVERIFY2(symbols.filter(QLatin1String(own)).isEmpty(), own);
}

std::unique_ptr<ZoKernel> TestPortSelectorPlugin::load(const QByteArray &modules,
                                                       const QByteArray &rest)
{
    const QString name = dir.filePath(QStringLiteral("system.ini"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // Logs at level 5 to a file in the temporary directory, then the modules and whatever sections
    // the caller adds.
    file.write("[mainwindow]\nloggerlevel=5\nloggerfile="
               + dir.filePath(QStringLiteral("log.txt")).toUtf8() + "\n[modules]\n" + modules
               + rest);
    file.close();
    // The window is the kernel's widget parent.
    auto kernel = std::make_unique<ZoKernel>(&window, nullptr);
    kernel->setOptionsFileName(name);
    kernel->loadModules(plugins);
    return kernel;
}

void TestPortSelectorPlugin::hostedSwitch_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("switchToTwo");

    // The bytes each switch type receives when a run moves to channel 2; the two other types put 3
    // on the wire for it.
    QTest::newRow("classic") << "classic" << QByteArray(":switch:chan 2\n");
    QTest::newRow("leoni") << "leoni" << QByteArray("ch3\r\n");
    QTest::newRow("sercalo") << "sercalo" << QByteArray("SET 3\n");
}

// The switch module in one pool thread, the byte line in another: the module
// finds its switch within a supervision period, ".connected" in the tool bar
// follows it, and a read run crosses both threads.
void TestPortSelectorPlugin::hostedSwitch()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, switchToTwo);

    SwitchEmulator emulator(kind, 8);
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    // Module 0 is the switch in pool thread 0 with no delay and the row's type; module 1 is the
    // line in thread 1 on the emulator's port. The connections join the switch's interface to the
    // line's io and the line's ask to the switch's read, and the tool bar holds module 0's
    // ".connected".
    std::unique_ptr<ZoKernel> kernel
            = load("id_0\\.name=PortSelector\nid_0\\.thread=0\nid_0\\delay=0\n"
                   "id_0\\switchtype="
                           + kind.toLatin1()
                           + "\n"
                             "id_1\\.name=PtyLine\nid_1\\.thread=1\nid_1\\port="
                           + emulator.devicePort().toUtf8() + "\n",
                   "[connections]\n"
                   "1=\"id_0;interface;id_1;io;feedback\"\n"
                   "2=\"id_1;ask;id_0;read;feedback\"\n"
                   "[mwelements]\ntoolbars\\1=main\ntoolbarnames\\main=Switch\n"
                   "[actions]\nmwToolBars\\main\\1=\"0,.connected\"\n");
    QVERIFY(kernel);
    ZoMIExtended *switchModule = moduleOf(*kernel, 0);
    QVERIFY(switchModule);
    QVERIFY(moduleOf(*kernel, 1));
    // Selects channels 0 and 2 before connection and init, so the run reads two channels.
    switchModule->withOptions(
            [](ModuleOptions &options) { options.insert("chanselected", bits("101")); });
    const QList<QToolBar *> toolBars = kernel->getToolBars();
    QCOMPARE(toolBars.size(), 1);
    QAction *connected = toolBars.at(0)->actions().value(0);
    QVERIFY(connected && connected->isCheckable());
    kernel->makeConnections();
    kernel->initModules();

    // The connection can take several seconds, hence the 10 s timeout.
    QTRY_VERIFY_WITH_TIMEOUT(connected->isChecked(), 10000);
    emulator.received();
    PropagatorFeedback *ask = moduleOf(*kernel, 1)->pgFeedback.value(QStringLiteral("ask"));
    QCOMPARE(ask->type, Propagator::Concurrent);
    // Two selected channels give two readings, and the request crosses from the line's thread to
    // the switch's.
    QCOMPARE(ask->readList(1).size(), 2);
    QVERIFY(emulator.received().contains(switchToTwo));
    // After the run the switch is back on channel 0.
    QCOMPARE(emulator.position(), 0);

    QVERIFY(emulator.setFault(QStringLiteral("silent")));
    // Silencing the switch makes supervision uncheck the tool bar action.
    QTRY_VERIFY_WITH_TIMEOUT(!connected->isChecked(), 10000);

    unload(kernel);
    // The tool bars are deleted by the test after the kernel is gone.
    qDeleteAll(toolBars);
}

// What the options window edits is kept by the workspace file and read
// back into the next run's module.
void TestPortSelectorPlugin::workspace()
{
    const QString store = dir.filePath(QStringLiteral("workspace.ini"));
    // Values that differ from the module's defaults in each edited option.
    const ModuleOptions edited{{"delay", 120},
                               {"chanselected", bits("0110")},
                               {"switchtype", "sercalo"},
                               {"channummax", 3}};
    {
        std::unique_ptr<ZoKernel> kernel = load("id_0\\.name=PortSelector\n");
        moduleOf(*kernel, 0)->withOptions([&](ModuleOptions &options) {
            for (auto it = edited.begin(); it != edited.end(); ++it)
                options.insert(it.key(), it.value());
        });
        WSSettings settings(store);
        QVERIFY(settings.saveAllModulesSetting(kernel->getModulesOptions()));
        unload(kernel);
    }
    std::unique_ptr<ZoKernel> kernel = load("id_0\\.name=PortSelector\n");
    WSSettings settings(store);
    // Reads the saved file into the fresh kernel's module options, which are compared key by key
    // below.
    QVERIFY(settings.readAllModulesSetting(kernel->getModulesOptions()));
    const ModuleOptions restored = *kernel->getModulesOptions().at(0);
    for (auto it = edited.begin(); it != edited.end(); ++it)
        QCOMPARE(restored.value(it.key()), it.value());
    unload(kernel);
}

VARNEX_WIDGET_TEST_MAIN(TestPortSelectorPlugin)
#include "tst_portselectorplugin.moc"
