/*
 * Drives ZoKernel through KernelFixture: the fixture writes a system configuration as INI text and
 * loads it against a folder of probe plug-ins. Most tests inspect kernel->modules, its threads or
 * its children, destroy the kernel, and only then read the log file, matching lines by their level
 * tag or by the module label. initTestCase must run first: it sets up the fixture and places a
 * text file among the plug-ins for the failure rows. The last test runs the kernel host as a
 * separate process and reads the log that process leaves behind.
 */
#include "kernelfixture.h"

#include "core/logger.h"
#include "core/threadlauncher.h"
#include "core/zokernel.h"
#include "core/zoliblevelinterface.h"
#include "core/zomifound.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QtTest>

#include <memory>

// The kernel on hand-written system configurations with the probe plug-ins:
// loading and its failures, threads, the modules' list, initialisation order
// as the log shows it, log and translation set-up, unloading, quit counting,
// and one run of the host fixture.
class TestCoreKernel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void loading_data();
    void loading();
    void threads_data();
    void threads();
    void relativePluginDirectory();
    void modulesInfo();
    void initOrder();
    void logDefaults_data();
    void logDefaults();
    void aliasLineFeedStaysInItsRecord();
    void unreadableConfiguration_data();
    void unreadableConfiguration();
    void translations();
    void modulesOptionsAreLive();
    void unloadThenDestroy();
    void quitCounting_data();
    void quitCounting();
    void hostRunsTwoModuleSystem();

private:
    // Each helper forwards to the fixture set up in initTestCase.
    QString writeConfig(const QByteArray &text) { return fixture.writeConfig(text); }
    std::unique_ptr<ZoKernel> load(const QByteArray &text, QObject *parent = nullptr)
    {
        return fixture.load(text, parent);
    }
    QString logFile() const { return fixture.logFile(); }

    KernelFixture fixture;
    QString plugins; // the probes plus a file that is no library
};

