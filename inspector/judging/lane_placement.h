#pragma once

#include <pthread.h>
#include <sched.h>

// Where two threads that work at once for a short time run. A kernel may
// keep a short burst of new threads on the processor their process runs on
// while another processor stays idle (kernels on virtual machines that pack
// work onto few processors do, for tens of milliseconds), and the second
// thread is then pure cost. While a placement is held, the calling thread
// keeps to the processor it is on, and a thread started through it runs on
// the other processors the caller may use. Without a second processor, or
// when the kernel refuses, nothing is placed and the threads run where the
// kernel puts them. The end of the placement gives the caller back the
// processors it had.
struct LanePlacement {
    bool placed = false;
    cpu_set_t caller{};  // the calling thread's processors before
    cpu_set_t others{};  // those, but the one it keeps to

    LanePlacement() = default;
    LanePlacement(const LanePlacement&) = delete;
    LanePlacement& operator=(const LanePlacement&) = delete;
    ~LanePlacement();
};

// Keeps the calling thread to the processor it is on, when it may use others.
void place_caller(LanePlacement& placement);

// Starts a thread running work(argument) on the other processors of the
// placement, or anywhere when nothing is placed or the kernel refuses that.
// Returns whether the thread started.
bool start_placed_thread(const LanePlacement& placement, pthread_t& thread, void* (*work)(void*),
                         void* argument);
