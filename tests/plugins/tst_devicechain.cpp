#include "core/propagator.h"
#include "core/wssettings.h"
#include "core/zokernel.h"
#include "core/zoliblevelinterface.h"
#include "core/zomiextended.h"
#include "tests/peers/switchemulator.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

// The three device plug-ins as the kernel loads them: the RS-232 and poller
// root objects, and a hand-written system in which the poller reads the
// switch, the switch speaks through the RS-232 module to an emulated Sercalo
// switch on a pty, and a counting source plug-in gives the readings and
// records the lists the poller sends.
class TestDeviceChain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rootObjects_data();
    void rootObjects();
    void endlessPolling();
    void switchFaults();
    void workspace();

private:
    struct Chain;
    std::unique_ptr<ZoKernel> load(const QByteArray &modules, const QByteArray &rest = {});
    // Loads, wires and starts the four modules against `emulator`; the tool bar
    // holds Single, Endless and Stop.
    bool start(Chain &chain, SwitchEmulator &emulator,
               const QByteArray &rate = "id_0\\iscontinuously=true\n");
    QString logText() const;

    QTemporaryDir dir;
    QString plugins;
    QWidget window; // the kernel's widget parent
};

namespace {

const QString serialBridgePath = QStringLiteral(SERIALBRIDGE_PATH);
const QString inquirerPath = QStringLiteral(INQUIRER_PATH);

void unload(std::unique_ptr<ZoKernel> &kernel)
{
    kernel->unloadModules();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    kernel.reset();
}

ZoMIFound *moduleOf(ZoKernel &kernel, int id)
{
    return kernel.modules.at(id).module;
}

QString sttySpeed(const QString &port)
{
    QProcess stty;
    stty.start(QStringLiteral("stty"), {QStringLiteral("-F"), port, QStringLiteral("speed")});
    stty.waitForFinished(5000);
    return QString::fromLocal8Bit(stty.readAllStandardOutput()).trimmed();
}

} // namespace

struct TestDeviceChain::Chain
{
    // A run still going is stopped first: its read would wait for a switch
    // module that is gone.
    ~Chain()
    {
        if (QAction *stop = kernel ? action("Stop") : nullptr) {
            stop->trigger();
            if (!QTest::qWaitFor([stop] { return !stop->isEnabled(); }, 10000))
                qWarning("The run did not stop; unloading the modules anyway.");
        }
        if (kernel)
            unload(kernel);
        qDeleteAll(toolBars);
    }

    QAction *action(const QString &text) const
    {
        if (toolBars.isEmpty())
            return nullptr;
        for (QAction *a : toolBars.at(0)->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    QVariantList recorded() const
    {
        QVariantList lists;
        QMetaObject::invokeMethod(moduleOf(*kernel, 3), "recorded", Qt::DirectConnection,
                                  Q_RETURN_ARG(QVariantList, lists));
        return lists;
    }

    std::unique_ptr<ZoKernel> kernel;
    QList<QToolBar *> toolBars;
    QLabel *fps = nullptr;
    QList<QCheckBox *> grid;
};

void TestDeviceChain::initTestCase()
{
    QVERIFY(dir.isValid());
    plugins = dir.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(plugins));
    for (const QString &path : {serialBridgePath, inquirerPath, QStringLiteral(PORTSELECTOR_PATH),
                                QStringLiteral(COUNTINGSOURCE_PATH)})
        QVERIFY(QFile::link(path, QDir(plugins).filePath(QFileInfo(path).fileName())));
}

void TestDeviceChain::rootObjects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("serialbridge")
            << serialBridgePath << "SerialBridgeLLI"
            << QStringList{"SerialBridge",
                           "std",
                           "27.04.2018 ",
                           "ZoMIExtended",
                           "SerialBridge module provide functionality for input/output "
                           "operations with rs232 devices.",
                           "1.2",
                           "QByteArray",
                           "QByteArray",
                           ""};
    QTest::newRow("inquirer") << inquirerPath << "InquirerLLI"
                              << QStringList{"Inquirer",
                                             "std",
                                             "27.04.2018 ",
                                             "ZoMIExtended",
                                             "Inquirer module",
                                             "1.0",
                                             "QVariant<QByteArray>",
                                             "QList<QVariant<QByteArray>>",
                                             ""};
}

