#pragma once

// The configurator's device-transfer state; included by the configurator's
// own sources only.

#include "sensorsconfigurator.h"

#include <QMetaObject>
#include <QTimer>
#include <QWebSocket>

struct SensorsConfigurator::Transfer
{
    enum Mode { Import = 0, Export = 1 };
    // Connecting: the socket opens (connectTimer runs). Handling: a dialog
    // of the transfer, or the writing of rows, is under way. AwaitingAnswer:
    // the request or command is sent (answerTimer runs).
    enum class Stage { Idle, Connecting, Handling, AwaitingAnswer };

    static constexpr int connectTimeoutMs = 1000;
    static constexpr int defaultAnswerTimeoutMs = 10000;

    Transfer();
    ~Transfer();

    // Opened anew for each transfer; never parented, so the configurator's
    // destructor ends it before the widget goes. Its signals reach the
    // configurator queued: a dialog that a handler runs never sits inside the
    // socket's own emission, so the socket may go while the dialog is open.
    QWebSocket socket;
    QTimer connectTimer; // single shot
    QTimer answerTimer; // single shot
    int mode = Import;
    Stage stage = Stage::Idle;
    int version = -1; // the configuration version read or written
    bool exportWasEnabled = false; // the export action's state before the transfer
    QMetaObject::Connection stateLink; // socket stateChanged, while a transfer runs
    QMetaObject::Connection messageLink; // socket binaryMessageReceived, while awaited
};
