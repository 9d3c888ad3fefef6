// The kernel's windows, menus and tool bars for the host: built from the
// modules' widgets and action tables as the system configuration names,
// titles and orders them. GUI thread; the kernel keeps no reference to
// anything handed out here.
#include "core/zokernel.h"

#include "core/logger.h"
#include "core/syssettings.h"
#include "core/zoliblevelinterface.h"
#include "core/zomifound.h"

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QToolBar>

namespace {

// The configurable texts of an action, in the order they are looked up:
// the key is the prefix joined directly to the action's name.
struct ActionText
{
    // Appended to the action's name to form an option key: ".actname" with action "open" reads
    // option ".actnameopen".
    const char *prefix;
    // Pointer to the QAction setter that receives the configured text, called through ->* in
    // appendActions.
    void (QAction::*set)(const QString &);
};
const ActionText actionTexts[] = {
        {".actname", &QAction::setText},
        {".actstip", &QAction::setStatusTip},
        {".actttip", &QAction::setToolTip},
        {".actwhat", &QAction::setWhatsThis},
};

} // namespace

// Only widgets made after this call get the new parent; those handed out earlier keep theirs.
void ZoKernel::setWidgetParent(QWidget *parent)
{
    widgetParent = parent;
    if (logger)
        logger->setParent(parent);
}

// Example: modules 0, 1 and 2 each with a title, and 1 and 2 marked main layout. 0 is appended
// [0], 1 is prepended [1,0], 2 is prepended [2,1,0]. The last main-layout module comes first.
QList<QWidget *> ZoKernel::getWMains()
{
    QList<QWidget *> list;
    for (int n = 0; n < modules.size(); ++n) {
        ZoMIFound *module = modules.at(n).module;
        if (!module)
            continue;
        // An empty configured title means the module has no main window here, so the module is not
        // asked for one.
        const QString title = sysSettings->readModuleWMain(n);
        if (title.isEmpty())
            continue;
        qDebug() << objectName() << "add" << title << "to wmain list";
        QWidget *widget = module->getWMain(widgetParent);
        if (!widget) {
            qDebug() << objectName() << "wmain" << title << "is NULL";
            continue;
        }
        if (sysSettings->isModuleMainLayout(n))
            list.prepend(widget);
        else
            list.append(widget);
        widget->setObjectName(title);
        widget->setWindowTitle(title);
    }
    return list;
}

// Only modules with a configured title and a dialog flag take part. A module that returns no
// window still gets a placeholder entry, so the list keeps one entry per configured options
// window.
QList<QWidget *> ZoKernel::getWOptions()
{
    QList<QWidget *> list;
    for (int n = 0; n < modules.size(); ++n) {
        ZoMIFound *module = modules.at(n).module;
        if (!module)
            continue;
        const QString title = sysSettings->readModuleWOptions(n);
        if (title.isEmpty() || !sysSettings->isModuleWOptionsDialog(n))
            continue;
        qDebug() << objectName() << "add" << title << "to woptions list from module id" << n;
        QWidget *widget = module->getWOptions(widgetParent);
        if (widget) {
            widget->setWindowTitle(title);
            widget->setObjectName(title);
            widget->setStatusTip(sysSettings->readModuleWOptionsStatusTip(n));
            // By signature: a widget without changed() gets Qt's warning only.
            connect(widget, SIGNAL(changed()), module, SLOT(actForOptionsChanged()));
        } else {
            qDebug() << objectName() << "woptions" << title << "is NULL" << n;
            // Belongs to the caller, like a real options window it stands for.
            widget = new QWidget;
            widget->setWindowTitle(title + QLatin1String(" (NULL)"));
        }
        list.append(widget);
    }
    return list;
}

// Loops over a copy of the module records, so a change to modules during an update leaves this
// loop's records as they were.
void ZoKernel::updateWidgets()
{
    const QList<ComplexModule> records = modules;
    for (const ComplexModule &record : records) {
        if (!record.module)
            continue;
        qDebug() << "update" << record.lli->name();
        record.module->updateWMain();
        record.module->updateWOptions();
    }
}