// Metadata, the interface through the type query, the texts, and a module of
// its own per instance call.
void TestDeviceChain::rootObjects()
{
    QFETCH(QString, path);
    QFETCH(QString, className);
    QFETCH(QStringList, texts);

    QPluginLoader loader(path);
    const QJsonObject meta = loader.metaData();
    QVERIFY(meta.value("IID").toString().endsWith(".Zorvane.Module" + className));
    QCOMPARE(meta.value("className").toString(), className);
    QObject *root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    auto *lli = qobject_cast<ZoLibLevelInterface *>(root);
    QVERIFY(lli);
    QCOMPARE(root->qt_metacast(ZoLibLevelInterface_iid), static_cast<void *>(lli));
    QCOMPARE(root->qt_metacast(className.toLatin1().constData()), static_cast<void *>(root));
    QCOMPARE((QStringList{lli->name(), lli->build(), lli->date(), lli->modiface(), lli->about(),
                          lli->version(), lli->indataformat(), lli->outdataformat(),
                          lli->depends()}),
             texts);
    QCOMPARE(lli->vercore(), 0x10A02);
    std::unique_ptr<ZoMIExtended> a(qvariant_cast<ZoMIExtended *>(lli->instance(3, nullptr)));
    std::unique_ptr<ZoMIExtended> b(qvariant_cast<ZoMIExtended *>(lli->instance(4, nullptr)));
    QVERIFY(a && b && a != b);
    QCOMPARE(a->id, 3);
    QCOMPARE(b->id, 4);
    QCOMPARE(QString::fromLatin1(a->metaObject()->className()), texts.at(0));
}

