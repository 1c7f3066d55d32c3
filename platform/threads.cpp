// Threads, event semaphores and the process's critical section.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "platform/message_queue_internal.h"
#include "platform/window.h"

namespace {

// Carries fn and arg through the one pointer pthread_create hands on. DosCreateThread allocates
// it; threadMain frees it once the thread runs.
struct ThreadStart {
    PFNTHREAD fn;
    ULONG arg;
};

// DosExit(EXIT_THREAD) unwinds to the thread's start through this.
struct ThreadExit {};

void* threadMain(void* p) {
    // Copied and freed before fn runs, so nothing is left to free when fn leaves through
    // ThreadExit.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    try {
        start.fn(start.arg);
    } catch (const ThreadExit&) {
    }
    return nullptr;
}

// An HEV is the address of one of these. The mutex guards posted and postCount, which counts the
// posts since the last reset.
struct EventSem {
    std::mutex mutex;
    std::condition_variable cv;
    bool posted = false;
    ULONG postCount = 0;
};

EventSem* toEvent(HEV hev) {
    return reinterpret_cast<EventSem*>(hev);
}

// Recursive, so a thread already inside may enter again; it leaves only after as many exits as
// entries.
std::recursive_mutex gCritSec;

}  // namespace

APIRET DosCreateThread(TID* tid, PFNTHREAD fn, ULONG arg, ULONG, ULONG stackSize) {
    if (!fn) return ERROR_INVALID_PARAMETER;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // pthread_attr_setstacksize refuses anything below PTHREAD_STACK_MIN, so a smaller size, 0
    // included, leaves the default stack.
    if (stackSize >= PTHREAD_STACK_MIN) pthread_attr_setstacksize(&attr, stackSize);
    auto* start = new (std::nothrow) ThreadStart{fn, arg};
    if (!start) {
        pthread_attr_destroy(&attr);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, threadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started, so threadMain will not free it.
        delete start;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (tid) *tid = static_cast<TID>(thread);
    return NO_ERROR;
}

void DosExit(ULONG action, ULONG result) {
    if (action == EXIT_PROCESS) {
        // _exit skips the flushing of stdio buffers, so it is done by hand first.
        std::fflush(nullptr);
        _exit(int(result));
    }
    throw ThreadExit{};
}

APIRET DosCreateEventSem(PCSZ, HEV* hev, ULONG, BOOL initiallyPosted) {
    if (!hev) return ERROR_INVALID_PARAMETER;
    auto* ev = new (std::nothrow) EventSem;
    if (!ev) return ERROR_NOT_ENOUGH_MEMORY;
    ev->posted = initiallyPosted != 0;
    *hev = reinterpret_cast<HEV>(ev);
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
    if (!hev) return ERROR_INVALID_HANDLE;
    delete toEvent(hev);
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
    EventSem* ev = toEvent(hev);
    if (!ev) return ERROR_INVALID_HANDLE;
    bool already;
    {
        // Notify under the lock: a released waiter may close the semaphore at once.
        std::lock_guard lock(ev->mutex);
        // Kept in a local because ev may be deleted as soon as the lock is released; nothing below
        // may touch it.
        already = ev->posted;
        ev->posted = true;
        // Counts repeated posts too: three posts after a reset give 3, the last two returning
        // ERROR_ALREADY_POSTED.
        ++ev->postCount;
        ev->cv.notify_all();
    }
    // The main thread may be waiting on it while serving messages.
    if (!WinIsMainThread()) wakeMainThread();
    return already ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, ULONG* postCount) {
    EventSem* ev = toEvent(hev);
    if (!ev) return ERROR_INVALID_HANDLE;
    std::lock_guard lock(ev->mutex);
    // Read and cleared under one lock, so no post falls between the two uncounted.
    if (postCount) *postCount = ev->postCount;
    const bool wasPosted = ev->posted;
    ev->posted = false;
    ev->postCount = 0;
    return wasPosted ? NO_ERROR : ERROR_ALREADY_RESET;
}

APIRET DosWaitEventSem(HEV hev, ULONG timeoutMs) {
    EventSem* ev = toEvent(hev);
    if (!ev) return ERROR_INVALID_HANDLE;
    // Takes the mutex itself, so it must be called without holding it.
    auto isPosted = [ev] {
        std::lock_guard lock(ev->mutex);
        return ev->posted;
    };
    if (WinIsMainThread()) {
        // The main thread never blocks without dispatching.
        if (timeoutMs == SEM_INDEFINITE_WAIT)
            waitOnMainThread(isPosted);
        else
            waitOnMainThreadFor(isPosted, int(timeoutMs));
        // The state decides, so a post landing just as the time runs out still gives NO_ERROR.
        return isPosted() ? NO_ERROR : ERROR_TIMEOUT;
    }
    std::unique_lock lock(ev->mutex);
    if (timeoutMs == SEM_INDEFINITE_WAIT) {
        // The predicate returns at once for an event already posted and ignores spurious wakeups.
        // Waiting leaves posted set.
        ev->cv.wait(lock, [ev] { return ev->posted; });
        return NO_ERROR;
    }
    // A timeout of 0 merely tests the state.
    return ev->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [ev] { return ev->posted; })
               ? NO_ERROR
               : ERROR_TIMEOUT;
}

APIRET DosEnterCritSec() {
    if (WinIsMainThread()) {
        // A worker inside the section may be sending to us: keep serving meanwhile.
        while (!gCritSec.try_lock()) {
            serveCrossThreadCalls();
            std::this_thread::yield();
        }
        return NO_ERROR;
    }
    gCritSec.lock();
    return NO_ERROR;
}

APIRET DosExitCritSec() {
    // Must run on the thread that entered.
    gCritSec.unlock();
    return NO_ERROR;
}

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A process held to 2 of 8 processors gets 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    // hardware_concurrency may give 0 when the number is unknown; the result is then 1.
    return std::max(1u, std::thread::hardware_concurrency());
}