void TestCoreKernel::initTestCase()
{
    // Every later test depends on the fixture; plugins is copied from it.
    QVERIFY(fixture.setUp());
    plugins = fixture.plugins;
    // A file named like a shared library but holding only text. The module name Junk finds it
    // through the lower-cased file name, then fails to load it.
    QFile junk(QDir(plugins).filePath("junk.so"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a library\n");
}

void TestCoreKernel::loading_data()
{
    QTest::addColumn<QByteArray>("modules");
    // types holds each id's module kind index, or -1 where no module was made; interfaces says
    // whether the record got its lli; message is text that must appear on an (MM) line, or empty
    // when no (MM) line may appear.
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QList<bool>>("interfaces");
    QTest::addColumn<QString>("message");

    // Module names in mixed case load the lower-cased file.
    QTest::newRow("ids 0, 1, 3") << QByteArray(
            "id_0\\.name=ProbeStream\nid_1\\.name=PROBEEXTENDED\n"
            "id_3\\.name=probestream\n")
                                 << QList<int>{0, 1} << QList<bool>{true, true} << QString();
    // A missing file still takes a record, with type -1 and no interface, and the id after it
    // loads normally.
    QTest::newRow("missing file") << QByteArray("id_0\\.name=Absent\nid_1\\.name=ProbeStream\n")
                                  << QList<int>{-1, 0} << QList<bool>{false, true}
                                  << "can't load Absent plugin, file not exists";
    QTest::newRow("no library") << QByteArray("id_0\\.name=Junk\n") << QList<int>{-1}
                                << QList<bool>{false} << "can't load Junk plugin\n";
    // The plug-in loads and its interface is read, but its declared kind is unknown, so lli is set
    // and no module is made.
    QTest::newRow("unknown modiface")
            << QByteArray("id_0\\.name=ProbeUnknown\n") << QList<int>{-1} << QList<bool>{true}
            << "Unknown interface ZoMIUnknown of module probeunknown";
    // The library loads, but no interface is obtained from its root object, so lli stays null.
    QTest::newRow("no interface") << QByteArray("id_0\\.name=ProbeNoIface\n") << QList<int>{-1}
                                  << QList<bool>{false} << "can't load ProbeNoIface plugin\n";
    // The interface is there and names an extended module, but it yields no module object.
    QTest::newRow("no module") << QByteArray("id_0\\.name=ProbeNoModule\n") << QList<int>{-1}
                               << QList<bool>{true} << "can't load ProbeNoModule plugin\n";
    // Each of these would reach a real library if it were joined as a path.
    QTest::newRow("parent path") << QByteArray("id_0\\.name=../plugins/probestream\n")
                                 << QList<int>{-1} << QList<bool>{false}
                                 << "can't load ../plugins/probestream plugin, file not exists";
    QTest::newRow("absolute path")
            << QByteArray("id_0\\.name=" PROBE_DIR "/probestream\n") << QList<int>{-1}
            << QList<bool>{false} << "can't load " PROBE_DIR "/probestream plugin, file not exists";
    // ".." names a folder, not a plug-in file, and is reported as missing like the paths above.
    QTest::newRow("dot dot") << QByteArray("id_0\\.name=..\n") << QList<int>{-1}
                             << QList<bool>{false} << "can't load .. plugin, file not exists";
}

// Each record is checked for its type index, for having a module exactly when the type is 0 or
// more, for having lli as the row says, and for a made module carrying its own id. In the first
// row, a size of 2 shows that id_3, after the gap at id_2, gets no record.
void TestCoreKernel::loading()
{
    QFETCH(QByteArray, modules);
    QFETCH(QList<int>, types);
    QFETCH(QList<bool>, interfaces);
    QFETCH(QString, message);

    auto kernel = load("[modules]\n" + modules);
    QCOMPARE(kernel->modules.size(), types.size());
    for (int id = 0; id < types.size(); ++id) {
        const ComplexModule &record = kernel->modules.at(id);
        QCOMPARE(record.type, types.at(id));
        QCOMPARE(record.module != nullptr, types.at(id) >= 0);
        QCOMPARE(record.lli != nullptr, interfaces.at(id));
        if (record.module)
            QCOMPARE(record.module->id, id);
    }
    // The kernel is destroyed before its log file is read, as in the other log-reading tests.
    kernel.reset();
    const QString log = readAll(logFile());
    // (MM) tags the load failures; none may appear when the row expects no message.
    if (message.isEmpty())
        QVERIFY2(!log.contains("(MM)"), qPrintable(log));
    else
        QVERIFY2(log.contains("(MM)") && log.contains(message), qPrintable(log));
}

void TestCoreKernel::threads_data()
{
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<int>("poolSize");
    QTest::addColumn<int>("poolThread"); // -1: stays in the kernel's thread
    QTest::addColumn<QString>("error"); // the level-2 entry, if any

    // thread=2 starts a pool of 3 threads (indices 0 to 2), and the module goes to index 2.
    QTest::newRow("thread 2 of an empty pool")
            << QByteArray("id_0\\.name=ProbeStream\nid_0\\.thread=2\n") << 3 << 2 << QString();
    // With no key, or with a negative one, no pool is started and the module stays in the kernel's
    // thread.
    QTest::newRow("no thread") << QByteArray("id_0\\.name=ProbeStream\n") << 0 << -1 << QString();
    QTest::newRow("negative thread")
            << QByteArray("id_0\\.name=ProbeStream\nid_0\\.thread=-1\n") << 0 << -1 << QString();
    // A module that needs the GUI thread ignores .thread=1, and no pool is started for it.
    QTest::newRow("needs the GUI thread")
            << QByteArray("id_0\\.name=ProbeGuiStream\nid_0\\.thread=1\n") << 0 << -1 << QString();
    // Would start 2^31 - 1 threads.
    QTest::newRow("thread 2147483646")
            << QByteArray("id_0\\.name=ProbeStream\nid_0\\.thread=2147483646\n") << 0 << -1
            << "Module ProbeStream: .thread 2147483646 is beyond the last pool thread 63; the "
               "module stays in the kernel's thread";
}

// For the oversized index, the kernel writes one (EE) line naming 63 as the last pool thread,
// starts no pool and keeps the module local; the Load line then names the kernel's own thread.
void TestCoreKernel::threads()
{
    QFETCH(QByteArray, module);
    QFETCH(int, poolSize);
    QFETCH(int, poolThread);
    QFETCH(QString, error);

    // Moving the GUI-bound probe produces a Qt debug warning naming a null target thread; only
    // that row expects it, and QtTest fails the row if it does not appear.
    if (module.contains("Gui"))
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^Warning: \"ProbeGuiStream\" can not be moved "
                                                "to thread QObject\\(0x0\\)$"));
    auto kernel = load("[modules]\n" + module);
    ZoMIFound *m = kernel->modules.value(0).module;
    QVERIFY(m);
    QCOMPARE(kernel->threadLauncher->poolSize(), poolSize);
    // -1 selects the kernel's own thread; any other value selects the pool thread at that index.
    QThread *expected
            = poolThread < 0 ? kernel->thread() : kernel->threadLauncher->threadAt(poolThread);
    QCOMPARE(m->thread(), expected);

    kernel.reset();
    // The thread's address at full pointer width.
    const QString address
            = QString("%1").arg(quintptr(expected), QT_POINTER_SIZE * 2, 16, QLatin1Char('0'));
    const QString log = readAll(logFile());
    // The Load line prints the thread address zero-padded to twice QT_POINTER_SIZE hex digits, 16
    // on a 64-bit build, followed by the probe's version and build text.
    QVERIFY(log.contains(" to thread  0x" + address + " (2.0 builded:14.12.2026)\n"));
    // Rows with no error expect no (EE) line, and the overflow row expects exactly one, ending
    // after the kernel's null label and its padding.
    const QStringList errors = log.split('\n').filter("(EE)");
    QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QVERIFY2(errors.first().endsWith("null:    " + error), qPrintable(errors.first()));
}

