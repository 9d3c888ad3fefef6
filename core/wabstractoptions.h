#pragma once

#include "core/moduleoptions.h"

#include <QDialogButtonBox>
#include <QWidget>

// Base of a module's options window. Ok stores the controls into the
// module's table and then announces the change; Cancel reloads the controls
// from the table. The button box is wired here but placed by the subclass
// or the host. GUI thread.
class ZO_CORE_EXPORT WAbstractOptions : public QWidget
{
    Q_OBJECT

public:
    explicit WAbstractOptions(QWidget *parent = nullptr);
    ~WAbstractOptions() override;

    ModuleOptions *options = nullptr; // the owning module's table; not owned
    QDialogButtonBox buttonBox;

signals:
    void changed();

public slots:
    virtual void readOptions();
    virtual void writeOptions();
};
