#pragma once
// Engine threads. A thread is created suspended and then started;
// its owner polls its state (0 created, 1 running, 2 ended) and joins it.
#include <cstdint>

namespace plat {
class Thread;
}

class paThreadListener {
public:
    virtual ~paThreadListener() = default;
    virtual void onThreadStart() = 0;
    virtual void onThreadEnd() = 0;
};

// Registers the process-wide listener that every thread created afterwards calls.
void paSetThreadListener(paThreadListener* listener);

class paThread {
public:
    using Entry = void (*)(void* userData);
    enum State : int32_t { kCreated = 0, kRunning = 1, kEnded = 2 };

    // name is not copied: it must outlive the thread.
    paThread(Entry entry, const char* name, int32_t stackSize);
    // Joins a started thread that was not joined; a never-started one does not wait.
    ~paThread();
    paThread(const paThread&) = delete;
    paThread& operator=(const paThread&) = delete;

    void setUserData(void* userData);
    // Creates the OS thread suspended, then resumes it. Returns the previous
    // suspend count (1). A thread the system refuses is a fatal stop.
    int32_t start();
    void join();
    int32_t getState() const;
    // -2 lowest, -1 below normal, 1 above normal, 2 highest, anything else normal.
    bool setPriority(int32_t level);
    bool disablePriorityBoost();
    const char* getName() const { return m_name; }

    int32_t hint = 0; // owners may store a value here; the thread layer never reads it

private:
    struct StartRecord;
    static void body(void* record);

    StartRecord* m_start;
    plat::Thread* m_thread = nullptr;
    int32_t m_stackSize;
    const char* m_name;
};