void TestCoreKernel::relativePluginDirectory()
{
    // Relative to the working folder, where the existence check looks, not
    // to Qt's library paths.
    const QString home = QDir::currentPath();
    // The working folder is restored however the test ends; zo.log in logDefaults is also looked
    // up relative to it.
    const auto goHome = qScopeGuard([&home] { QDir::setCurrent(home); });
    QVERIFY(QDir::setCurrent(fixture.dir.path()));
    auto kernel = std::make_unique<ZoKernel>();
    kernel->setOptionsFileName(writeConfig("[modules]\nid_0\\.name=ProbeStream\n"));
    // A bare relative folder name, resolved against fixture.dir now that the working folder has
    // moved there.
    kernel->loadModules("plugins");
    QCOMPARE(kernel->modules.size(), 1);
    QVERIFY(kernel->modules.at(0).module);
    QCOMPARE(kernel->modules.at(0).type, 0);
    kernel.reset();
    const QString log = readAll(logFile());
    QVERIFY2(!log.contains("(MM)"), qPrintable(log));
}

void TestCoreKernel::modulesInfo()
{
    // One row per plug-in, "Unknown" for a missing one, none for a plug-in
    // called "core" like the kernel's own row.
    auto kernel = load("[mainwindow]\nversion=7.3\n"
                       "[modules]\nid_0\\.name=ProbeStream\nid_1\\.name=Absent\n"
                       "id_2\\.name=ProbeUnknown\nid_3\\.name=ProbeStream\n"
                       "id_4\\.name=ProbeNoModule\nid_5\\.name=ProbeExtended\n");
    // getModulesInfo appends to the list it is given, so the existing "first" entry stays at the
    // front.
    QList<QString> info{"first"};
    // Five columns per row: name, version, core version, build and date. The config row takes
    // [mainwindow] version. The second ProbeStream adds no second row, and the probes' vercore
    // 0x010a02 shows as 1.10.2, one byte per part.
    kernel->getModulesInfo(info);
    // clang-format off
    const QList<QString> expected{
            "first",
            "config", "7.3", "-", "-", "-",
            "core", "1.10.2", "-", "std", "27.04.2018 ",
            "probestream", "2.0", "1.10.2", "probe", "14.12.2026",
            "Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
            "probeunknown", "2.0", "1.10.2", "probe", "14.12.2026",
            "probeextended", "2.0", "1.10.2", "probe", "14.12.2026",
    };
    // clang-format on
    QCOMPARE(info, expected);
}

