/*
 * Drives a module system through steps the host calls in order: settings first (setOptionsFileName
 * or setSysSettings, which also configure the logger), then translations and loadModules, the
 * connection lines, initModules, and finally unloadModules or the destructor. loadModules appends
 * exactly one record per configured id, failed ones included, so a record's index in `modules` is
 * its module id and every later pass looks modules up by that index. Calls that must run in a
 * module's own thread (init, final, moveMeToTheMainThread) go through blocking queued invocations
 * when the module lives in a pool thread. Quitting counts down the configured quit sources and
 * ends the host through parentObject's quit slot.
 */
#include "core/zokernel.h"

#include "core/logger.h"
#include "core/loggerwidget.h"
#include "core/syssettings.h"
#include "core/threadlauncher.h"
#include "core/zoliblevelinterface.h"
#include "core/zomiextended.h"
#include "core/zomistream.h"
#include "core/zopluginfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QThread>
#include <QTimer>
#include <QTranslator>

namespace {

// Write level used when the settings name no logger level.
constexpr int defaultLoggerLevel = 4;
constexpr int quitDelayMs = 100;

// The framework version that this library reports in the modules' list.
const char coreVersion[] = "1.10.2";
const char coreDate[] = "27.04.2018 ";

// Major, minor and patch packed into the three low bytes, each signed.
QString formatVersion(int packed)
{
    // Example: 0x010A02 gives "1.10.2"; the qint8 casts make a byte of 0xFF read as -1, and bits
    // above the third byte are ignored.
    return QStringLiteral("%1.%2.%3")
            .arg(int(qint8((packed >> 16) & 0xff)))
            .arg(int(qint8((packed >> 8) & 0xff)))
            .arg(int(qint8(packed & 0xff)));
}

// The module out of what instance() gave, through the meta-type system only:
// the plug-in's own copy of the class must never meet a C++ cast here. An
// object of another kind than the plug-in declared is deleted, not kept.
ZoMIFound *moduleOf(const QVariant &made, int type)
{
    QObject *object = made.value<QObject *>();
    ZoMIFound *module = nullptr;
    // Only types 0 and 1 name a class; with any other type the module stays null and the object is
    // deleted. A variant holding no QObject pointer gives null, so nothing is deleted or returned.
    if (type == 0)
        module = qobject_cast<ZoMIStream *>(object);
    else if (type == 1)
        module = qobject_cast<ZoMIExtended *>(object);
    if (!module)
        delete object;
    return module;
}

} // namespace

ZoKernel::ZoKernel(QObject *parent)
    : QObject(parent)
{
    // The logger is made after init as a child of the kernel, so it goes with the kernel unless
    // setWidgetParent hands it on.
    init(parent);
    logger = new Logger(this);
}

ZoKernel::ZoKernel(QWidget *widgetParent, QObject *parent)
    : QObject(parent)
{
    init(parent);
    this->widgetParent = widgetParent;
    logger = new Logger(this);
}

// Shared by both constructors. The pool is parented to parentObject, which may be null; the
// destructor then deletes it. Registering ModuleOptions lets initModules pass option tables by
// value through queued invocations.
void ZoKernel::init(QObject *parent)
{
    quitAllowed = true;
    quitCount = 0;
    sysSettings = nullptr;
    parentObject = parent;
    setObjectName(QStringLiteral("kernel"));
    threadLauncher = new ThreadLauncher(parentObject);
    registerModuleOptionsMetaType();
}

ZoKernel::~ZoKernel()
{
    // Records that unloadModules already cleared have a null module and are skipped here.
    for (const ComplexModule &record : qAsConst(modules)) {
        ZoMIFound *module = record.module;
        if (!module)
            continue;
        // Disconnected first so the module's signals reach nobody while it winds down.
        module->disconnect();
        // A blocking queued call waits for the module's own thread; made from that same thread it
        // would deadlock, hence the direct call in the other branch.
        if (module->thread() != thread()) {
            QMetaObject::invokeMethod(module, "final", Qt::BlockingQueuedConnection);
            // As in unloadModules, the module is brought to the kernel's thread before delete runs
            // there.
            QMetaObject::invokeMethod(module, "moveMeToTheMainThread",
                                      Qt::BlockingQueuedConnection);
        } else {
            module->final();
        }
        delete module;
    }
    modules.clear();
    // Propagators are not owned and are only forgotten; the synchronisers are children and go with
    // the kernel.
    propagators.clear();
    optiSyncs.clear();
    // Without a parent object nobody else would stop the pool.
    if (!parentObject)
        delete threadLauncher;
}

