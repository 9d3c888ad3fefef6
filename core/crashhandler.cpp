#include "core/crashhandler.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// Everything the handler uses is prepared at install: it runs after a fault,
// so it allocates nothing, takes no lock it might already hold and writes
// with write(2) from stack buffers only.

extern char **environ;

namespace {

const int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr size_t altStackBytes = 256 * 1024; // room for the unwinder and dladdr
constexpr uintptr_t overflowReachBytes = 64 * 1024; // a fault this near the stack pointer

const char *storedProgram = nullptr; // zoset_signal_handler's argument, not a copy
char selfPath[PATH_MAX]; // the running program, read at install
char addr2linePath[PATH_MAX]; // empty when the tool was not found
const void *mainImage = nullptr; // where the main program's ELF header is mapped

// Stack of the thread, lowest and highest address; 0 when not prepared.
thread_local uintptr_t stackLow = 0;
thread_local uintptr_t stackHigh = 0;

void writeText(const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

// "0x" and the value at full pointer width, zero-terminated; out holds 19.
void formatAddress(uintptr_t value, char *out)
{
    static const char digits[] = "0123456789abcdef";
    constexpr int width = int(sizeof(uintptr_t) * 2);
    out[0] = '0';
    out[1] = 'x';
    for (int i = width - 1; i >= 0; --i) {
        out[2 + i] = digits[value & 0xf];
        value >>= 4;
    }
    out[2 + width] = '\0';
}

// Instruction and stack pointer of the interrupted code; 0 where unknown.
struct Registers
{
    uintptr_t pc;
    uintptr_t sp;
};

Registers registersOf(const ucontext_t *uc)
{
#if defined(__x86_64__)
    return {uintptr_t(uc->uc_mcontext.gregs[REG_RIP]), uintptr_t(uc->uc_mcontext.gregs[REG_RSP])};
#elif defined(__aarch64__)
    return {uintptr_t(uc->uc_mcontext.pc), uintptr_t(uc->uc_mcontext.sp)};
#else
    (void)uc;
    return {0, 0};
#endif
}

// A fault in the thread's stack range (or just below it) near the stack
// pointer: the stack ran out.
bool isStackOverflow(const siginfo_t *info, const ucontext_t *uc)
{
    const auto addr = uintptr_t(info->si_addr);
    if (stackLow == 0 || addr + overflowReachBytes < stackLow || addr >= stackHigh)
        return false;
    const uintptr_t sp = registersOf(uc).sp;
    return sp == 0 || (addr + overflowReachBytes > sp && addr < sp + overflowReachBytes);
}

const char *faultName(int sig, const siginfo_t *info, const ucontext_t *uc)
{
    switch (sig) {
    case SIGSEGV:
        return isStackOverflow(info, uc) ? "EXCEPTION_STACK_OVERFLOW"
                                         : "EXCEPTION_ACCESS_VIOLATION";
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV:
            return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case FPE_INTOVF:
            return "EXCEPTION_INT_OVERFLOW";
        case FPE_FLTDIV:
            return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case FPE_FLTOVF:
            return "EXCEPTION_FLT_OVERFLOW";
        case FPE_FLTUND:
            return "EXCEPTION_FLT_UNDERFLOW";
        case FPE_FLTRES:
            return "EXCEPTION_FLT_INEXACT_RESULT";
        case FPE_FLTINV:
            return "EXCEPTION_FLT_INVALID_OPERATION";
        case FPE_FLTSUB:
            return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        }
        break;
    case SIGBUS:
        switch (info->si_code) {
        case BUS_ADRALN:
            return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case BUS_ADRERR:
        case BUS_OBJERR:
            return "EXCEPTION_IN_PAGE_ERROR";
        }
        break;
    case SIGILL:
        switch (info->si_code) {
        case ILL_PRVOPC:
        case ILL_PRVREG:
            return "EXCEPTION_PRIV_INSTRUCTION";
        case ILL_ILLOPC:
        case ILL_ILLOPN:
        case ILL_ILLADR:
        case ILL_ILLTRP:
        case ILL_COPROC:
        case ILL_BADSTK:
            return "EXCEPTION_ILLEGAL_INSTRUCTION";
        }
        break;
    case SIGTRAP:
        switch (info->si_code) {
        case TRAP_BRKPT:
        case SI_KERNEL: // int3 on x86
            return "EXCEPTION_BREAKPOINT";
        case TRAP_TRACE:
            return "EXCEPTION_SINGLE_STEP";
        }
        break;
    }
    return "Unrecognized Exception";
}

void handler(int sig, siginfo_t *info, void *context)
{
    auto *uc = static_cast<ucontext_t *>(context);
    writeText("Error: ");
    writeText(faultName(sig, info, uc));
    writeText("\n==== STACK TRACE ====\n");
    if (sig == SIGSEGV && isStackOverflow(info, uc)) {
        // The unwinder needs stack it no longer has; the tool names the
        // faulting instruction instead.
        addr2line(storedProgram, reinterpret_cast<void *>(registersOf(uc).pc));
        writeText("==== STACK TRACE UNAVAILABLE ====\n");
    } else {
        windows_print_stacktrace(uc);
        writeText("==== STACK TRACE DONE ====\n");
    }
    // Die by the signal: it is blocked until the handler returns, then the
    // default action ends the process.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

int findMainImage(struct dl_phdr_info *info, size_t, void *)
{
    // The first object listed is the main program.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
            mainImage = reinterpret_cast<const void *>(info->dlpi_addr + ph.p_vaddr);
            break;
        }
    }
    return 1;
}

