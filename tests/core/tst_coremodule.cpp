/*
 * Exercises the core module classes through small helpers and data-driven Qt test slots.
 * OptionModule is a minimal ZoMIExtended that declares one stream name and one feedback name and
 * counts applyOptions. RecordingOptions and Sink log, in order, the calls and signals they
 * receive. Most tests call setup() first, then drive the option protocol, the options window,
 * cross-thread signalling, string-based connects, propagator tables, locker copying and
 * destruction. Each `_data` slot adds rows that the matching test slot reads back with QFETCH.
 */
#include "core/logger.h"
#include "core/modlocker.h"
#include "core/propagatordirect.h"
#include "core/wabstractmain.h"
#include "core/wabstractoptions.h"
#include "core/zoliblevelinterface.h"
#include "core/zomiextended.h"
#include "core/zomistream.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// A module with options a and b, two actions, one stream name "out" and one
// feedback name "ask". It reports every applyOptions at level EE.
class OptionModule : public ZoMIExtended
{
    Q_OBJECT

public:
    // Each name is declared with no propagator; propagatorTables expects value() on a declared or
    // undeclared name to give an object of type Propagator::Null, and setPropagator to accept only
    // declared names.
    explicit OptionModule(int id = 0)
        : ZoMIExtended(id)
    {
        pgStream.table.insert("out", nullptr);
        pgFeedback.table.insert("ask", nullptr);
    }
    // Forwards only to the base copy; `applied` takes its default initializer, so a copy starts at
    // 0. destructionDeletesActionsOnce expects copies to share the action pointers, own their
    // locker and have an empty stream table.
    OptionModule(const OptionModule &other)
        : ZoMIExtended(other)
    { }

    // optionProtocol expects one increment per publishing operation (list or receive) and none for
    // a single setOption.
    int applied = 0;

public slots:
    void applyOptions() override
    {
        ++applied;
        // optionsAcrossThreads expects this text and level to reach a Sink in the GUI thread.
        emit state("applied", Logger::EE);
    }

protected:
    // Only a and b are inserted here; setupNamesTheModule expects setup to add a ".name" option as
    // well.
    void initOptions() override
    {
        options.insert("a", 1);
        options.insert("b", 2);
    }
    void createActions() override
    {
        // The actions have no parent; destructionDeletesActionsOnce expects each to be deleted
        // exactly once, however many copies share it.
        actions.insert("start", new QAction("Start"));
        actions.insert("stop", new QAction("Stop"));
    }
};

// Records the calls an options window receives, in order.
class RecordingOptions : public WAbstractOptions
{
    Q_OBJECT

public:
    RecordingOptions()
    {
        // Recording the signal with the slot calls shows where "changed" falls between "write" and
        // "read".
        connect(this, &WAbstractOptions::changed, [this] { calls << "changed"; });
    }
    QStringList calls;

public slots:
    void readOptions() override { calls << "read"; }
    void writeOptions() override { calls << "write"; }
};

// Stands in for the logger's receiving slots.
class Sink : public QObject
{
    Q_OBJECT

public:
    QStringList texts;
    QList<int> levels;
    QList<QThread *> threads;

public slots:
    // The default level makes both SLOT(append(QString)) and SLOT(append(QString, Logger::Level))
    // connectable. `threads` records which thread ran the slot after a queued delivery.
    void append(QString text, Logger::Level level = Logger::MM)
    {
        texts << text;
        levels << level;
        threads << QThread::currentThread();
    }
};

// A plug-in interface that keeps the defaults.
class Probe : public ZoLibLevelInterface
{
public:
    // Only these accessors are overridden; defaults expects the inherited instance() to return an
    // invalid QVariant and depends() an empty string.
    QString name() const override { return "probe"; }
    QString build() const override { return {}; }
    QString date() const override { return {}; }
    QString modiface() const override { return "ZoMIExtended"; }
    int vercore() const override { return 68098; }
    QString about() const override { return {}; }
    QString version() const override { return {}; }
    QString indataformat() const override { return {}; }
    QString outdataformat() const override { return {}; }
};

// Builds a table from a flat name/value list. `i + 1 < size` drops a trailing name without a
// value, so {"a", 7, "b"} gives {a: 7}. Names pass through toString, so a number becomes its text.
ModuleOptions table(const QVariantList &pairs)
{
    ModuleOptions options;
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        options.insert(pairs.at(i).toString(), pairs.at(i + 1));
    return options;
}

} // namespace

