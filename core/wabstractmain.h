#pragma once

#include "core/moduleoptions.h"

#include <QWidget>

// Base of a module's main window. The module points options at its own
// table when it creates the window; the subclass loads and stores its
// controls through it. GUI thread.
class ZO_CORE_EXPORT WAbstractMain : public QWidget
{
    Q_OBJECT

public:
    explicit WAbstractMain(QWidget *parent = nullptr);
    ~WAbstractMain() override;

    ModuleOptions *options = nullptr; // the owning module's table; not owned

public slots:
    virtual void readOptions();
    virtual void writeOptions();
};