void TestCoreKernel::initOrder()
{
    // Module 1 runs in a pool thread: its init is waited for, the rest of
    // its phases arrive queued.
    QWidget window;
    // The kernel gets a window here, and each module's logged phases begin with initWidgets.
    auto kernel = std::make_unique<ZoKernel>(&window, nullptr);
    kernel->setOptionsFileName(writeConfig("[modules]\nid_0\\.name=ProbeStream\n"
                                           "id_1\\.name=ProbeExtended\nid_1\\.thread=0\n"));
    kernel->loadModules(plugins);
    for (const ComplexModule &record : qAsConst(kernel->modules)) {
        QVERIFY(record.module);
        // As a configuration's start lines would join them.
        QVERIFY(connect(kernel.get(), SIGNAL(actStart()), record.module, SLOT(start())));
        QVERIFY(connect(kernel.get(), SIGNAL(actStart(QByteArray)), record.module,
                        SLOT(start(QByteArray))));
        QVERIFY(connect(kernel.get(), SIGNAL(actStart(QVariantList)), record.module,
                        SLOT(start(QVariantList))));
    }
    QSignalSpy lines(kernel->logger.data(), &Logger::print);

    kernel->initModules();
    // This is read straight after initModules, with no event processing in between, so the pool
    // module's init must already have run.
    QVERIFY(kernel->modules.at(1).module->property("initialised").toBool());
    // 14 lines are 7 phases for each of the 2 modules; QTRY keeps the event loop running until the
    // queued lines from the pool thread arrive.
    QTRY_COMPARE(lines.count(), 14);

    kernel.reset();
    // The three actStart lines, one per overload, show that the plain, QByteArray and QVariantList
    // starts all reach each module after sendOptions.
    const QStringList phases{"phase initWidgets", "phase init",     "phase applyOptions",
                             "phase sendOptions", "phase actStart", "phase actStart",
                             "phase actStart"};
    QCOMPARE(moduleLines(logFile(), "id_0"), phases);
    QCOMPARE(moduleLines(logFile(), "id_1"), phases);
}

void TestCoreKernel::logDefaults_data()
{
    QTest::addColumn<QByteArray>("mainwindow");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");

    // Without logger keys the level is 4, and the log is written to zo.log in the working folder.
    QTest::newRow("no keys") << QByteArray("version=1\n") << 4 << true;
    // An empty file name falls back to zo.log too, but the given level still applies.
    QTest::newRow("empty file name") << QByteArray("loggerfile=\nloggerlevel=6\n") << 6 << true;
    // A level that is no number reads as 0, and then no file is written at all.
    QTest::newRow("level not a number") << QByteArray("loggerlevel=loud\n") << 0 << false;
}

void TestCoreKernel::logDefaults()
{
    QFETCH(QByteArray, mainwindow);
    QFETCH(int, level);
    QFETCH(bool, written);

    // Removed first, so its existence afterwards shows that this kernel wrote it.
    QFile::remove("zo.log");
    auto kernel = load("[mainwindow]\n" + mainwindow);
    QCOMPARE(int(kernel->logger->levelWrite()), level);
    kernel.reset();
    QCOMPARE(QFile::exists("zo.log"), written);
    if (written)
        QVERIFY(readAll("zo.log").contains("(CC)"));
}

void TestCoreKernel::aliasLineFeedStaysInItsRecord()
{
    // The alias labels the module's lines; its line feed must not start a
    // record of its own in the file.
    const QString forged = "(EE) 01 Jan 00:00:00 null:    forged";
    // In the INI text, \\n is an escape that the reader turns into a real line feed inside the
    // alias, as the comparison below confirms.
    auto kernel = load("[aliases]\nid_0=pump\\n" + forged.toUtf8()
                       + "\n[modules]\nid_0\\.name=ProbeStream\n");
    ZoMIFound *module = kernel->modules.value(0).module;
    QVERIFY(module);
    QCOMPARE(module->getOption(".alias").toString(), "pump\n" + forged);
    // An error line from the module carries the alias as its label.
    emit module->state("switched", Logger::EE);
    kernel.reset();

    const QString log = readAll(logFile());
    QVERIFY2(!log.contains("\n" + forged), qPrintable(log));
    // In the file, the line feed inside the label is followed by a tab, so the forged text never
    // begins a line.
    QVERIFY2(log.contains(" pump\n\t" + forged + ":    switched\n"), qPrintable(log));
}

void TestCoreKernel::unreadableConfiguration_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("modules");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("ending");

    // Without the file there is one (EE) line and no modules, and the log goes to zo.log.
    QTest::newRow("missing") << false << 0 << "(EE)"
                             << " not read: file not found";
    // Qt reads the keys after the broken header, in the section the rest of
    // its line names: the module loads under its alias.
    QTest::newRow("unclosed section header")
            << true << 1 << "(WW)"
            << ": lines skipped, which the INI format cannot parse: line 6: \"[aliases\"";
}

