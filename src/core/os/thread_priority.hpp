#pragma once

// Thread priorities. Linux threads inherit their creator's; Windows threads start at normal
// priority, so a thread that should inherit takes its creator's value explicitly.
namespace zelmoro::core::os {

// The calling thread's priority, in the system's own measure.
int this_thread_priority();
// Best effort: a refusal leaves the thread as it was.
void set_this_thread_priority(int priority);
// Lets the calling thread yield to the rest of the machine (a long background computation).
void lower_this_thread_priority();

}  // namespace zelmoro::core::os
