#pragma once
// A heap stress test as an engine state ("heapTrackerTest" =
// "threads,allocations,deallocations,largest kilobytes,seconds"): each
// thread allocates and frees random blocks of the global heap in cycles
// until the duration passes; the state shows what runs and the time left,
// then leaves the state machine. Its threads share only the parameter
// block, which the main thread writes.
#include "engine/core/containers/paGrowArray.h"
#include "game/app/states/CState.h"

#include <atomic>
#include <cstdint>

class paThread;

class CHeapTrackerTestState final : public CState {
public:
    // Read by the threads; the running flag is cleared before they are joined.
    struct Shared {
        int32_t allocations = 0;   // per cycle
        int32_t deallocations = 0; // per cycle
        int32_t largest = 0;       // bytes
        std::atomic<bool> running{false};
        std::atomic<int64_t> cycles{0}; // cycles finished, all threads
    };
    static constexpr int32_t kStackSize = 65536;

    CHeapTrackerTestState() = default;
    ~CHeapTrackerTestState() override;

    void enter(CStateMachine* machine, CGameEngine* engine, Time time, const paLuaRef& argumentsA,
               const paLuaRef& argumentsB) override;
    void exit(CGameEngine* engine, bool changing) override;
    void update(CStateMachine* machine, CGameEngine* engine, Time time, float dt) override;

    // Starts the threads from the option's text (what enter does with the
    // options table's field). A largest block under 1 kilobyte, or a
    // malformed text, starts none.
    void begin(const char* text);
    // Clears the running flag, then joins and destroys every thread.
    void stopThreads();

    int32_t getThreadCount() const { return m_workers.getCount(); }
    const char* getThreadName(int32_t index) const;
    const Shared& getShared() const { return m_shared; }
    float getDuration() const { return m_duration; }

private:
    // A thread and the name it keeps for its life.
    struct Worker {
        paThread* thread = nullptr;
        char name[48] = {};
    };
    static void threadBody(void* shared);

    Shared m_shared;
    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
    paGrowArray<Worker*> m_workers{-1};
};
