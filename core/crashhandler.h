#pragma once

#include "core/coreglobal.h"

#include <ucontext.h>

// The host's crash handler: once installed, a fault that nothing else
// handles (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT) prints its name,
// "==== STACK TRACE ====", a line per frame (addr2line's answer for a stack
// overflow) and a closing marker on standard error, then the process dies by
// its signal. Install it first thing in main(), before other threads start.
extern "C" {

typedef void (*ZoSignalHandler)(int);

// Both return the SIGSEGV handler installed before.
ZO_CORE_EXPORT ZoSignalHandler set_signal_handler(void);
// `program` is kept as a pointer, so it must live as long as the process; it
// names the executable addr2line reads for addresses in the main program.
ZO_CORE_EXPORT ZoSignalHandler zoset_signal_handler(const char *program);

// Runs "addr2line -f -p -e <module> <address relative to the module>" with
// its output on standard error; returns its wait status (127 exit when the
// tool is missing). Safe in a signal handler once a handler is installed.
ZO_CORE_EXPORT int addr2line(const char *program, void *address);

// One line per frame of the current thread's stack from the frame that the
// signal interrupted: the address at pointer width and its symbol when one is
// known. Returns 1.
ZO_CORE_EXPORT int windows_print_stacktrace(ucontext_t *context);
}

// Gives the calling thread an alternate signal stack and records its stack
// bounds, so a stack overflow there is reported as one. The installer does
// this for its own thread; each long-lived worker thread calls it once.
ZO_CORE_EXPORT void zoCrashHandlerPrepareThread();