std::unique_ptr<ZoKernel> TestDeviceChain::load(const QByteArray &modules, const QByteArray &rest)
{
    const QString name = dir.filePath(QStringLiteral("system.ini"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("[mainwindow]\nloggerlevel=6\nloggerfile="
               + dir.filePath(QStringLiteral("zo.log")).toUtf8() + "\n[modules]\n" + modules
               + rest);
    file.close();
    auto kernel = std::make_unique<ZoKernel>(&window, nullptr);
    kernel->setOptionsFileName(name);
    kernel->loadModules(plugins);
    return kernel;
}

QString TestDeviceChain::logText() const
{
    QFile log(dir.filePath(QStringLiteral("zo.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool TestDeviceChain::start(Chain &chain, SwitchEmulator &emulator, const QByteArray &rate)
{
    const QByteArray modules = "id_0\\.name=Inquirer\nid_0\\.thread=0\n" + rate
            + "id_1\\.name=PortSelector\nid_1\\.thread=1\nid_1\\delay=0\n"
              "id_1\\switchtype=sercalo\n"
              "id_2\\.name=SerialBridge\nid_2\\.thread=2\nid_2\\devname="
            + emulator.devicePort().toUtf8() + "\nid_3\\.name=CountingSource\n";
    chain.kernel = load(modules,
                        "[connections]\n"
                        "1=\"id_0;target;id_1;read;feedback\"\n"
                        "2=\"id_1;interface;id_2;io;feedback\"\n"
                        "3=\"id_1;device;id_3;serve;feedback\"\n"
                        "4=\"id_0;send;id_3;in\"\n"
                        "[widgets]\nid_0\\wmain=Rate\nid_1\\wmain=Switch\n"
                        "[mwelements]\ntoolbars\\1=run\ntoolbarnames\\run=Run\n"
                        "[actions]\nmwToolBars\\run\\1=\"0,runsingle\"\n"
                        "mwToolBars\\run\\2=\"0,runendless\"\nmwToolBars\\run\\3=\"0,stop\"\n");
    if (!chain.kernel)
        return false;
    for (QWidget *main : chain.kernel->getWMains()) {
        if (main->windowTitle() == QLatin1String("Rate"))
            chain.fps = main->findChild<QLabel *>(QStringLiteral("fpslabel"));
    }
    chain.toolBars = chain.kernel->getToolBars();
    chain.kernel->makeConnections();
    chain.kernel->initModules();
    return chain.fps && chain.toolBars.size() == 1 && chain.action("Endless");
}

// Channels 0 and 2 ticked in the switch's grid, Endless from the tool bar:
// the lists carry fresh readings, the switch goes between the two channels,
// and the rate label follows the run.
void TestDeviceChain::endlessPolling()
{
    SwitchEmulator emulator(QStringLiteral("sercalo"), 8);
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    Chain chain;
    // A read time-out far above the bridge's 100 ms: a run whose channel count
    // query goes unanswered visits no channel and gives one reading, and the
    // emulator on a busy machine may well take longer than 100 ms.
    QVERIFY(start(chain, emulator, "id_0\\iscontinuously=true\nid_2\\timeout=10000\n"));
    QAction *endless = chain.action("Endless");
    QAction *stop = chain.action("Stop");
    QTRY_VERIFY(endless->isEnabled() && !stop->isEnabled());
    QVERIFY(!endless->icon().isNull());

    // The grid gets its eight rows once the switch was found.
    QWidget *grid = nullptr;
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (w->windowTitle() == QLatin1String("Switch"))
            grid = w;
    }
    QVERIFY(grid);
    QTRY_COMPARE_WITH_TIMEOUT(grid->findChildren<QCheckBox *>().size(), 8, 10000);
    const QList<QCheckBox *> boxes = grid->findChildren<QCheckBox *>();
    for (int row = 0; row < boxes.size(); ++row) {
        if (boxes.at(row)->isChecked() != (row == 0 || row == 2))
            boxes.at(row)->click();
    }
    ZoMIFound *switchModule = moduleOf(*chain.kernel, 1);
    QTRY_COMPARE(switchModule->getOption("chanselected").toBitArray().count(true), 2);
    emulator.received();

    endless->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(chain.recorded().size() >= 10, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chain.fps->text() != QLatin1String("0")
                                     && chain.fps->text() != QLatin1String("0.00 fps"),
                             10000);
    QVERIFY(chain.fps->text().contains(QRegularExpression("^\\d+\\.\\d\\d fps$")));
    stop->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(endless->isEnabled() && !stop->isEnabled(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(chain.fps->text(), QStringLiteral("0.00 fps"), 10000);

    // Every list fresh: readings only ever go up, two per list, now and then
    // one more where a run took an extra step.
    const QVariantList lists = chain.recorded();
    int last = 0;
    for (const QVariant &list : lists) {
        const QVariantList readings = list.toList();
        QVERIFY2(readings.size() == 2 || readings.size() == 3,
                 qPrintable(QString::number(readings.size())));
        for (const QVariant &reading : readings) {
            QVERIFY(reading.toInt() > last);
            last = reading.toInt();
        }
    }
    const QByteArray line = emulator.received();
    QVERIFY(line.contains("SET 1\n"));
    QVERIFY(line.contains("SET 3\n"));
    QVERIFY(!line.contains("SET 2\n"));

    unload(chain.kernel); // the logger writes its buffer as it goes
    const QString log = logText();
    QVERIFY2(log.contains("port " + emulator.devicePort() + " open success"), qPrintable(log));
    QVERIFY(log.contains("Connected. Idn:"));
}

// A switch that falls silent, then answers garbage: the run goes on
// delivering lists and Stop is still served promptly. The supervision notices
// the loss once the module is idle: a tick that falls due during a switching
// run is skipped, and back-to-back runs on a slow machine may leave it no gap.
void TestDeviceChain::switchFaults()
{
    SwitchEmulator emulator(QStringLiteral("sercalo"), 8);
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    Chain chain;
    QVERIFY(start(chain, emulator, "id_0\\numframes=2\n"));
    QAction *connected = moduleOf(*chain.kernel, 1)->actions.value(".connected");
    QAction *endless = chain.action("Endless");
    QAction *stop = chain.action("Stop");
    QTRY_VERIFY_WITH_TIMEOUT(connected->isChecked(), 10000);
    endless->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(chain.recorded().size() >= 3, 10000);

    QVERIFY(emulator.setFault(QStringLiteral("silent")));
    int before = chain.recorded().size();
    QTRY_VERIFY_WITH_TIMEOUT(chain.recorded().size() > before + 2, 20000);
    stop->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(endless->isEnabled() && !stop->isEnabled(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!connected->isChecked(), 10000);

    QVERIFY(emulator.setFault(QStringLiteral("garbage")));
    endless->trigger();
    before = chain.recorded().size();
    QTRY_VERIFY_WITH_TIMEOUT(chain.recorded().size() > before + 2, 20000);
    stop->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!stop->isEnabled(), 5000);
    QVERIFY(!connected->isChecked());
    unload(chain.kernel);
    QVERIFY(logText().contains("Disconnected"));
}

// The three modules' tables kept by the workspace file come back into the
// next run, and the restored rate reaches the line.
void TestDeviceChain::workspace()
{
    SwitchEmulator emulator(QStringLiteral("sercalo"), 8);
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    const QString store = dir.filePath(QStringLiteral("workspace.ini"));
    // The port name is kept too: the workspace file's value wins over this one.
    const QByteArray modules = "id_0\\.name=Inquirer\nid_1\\.name=PortSelector\n"
                               "id_2\\.name=SerialBridge\nid_2\\devname="
            + emulator.devicePort().toUtf8() + "\n";
    const QList<ModuleOptions> edited{{{"numframes", 7}, {"unit", 1}},
                                      {{"delay", 120}, {"switchtype", "sercalo"}},
                                      {{"baudrate", "19200"}, {"timeout", 250}}};
    {
        Chain chain;
        chain.kernel = load(modules);
        for (int id = 0; id < edited.size(); ++id) {
            moduleOf(*chain.kernel, id)->withOptions([&](ModuleOptions &options) {
                for (auto it = edited.at(id).begin(); it != edited.at(id).end(); ++it)
                    options.insert(it.key(), it.value());
            });
        }
        QVERIFY(WSSettings(store).saveAllModulesSetting(chain.kernel->getModulesOptions()));
    }
    Chain chain;
    chain.kernel = load(modules);
    QVERIFY(WSSettings(store).readAllModulesSetting(chain.kernel->getModulesOptions()));
    for (int id = 0; id < edited.size(); ++id) {
        const ModuleOptions restored = *chain.kernel->getModulesOptions().at(id);
        for (auto it = edited.at(id).begin(); it != edited.at(id).end(); ++it)
            QCOMPARE(restored.value(it.key()).toString(), it.value().toString());
    }
    chain.kernel->makeConnections();
    chain.kernel->initModules();
    QCOMPARE(sttySpeed(emulator.devicePort()), QStringLiteral("19200"));
}

VARNEX_WIDGET_TEST_MAIN(TestDeviceChain)
#include "tst_devicechain.moc"
