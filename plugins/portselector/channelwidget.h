#pragma once

#include <QIcon>
#include <QPalette>
#include <QWidget>

#include <memory>

class QCheckBox;
class QRadioButton;
class QTableWidget;
namespace Ui {
class ChannelWidget;
}

// One channel of the switch in the channel grid: its number, a check box that
// selects it for read runs and a radio button, enabled only while the channel
// is selected, that switches to it and carries the lamp. GUI thread.
class ChannelWidget : public QWidget
{
    Q_OBJECT

public:
    // `number` counts from 1, as the operator sees it.
    ChannelWidget(int number, QWidget *parent = nullptr);
    ~ChannelWidget() override;

    void setIcon(const QIcon &icon);
    // For the two buttons only; the label and the cell keep theirs.
    void setPalette(const QPalette &palette);
    void setCheck(bool on);
    bool isChecked() const;
    void setSelect(bool on);
    bool isSelected() const;
    QRadioButton *radioButton() const;
    QCheckBox *checkBox() const;

signals:
    void selectedManually();
    void clicked();

private:
    std::unique_ptr<Ui::ChannelWidget> ui;
};

// The palette of the cells of a channel table: their boxes on the base colour
// in active and inactive windows alike, while the table itself gets the window
// colour for its empty area.
QPalette makeCellPalette(QTableWidget *table);
