/*
 * Splits the processors that the calling thread may use between that thread and a helper thread,
 * so that the two do not share one. place_caller fills the placement, start_placed_thread reads
 * it, and the destructor undoes the pin.
 */
#include "lane_placement.h"

// Acts on pthread_self(), so the placement has to end on the thread that called place_caller.
LanePlacement::~LanePlacement() {
    if (caller_pinned) {
        (void)pthread_setaffinity_np(pthread_self(), sizeof caller, &caller);
    }
}

void place_caller(LanePlacement& placement, CallerPinning pinning) {
    CPU_ZERO(&placement.caller);
    if (pthread_getaffinity_np(pthread_self(), sizeof placement.caller, &placement.caller) != 0 ||
        CPU_COUNT(&placement.caller) < 2) {
        return;
    }
    const int here = sched_getcpu();
    // The range test comes first because CPU_ISSET may only be asked about numbers below
    // CPU_SETSIZE.
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &placement.caller)) {
        return;
    }
    // With processors 0 to 3 allowed and the caller on 2, others becomes 0, 1 and 3, and kept
    // below holds only 2.
    placement.others = placement.caller;
    CPU_CLR(here, &placement.others);
    if (pinning == CallerPinning::never) {
        placement.placed = true;
        return;
    }
    cpu_set_t kept;
    CPU_ZERO(&kept);
    CPU_SET(here, &kept);
    placement.caller_pinned = pthread_setaffinity_np(pthread_self(), sizeof kept, &kept) == 0;
    placement.placed = placement.caller_pinned;
}

bool start_placed_thread(const LanePlacement& placement, pthread_t& thread, void* (*work)(void*),
                         void* argument) {
    if (placement.placed) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            const bool started = pthread_attr_setaffinity_np(&attributes, sizeof placement.others,
                                                             &placement.others) == 0 &&
                                 pthread_create(&thread, &attributes, work, argument) == 0;
            pthread_attr_destroy(&attributes);
            if (started) {
                return true;
            }
        }
    }
    return pthread_create(&thread, nullptr, work, argument) == 0;
}
