/*
 * Reads and sets the calling thread's priority on the Win32 scale.
 */
#include <windows.h>

#include "core/os/thread_priority.hpp"

namespace zelmoro::core::os {

int this_thread_priority() { return GetThreadPriority(GetCurrentThread()); }

void set_this_thread_priority(int priority) {
    // A failed read returns this marker; handing it on changes nothing.
    if (priority != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(GetCurrentThread(), priority);
}

void lower_this_thread_priority() { set_this_thread_priority(THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace zelmoro::core::os
