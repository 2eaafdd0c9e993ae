// A mutex with priority inheritance, for locks the real-time processing
// thread shares with ordinary threads.
//
// With a plain mutex, a request thread holding the lock can be preempted by
// any other ordinary thread while the processing thread (SCHED_FIFO) waits
// for it: a busy machine then costs whole cycles. With priority inheritance
// the holder runs at the waiter's priority until it lets go.
//
// Meets the standard Lockable requirements, so std::lock_guard and
// std::unique_lock take it as they take std::mutex.
#pragma once

#include <pthread.h>

#include <system_error>

namespace zel {

class piMutex {
public:
    piMutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        int error = pthread_mutex_init(&handle, &attr);
        pthread_mutexattr_destroy(&attr);
        // A kernel without priority-inheritance futexes still gets a working
        // lock, an ordinary one.
        if (error != 0)
            error = pthread_mutex_init(&handle, nullptr);
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "pthread_mutex_init");
    }
    ~piMutex() { pthread_mutex_destroy(&handle); }
    piMutex(const piMutex&) = delete;
    piMutex& operator=(const piMutex&) = delete;

    void lock()
    {
        const int error = pthread_mutex_lock(&handle);
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "pthread_mutex_lock");
    }
    bool try_lock() { return pthread_mutex_trylock(&handle) == 0; }
    void unlock() { pthread_mutex_unlock(&handle); }

private:
    pthread_mutex_t handle;
};

}  // namespace zel
