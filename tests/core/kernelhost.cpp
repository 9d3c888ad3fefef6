// A host that runs a system of modules the way a program built on the kernel
// does: kernelhost <system configuration> <plug-in directory> [language].
// The main window docks the modules' main windows and the log view, offers
// the options windows from a menu and shows the configured menus and tool
// bars. It ends with the application's quit() (a module or the kernel's
// quit counting calls it) and returns the event loop's exit code, or by
// SIGTERM or SIGINT.
#include "core/crashhandler.h"
#include "core/stopsignals.h"
#include "core/zokernel.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

void dock(QMainWindow *window, QWidget *widget, Qt::DockWidgetArea area)
{
    auto *dock = new QDockWidget(widget->windowTitle(), window);
    dock->setObjectName(widget->windowTitle());
    dock->setWidget(widget);
    window->addDockWidget(area, dock);
}

void addOptionsWindows(QMainWindow *window, const QList<QWidget *> &windows)
{
    QMenu *menu = window->menuBar()->addMenu(QStringLiteral("Options"));
    for (QWidget *options : windows) {
        // Placeholders come without parent: the window takes them all.
        options->setParent(window, Qt::Window);
        menu->addAction(options->windowTitle(), options, &QWidget::show);
    }
}

} // namespace

int main(int argc, char **argv)
{
    zoset_signal_handler(argv[0]);
    QApplication app(argc, argv);
    // A SIGTERM or SIGINT ends the host once the kernel's log is written.
    zoInstallStopSignalHandler();
    if (argc < 3)
        return 2;
    const QString config = QString::fromLocal8Bit(argv[1]);
    const QString pluginDir = QString::fromLocal8Bit(argv[2]);
    const QString language = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("en");

    QMainWindow window;
    // The application owns the kernel and, through it, the thread pool.
    auto *kernel = new ZoKernel(&window, &app);
    kernel->setOptionsFileName(config);
    kernel->loadTranslations(language, pluginDir);
    kernel->loadModules(pluginDir);

    for (QWidget *main : kernel->getWMains())
        dock(&window, main, Qt::TopDockWidgetArea);
    addOptionsWindows(&window, kernel->getWOptions());
    for (QMenu *menu : kernel->getMenus())
        window.menuBar()->addMenu(menu);
    for (QToolBar *toolBar : kernel->getToolBars())
        window.addToolBar(toolBar);
    if (QWidget *log = kernel->getLogger()) {
        log->setWindowTitle(QStringLiteral("Log"));
        dock(&window, log, Qt::BottomDockWidgetArea);
    }

    kernel->makeConnections();
    kernel->initModules();
    window.show();
    const int code = app.exec();

    kernel->unloadModules();
    // The modules go now, before the windows that show their options.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete kernel;
    return code;
}
