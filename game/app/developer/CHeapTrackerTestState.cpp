/*
 * Stresses the global heap for a set time from inside the engine's state machine. enter passes one
 * text from the options table to begin, which checks the numbers, fills the shared block and
 * starts the workers; each worker repeats cycles of random allocations and frees until the running
 * flag falls. update counts the time, draws the figures and leaves when the duration is over. The
 * workers hold a pointer to m_shared, so stopThreads must join them before the block is rewritten
 * or destroyed.
 */
#include "game/app/developer/CHeapTrackerTestState.h"

#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/threads/paThread.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/app/states/CGameEngine.h"
#include "platform/sys/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <lua.hpp>

namespace {

constexpr int32_t kListStep = 1024;

} // namespace

CHeapTrackerTestState::~CHeapTrackerTestState()
{
    stopThreads();
}

void CHeapTrackerTestState::enter(CStateMachine*, CGameEngine*, Time, const paLuaRef& argumentsA, const paLuaRef&)
{
    // The options table's string field "heapTrackerTest".
    paLuaHost* host = paLuaHost::instance;
    lua_State* L = host ? host->getState() : nullptr;
    if (!L || !argumentsA.isValid()) {
        paLogLine("heap tracker test: no options table; nothing runs");
        return;
    }
    const int top = lua_gettop(L);
    argumentsA.push(L);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "heapTrackerTest");
        // Only a real string passes; lua_isstring would accept a number too. begin runs while the
        // value is still on the stack, which keeps the text pointer valid.
        if (lua_type(L, -1) == LUA_TSTRING)
            begin(lua_tostring(L, -1));
    }
    lua_settop(L, top);
}

void CHeapTrackerTestState::begin(const char* text)
{
    // Ends an earlier run before its parameters change, since its workers read these plain
    // integers in each cycle. This happens even when the new text is then refused.
    stopThreads();
    int32_t threads = 0, allocations = 0, deallocations = 0, largestKb = 0;
    float seconds = 0.0f;
    // The upper limit keeps the size in bytes within int32_t: 2097151 kilobytes give 2147482624
    // bytes, and one more would overflow.
    if (!text || sscanf(text, "%d,%d,%d,%d,%f", &threads, &allocations, &deallocations, &largestKb, &seconds) != 5 ||
        threads < 0 || allocations < 0 || deallocations < 0 || largestKb < 1 || largestKb > INT32_MAX / 1024) {
        paLogLine("heap tracker test: \"%s\" is not threads,allocations,deallocations,largest,seconds with a "
                  "largest block of at least 1 kilobyte; nothing runs",
                  text ? text : "");
        return;
    }
    m_shared.allocations = allocations;
    m_shared.deallocations = deallocations;
    m_shared.largest = largestKb * 1024;
    m_duration = seconds;
    m_elapsed = 0.0f;
    // Set before any thread starts, because threadBody tests the flag first and would return at
    // once.
    m_shared.running = true;
    for (int32_t n = 1; n <= threads; ++n) {
        Worker** slot = m_workers.pushBack();
        if (!slot)
            break;
        auto* worker = new Worker();
        snprintf(worker->name, sizeof worker->name, "heap tracker test thread %d", n);
        worker->thread = new paThread(&threadBody, worker->name, kStackSize);
        worker->thread->setUserData(&m_shared);
        *slot = worker;
        worker->thread->start();
    }
}

const char* CHeapTrackerTestState::getThreadName(int32_t index) const
{
    return index >= 0 && index < m_workers.getCount() ? m_workers[index]->name : nullptr;
}

void CHeapTrackerTestState::stopThreads()
{
    // Workers test the flag only between cycles, so a join may wait for the rest of a cycle, the
    // sleep and the freeing of the held blocks.
    m_shared.running = false;
    for (Worker* worker : m_workers) {
        worker->thread->join();
        delete worker->thread;
        delete worker;
    }
    m_workers.clear();
}

void CHeapTrackerTestState::threadBody(void* data)
{
    Shared& shared = *static_cast<Shared*>(data);
    Random random = Random::fromClock();
    paGrowArray<void*> blocks(kListStep, kListStep);
    paHeap* heap = paGetGlobalHeap();
    while (shared.running) {
        int32_t a = shared.allocations;
        int32_t d = shared.deallocations;
        for (;;) {
            // With a = 2, d = 1 and an empty list, the first step must allocate; if the coin then
            // frees that block, the empty list forces another allocation. Both counters are now 0
            // and the cycle ends with one block held, which carries over to the next cycle.
            if (a > 0 && (blocks.getCount() == 0 || random.nextBool())) {
                // A block the heap cannot give is skipped.
                void* block = paHeapTryRealloc(heap, nullptr, random.nextIntBelow(shared.largest), 0, 16);
                if (block) {
                    if (void** slot = blocks.pushBack())
                        *slot = block;
                    else
                        paFree(block);
                }
                --a;
            } else if ((a > 0 || d > 0) && blocks.getCount() > 0) {
                const int32_t index = random.nextIntBelow(blocks.getCount());
                paFree(blocks[index]);
                blocks.removeAt(index);
                // Can fall below zero while allocations remain, as the coin alone then decides on
                // a free.
                --d;
            } else {
                break;
            }
        }
        shared.cycles.fetch_add(1);
        plat::sleepMilliseconds(2);
    }
    for (void* block : blocks)
        paFree(block);
}

void CHeapTrackerTestState::exit(CGameEngine*, bool)
{
    stopThreads();
}

void CHeapTrackerTestState::update(CStateMachine* machine, CGameEngine* engine, Time, float dt)
{
    m_elapsed += dt;
    // In a fresh state whose text was refused the duration is 0, so the first update with a
    // positive dt leaves.
    if (m_elapsed > m_duration) {
        m_shared.running = false;
        // Exits and releases this state: nothing of it may be used after.
        if (machine)
            machine->clearState(engine);
        return;
    }
    CFontRenderer* fonts = engine ? static_cast<CFontRenderer*>(engine->findService("fontRenderer")) : nullptr;
    CFont* font = fonts ? fonts->getDefaultFont() : nullptr;
    const vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    char line[160];
    snprintf(line, sizeof line, "%d allocations of up to %dkb each, %d deallocations (x%d threads)",
             m_shared.allocations, (m_shared.largest + 1023) / 1024, m_shared.deallocations, getThreadCount());
    drawTextVirtualScreen(fonts, 100.0f, 100.0f, line, white, font, 1.0f, false);
    snprintf(line, sizeof line, "time remaining: %.2f", double(m_duration - m_elapsed));
    drawTextVirtualScreen(fonts, 100.0f, 120.0f, line, white, font, 1.0f, false);
}