void TestCoreKernel::unreadableConfiguration()
{
    QFETCH(bool, exists);
    QFETCH(int, modules);
    QFETCH(QString, tag);
    QFETCH(QString, ending);

    // The [aliases header has no closing bracket, which the second row expects to see reported.
    const QString name = writeConfig("[modules]\nid_0\\.name=ProbeStream\n[aliases\nid_0=a\n");
    // The missing row deletes the file just written, so the report names the same path.
    if (!exists)
        QFile::remove(name);
    // Without a file the log goes to the kernel's default.
    const QString log = exists ? logFile() : QString("zo.log");
    QFile::remove(log);
    auto kernel = std::make_unique<ZoKernel>();
    kernel->setOptionsFileName(name);
    kernel->loadModules(plugins);
    QCOMPARE(kernel->modules.size(), modules);
    if (modules > 0)
        QCOMPARE(kernel->modules.first().module->getOption(".alias").toString(), QString("a"));
    kernel.reset();
    const QStringList lines = readAll(log).split('\n');
    // Errors and warnings together must come to exactly one line.
    const QStringList reports = lines.filter("(EE)") + lines.filter("(WW)");
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(tag), qPrintable(reports.first()));
    QVERIFY2(reports.first().endsWith("System configuration " + name + ending),
             qPrintable(reports.first()));
}

void TestCoreKernel::translations()
{
    // The fixed translators the language finds on this machine, if any.
    auto plain = load("[modules]\n");
    plain->loadTranslations("de", plugins);
    const int fixed = plain->findChildren<QTranslator *>().size();
    plain.reset();

    // Two names that differ in case share one module translator; the stream
    // probe has none; a name that is a path reaches none.
    auto kernel = std::make_unique<ZoKernel>();
    kernel->setOptionsFileName(
            writeConfig("[modules]\nid_0\\.name=ProbeExtended\nid_1\\.name=probeEXTENDED\n"
                        "id_2\\.name=ProbeStream\nid_3\\.name=../plugins/ProbeExtended\n"));
    // Translations are loaded before the modules, so actions created during loading already get
    // their German text.
    kernel->loadTranslations("de", plugins);
    QCOMPARE(kernel->findChildren<QTranslator *>().size(), fixed + 1);
    kernel->loadModules(plugins);
    // id_1 is the upper-case spelling, and it also shows the translated text.
    QCOMPARE(kernel->modules.at(1).module->getActions()->value("start")->text(), QString("Los"));

    kernel.reset();
    // The translator went away with the kernel, so the text is untranslated again.
    QCOMPARE(QCoreApplication::translate("ProbeExtended", "Start"), QString("Start"));
}

void TestCoreKernel::modulesOptionsAreLive()
{
    // The key id_0\\gain sets option gain of module 0.
    auto kernel = load("[modules]\nid_0\\.name=ProbeExtended\nid_0\\gain=3\n"
                       "id_1\\.name=Absent\nid_2\\.name=ProbeStream\n");
    // One entry per record; the missing plug-in leaves a null entry at index 1.
    const QList<ModuleOptions *> options = kernel->getModulesOptions();
    QCOMPARE(options.size(), 3);
    QVERIFY(options.at(0) && !options.at(1) && options.at(2));
    // The configured value replaced the module's own, as text.
    QCOMPARE(options.at(0)->value("gain").toInt(), 3);
    // The kernel adds .name and .alias; without an [aliases] entry the alias is the id key.
    QCOMPARE(options.at(0)->value(".name").toString(), QString("ProbeExtended"));
    QCOMPARE(options.at(0)->value(".alias").toString(), QString("id_0"));
    // The list points at the module's live table, so getOption returns what is written here.
    options.at(0)->insert("gain", 8);
    QCOMPARE(kernel->modules.at(0).module->getOption("gain").toInt(), 8);
}

void TestCoreKernel::unloadThenDestroy()
{
    auto kernel = load("[modules]\nid_0\\.name=ProbeStream\nid_0\\.thread=0\n"
                       "id_1\\.name=ProbeExtended\n");
    // A QPointer turns null once its module is deleted, which the end of the test waits for.
    QPointer<ZoMIFound> pooled = kernel->modules.at(0).module;
    QPointer<ZoMIFound> local = kernel->modules.at(1).module;
    QVERIFY(pooled && local && pooled->thread() != kernel->thread());
    QSignalSpy lines(kernel->logger.data(), &Logger::print);

    // A line queued from the pool thread just before the unloading.
    QMetaObject::invokeMethod(
            pooled.data(), [&pooled] { emit pooled->state("last words", Logger::II); },
            Qt::BlockingQueuedConnection);
    kernel->unloadModules();
    // Handed back to die in the kernel's thread; the line it queued is
    // written first, still labelled with the module.
    QVERIFY(pooled && pooled->thread() == kernel->thread());
    for (const ComplexModule &record : qAsConst(kernel->modules))
        QVERIFY(!record.module);
    // During the unload, exactly that one queued line reached the logger.
    QCOMPARE(lines.count(), 1);
    QVERIFY2(lines.at(0).at(0).toString().endsWith(" id_0: last words"),
             qPrintable(lines.at(0).at(0).toString()));
    // Deletion happens later through the event loop, which QTRY keeps running until both modules
    // are gone.
    QTRY_VERIFY(!pooled && !local);
    kernel.reset(); // touches no deleted module
}