class TestCoreModule : public QObject
{
    Q_OBJECT

private slots:
    void optionProtocol_data();
    void optionProtocol();
    void setupNamesTheModule();
    void defaults();
    void streamStatusReachesState();
    void optionsWindowButtons_data();
    void optionsWindowButtons();
    void optionsAcrossThreads();
    void stringConnects_data();
    void stringConnects();
    void propagatorTables_data();
    void propagatorTables();
    void modLockerCopy();
    void destructionDeletesActionsOnce_data();
    void destructionDeletesActionsOnce();
    void destructionKeepsInstalledPropagators();
};

void TestCoreModule::optionProtocol_data()
{
    // op picks the call, input is its argument list, result is checked only for "set", and changes
    // holds the pairs expected to overlay the table after setup.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QVariantList>("input");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QVariantList>("changes");

    const QVariantList none;
    QTest::newRow("set unknown key") << "set" << QVariantList{"z", 5} << false << none;
    QTest::newRow("set invalid value") << "set" << QVariantList{"a", QVariant()} << false << none;
    QTest::newRow("set held key") << "set" << QVariantList{"a", 7} << true << QVariantList{"a", 7};
    QTest::newRow("list: name, value, name without value")
            << "list" << QVariantList{"a", 7, "b"} << true << QVariantList{"a", 7};
    QTest::newRow("list: pair with a number for a name is skipped")
            << "list" << QVariantList{3, 9, "b", 8} << true << QVariantList{"b", 8};
    QTest::newRow("list: empty only publishes") << "list" << none << true << none;
    QTest::newRow("recv: a and z into a and b")
            << "recv" << QVariantList{"a", 7, "z", 9} << true << QVariantList{"a", 7};
    QTest::newRow("recv: invalid value keeps the old one")
            << "recv" << QVariantList{"a", QVariant()} << true << none;
}

void TestCoreModule::optionProtocol()
{
    QFETCH(QString, op);
    QFETCH(QVariantList, input);
    QFETCH(bool, result);
    QFETCH(QVariantList, changes);

    OptionModule module;
    module.setup();
    ModuleOptions expected = module.options;
    // The expected table is the full post-setup table with the changes laid over it, so unchanged
    // entries such as b must survive.
    expected.insert(table(changes));
    QSignalSpy published(&module, &ZoMIFound::sendOptions);

    if (op == "set")
        QCOMPARE(module.setOption(input.value(0).toString(), input.value(1)), result);
    else if (op == "list")
        module.setOptionsFromList(input);
    else
        module.recvOptions(table(input));

    QCOMPARE(module.options, expected);
    // Per these rows, setOption alone neither applies nor publishes, while the list and receive
    // paths do both once, even with an empty list or nothing accepted.
    const int publishes = op == "set" ? 0 : 1;
    QCOMPARE(module.applied, publishes);
    QCOMPARE(published.count(), publishes);
    if (publishes)
        QCOMPARE(published.at(0).at(0).value<ModuleOptions>(), expected);
}

void TestCoreModule::setupNamesTheModule()
{
    OptionModule module;
    module.setup();
    QCOMPARE(module.objectName(), QString("OptionModule"));
    // setup names the object and stores the same name under the ".name" option.
    QCOMPARE(module.getOption(".name"), QVariant("OptionModule"));
    QCOMPARE(module.actions.size(), 2);

    // The configuration's name replaces the option, not the object name.
    QVERIFY(module.setOption(".name", "Bridge"));
    QCOMPARE(module.objectName(), QString("OptionModule"));
}

void TestCoreModule::defaults()
{
    OptionModule module;
    module.setup();
    QCOMPARE(module.getAction("start"), nullptr);
    QCOMPARE(module.getActions(), &module.actions);
    QCOMPARE(module.getOptions(), &module.options);
    QCOMPARE(module.getOption("missing"), QVariant());
    QCOMPARE(module.errorString(), QString());
    // With no override, init and initWidgets report success and every widget getter returns null.
    QVERIFY(module.initWidgets(nullptr));
    QVERIFY(module.init());
    QCOMPARE(module.getWMain(nullptr), nullptr);
    QCOMPARE(module.getWOptions(nullptr), nullptr);
    QCOMPARE(module.getWState(nullptr), nullptr);
    QCOMPARE(module.property("isneedthreadgui"), QVariant(false));

    ZoMIFound found(1);
    ZoMIStream stream(2);
    QCOMPARE(found.property("mt").toInt(), -1);
    QCOMPARE(stream.property("mt").toInt(), 0);
    QCOMPARE(module.property("mt").toInt(), 1);
    QCOMPARE(Probe().instance(0, nullptr), QVariant());
    QCOMPARE(Probe().depends(), QString());

    const Logger logger;
    QCOMPARE(logger.objectName(), QString("logger"));
    // The enum must be registered under this exact spelling, or string-based and queued
    // connections naming Logger::Level fail at run time.
    QCOMPARE(QMetaType::type("Logger::Level"), qMetaTypeId<Logger::Level>());
}

