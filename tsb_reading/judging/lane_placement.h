#pragma once

#include <pthread.h>
#include <sched.h>

// Where two threads that work at once for a short time run. A kernel may
// keep a short burst of new threads on the processor their process runs on
// while another processor stays idle (kernels on virtual machines that pack
// work onto few processors do, for tens of milliseconds), and the second
// thread is then pure cost. A thread started through a placement runs on the
// processors the caller may use but the one it is on; while the placement is
// held, the calling thread also keeps to that one when it may be pinned (a
// program may pin its own thread; a library leaves its caller's thread
// alone). Without a second processor, or when the kernel refuses, nothing is
// placed and the threads run where the kernel puts them. The end of the
// placement gives a pinned caller back the processors it had.
struct LanePlacement {
    bool placed = false;         // a thread started through it goes to others
    bool caller_pinned = false;  // the caller keeps to one processor until the end
    cpu_set_t caller{};          // the calling thread's processors before
    cpu_set_t others{};          // those, but the one it is on

    LanePlacement() = default;
    LanePlacement(const LanePlacement&) = delete;
    LanePlacement& operator=(const LanePlacement&) = delete;
    ~LanePlacement();
};

// Whether the calling thread's own processors may change while a placement
// is held.
enum class CallerPinning { allowed, never };

// Sets the other processors aside for a thread started through the placement
// and, when pinning is allowed, keeps the calling thread to the processor it
// is on.
void place_caller(LanePlacement& placement, CallerPinning pinning = CallerPinning::allowed);

// Starts a thread running work(argument) on the other processors of the
// placement, or anywhere when nothing is placed or the kernel refuses that.
// Returns whether the thread started.
bool start_placed_thread(const LanePlacement& placement, pthread_t& thread, void* (*work)(void*),
                         void* argument);
