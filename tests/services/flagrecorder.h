/*
 * Records every signal an AlarmControl emits as one text line in a public list, so a test can
 * compare the sequence of reports as strings. The constructor connects each bool signal through
 * flag(), which writes the signal's name and 0 or 1. Every other signal gets its own lambda that
 * formats its arguments after the name. take() returns the recorded lines, optionally only those
 * with chosen names, and empties the list. No line is lost or reordered between emission and
 * take().
 */
#pragma once

#include "services/alarmcontrol.h"

#include <QStringList>

// Every report of a supervisor as one line, in emission order:
// "name arg arg ...", bools as 0 and 1.
class FlagRecorder
{
public:
    // The connections have no context object, so each lambda runs directly inside the emit, and
    // lines are appended in the order the signals fire. The recorder must outlive every emission
    // by control, because each lambda captures this.
    explicit FlagRecorder(AlarmControl *control)
    {
        using C = AlarmControl;
        flag(control, &C::deviceConnected, "deviceConnected");
        flag(control, &C::commandConnected, "commandConnected");
        flag(control, &C::deviceValid, "deviceValid");
        flag(control, &C::switchesValid, "switchesValid");
        // acquisitionState is recorded as a bool like the other flags; flag() only accepts signals
        // with one bool argument.
        flag(control, &C::acquisitionState, "acquisitionState");
        flag(control, &C::dataWriting, "dataWriting");
        flag(control, &C::dataReceived, "dataReceived");
        flag(control, &C::spectrumWriting, "spectrumWriting");
        flag(control, &C::spectrumReceived, "spectrumReceived");
        flag(control, &C::modbusWriting, "modbusWriting");
        flag(control, &C::extDbWriting, "extDbWriting");
        flag(control, &C::channelsValid, "channelsValid");
        flag(control, &C::sensorsFound, "sensorsFound");
        flag(control, &C::sensorsCalculated, "sensorsCalculated");
        flag(control, &C::sensorsValid, "sensorsValid");
        flag(control, &C::tcpAbort, "tcpAbort");
        flag(control, &C::started, "started");
        QObject::connect(control, &C::clearState, [this] { lines << "clearState"; });
        QObject::connect(control, &C::resetState, [this](bool device, bool state, bool config) {
            // A bool passed to arg() is promoted to int, so it prints as 0 or 1, the same as in
            // flag().
            lines << QStringLiteral("resetState %1 %2 %3").arg(device).arg(state).arg(config);
        });
        // deviceState has an int and a QString overload, so qOverload picks each one; both are
        // written under the same name.
        QObject::connect(control, qOverload<int>(&C::deviceState), [this](int state) {
            lines << QStringLiteral("deviceState %1").arg(state);
        });
        QObject::connect(control, qOverload<QString>(&C::deviceState), [this](QString state) {
            // The string is appended as it stands and may itself contain spaces; take() still
            // matches on the first word only.
            lines << QStringLiteral("deviceState ") + state;
        });
        QObject::connect(control, &C::intChannelValid, [this](int number, bool valid) {
            lines << QStringLiteral("intChannelValid %1 %2").arg(number).arg(valid);
        });
        QObject::connect(control, &C::intChannelValidID, [this](int id, bool valid) {
            lines << QStringLiteral("intChannelValidID %1 %2").arg(id).arg(valid);
        });
        QObject::connect(control, qOverload<QString, int, bool>(&C::switchChannelValid),
                         [this](QString name, int number, bool valid) {
                             lines << QStringLiteral("switchChannelValid %1 %2 %3")
                                              .arg(name)
                                              .arg(number)
                                              .arg(valid);
                         });
        QObject::connect(control, qOverload<int, int, bool>(&C::switchChannelValid),
                         [this](int channel, int number, bool valid) {
                             lines << QStringLiteral("switchChannelValid %1 %2 %3")
                                              .arg(channel)
                                              .arg(number)
                                              .arg(valid);
                         });
        QObject::connect(control, &C::switchChannelValidID, [this](int id, bool valid) {
            lines << QStringLiteral("switchChannelValidID %1 %2").arg(id).arg(valid);
        });
        QObject::connect(control, qOverload<QString, bool, bool>(&C::sensorValid),
                         [this](QString name, bool found, bool calculated) {
                             lines << QStringLiteral("sensorValid %1 %2 %3")
                                              .arg(name)
                                              .arg(found)
                                              .arg(calculated);
                         });
        QObject::connect(control, qOverload<int, int, int, bool, bool>(&C::sensorValid),
                         [this](int channel, int position, int index, bool found, bool calc) {
                             lines << QStringLiteral("sensorValid %1 %2 %3 %4 %5")
                                              .arg(channel)
                                              .arg(position)
                                              .arg(index)
                                              .arg(found)
                                              .arg(calc);
                         });
        QObject::connect(control, &C::sensorValidID, [this](int id, bool found, bool calc) {
            lines << QStringLiteral("sensorValidID %1 %2 %3").arg(id).arg(found).arg(calc);
        });
    }

    // The recorded lines whose name is one of `names`, or all of them.
    QStringList take(const QStringList &names = {})
    {
        QStringList result;
        for (const QString &line : qAsConst(lines)) {
            // section(' ', 0, 0) yields the text before the first space. For example, "resetState
            // 1 0 1" yields "resetState", which is then looked up in names.
            if (names.isEmpty() || names.contains(line.section(QLatin1Char(' '), 0, 0)))
                result << line;
        }
        // Lines whose names were not asked for are dropped too. For example, with {"started 1",
        // "tcpAbort 0"}, take({"started"}) returns {"started 1"}, and the next take() starts from
        // nothing.
        lines.clear();
        return result;
    }

    // Public, so a test can inspect or clear the lines without going through take().
    QStringList lines;

private:
    void flag(AlarmControl *control, void (AlarmControl::*signal)(bool), const char *name)
    {
        // The prefix is built once for each signal and captured by value, so every later emission
        // only appends the number.
        const QString prefix = QLatin1String(name) + QLatin1Char(' ');
        QObject::connect(control, signal,
                         [this, prefix](bool value) { lines << prefix + QString::number(value); });
    }
};
