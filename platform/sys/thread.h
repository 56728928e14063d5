#pragma once
// Threads for the engine. A thread is created suspended (so that its owner
// can name it and set its priority first) and runs its entry once started.
// Creation failures are returned, never fatal here: the caller decides.
#include <pthread.h>
#include <cstddef>

namespace plat {

class Thread {
public:
    using Entry = void (*)(void* arg);

    // glibc needs more than the few KB some callers ask for; smaller requests
    // are raised to this.
    static constexpr size_t kMinStackSize = 64 * 1024;

    Thread() = default;
    // Joins a started thread; a created thread that was never started ends
    // without running its entry.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the thread suspended. stackSize 0 takes the system default;
    // anything below kMinStackSize is raised to it. False when the system
    // cannot create the thread (or one was already created).
    bool create(Entry entry, void* arg, size_t stackSize);
    // Lets a created thread run. Returns 1 when it was waiting and now runs,
    // 0 when it had already been started, -1 when none was created.
    int start();
    // Waits for a started thread to end. False when there is nothing to join.
    bool join();

    bool isCreated() const { return m_start != nullptr; }

    // Priority levels -2 (lowest) .. 2 (highest). Applying them needs
    // privileges and makes runs differ between machines, so the level is only
    // recorded; this never fails.
    bool setPriority(int level);
    int priority() const { return m_priority; }
    bool disablePriorityBoost() { return true; }

    // Keeps the full name; the system sees its first 15 characters (its
    // limit). May be called before or after create.
    void setName(const char* name);
    const char* name() const { return m_name ? m_name : ""; }

private:
    struct Start;
    static void* body(void* arg);
    void applyName();

    Start* m_start = nullptr;
    pthread_t m_handle{};
    char* m_name = nullptr;
    int m_priority = 0;
};

// Gives the processor to another ready thread, if any (a zero-length sleep).
void yieldThread();

} // namespace plat