void findAddr2line()
{
    addr2linePath[0] = '\0';
    const char *path = getenv("PATH");
    if (!path || !*path)
        path = "/usr/bin:/bin";
    while (*path) {
        const char *end = strchr(path, ':');
        const size_t len = end ? size_t(end - path) : strlen(path);
        if (len > 0 && len + sizeof("/addr2line") < sizeof addr2linePath) {
            memcpy(addr2linePath, path, len);
            memcpy(addr2linePath + len, "/addr2line", sizeof("/addr2line"));
            if (access(addr2linePath, X_OK) == 0)
                return;
        }
        if (!end)
            break;
        path = end + 1;
    }
    addr2linePath[0] = '\0';
}

ZoSignalHandler install()
{
    const ssize_t n = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    selfPath[n > 0 ? n : 0] = '\0';
    findAddr2line();
    dl_iterate_phdr(findMainImage, nullptr);
    // The first backtrace loads the unwinder, which must not happen in the
    // handler.
    void *prime[2];
    backtrace(prime, 2);

    zoCrashHandlerPrepareThread();

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    memset(&previous, 0, sizeof previous);
    for (int sig : handledSignals)
        sigaction(sig, &action, sig == SIGSEGV ? &previous : nullptr);
    return previous.sa_handler;
}

} // namespace

void zoCrashHandlerPrepareThread()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            stackLow = uintptr_t(addr);
            stackHigh = stackLow + size;
        }
        pthread_attr_destroy(&attr);
    }
    // Kept for the life of the thread: the handler may run on it any time.
    void *mem = mmap(nullptr, altStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (mem == MAP_FAILED)
        return;
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = mem;
    ss.ss_size = altStackBytes;
    if (sigaltstack(&ss, nullptr) != 0)
        munmap(mem, altStackBytes);
}

extern "C" {

ZoSignalHandler set_signal_handler(void)
{
    return install();
}

ZoSignalHandler zoset_signal_handler(const char *program)
{
    storedProgram = program;
    return install();
}

int addr2line(const char *program, void *address)
{
    const char *module = program && *program ? program : selfPath;
    auto relative = uintptr_t(address);
    Dl_info info;
    if (dladdr(address, &info) != 0 && info.dli_fbase) {
        if (info.dli_fbase != mainImage && info.dli_fname && *info.dli_fname)
            module = info.dli_fname;
        // A position-independent image is read at addresses relative to its
        // load base; a fixed-address executable at the addresses themselves.
        const auto *header = static_cast<const ElfW(Ehdr) *>(info.dli_fbase);
        if (header->e_type == ET_DYN)
            relative -= uintptr_t(info.dli_fbase);
    }
    if (addr2linePath[0] == '\0') {
        writeText("addr2line: not found\n");
        return 127 << 8;
    }
    char hex[2 + 2 * sizeof(uintptr_t) + 1];
    formatAddress(relative, hex);
    char file[PATH_MAX];
    strncpy(file, module, sizeof file - 1);
    file[sizeof file - 1] = '\0';
    char arg0[] = "addr2line";
    char f[] = "-f";
    char p[] = "-p";
    char e[] = "-e";
    char *argv[] = {arg0, f, p, e, file, hex, nullptr};

    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execve(addr2linePath, argv, environ);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

int windows_print_stacktrace(ucontext_t *context)
{
    void *frames[128];
    const int count = backtrace(frames, 128);
    // Frames above the interrupted one belong to the handler itself.
    int first = 0;
    const uintptr_t pc = context ? registersOf(context).pc : 0;
    for (int i = 0; i < count; ++i) {
        if (uintptr_t(frames[i]) == pc) {
            first = i;
            break;
        }
    }
    char hex[2 + 2 * sizeof(uintptr_t) + 1];
    for (int i = first; i < count; ++i) {
        formatAddress(uintptr_t(frames[i]), hex);
        writeText(hex);
        Dl_info info;
        if (dladdr(frames[i], &info) != 0 && info.dli_sname) {
            writeText(" ");
            writeText(info.dli_sname);
            writeText("\n");
        } else {
            writeText("\n ");
        }
    }
    return 1;
}
}
