#include "core/zomoduleid.h"

#include <QRegularExpression>

int zoModuleIdOf(const QString &number)
{
    bool ok = false;
    const int id = number.toInt(&ok);
    if (ok)
        return id;
    // toInt reads an overflow as 0 too; only other text means module 0.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    return wholeNumber.match(number).hasMatch() ? -1 : 0;
}