void ZoKernel::log(const QString &text, int level)
{
    // The logger is a QPointer and reads null once its owner has deleted it; the text is then
    // dropped.
    if (logger)
        logger->append(text, Logger::Level(level));
}

int ZoKernel::setOptionsFileName(const QString &fileName)
{
    return setSysSettings(new SysSettings(fileName, this));
}

// Takes ownership of settings, deleting the previous object unless the same pointer is passed
// again. Null leaves the kernel without configuration, so loadModules and loadTranslations find no
// modules.
int ZoKernel::setSysSettings(SysSettings *settings)
{
    if (sysSettings != settings)
        delete sysSettings;
    sysSettings = settings;
    if (!sysSettings)
        return 0;
    // The logger may have gone with a widget parent; a new one is made so the settings can
    // configure it.
    if (!logger)
        logger = new Logger(this);

    bool found = false;
    const int level = sysSettings->getLoggerLevel(&found);
    // Example: settings without a level give write level 4.
    logger->setLevelWrite(Logger::Level(found ? level : defaultLoggerLevel));
    QString file = sysSettings->getLoggerFile();
    if (file.isEmpty())
        file = QStringLiteral("./zo.log");
    logger->setFile(file);

    // A missing file reads as an empty configuration: no module loads, so
    // say once why. Of a file read, say once which lines were skipped.
    const QString name = sysSettings->fileName();
    const QStringList skipped = sysSettings->skippedLines();
    // isFile is false both for a missing path and for a directory; skipped lines are reported only
    // for a file that exists.
    if (!QFileInfo(name).isFile()) {
        log(tr("System configuration %1 not read: file not found").arg(name), Logger::EE);
    } else if (!skipped.isEmpty()) {
        log(tr("System configuration %1: lines skipped, which the INI format cannot parse: %2")
                    .arg(name, skipped.join(QStringLiteral("; "))),
            Logger::WW);
    }

    const QString cfgFile = sysSettings->getSysSettingFileName();
    log(tr("Read config from ") + cfgFile, Logger::CC);
    qDebug() << objectName() << "Read config from" << cfgFile;
    return 0;
}

