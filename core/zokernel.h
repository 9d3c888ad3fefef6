#pragma once

#include "core/coreglobal.h"
#include "core/moduleoptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Logger;
class OptiSync;
class Propagator;
class QMenu;
class QToolBar;
class QWidget;
class SysSettings;
class ThreadLauncher;
class ZoLibLevelInterface;
class ZoMIFound;

// One configured module: the module (null when its plug-in failed), the
// plug-in's root interface (null when no library loaded) and the kind, -1
// failed, 0 stream, 1 extended. A default record is all zero.
struct ComplexModule
{
    ZoMIFound *module = nullptr;
    ZoLibLevelInterface *lli = nullptr;
    int type = 0;
};

// Runs a system of modules for a host: reads the system configuration,
// installs translators, loads one plug-in module per configured id (into
// pool threads where configured), wires them as the connection lines say,
// hands out windows, menus, tool bars and the log view, initialises and
// finally unloads the modules, and counts the configured quit sources.
// Lives in the host's GUI thread and is driven only from there; operations
// return 0 or nothing and report through the log.
class ZO_CORE_EXPORT ZoKernel : public QObject
{
    Q_OBJECT

public:
    explicit ZoKernel(QObject *parent = nullptr);
    ZoKernel(QWidget *widgetParent, QObject *parent);
    ~ZoKernel() override;

    int setOptionsFileName(const QString &fileName);
    int setSysSettings(SysSettings *settings);
    int loadTranslations(const QString &language, const QString &directory);
    int loadModules(const QString &directory);
    QWidget *getLogger();
    // Wires the modules as the group "connections" says; after loadModules,
    // before initModules.
    int makeConnections();
    // Joins two modules for one propagator line (items as the line gives
    // them); true when every connection and installation held. Propagators
    // it creates are recorded in `propagators` and live until the process
    // ends.
    bool connMod2Mod(QStringList items);
    int initModules();
    QList<ModuleOptions *> getModulesOptions();
    // Five strings per row: the configuration, the core, then one row per
    // plug-in ("Unknown" five times for a failed record).
    void getModulesInfo(QList<QString> &list) const;
    int unloadModules();
    static int typeOfInterface(const QString &modiface);

    void setWidgetParent(QWidget *parent);
    QList<QWidget *> getWMains();
    QList<QWidget *> getWOptions();
    void updateWidgets();
    QList<QMenu *> getMenus();
    QList<QToolBar *> getToolBars();

    QObject *parentObject = nullptr; // its quit() ends the host; owns the pool
    QWidget *widgetParent = nullptr;
    SysSettings *sysSettings = nullptr; // owned
    // A child of the kernel, or of the widget parent after setWidgetParent,
    // which may take it first.
    QPointer<Logger> logger;
    ThreadLauncher *threadLauncher = nullptr; // owned by parentObject, else by the kernel
    QList<ComplexModule> modules; // index is the module id
    QList<Propagator *> propagators; // not owned
    QList<OptiSync *> optiSyncs; // children
    bool quitAllowed = true;
    int quitCount = 0; // quit sources that have not reported yet

signals:
    void actStart();
    void actStart(QByteArray data);
    void actStart(QVariantList data);

public slots:
    // One quit source has reported; the last one quits the host 100 ms later.
    void tryQuit();
    // Keeps the host running for good.
    void cancelQuit();
    void quit();

private:
    enum class ListKind { Menu, ToolBar };

    void init(QObject *parent);
    void log(const QString &text, int level);
    void installTranslator(const QString &fileName, const QString &directory);
    void appendFailed(ComplexModule record);
    // Adds the configured actions of menu or tool bar `id` to `list`.
    void appendActions(QWidget *list, ListKind kind, const QString &id);

    // Connection lines; the ids are module ids.
    struct SyncEdge
    {
        int from;
        int to;
        OptiSync *sync;
    };
    // False when the line stops the interpretation.
    bool interpretLine(const QStringList &items, QList<SyncEdge> &syncs);
    bool connectSyncLine(const QStringList &items, QList<SyncEdge> &syncs);
    void connectActionLine(const QStringList &items);
    void connectKernelLine(const QStringList &items);
    void markSyncRings(const QList<SyncEdge> &syncs);
    // Debug message `words` and `item`, and the level-1 log entry
    // "<words>: <item>".
    void reportItem(const char *words, const QString &item);
};
