#pragma once

#include "core/wabstractmain.h"

#include <QBitArray>
#include <QButtonGroup>
#include <QIcon>
#include <QPalette>
#include <QSignalMapper>

#include <memory>

class ChannelWidget;
namespace Ui {
class WMain;
}

// The channel grid: one row per switch channel, its lamp lit while the switch
// stands on it. Turns the module's announcements into row states and the
// operator's clicks into chanChanged and selectedChanged. Rows count from 0.
// GUI thread.
class WMain : public WAbstractMain
{
    Q_OBJECT

public:
    explicit WMain(QWidget *parent = nullptr);
    ~WMain() override;

signals:
    void chanChanged(int ch);
    // One bit per row, set when the row is selected.
    void selectedChanged(QBitArray channels);

public slots:
    // A row outside the grid lights no lamp.
    void setChan(int ch);
    void setChanNum(int num);
    void setSeletedChannels(QBitArray channels);
    void onSelect(int ch);

private:
    ChannelWidget *cell(int row) const;

    std::unique_ptr<Ui::WMain> ui;
    QSignalMapper switchMapper; // cell clicked() -> row
    QSignalMapper selectionMapper; // cell selectedManually() -> row
    QIcon litIcon;
    QIcon unlitIcon;
    QPalette cellPalette;
    QButtonGroup radioGroup; // at most one radio button of the grid checked
};
