#pragma once

#include "core/logger.h"
#include "core/modlocker.h"
#include "core/moduleoptions.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QVariantList>

#include <utility>

class QAction;
class QWidget;
class WAbstractMain;
class WAbstractOptions;
class WAbstractState;

// What every module has: its id, options and the option protocol, actions,
// windows, lock and the status signal that feeds the log. A module lives in
// the GUI thread or in a pool thread; its windows live in the GUI thread.
class ZO_CORE_EXPORT ZoMIFound : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isneedthreadgui READ isNeedThreadGui)
    Q_PROPERTY(ModType mt READ modType)

public:
    enum ModType { NoKind = -1, Stream = 0, Extended = 1 };
    Q_ENUM(ModType)

    ZoMIFound(int id, QObject *parent = nullptr);
    // Takes id, kind, options and the same action objects; the copy never
    // deletes the actions it took (their original does), has no windows and
    // gets a lock of its own.
    ZoMIFound(const ZoMIFound &other, QObject *parent = nullptr);
    ~ZoMIFound() override;

    bool isNeedThreadGui() const { return isneedthreadgui; }
    ModType modType() const { return mt; }

    // Names the module after its class, then lets it declare its options
    // and actions. The kernel calls it once, right after creating the module.
    void setup();
    void initInterface(QObject *);

    // Runs f(options) holding the options mutex, for readers and writers in
    // other threads (windows, the logger). f must not call back into the
    // module's option operations.
    template<typename F>
    auto withOptions(F f) -> decltype(f(std::declval<ModuleOptions &>()))
    {
        QMutexLocker lock(&optionsMutex);
        return f(options);
    }

    virtual QHash<QString, QAction *> *getActions();
    virtual ModuleOptions *getOptions();
    virtual QAction *getAction(QString name);
    virtual QVariant getOption(QString name);
    // Refuses (false) a key the table does not hold and an invalid value.
    virtual bool setOption(QString name, QVariant value);
    virtual QString errorString();
    virtual bool initWidgets(QWidget *parent);
    virtual QWidget *getWMain(QWidget *parent);
    virtual QWidget *getWOptions(QWidget *parent);
    virtual QWidget *getWState(QWidget *parent);

    const int id; // index of the module's record in the kernel
    WAbstractMain *wmain = nullptr;
    WAbstractOptions *woptions = nullptr;
    WAbstractState *wstate = nullptr;
    // Written in the module's thread, read by GUI-thread windows and the
    // logger: access it from other threads through withOptions.
    ModuleOptions options;
    QHash<QString, QAction *> actions; // owned, unless taken from another module
    QString errorText;
    ModLocker locker;

signals:
    void state(QString str, Logger::Level level = Logger::MM);
    void closeWMain();
    void closeWOptions();
    void sendOptions(ModuleOptions options);

public slots:
    virtual bool init();
    virtual void final();
    virtual void updateWMain();
    virtual void updateWOptions();
    // Alternating names and values, each pair through setOption.
    virtual void setOptionsFromList(const QVariantList &data);
    // Copies the valid values of the names this module already holds.
    virtual void recvOptions(ModuleOptions opts);
    virtual void applyOptions();
    // Refreshes both windows, applies and publishes the options.
    void actForOptionsChanged();
    // Must run in the module's own thread.
    void moveMeToTheMainThread();

protected:
    virtual void initOptions();
    virtual void createActions();

    bool isneedthreadgui = false; // set by a module that must stay in the GUI thread
    ModType mt = NoKind;

private:
    ModuleOptions optionsCopy() const;

    // Guards options (the table only, never held across actForOptionsChanged).
    mutable QMutex optionsMutex;
    bool ownsActions = true;
};