void TestCoreModule::streamStatusReachesState()
{
    ZoMIStream module(0);
    QSignalSpy states(&module, SIGNAL(state(QString, Logger::Level)));
    // The stream status signal is expected to be re-emitted as state at the default level MM.
    emit module.myStatus("Switched to channel 3");
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).toString(), QString("Switched to channel 3"));
    QCOMPARE(states.at(0).at(1).value<Logger::Level>(), Logger::MM);
}

void TestCoreModule::optionsWindowButtons_data()
{
    // Stored as int and cast back to StandardButton when the button is looked up.
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("publishes");

    // Ok stores, announces, and the module refreshes the window from its table.
    QTest::newRow("Ok") << int(QDialogButtonBox::Ok) << QStringList{"write", "changed", "read"}
                        << 1;
    QTest::newRow("Cancel re-reads") << int(QDialogButtonBox::Cancel) << QStringList{"read"} << 0;
}

void TestCoreModule::optionsWindowButtons()
{
    QFETCH(int, button);
    QFETCH(QStringList, calls);
    QFETCH(int, publishes);

    OptionModule module;
    module.setup();
    RecordingOptions window;
    window.options = &module.options;
    module.woptions = &window;
    // The test wires this itself. On Ok the window writes and emits changed, and the module then
    // re-reads the window, giving "read" last and one publish. Cancel only re-reads.
    connect(&window, &WAbstractOptions::changed, &module, &ZoMIFound::actForOptionsChanged);
    QSignalSpy published(&module, &ZoMIFound::sendOptions);

    QCOMPARE(window.buttonBox.objectName(), QString("buttonBox"));
    // click() runs its slots synchronously, so the calls are complete before the comparison.
    window.buttonBox.button(QDialogButtonBox::StandardButton(button))->click();
    QCOMPARE(window.calls, calls);
    QCOMPARE(published.count(), publishes);
}

void TestCoreModule::optionsAcrossThreads()
{
    // A module in a pool thread changes its table; the GUI-thread window
    // re-reads later in its own thread, and reads the table under the lock.
    QThread pool;
    pool.start();
    OptionModule module;
    module.setup();
    RecordingOptions window;
    WAbstractMain mainWindow;
    module.woptions = &window;
    module.wmain = &mainWindow;
    // Setup and the widget pointers are set before the move; peer and log stay in the GUI thread,
    // so their connections become queued.
    module.moveToThread(&pool);
    // Both registered types cross the thread by the signatures' own spelling.
    Sink log;
    OptionModule peer(1);
    peer.setup();
    QVERIFY(connect(&module, SIGNAL(state(QString, Logger::Level)), &log,
                    SLOT(append(QString, Logger::Level))));
    QVERIFY(connect(&module, SIGNAL(sendOptions(ModuleOptions)), &peer,
                    SLOT(recvOptions(ModuleOptions))));

    const QVariantList change{"a", 42};
    // BlockingQueuedConnection runs the slot in the pool thread and waits for it; called from the
    // pool thread itself, it would deadlock.
    QVERIFY(QMetaObject::invokeMethod(&module, "setOptionsFromList", Qt::BlockingQueuedConnection,
                                      Q_ARG(QVariantList, change)));
    // The window's re-read is queued into the GUI thread, so it cannot have happened yet.
    // QTRY_COMPARE spins the event loop until it arrives.
    QCOMPARE(window.calls, QStringList());
    QTRY_COMPARE(window.calls, QStringList{"read"});
    const auto optionA = [](const ModuleOptions &o) { return o.value("a"); };
    QCOMPARE(module.withOptions(optionA), QVariant(42));
    // recvOptions reaches peer through a queued connection, so it needs the event loop too.
    QTRY_COMPARE(peer.getOption("a"), QVariant(42));
    QCOMPARE(log.texts, QStringList{"applied"});
    QCOMPARE(log.levels, QList<int>{Logger::EE});
    QCOMPARE(log.threads, QList<QThread *>{QThread::currentThread()});

    // QObject::moveToThread must be called from the object's current thread, so the move is
    // requested inside the pool thread. The pool stops only after the module has left it.
    QVERIFY(QMetaObject::invokeMethod(&module, "moveMeToTheMainThread",
                                      Qt::BlockingQueuedConnection));
    QCOMPARE(module.thread(), QThread::currentThread());
    pool.quit();
    pool.wait();
}

