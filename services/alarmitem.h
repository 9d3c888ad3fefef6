#pragma once

#include <QBrush>
#include <QString>
#include <QTableWidgetItem>

// One cell of the health status strip: a coloured square with the flag's
// name as tool tip and no text. State -1 unknown or inactive (light grey),
// 0 bad (red), 1 good (dark green). Not selectable, enabled or editable.
class AlarmItem : public QTableWidgetItem
{
public:
    static constexpr int itemType = QTableWidgetItem::UserType; // 1000

    // `toolTip` is the flag's name.
    explicit AlarmItem(int state = -1, const QString &toolTip = QString());
    AlarmItem(const AlarmItem &other) = default;
    ~AlarmItem() override;

    QTableWidgetItem *clone() const override;

    int state() const { return cellState; }
    // Sets the state and the background brush of that state.
    void setState(int state);

    static const QBrush &brushOf(int state);

private:
    int cellState = -1;
};
