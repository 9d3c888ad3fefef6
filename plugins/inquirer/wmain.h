#pragma once

#include "core/wabstractmain.h"
#include "ui_wmain.h"

// Shows the poller's read rate, "N.NN fps", as the module reports it every
// 500 ms. GUI thread; the report arrives queued when the module lives in a
// pool thread.
class WMain : public WAbstractMain, public Ui::WMain
{
    Q_OBJECT

public:
    explicit WMain(QWidget *parent = nullptr);
    ~WMain() override;

public slots:
    void updateFPS(double val);
};