void TestCoreModule::stringConnects_data()
{
    // Both columns keep the method-code prefix that SIGNAL and SLOT add, so they can go straight
    // to QObject::connect.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("member");

    QTest::newRow("state to the log") << QByteArray(SIGNAL(state(QString, Logger::Level)))
                                      << QByteArray(SLOT(append(QString, Logger::Level)));
    QTest::newRow("state at the default level")
            << QByteArray(SIGNAL(state(QString))) << QByteArray(SLOT(append(QString)));
    QTest::newRow("options to a module's table") << QByteArray(SIGNAL(sendOptions(ModuleOptions)))
                                                 << QByteArray(SLOT(recvOptions(ModuleOptions)));
    QTest::newRow("stream results into a stream module")
            << QByteArray(SIGNAL(ImReady(QVariantList)))
            << QByteArray(SLOT(StartProcessing(QVariantList)));
    QTest::newRow("stream status into the log")
            << QByteArray(SIGNAL(myStatus(QString))) << QByteArray(SLOT(append(QString)));
    QTest::newRow("a propagator's list into a stream module")
            << QByteArray(SIGNAL(trySendList(QVariantList)))
            << QByteArray(SLOT(StartProcessing(QVariantList)));
    QTest::newRow("one propagator into another")
            << QByteArray(SIGNAL(trySend(QByteArray))) << QByteArray(SLOT(recvSend(QByteArray)));
}

void TestCoreModule::stringConnects()
{
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, member);

    // Whichever of these objects has the member takes part.
    ZoMIStream stream(0), otherStream(2);
    OptionModule module(1);
    Sink sink;
    PropagatorStreamDirect propagator, otherPropagator;
    const QList<QObject *> objects{&stream,     &module,          &sink,
                                   &propagator, &otherPropagator, &otherStream};
    // mid(1) drops that prefix before normalizing, so "2state(QString)" is looked up as
    // "state(QString)".
    const auto has = [](QObject *o, const QByteArray &m) {
        return o->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(m.mid(1))) >= 0;
    };
    QObject *sender = nullptr, *receiver = nullptr;
    // The else-if stops one object from being both sender and receiver. For trySend to recvSend,
    // the first propagator sends and otherPropagator receives, which is why each kind appears
    // twice.
    for (QObject *o : objects) {
        if (!sender && has(o, signal))
            sender = o;
        else if (!receiver && has(o, member))
            receiver = o;
    }
    QVERIFY(sender && receiver);
    QVERIFY(QObject::connect(sender, signal, receiver, member));
}

void TestCoreModule::propagatorTables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("feedbackTable");
    QTest::addColumn<bool>("feedbackPropagator");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("installed");

    // feedbackTable picks pgFeedback or pgStream, and feedbackPropagator picks the propagator's
    // kind. accepted is setPropagator's return, and installed says whether the table then holds
    // it. A declared name with the wrong kind is accepted but not stored.
    QTest::newRow("undeclared stream name") << "nothing" << false << false << false << false;
    QTest::newRow("undeclared feedback name") << "nothing" << true << true << false << false;
    QTest::newRow("stream name, stream propagator") << "out" << false << false << true << true;
    QTest::newRow("feedback name, feedback propagator") << "ask" << true << true << true << true;
    QTest::newRow("stream name, feedback propagator") << "out" << false << true << true << false;
    QTest::newRow("feedback name, stream propagator") << "ask" << true << false << true << false;
}

void TestCoreModule::propagatorTables()
{
    QFETCH(QString, name);
    QFETCH(bool, feedbackTable);
    QFETCH(bool, feedbackPropagator);
    QFETCH(bool, accepted);
    QFETCH(bool, installed);

    OptionModule module;
    PropagatorStreamDirect stream;
    PropagatorFeedbackDirect feedback;
    // The cast gives both branches of the conditional a common type.
    Propagator *p = feedbackPropagator ? static_cast<Propagator *>(&feedback) : &stream;
    const auto value = [&]() -> Propagator * {
        return feedbackTable ? static_cast<Propagator *>(module.pgFeedback.value(name))
                             : module.pgStream.value(name);
    };
    const auto isNull = [&] {
        return feedbackTable ? module.pgFeedback.isNull(name) : module.pgStream.isNull(name);
    };
    // Before any install, even an undeclared name yields a Null-type object rather than nullptr.
    QCOMPARE(value()->type, Propagator::Null);
    QVERIFY(isNull());

    QCOMPARE(module.setPropagator(name, p, feedbackTable), accepted);
    QCOMPARE(module.getPropagator(name, feedbackTable), installed ? p : nullptr);
    QCOMPARE(isNull(), !installed);
    QCOMPARE(value()->type, installed ? Propagator::Direct : Propagator::Null);

    // Clearing cuts what the propagator sends, keeps it alive, and is always true.
    int heard = 0;
    connect(&stream, &PropagatorStream::trySend, [&heard] { ++heard; });
    connect(&feedback, &PropagatorFeedback::tryRead, [&heard] { ++heard; });
    QVERIFY(module.clearPropagator(name, feedbackTable));
    QVERIFY(isNull());
    stream.send("x");
    feedback.read(1);
    // Worked case: when installed, the cleared propagator's own signal goes unheard and the other
    // one is heard, so 1; otherwise nothing was cut and both are heard, so 2.
    QCOMPARE(heard, installed ? 1 : 2);
}

