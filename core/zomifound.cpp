/*
 * Base of every module: keeps its id, a mutex-guarded options table, its action table, its windows
 * and a locker used by the propagators. setup must run once construction is complete, because it
 * calls the virtual initOptions and createActions. Option changes from a list, a received table or
 * a window end in actForOptionsChanged. It refreshes the windows, lets the subclass apply the
 * options, then emits a snapshot.
 */
#include "core/zomifound.h"

#include "core/wabstractmain.h"
#include "core/wabstractoptions.h"

#include <QAction>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QThread>

Q_LOGGING_CATEGORY(logModule, "ZoMIFound")

namespace {

// A window that shares the module's thread reads at once; one in another
// thread reads later in its own, and the module does not wait.
void refreshWindow(const QObject *module, QWidget *window)
{
    if (!window)
        return;
    const auto type
            = window->thread() == module->thread() ? Qt::DirectConnection : Qt::QueuedConnection;
    // A window without a readOptions slot makes invokeMethod return false, and nothing happens.
    QMetaObject::invokeMethod(window, "readOptions", type);
}

} // namespace

ZoMIFound::ZoMIFound(int id, QObject *parent)
    : QObject(parent)
    , id(id)
    , locker(this)
{
    registerModuleOptionsMetaType();
    registerLoggerLevelMetaType();
}

// The copy shares the original's action pointers but does not own them, so only the original
// deletes them.
ZoMIFound::ZoMIFound(const ZoMIFound &other, QObject *parent)
    : QObject(parent)
    , id(other.id)
    , options(other.optionsCopy())
    , actions(other.actions)
    , locker(this)
    , isneedthreadgui(other.isneedthreadgui)
    , mt(other.mt)
    , ownsActions(false)
{ }

ZoMIFound::~ZoMIFound()
{
    if (ownsActions)
        qDeleteAll(actions);
    // A mutex still held at destruction is left locked and only logged.
    if (locker.mutex.tryLock())
        locker.mutex.unlock();
    else
        qCDebug(logModule, "Locked");
}

void ZoMIFound::setup()
{
    const QString name = QString::fromLatin1(metaObject()->className());
    setObjectName(name);
    {
        QMutexLocker lock(&optionsMutex);
        // ".name" is entered before initOptions runs, so setOption can change it later.
        options.insert(QStringLiteral(".name"), name);
    }
    initOptions();
    createActions();
}

void ZoMIFound::initInterface(QObject *)
{
    wmain = nullptr;
    woptions = nullptr;
    wstate = nullptr;
}

QHash<QString, QAction *> *ZoMIFound::getActions()
{
    return &actions;
}

ModuleOptions *ZoMIFound::getOptions()
{
    return &options;
}

QAction *ZoMIFound::getAction(QString)
{
    return nullptr;
}

QVariant ZoMIFound::getOption(QString name)
{
    QMutexLocker lock(&optionsMutex);
    return options.value(name);
}

// Only names already in the table take a value, and an invalid variant is refused. The set of
// option names never grows here.
bool ZoMIFound::setOption(QString name, QVariant value)
{
    QMutexLocker lock(&optionsMutex);
    auto it = options.find(name);
    if (it == options.end() || !value.isValid())
        return false;
    *it = value;
    return true;
}

QString ZoMIFound::errorString()
{
    return errorText;
}

bool ZoMIFound::initWidgets(QWidget *)
{
    return true;
}

QWidget *ZoMIFound::getWMain(QWidget *)
{
    return nullptr;
}

QWidget *ZoMIFound::getWOptions(QWidget *)
{
    return nullptr;
}

QWidget *ZoMIFound::getWState(QWidget *)
{
    return nullptr;
}

bool ZoMIFound::init()
{
    return true;
}

void ZoMIFound::final() { }

void ZoMIFound::updateWMain()
{
    refreshWindow(this, wmain);
}

void ZoMIFound::updateWOptions()
{
    refreshWindow(this, woptions);
}

// Example: ["rate", 5, 7, "x", "mode"]. "rate" becomes 5. Index 2 holds 7, not a string, so the 7
// and "x" pair is skipped. "mode" at the end has no value and is refused.
void ZoMIFound::setOptionsFromList(const QVariantList &data)
{
    for (int i = 0; i < data.size(); i += 2) {
        if (data.at(i).userType() != QMetaType::QString)
            continue;
        // A name at the end of the list has no value: setOption refuses it.
        setOption(data.at(i).toString(), i + 1 < data.size() ? data.at(i + 1) : QVariant());
    }
    // Runs even when no option was accepted, so windows refresh and sendOptions fires on every
    // call.
    actForOptionsChanged();
}

// Keys absent from the module's table and invalid values are ignored, so a foreign table can
// update only shared names.
void ZoMIFound::recvOptions(ModuleOptions opts)
{
    {
        QMutexLocker lock(&optionsMutex);
        const QStringList names = opts.keys();
        for (const QString &name : names) {
            const QVariant value = opts.value(name);
            auto it = options.find(name);
            if (it != options.end() && value.isValid())
                *it = value;
        }
    }
    actForOptionsChanged();
}

void ZoMIFound::applyOptions() { }

void ZoMIFound::actForOptionsChanged()
{
    updateWMain();
    updateWOptions();
    applyOptions();
    // Emits a copy taken under the mutex, so receivers in other threads do not read the live
    // table.
    emit sendOptions(optionsCopy());
}

void ZoMIFound::moveMeToTheMainThread()
{
    // Qt's moveToThread must be called from the thread the object currently lives in.
    moveToThread(QCoreApplication::instance()->thread());
}

ModuleOptions ZoMIFound::optionsCopy() const
{
    QMutexLocker lock(&optionsMutex);
    return options;
}

void ZoMIFound::initOptions() { }

void ZoMIFound::createActions() { }
