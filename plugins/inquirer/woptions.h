#pragma once

#include "core/wabstractoptions.h"

#include <QPointer>

#include <memory>

class ZoMIFound;
namespace Ui {
class WOptions;
}

// Edits the poller's sampling rate: "numframes" per "unit" (second, minute,
// hour) or continuously. Edits stay in the widgets until Ok; Cancel reads the
// table again. GUI thread; the module may live in another, so the table is
// read and written under the module's options guard.
class WOptions : public WAbstractOptions
{
    Q_OBJECT

public:
    explicit WOptions(QWidget *parent = nullptr);
    ~WOptions() override;

    // The module whose guard covers `options`; without one the window uses
    // the table as it is.
    void setModule(ZoMIFound *owner);

signals:
    // The rate was stored: the module recomputes its period.
    void trChanged();

public slots:
    void readOptions() override;
    void writeOptions() override;

private:
    std::unique_ptr<Ui::WOptions> ui;
    QPointer<ZoMIFound> module;
};