void TestCoreModule::modLockerCopy()
{
    OptionModule module;
    // Copying while the original is locked shows the copy gets its own unlocked mutex but keeps
    // the same owner. OptionModule's copy instead points its locker at the new module.
    module.locker.mutex.lock();
    ModLocker copy(module.locker);
    QCOMPARE(copy.owner, &module);
    QVERIFY(copy.mutex.tryLock());
    copy.mutex.unlock();
    module.locker.mutex.unlock();
}

void TestCoreModule::destructionDeletesActionsOnce_data()
{
    QTest::addColumn<bool>("originalFirst");

    QTest::newRow("copies die first") << false;
    QTest::newRow("original dies first") << true;
}

void TestCoreModule::destructionDeletesActionsOnce()
{
    QFETCH(bool, originalFirst);

    // unique_ptr lets each row choose the destruction order explicitly.
    auto original = std::make_unique<OptionModule>();
    original->setup();
    original->setOption("a", 5);
    QHash<QString, int> deleted;
    for (auto it = original->actions.cbegin(); it != original->actions.cend(); ++it) {
        const QString name = it.key();
        // The name is captured by value because `it` moves on before any action is destroyed.
        connect(it.value(), &QObject::destroyed, [&deleted, name] { ++deleted[name]; });
    }
    auto copy = std::make_unique<OptionModule>(*original);
    auto copyOfCopy = std::make_unique<OptionModule>(*copy);
    QCOMPARE(copyOfCopy->actions, original->actions);
    QCOMPARE(copyOfCopy->getOption("a"), QVariant(5));
    // The original declared "out", but the copied stream table is empty, since copies build no
    // names of their own.
    QCOMPARE(copyOfCopy->pgStream.table.size(), 0);
    QCOMPARE(copyOfCopy->locker.owner, copyOfCopy.get());

    // When the original goes first, the later reset on an empty pointer does nothing.
    if (originalFirst)
        original.reset();
    copyOfCopy.reset();
    copy.reset();
    original.reset();
    // Each action is destroyed exactly once, in either order, even though three modules held it.
    QCOMPARE(deleted, (QHash<QString, int>{{"start", 1}, {"stop", 1}}));
}

void TestCoreModule::destructionKeepsInstalledPropagators()
{
    // Declared before the propagator: its destroyed signal still sets the
    // flag when it goes at the end of this function.
    bool installedDeleted = false;
    auto module = std::make_unique<OptionModule>();
    PropagatorStreamDirect installed;
    QVERIFY(module->setPropagator("out", &installed, false));
    int nullsDeleted = 0;
    // "unwired" was never declared and "ask" was declared empty, yet both give objects that the
    // test expects the module to delete, unlike the installed propagator.
    for (QObject *null : {static_cast<QObject *>(module->pgStream.value("unwired")),
                          static_cast<QObject *>(module->pgFeedback.value("ask"))})
        connect(null, &QObject::destroyed, [&nullsDeleted] { ++nullsDeleted; });
    connect(&installed, &QObject::destroyed, [&installedDeleted] { installedDeleted = true; });

    // A module destroyed while someone holds its lock says so and goes on.
    module->locker.mutex.lock();
    // QTest also fails if these messages never appear, so the locked destruction must emit both.
    QTest::ignoreMessage(QtDebugMsg, "Locked");
    QTest::ignoreMessage(QtWarningMsg, "QMutex: destroying locked mutex");
    module.reset();
    QCOMPARE(nullsDeleted, 2);
    QVERIFY(!installedDeleted);
}

VARNEX_WIDGET_TEST_MAIN(TestCoreModule)

#include "tst_coremodule.moc"