void TestCoreKernel::quitCounting_data()
{
    QTest::addColumn<int>("sources");
    QTest::addColumn<int>("reports");
    QTest::addColumn<bool>("cancel"); // before the last report
    QTest::addColumn<int>("quits");

    // quits counts how often the host was asked to quit: one report out of two sources is not
    // enough.
    QTest::newRow("one of two reports") << 2 << 1 << false << 0;
    QTest::newRow("both report") << 2 << 2 << false << 1;
    QTest::newRow("cancelled") << 2 << 2 << true << 0;
    // More reports than sources still quit only once.
    QTest::newRow("reports beyond the count") << 1 << 3 << false << 1;
    // With quitCount 0, no report ever quits.
    QTest::newRow("no quit source") << 0 << 1 << false << 0;
}

void TestCoreKernel::quitCounting()
{
    QFETCH(int, sources);
    QFETCH(int, reports);
    QFETCH(bool, cancel);
    QFETCH(int, quits);

    QuitTarget host;
    // The kernel is a child of host, so it is destroyed together with host.
    auto *kernel = new ZoKernel(&host);
    kernel->quitCount = sources;
    for (int i = 0; i < reports; ++i) {
        // In the cancel row, cancelQuit comes right before the last tryQuit, and no quit follows.
        if (cancel && i == reports - 1)
            kernel->cancelQuit();
        kernel->tryQuit();
    }
    QTest::qWait(300); // well past the kernel's 100 ms delay
    QCOMPARE(host.quits, quits);
}

void TestCoreKernel::hostRunsTwoModuleSystem()
{
    // The stream module, in a pool thread, ends the host after 300 ms.
    const QString config = writeConfig(
            "[modules]\n"
            "id_0\\.name=ProbeStream\nid_0\\.thread=0\nid_0\\quitAfterMs=300\n"
            "id_1\\.name=ProbeExtended\n"
            "[widgets]\nid_1\\wmain=Probe\nid_1\\woptions=Gain\nid_1\\woptionsdialog=true\n"
            "[mwelements]\nmenus\\1=file\nmenunames\\file=File\n"
            "toolbars\\1=main\ntoolbarnames\\main=Main\n"
            "[actions]\nmwMenus\\file\\1=\"1,start\"\nmwToolBars\\main\\1=\"1,level\"\n");
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The arguments are the configuration, the plug-in folder and the language de.
    host.start(KERNELHOST_PATH, {config, plugins, "de"});
    // The host has up to 60 s to start, run and be ended by the stream module's timer.
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    // Exactly five kernel lines, in order: the read, one Load line per module, then the menu and
    // the toolbar from [mwelements].
    const QStringList kernelLines = moduleLines(logFile(), "null");
    QCOMPARE(kernelLines.size(), 5);
    QVERIFY(kernelLines.at(0).startsWith("Read config from"));
    QVERIFY(kernelLines.at(1).startsWith("Load module ProbeStream to thread  0x"));
    QVERIFY(kernelLines.at(2).startsWith("Load module ProbeExtended to thread  0x"));
    QCOMPARE(kernelLines.at(3), QString("Create menu File"));
    QCOMPARE(kernelLines.at(4), QString("Create toolbar Main"));
    // Each "Load module" line ends with a line feed, continued in the file.
    QCOMPARE(readAll(logFile()).count("builded:14.12.2026)\n\t\n"), 2);
    // Each module's phases stop at sendOptions: no start phase is logged in this run.
    const QStringList phases{"phase initWidgets", "phase init", "phase applyOptions",
                             "phase sendOptions"};
    QCOMPARE(moduleLines(logFile(), "id_0"), phases);
    QCOMPARE(moduleLines(logFile(), "id_1"), phases);
}

VARNEX_WIDGET_TEST_MAIN(TestCoreKernel)
#include "tst_corekernel.moc"