void ZoKernel::installTranslator(const QString &fileName, const QString &directory)
{
    // The translator becomes a child of the kernel only when it loads; a failed load is deleted at
    // once.
    auto *translator = new QTranslator(this);
    if (translator->load(fileName, directory))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

// Installs Qt's, the core's and the orvel catalogue, then one per distinct module name. Qt
// searches translators last-installed first, so module catalogues win over the base ones for the
// same text.
int ZoKernel::loadTranslations(const QString &language, const QString &directory)
{
    QStringList names;
    // The scan ends at the first id without a module name, so configured ids must run on from 0
    // without a gap.
    for (int id = 0; sysSettings && sysSettings->isModuleNameContains(id); ++id) {
        // Lower-cased and deduplicated: modules "Plot" and "plot" give one catalogue,
        // plot_<language>.
        const QString name = sysSettings->readModuleName(id).toLower();
        if (zoIsPlainFileName(name) && !names.contains(name))
            names.append(name);
    }

    installTranslator(QLatin1String("qt_") + language,
                      QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    installTranslator(QLatin1String("core_") + language, directory);
    installTranslator(QLatin1String("orvel_") + language, directory);

    // The log widget is made here, under the widget parent; its block limit applies only when the
    // settings give one.
    if (widgetParent && logger) {
        logger->createWidget(widgetParent);
        bool found = false;
        const int count = sysSettings ? sysSettings->getLoggerBlockCount(&found) : 0;
        if (found)
            logger->setMaximumBlockCount(count);
    }

    for (const QString &name : qAsConst(names))
        installTranslator(name + QLatin1Char('_') + language, directory);
    return 0;
}

void ZoKernel::appendFailed(ComplexModule record)
{
    // Keeps lli when the library loaded, so getModulesInfo can still name it, but forces a null
    // module and type -1; a default record alone would read as type 0.
    record.module = nullptr;
    record.type = -1;
    modules.append(record);
}

int ZoKernel::loadModules(const QString &directory)
{
    if (!sysSettings)
        return 0;
    // One loader serves every id, pointed at each file in turn.
    QPluginLoader loader;
    const QDir dir(directory);
    for (int id = 0; sysSettings->isModuleNameContains(id); ++id) {
        const QString name = sysSettings->readModuleName(id);
        // Absolute: the loader looks for a relative name in Qt's library
        // paths, not in the working folder the check below looks in.
        const QString file = dir.absoluteFilePath(zoPluginFileName(name));
        // A name that zoIsPlainFileName rejects is treated like a missing file.
        if (!zoIsPlainFileName(name) || !QFileInfo::exists(file)) {
            // No library: the record has neither module nor interface and is listed as Unknown.
            appendFailed({});
            log(tr("can't load ") + name + tr(" plugin, file not exists"), Logger::MM);
            qDebug() << objectName() << "can't load " << name << " plugin, file not exists";
            continue;
        }

        loader.setFileName(file);
        QObject *root = loader.instance();
        if (!root) {
            appendFailed({});
            log(tr("can't load ") + name + tr(" plugin"), Logger::MM);
            log(loader.errorString(), Logger::MM);
            qDebug() << objectName() << "can't load " << name << " plugin!";
            qDebug() << loader.errorString();
            continue;
        }
        qDebug() << objectName() << "Load plugin" << name;

        auto *lli = qobject_cast<ZoLibLevelInterface *>(root);
        // A root object that is not a ZoLibLevelInterface yields no interface and no type.
        const int type = lli ? typeOfInterface(lli->modiface()) : -1;
        if (lli && type == -1) {
            appendFailed({nullptr, lli, -1});
            log(tr("Unknown interface ") + lli->modiface() + tr(" of module ") + lli->name(),
                Logger::MM);
            qDebug() << objectName() << "Unknown interface" << lli->modiface() << "of module"
                     << lli->name();
            continue;
        }
        // The plug-in makes a module for this id, so one library can serve several ids.
        ZoMIFound *module = lli ? moduleOf(lli->instance(id, nullptr), type) : nullptr;
        if (!module) {
            appendFailed({nullptr, lli, -1});
            log(tr("can't load ") + name + tr(" plugin"), Logger::MM);
            qDebug() << objectName() << "can't load " << name << " plugin!"
                     << (lli ? "no module" : "no interface");
            continue;
        }

        // setup runs first, then this id's configured values are read into the module's options
        // table.
        module->setup();
        sysSettings->readModuleSetting(id, module->getOptions());

        const int t = sysSettings->readModuleThread(id);
        // A negative setting keeps the module in the kernel's thread; pool indices run from 0 to
        // maxPoolThreads - 1, and a larger one is logged and ignored.
        if (t >= 0) {
            // A module that needs the GUI thread is not moved; only a debug warning is given.
            if (module->isNeedThreadGui())
                qDebug() << "Warning:" << name << "can not be moved to thread"
                         << threadLauncher->threadAt(t);
            else if (t >= ThreadLauncher::maxPoolThreads)
                log(tr("Module %1: .thread %2 is beyond the last pool thread %3; the module "
                       "stays in the kernel's thread")
                            .arg(name)
                            .arg(t)
                            .arg(ThreadLauncher::maxPoolThreads - 1),
                    Logger::EE);
            else
                module->moveToThread(threadLauncher->placeAt(t));
        }

        // Read after any move, so the log names the thread the module actually lives in.
        QThread *home = module->thread();
        log(tr("Load module ") + name
                    + tr(" to thread  0x%1 (")
                              .arg(quintptr(home), QT_POINTER_SIZE * 2, 16, QLatin1Char('0'))
                    + lli->version() + tr(" builded:") + lli->date() + QLatin1String(")\n"),
            Logger::CC);
        // A module in a pool thread hands its messages over to the logger,
        // which stays in ours, through the logger's bounded queue.
        if (logger)
            logger->connectModule(module);
        qDebug() << objectName() << "Load module" << name << "(v " << lli->version()
                 << ") to thread" << home;
        // Appended only after setup, settings and placement, the only path that stores a module.
        modules.append({module, lli, type});
    }
    return 0;
}

QWidget *ZoKernel::getLogger()
{
    if (!logger)
        return nullptr;
    return logger->getWidget();
}

int ZoKernel::initModules()
{
    // Three passes in fixed order: every module is initialised before any applies its options, and
    // applyOptions is issued to all before any table is sent to others; only then is the start
    // signalled.
    const QList<ComplexModule> records = modules;
    for (const ComplexModule &record : records) {
        ZoMIFound *module = record.module;
        if (!module)
            continue;
        bool ok = true;
        // initWidgets is called directly, in the kernel's thread, even for pool modules; only init
        // crosses to the module's thread.
        if (widgetParent)
            ok = module->initWidgets(widgetParent);
        bool initialised = false;
        // The blocking call returns init's result through Q_RETURN_ARG; if the invocation fails,
        // initialised stays false.
        if (module->thread() != thread())
            QMetaObject::invokeMethod(module, "init", Qt::BlockingQueuedConnection,
                                      Q_RETURN_ARG(bool, initialised));
        else
            initialised = module->init();
        // A failed init is only reported; the module stays in the list and still gets options and
        // the start.
        ok = ok && initialised;
        qDebug() << "init" << record.lli->name() << (ok ? "true" : "false");
    }
    for (const ComplexModule &record : records) {
        // AutoConnection queues the call for a pool module, so applyOptions may still be pending
        // when the tables are read below.
        if (record.module)
            QMetaObject::invokeMethod(record.module, "applyOptions", Qt::AutoConnection);
    }
    for (const ComplexModule &record : records) {
        ZoMIFound *module = record.module;
        if (!module)
            continue;
        // The module may be writing its table in its own thread right now.
        const ModuleOptions options
                = module->withOptions([module](ModuleOptions &) { return *module->getOptions(); });
        QMetaObject::invokeMethod(module, "sendOptions", Qt::AutoConnection,
                                  Q_ARG(ModuleOptions, options));
    }
    // connectKernelLine wires action parties to the no-argument overload and stream modules to the
    // QVariantList one.
    emit actStart();
    emit actStart(QByteArray());
    emit actStart(QVariantList());
    return 0;
}

QList<ModuleOptions *> ZoKernel::getModulesOptions()
{
    // One entry per record, null for a failed one, so index i belongs to module id i; the pointers
    // are those getOptions returns, not copies.
    QList<ModuleOptions *> list;
    for (const ComplexModule &record : qAsConst(modules))
        list.append(record.module ? record.module->getOptions() : nullptr);
    return list;
}

void ZoKernel::getModulesInfo(QList<QString> &list) const
{
    if (sysSettings)
        list << QStringLiteral("config") << sysSettings->readVersion() << QStringLiteral("-")
             << QStringLiteral("-") << QStringLiteral("-");
    list << QStringLiteral("core") << QLatin1String(coreVersion) << QStringLiteral("-")
         << QStringLiteral("std") << QLatin1String(coreDate);
    for (const ComplexModule &record : modules) {
        if (!record.lli) {
            for (int i = 0; i < 5; ++i)
                list << QStringLiteral("Unknown");
            continue;
        }
        const QString name = record.lli->name();
        // The name is matched against every string already listed, versions and dates included, so
        // a library serving several ids is listed once; Unknown rows are never skipped.
        if (list.contains(name))
            continue;
        // vercore is unpacked by formatVersion, e.g. 0x010A02 as 1.10.2.
        list << name << record.lli->version() << formatVersion(record.lli->vercore())
             << record.lli->build() << record.lli->date();
    }
}

// Leaves the records in place with a null module, so ids keep their indices and the destructor
// skips them.
int ZoKernel::unloadModules()
{
    // Home first: a module dies in the kernel's thread, and its deletion
    // does not wait on a pool thread's event loop.
    for (const ComplexModule &record : qAsConst(modules)) {
        if (record.module && record.module->thread() != thread())
            QMetaObject::invokeMethod(record.module, "moveMeToTheMainThread",
                                      Qt::BlockingQueuedConnection);
    }
    // The lines the modules handed to the log are written while the modules
    // can still be named.
    if (logger)
        QCoreApplication::sendPostedEvents(logger.data(), QEvent::MetaCall);
    for (ComplexModule &record : modules) {
        if (!record.module)
            continue;
        record.module->disconnect();
        // Deletion waits until control returns to this thread's event loop.
        record.module->deleteLater();
        record.module = nullptr;
    }
    return 0;
}

// The kind stored in ComplexModule::type: 0 stream, 1 extended, -1 for any other interface name.
int ZoKernel::typeOfInterface(const QString &modiface)
{
    if (modiface == QLatin1String("ZoMIStream"))
        return 0;
    if (modiface == QLatin1String("ZoMIExtended"))
        return 1;
    return -1;
}

void ZoKernel::tryQuit()
{
    // Post-decrement compared with 1: with quitCount 2 the first call leaves 1 and does nothing,
    // the second leaves 0 and starts the timer. Later calls go below zero and never fire again;
    // with no counted source a call only makes it -1.
    if (quitCount-- == 1)
        QTimer::singleShot(quitDelayMs, this, &ZoKernel::quit);
}

void ZoKernel::cancelQuit()
{
    // Only construction sets quitAllowed to true; nothing here resets it.
    quitAllowed = false;
}

void ZoKernel::quit()
{
    // The host's quit slot is invoked by name from the event loop, so parentObject must offer a
    // quit() slot; after cancelQuit or without a parent nothing happens.
    if (quitAllowed && parentObject)
        QTimer::singleShot(0, parentObject, SLOT(quit()));
}
