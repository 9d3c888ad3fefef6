#pragma once

#include "core/coreglobal.h"

#include <QAction>
#include <QVariant>

// An action that holds one value in its data and announces each change of
// it. The value is stored before the signal goes out, so a receiver reading
// data() sees the new one. GUI thread, like every action.
class ZO_CORE_EXPORT ZoAction : public QAction
{
    Q_OBJECT

public:
    explicit ZoAction(QObject *parent = nullptr);
    ~ZoAction() override;

signals:
    void valueChanged(int value);
    void valueChanged(double value);
    void valueChanged(QVariant value);

public slots:
    // Compared with the data read as int (0 when it does not convert).
    void setValue(int value);
    // Compared with the data read as double (0.0 when it does not convert);
    // a NaN on either side always counts as a change.
    void setValue(double value);
    void setValue(QVariant value);
};
