#pragma once

#include "config/qsqlreadonlydelegate.h"

// The sensor column of the export map: shown through its relation, never
// edited in place (a superviser changes its sensor only by being deleted
// and added again).
class ModBusServerReadonlyDelegate : public QSqlReadonlyDelegate
{
    Q_OBJECT

public:
    using QSqlReadonlyDelegate::QSqlReadonlyDelegate;
};
