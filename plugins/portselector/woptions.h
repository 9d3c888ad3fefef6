#pragma once

#include "core/wabstractoptions.h"

#include <QBitArray>
#include <QPalette>
#include <QPointer>

#include <memory>

class ZoMIFound;
namespace Ui {
class WOptions;
}

// Edits the switch's delay, command set, channels available and channels
// selected. Edits stay in the widgets until Ok; Cancel reads the table again.
// GUI thread; the module may live in another, so the table is copied in and
// out under the module's options guard, never held across anything else.
class WOptions : public WAbstractOptions
{
    Q_OBJECT

public:
    explicit WOptions(QWidget *parent = nullptr);
    ~WOptions() override;

    // The module whose guard covers `options`; without one the window uses
    // the table as it is.
    void setModule(ZoMIFound *owner);

public slots:
    void readOptions() override;
    void writeOptions() override;
    void setChanNum(int num);
    // Rows from `max` on are disabled (they keep their marks).
    void changedChanNumMax(int max);

private:
    ModuleOptions copyOptions() const;

    std::unique_ptr<Ui::WOptions> ui;
    QBitArray selection; // one bit per row of the table
    QPalette cellPalette;
    QPointer<ZoMIFound> module;
};
