#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

// While it lives, the calling thread meets the file system's permission
// checks as an ordinary user does, even when the tests run as root (as CI
// does): root's overrides of file modes (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) and of file ownership (CAP_FOWNER) leave the
// thread's effective set and come back from its permitted set at the end.
// Capabilities belong to a thread, so other threads keep theirs. A read-only
// file or folder then refuses a write, and another user's file a chmod,
// through the kernel's real checks.
class OrdinaryUser
{
public:
    OrdinaryUser()
    {
        if (::geteuid() != 0) {
            active = true;
            return;
        }
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        dropped = ::syscall(SYS_capset, &header, lowered) == 0;
        active = dropped;
    }
    ~OrdinaryUser()
    {
        if (dropped)
            ::syscall(SYS_capset, &header, saved);
    }
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

    // False when root's overrides could not be dropped.
    bool isActive() const { return active; }

private:
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool dropped = false;
    bool active = false;
};
