#pragma once

#include "device/qcmasciiackcommand.h"

#include <QPointer>
#include <QVector>

// One chained sequence of acknowledged commands (CommandFactory) run on
// behalf of an owner that lives in the same thread, typically as its member.
// The commands delete themselves after their outcome; when the sequence is
// destroyed before the end, the commands not yet started are dropped so that
// nothing more goes out, while the one in flight finishes and deletes itself
// without reporting to anyone.
class AutoscanCommandSequence
{
public:
    // Takes the factory's result. `owner` is the context of the progress
    // connections and must outlive the sequence's events (its member).
    AutoscanCommandSequence(const QVector<QcmAsciiAckCommand *> &commands, QObject *owner);
    ~AutoscanCommandSequence();
    AutoscanCommandSequence(const AutoscanCommandSequence &) = delete;
    AutoscanCommandSequence &operator=(const AutoscanCommandSequence &) = delete;

    // False when the factory made nothing runnable: no command, or a family
    // without a command transport; such a sequence has already deleted what
    // it was given.
    bool isValid() const { return !commands.isEmpty(); }
    const QVector<QPointer<QcmAsciiAckCommand>> &elements() const { return commands; }
    // The command that reports for the whole sequence.
    QcmAsciiAckCommand *last() const { return commands.last(); }
    void start();

private:
    QVector<QPointer<QcmAsciiAckCommand>> commands;
    int accepted = 0; // commands accepted so far; the next one is in flight
};
