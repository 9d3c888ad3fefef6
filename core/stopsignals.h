#pragma once

#include "core/coreglobal.h"

// Makes SIGTERM and SIGINT end the host as they would without a handler (the
// process dies by the signal, so its exit status still says so), but only
// after every Logger of the main thread has written what it was handed and
// closed its file. The signal handler only wakes the main thread through a
// pipe; the writing happens there, in the event loop. A second signal that
// comes before the main thread took the first ends the process at once, so
// a stuck event loop cannot keep it alive; so does any signal once the event
// loop has returned (the normal shutdown writes the log from then on).
//
// Like the crash handler, the library never installs it itself: handlers are
// process-wide and belong to the host, which calls this once in main(),
// after creating the application object and before exec(). Returns false
// (and installs nothing) without an application object, off its thread, or
// when the pipe cannot be made.
ZO_CORE_EXPORT bool zoInstallStopSignalHandler();
