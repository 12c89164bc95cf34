#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "core/os/thread_priority.hpp"

namespace zelmoro::core::os {
namespace {

// How much a background thread gives way: the window's thread keeps its turn on a machine
// whose every core is busy.
constexpr int BACKGROUND_NICENESS = 10;

id_t this_thread() { return static_cast<id_t>(::gettid()); }

}  // namespace

int this_thread_priority() {
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, this_thread());
    return errno == 0 ? niceness : 0;
}

void set_this_thread_priority(int priority) {
    (void)::setpriority(PRIO_PROCESS, this_thread(), priority);
}

void lower_this_thread_priority() { set_this_thread_priority(BACKGROUND_NICENESS); }

}  // namespace zelmoro::core::os
