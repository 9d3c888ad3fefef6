#include "autoscan/autoscancommandsequence.h"

AutoscanCommandSequence::AutoscanCommandSequence(const QVector<QcmAsciiAckCommand *> &made,
                                                 QObject *owner)
{
    if (made.isEmpty() || made.contains(nullptr)) {
        // Never started and owned by nobody else yet.
        qDeleteAll(made);
        return;
    }
    commands.reserve(made.size());
    for (int i = 0; i < made.size(); ++i) {
        commands.append(made[i]);
        QObject::connect(made[i], &QcmAsciiAckCommand::succeed, owner,
                         [this, i] { accepted = i + 1; });
    }
}

AutoscanCommandSequence::~AutoscanCommandSequence()
{
    if (accepted >= commands.size())
        return;
    QcmAsciiAckCommand *inFlight = commands[accepted];
    for (int later = accepted + 1; later < commands.size(); ++later) {
        QcmAsciiAckCommand *dropped = commands[later];
        if (!dropped)
            continue;
        // Cut the chain first: the command in flight may succeed before the
        // deferred deletion runs. This also stops its failure forwarding.
        if (inFlight)
            QObject::disconnect(inFlight, nullptr, dropped, nullptr);
        // Deferred: the last command may be emitting right now (its failure
        // signals relay those of every command).
        dropped->deleteLater();
    }
}

void AutoscanCommandSequence::start()
{
    if (isValid() && commands.first())
        commands.first()->executeAsync();
}
