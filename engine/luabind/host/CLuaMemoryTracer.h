#pragma once
// Records, for every block the Lua state allocates while installed, the
// history of its allocation, resizes and frees with the Lua call path that
// caused each, and dumps it all to a ".garbageprofile" file that an outside
// tool reads to find which script code makes garbage. Developer sessions
// only: every allocation walks the Lua stack, and the application runs a
// full collection per frame (collect) while it is installed.
//
// The profile file, every number a little-endian 32-bit word:
//   name count, then per name: interned-string hash, length, bytes;
//   history count, then per history, newest record first: generation, kind,
//   new size, the name hashes of the record's node and each ancestor up to
//   the root "main"; after a history's last record, -1.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/host/CILuaProfiler.h"

#include <cstddef>
#include <cstdint>

class paFileSystem;
class paLuaHost;
struct CDateTime;

class CLuaMemoryTracer : public CILuaProfiler {
public:
    enum : int32_t {
        kNewBlock = 0,
        kResize = 1,
        kFree = 2,
        kFreeInCollection = 3, // freed while the host's full collection ran
    };
    static constexpr int32_t kDumpBufferSize = 8192;
    static constexpr int32_t kDumpNameSize = 32;

    struct Record {
        int32_t kind;
        int32_t generation;
        int32_t newSize;
        paLuaCallNode* node;
        Record* next; // the older record of the same block
    };

    CLuaMemoryTracer() = default;
    ~CLuaMemoryTracer() override;

    // Generation 0 and a new call tree.
    paLuaProfilerError install(lua_State* L) override;
    // When installed: the host's full collection, then the next generation.
    void collect(paLuaHost* host);
    // When installed, writes the profile under the local date and time's name
    // through the file system. False when not installed or not written whole.
    bool dump(paFileSystem* files);

    bool isActive() const { return isInstalled(); }
    int32_t getGeneration() const { return m_generation; }
    // Histories in first-seen order, each its newest record.
    int32_t getHistoryCount() const { return m_histories.getCount(); }
    const Record* getHistory(int32_t index) const { return m_histories[index]; }
    // The history of a block the state holds now, or -1.
    int32_t findHistory(const void* block) const;
    // Blocks the state holds now that were seen allocated or resized.
    int32_t getLiveBlockCount() const { return m_blocks.getCount(); }

    // "%04d%02d%02d_%02d%02d.garbageprofile" of the time.
    static void formatDumpName(char* out, int32_t size, const CDateTime& time);

protected:
    void record(paLuaCallNode* path, void* oldBlock, void* newBlock, size_t oldSize, size_t newSize) override;
    void clearRecords() override;
    bool wantsPath(void*, size_t, size_t) const override { return true; }

private:
    struct BlockSlot {
        void* key;
        int32_t history;
    };

    void push(int32_t history, int32_t kind, int32_t newSize, paLuaCallNode* node);
    void startHistory(void* block, int32_t kind, int32_t newSize, paLuaCallNode* node);
    void mapBlock(void* block, int32_t history);

    paHashMap<BlockSlot, paPointerKey<void>> m_blocks;
    paGrowArray<Record*> m_histories;
    int32_t m_generation = 0;
};

PA_LUA_CLASS(CLuaMemoryTracer, g_CLuaMemoryTracerClassInfo);
// Binds "CLuaMemoryTracer" (base CILuaProfiler): property `active`, `dump`(file system).
void luaRegisterCLuaMemoryTracer(paLuaTableScope& scope);
