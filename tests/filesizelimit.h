#pragma once

#include <QtGlobal>

#include <csignal>
#include <functional>

#include <sys/resource.h>

// A full disk, for tests: while it lives (or until lift()), no file of this
// process grows past `bytes`. A write past the limit is cut short and the
// next fails with EFBIG ("File too large"), as a disk that fills up cuts a
// write short and then fails with ENOSPC. The signal that would end the
// process is ignored meanwhile. The limit is the process's, for every
// thread and every file.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
        : previousHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
            return;
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(qMax<qint64>(bytes, 0));
        set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit holds; false when the system refused it.
    bool isSet() const { return set; }

    // Room again: the limit and the signal's handling as they were.
    void lift()
    {
        if (lifted)
            return;
        lifted = true;
        if (set)
            setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int);
    bool set = false;
    bool lifted = false;
};

// Runs `act` on a disk with room for files of `bytes`; false, without
// running it, when the limit cannot be set.
inline bool withFileSizeLimit(qint64 bytes, const std::function<void()> &act)
{
    const FileSizeLimit limit(bytes);
    if (!limit.isSet())
        return false;
    act();
    return true;
}
