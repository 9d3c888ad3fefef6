/*
 * Makes regular-expression validators for the IPv4 and port fields. The patterns are built once,
 * in function-local statics, and each call returns a new validator parented to the given object.
 */
#include "app/addressvalidators.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

QValidator *ipv4Validator(QObject *parent)
{
    // Covers 250-255, 200-249, 100-199 and 0-99 with no leading zero, so "256" and "07" match
    // nothing.
    static const QString octet = QStringLiteral("(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])");
    static const QRegularExpression address(octet + QStringLiteral("(?:\\.") + octet
                                            + QStringLiteral("){3}"));
    return new QRegularExpressionValidator(address, parent);
}

QValidator *portValidator(QObject *parent)
{
    // Splits 1-65535 by prefix: "65536" and "0" match no branch.
    static const QRegularExpression port(
            QStringLiteral("6553[0-5]|655[0-2][0-9]|65[0-4][0-9]{2}|6[0-4][0-9]{3}|[1-5][0-9]{4}|"
                           "[1-9][0-9]{0,3}"));
    return new QRegularExpressionValidator(port, parent);
}