// One menu for each id from readMenus, in that order. Without settings the result is an empty
// list.
QList<QMenu *> ZoKernel::getMenus()
{
    QList<QMenu *> list;
    if (!sysSettings)
        return list;
    for (const QString &id : sysSettings->readMenus()) {
        qDebug() << objectName() << "append" << id;
        const QString caption = sysSettings->readMenuName(id);
        auto *menu = new QMenu(caption, widgetParent);
        list.append(menu);
        menu->setObjectName(id);
        log(tr("Create menu ") + caption, Logger::MM);
        // Actions are added after the menu is listed, so a menu whose items all fail is still
        // returned, empty.
        appendActions(menu, ListKind::Menu, id);
    }
    return list;
}

// Same scheme as getMenus, with the tool-bar ids, names and action lists.
QList<QToolBar *> ZoKernel::getToolBars()
{
    QList<QToolBar *> list;
    if (!sysSettings)
        return list;
    for (const QString &id : sysSettings->readToolBars()) {
        const QString caption = sysSettings->readToolBarName(id);
        auto *toolBar = new QToolBar(caption, widgetParent);
        list.append(toolBar);
        toolBar->setObjectName(id);
        log(tr("Create toolbar ") + caption, Logger::MM);
        qDebug() << objectName() << "Create toolbar" << caption;
        appendActions(toolBar, ListKind::ToolBar, id);
    }
    return list;
}

// Each item reads "module,action", such as "2,open": field 0 is the module's index and field 1 the
// name in that module's action table. Failing items are logged and skipped, and the rest still go
// in.
void ZoKernel::appendActions(QWidget *list, ListKind kind, const QString &id)
{
    const bool menu = kind == ListKind::Menu;
    const QStringList items
            = menu ? sysSettings->readMenusActions(id) : sysSettings->readToolBarsActions(id);
    for (const QString &item : items) {
        const QStringList fields = item.split(QLatin1Char(','));
        // toInt gives 0 for text that is not a number, so a malformed index reads as module 0.
        const int n = fields.first().toInt();
        // The range check applies to menus only. For tool bars, an index past the end makes
        // modules.value(n) return a default-constructed record, which the module check below
        // meets.
        if (menu && n >= modules.size()) {
            qDebug() << objectName() << "critical error, module" << n << "doesn't append";
            continue;
        }
        ZoMIFound *module = modules.value(n).module;
        if (!module) {
            qDebug() << objectName()
                     << QString(QLatin1String("can't append ") + item + QLatin1String(" to ") + id
                                + QLatin1String(", module id="))
                     << n << "not exist";
            continue;
        }
        // An item without a comma is reported only once its module has been found.
        if (fields.size() < 2) {
            const QString text = QLatin1String("can't append ") + item + QLatin1String(" to ") + id;
            qDebug() << objectName() << text;
            continue;
        }
        qDebug() << objectName()
                 << QString(QLatin1String("append ") + item + QLatin1String(" to ") + id
                            + QLatin1String(", module id="))
                 << n;
        const QString name = fields.at(1);
        // value() gives null for a name the module's action table lacks.
        QAction *action = module->getActions()->value(name);
        if (!action) {
            qDebug() << objectName()
                     << QString((menu ? QLatin1String("can't append menu item: action ")
                                      : QLatin1String("can't append toolbar: actions "))
                                + name + QLatin1String(" for module id="))
                     << n << "not exist";
            continue;
        }
        // Each key is read from the module's own options. An invalid variant, such as a missing
        // key, leaves that text of the action as it was.
        for (const ActionText &entry : actionTexts) {
            const QVariant value
                    = sysSettings->readModuleOption(n, QLatin1String(entry.prefix) + name);
            if (value.isValid())
                (action->*entry.set)(value.toString());
        }
        // An action the list holds already moves to the end.
        list->addAction(action);
    }
}
