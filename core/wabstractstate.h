#pragma once

#include "core/coreglobal.h"

#include <QWidget>

// Base of a module's state window; adds nothing but its meta-object.
class ZO_CORE_EXPORT WAbstractState : public QWidget
{
    Q_OBJECT

public:
    explicit WAbstractState(QWidget *parent = nullptr);
    ~WAbstractState() override;
};
