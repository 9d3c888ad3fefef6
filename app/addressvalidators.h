#pragma once

class QObject;
class QValidator;

// Validators of the network fields of the settings forms; the text must
// match as a whole, a keystroke that cannot lead to a match is refused.

// A dotted IPv4 address, each octet 0 to 255.
QValidator *ipv4Validator(QObject *parent);

// A TCP port, 1 to 65535, without sign, separators or leading zeros. Port 0
// is refused: a server would listen on a port the system picks and no
// client knows. A pattern, not QIntValidator, because that one lets a too
// large number of five digits stand as intermediate.
QValidator *portValidator(QObject *parent);
