// The Lua memory instruments: block histories through the wrapped allocator,
// call-path names, the garbage profile file, the allocation counter, and
// installing and removing them on a state that runs real scripts.
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/time/CDateTime.h"
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/host/CLuaAllocationCounter.h"
#include "engine/luabind/host/CLuaMemoryTracer.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/env.h"
#include "tests/support/lua_host.h"
#include "tests/support/lua_run.h"

#include <memory>

#include <time.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Record = CLuaMemoryTracer::Record;

// Blocks that scripts allocate through allocateHere, freed by the test.
struct HeldBlock {
    void* block;
    size_t size;
};
std::vector<HeldBlock> g_held;

void* callAllocator(lua_State* L, void* block, size_t oldSize, size_t newSize)
{
    void* userData = nullptr;
    const lua_Alloc allocate = lua_getallocf(L, &userData);
    return allocate(userData, block, oldSize, newSize);
}

// allocateHere(size): one block from the state's allocator, as Lua would
// allocate it while the calling frames run.
int allocateHere(lua_State* L)
{
    const size_t size = size_t(luaL_checkinteger(L, 1));
    g_held.push_back({callAllocator(L, nullptr, 0, size), size});
    return 0;
}

class ProfilerFixture : public tvtest::LuaHostFixture {
protected:
    void SetUp() override
    {
        g_held.clear();
        createHost({"app"});
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterCLuaMemoryTracer(scope);
            luaRegisterCLuaAllocationCounter(scope);
            luaRunClassRegistration(scope, g_CFileSystemRegistration);
        }
        lua_register(L, "allocateHere", allocateHere);
        setGlobal("tracer", &tracer);
        setGlobal("counter", &counter);
    }
    void TearDown() override
    {
        freeHeld();
        destroyHost();
    }

    template <class T>
    void setGlobal(const char* name, T* object)
    {
        luaPushValue(L, object);
        lua_setglobal(L, name);
    }
    void freeHeld()
    {
        for (const HeldBlock& held : g_held)
            callAllocator(L, held.block, held.size, 0);
        g_held.clear();
    }
    bool runChunk(const std::string& code, const char* chunkName) { return run(code, chunkName); }

    // The records of a history, newest first.
    static std::vector<Record> recordsOf(const CLuaMemoryTracer& t, int32_t history)
    {
        std::vector<Record> records;
        for (const Record* record = t.getHistory(history); record; record = record->next)
            records.push_back(*record);
        return records;
    }
    static std::vector<int32_t> kindsOf(const std::vector<Record>& records)
    {
        std::vector<int32_t> kinds;
        for (const Record& record : records)
            kinds.push_back(record.kind);
        return kinds;
    }
    // The node's names from the root's child down to the node.
    static std::vector<std::string> pathOf(const paLuaCallNode* node)
    {
        std::vector<std::string> names;
        for (; node && node->parent; node = node->parent)
            names.insert(names.begin(), node->name.c_str());
        return names;
    }
    static const paLuaCallNode* find(const paLuaCallNode* from, std::initializer_list<const char*> path)
    {
        for (const char* name : path) {
            if (!from)
                return nullptr;
            from = from->children.findStringValue(paString::fromCString(name));
        }
        return from;
    }

    CLuaMemoryTracer tracer;
    CLuaAllocationCounter counter;
};

class LuaMemoryTracer : public ProfilerFixture {};
class LuaAllocationCounter : public ProfilerFixture {};
class GarbageProfile : public ProfilerFixture {};

// Script whose allocations come from known frames: make() at line 2, called
// from lines 5 (twice) and 7.
constexpr const char* kMakerScript = "local function make(size)\n"
                                     "    allocateHere(size)\n"
                                     "end\n"
                                     "for i = 1, 2 do\n"
                                     "    make(100)\n"
                                     "end\n"
                                     "make(50)\n";

TEST_F(LuaMemoryTracer, ABlockKeepsOneHistoryThroughAllocResizeAndFree)
{
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    EXPECT_TRUE(tracer.isActive());

    void* block = callAllocator(L, nullptr, 0, 64);
    const int32_t history = tracer.findHistory(block);
    ASSERT_GE(history, 0);
    EXPECT_EQ(kindsOf(recordsOf(tracer, history)), (std::vector<int32_t>{CLuaMemoryTracer::kNewBlock}));

    // A small shrink keeps the block where it is.
    void* shrunk = callAllocator(L, block, 64, 48);
    ASSERT_EQ(shrunk, block) << "the lua heap keeps a block for a small shrink";
    EXPECT_EQ(tracer.findHistory(shrunk), history);

    // Growing past the size classes moves it: the history follows the new address.
    void* moved = callAllocator(L, shrunk, 48, 200000);
    ASSERT_NE(moved, shrunk);
    EXPECT_EQ(tracer.findHistory(moved), history);
    EXPECT_EQ(tracer.findHistory(shrunk), -1) << "the old address is no longer mapped";

    callAllocator(L, moved, 200000, 0);
    EXPECT_EQ(tracer.findHistory(moved), -1);
    const std::vector<Record> records = recordsOf(tracer, history);
    EXPECT_EQ(kindsOf(records), (std::vector<int32_t>{CLuaMemoryTracer::kFree, CLuaMemoryTracer::kResize,
                                                      CLuaMemoryTracer::kResize, CLuaMemoryTracer::kNewBlock}));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].newSize, 0);
    EXPECT_EQ(records[1].newSize, 200000);
    EXPECT_EQ(records[2].newSize, 48);
    EXPECT_EQ(records[3].newSize, 64);
    EXPECT_EQ(tracer.getHistoryCount(), history + 1) << "one history for the block, however it moved";
    EXPECT_EQ(tracer.remove(L), paLuaProfilerError::None);
}

TEST_F(LuaMemoryTracer, ABlockAllocatedAndFreedInOneFrameHasTwoRecords)
{
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    void* block = callAllocator(L, nullptr, 0, 40);
    const int32_t history = tracer.findHistory(block);
    callAllocator(L, block, 40, 0);
    EXPECT_EQ(kindsOf(recordsOf(tracer, history)),
              (std::vector<int32_t>{CLuaMemoryTracer::kFree, CLuaMemoryTracer::kNewBlock}));
    EXPECT_EQ(recordsOf(tracer, history)[0].generation, 0);
}

TEST_F(LuaMemoryTracer, FreesOfTheHostsFullCollectionHaveTheirOwnKind)
{
    struct Case {
        const char* name;
        bool hostCollection;
        int32_t expected;
        int32_t other;
    };
    const Case cases[] = {
        {"the host's full collection", true, CLuaMemoryTracer::kFreeInCollection, CLuaMemoryTracer::kFree},
        {"collectgarbage", false, CLuaMemoryTracer::kFree, CLuaMemoryTracer::kFreeInCollection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
        ASSERT_TRUE(run("garbage = {}\nfor i = 1, 50 do garbage[i] = {i} end\ngarbage = nil\n"));
        std::vector<const Record*> before;
        for (int32_t h = 0; h < tracer.getHistoryCount(); ++h)
            before.push_back(tracer.getHistory(h));
        if (c.hostCollection)
            tracer.collect(host);
        else
            ASSERT_TRUE(run("collectgarbage()"));
        // The frees of the collection: records added to histories seen before it.
        int32_t expected = 0, other = 0;
        for (int32_t h = 0; h < int32_t(before.size()); ++h) {
            if (tracer.getHistory(h) == before[h])
                continue;
            expected += tracer.getHistory(h)->kind == c.expected;
            other += tracer.getHistory(h)->kind == c.other;
        }
        EXPECT_GE(expected, 50) << "the fifty tables were freed by the collection";
        EXPECT_EQ(other, 0);
        EXPECT_EQ(tracer.getGeneration(), c.hostCollection ? 1 : 0) << "collect advances the generation";
        ASSERT_EQ(tracer.remove(L), paLuaProfilerError::None);
    }
}

TEST_F(LuaMemoryTracer, RecordsTheCallPathByFrameName)
{
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    ASSERT_TRUE(runChunk(kMakerScript, "@scripts/maker.lua"));
    ASSERT_EQ(g_held.size(), 3u);

    const char* kMake = "scripts/maker.lua(2): make";
    const char* kHere = "[C](-1): allocateHere";
    const paLuaCallNode* root = tracer.getCallTree().getRoot();
    EXPECT_STREQ(root->name.c_str(), "main");
    const paLuaCallNode* loop = find(root, {"scripts/maker.lua(5): <>", kMake, kHere});
    const paLuaCallNode* last = find(root, {"scripts/maker.lua(7): <>", kMake, kHere});
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(loop->current, 200) << "both calls from line 5 share one node";
    EXPECT_EQ(last->current, 50);
    EXPECT_EQ(find(root, {"scripts/maker.lua(5): <>"})->current, 200);

    const int32_t history = tracer.findHistory(g_held[2].block);
    ASSERT_GE(history, 0);
    EXPECT_EQ(tracer.getHistory(history)->node, last) << "the record points at the path that allocated it";
    EXPECT_EQ(pathOf(tracer.getHistory(history)->node),
              (std::vector<std::string>{"scripts/maker.lua(7): <>", kMake, kHere}));
    EXPECT_GE(root->current, 250);

    // A free keeps every size as it was and records the freeing path.
    freeHeld();
    EXPECT_EQ(loop->current, 200);
    EXPECT_EQ(loop->peak, 200);
    EXPECT_EQ(pathOf(tracer.getHistory(history)->node), std::vector<std::string>{});
}

TEST_F(LuaMemoryTracer, RemovingRestoresTheAllocatorAndFreesEverything)
{
    void* userData = nullptr;
    const lua_Alloc original = lua_getallocf(L, &userData);
    const int32_t strings = paStringPool::instance()->getRecordCount();

    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    ASSERT_TRUE(runChunk(kMakerScript, "@scripts/maker.lua"));
    freeHeld();
    EXPECT_GT(paStringPool::instance()->getRecordCount(), strings) << "frame names were interned";
    ASSERT_EQ(tracer.remove(L), paLuaProfilerError::None);

    void* afterData = nullptr;
    EXPECT_EQ(lua_getallocf(L, &afterData), original);
    EXPECT_EQ(afterData, userData);
    EXPECT_FALSE(tracer.isActive());
    EXPECT_EQ(tracer.getHistoryCount(), 0);
    EXPECT_EQ(tracer.getCallTree().getRoot(), nullptr);
    EXPECT_EQ(paStringPool::instance()->getRecordCount(), strings) << "every frame name was released";
    EXPECT_EQ(tracer.remove(L), paLuaProfilerError::None) << "removing again does nothing";
}

TEST_F(LuaMemoryTracer, InstallingAgainStartsOverWithoutWrappingItself)
{
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    callAllocator(L, callAllocator(L, nullptr, 0, 32), 32, 0);
    tracer.collect(host);
    ASSERT_GT(tracer.getHistoryCount(), 0);

    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    EXPECT_EQ(tracer.getHistoryCount(), 0);
    EXPECT_EQ(tracer.getGeneration(), 0);
    void* block = callAllocator(L, nullptr, 0, 32);
    EXPECT_EQ(recordsOf(tracer, tracer.findHistory(block)).size(), 1u) << "one wrapper: one record";
    callAllocator(L, block, 32, 0);
    ASSERT_EQ(tracer.remove(L), paLuaProfilerError::None);
    EXPECT_NE(lua_getallocf(L, nullptr), nullptr);
    EXPECT_TRUE(run("local t = {} for i = 1, 100 do t[i] = tostring(i) end"));
}

TEST_F(LuaMemoryTracer, InstrumentsComeOffInAnyOrder)
{
    void* userData = nullptr;
    const lua_Alloc original = lua_getallocf(L, &userData);
    for (bool tracerFirst : {true, false}) {
        SCOPED_TRACE(tracerFirst ? "tracer removed first" : "counter removed first");
        ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
        ASSERT_EQ(counter.install(L), paLuaProfilerError::None);
        ASSERT_TRUE(runChunk(kMakerScript, "@scripts/maker.lua"));
        CILuaProfiler* first = tracerFirst ? static_cast<CILuaProfiler*>(&tracer) : &counter;
        CILuaProfiler* second = tracerFirst ? static_cast<CILuaProfiler*>(&counter) : &tracer;
        ASSERT_EQ(first->remove(L), paLuaProfilerError::None);
        // The one left still sees every allocation, through the original allocator.
        EXPECT_TRUE(run("local t = {} for i = 1, 100 do t[i] = {} end"));
        freeHeld();
        ASSERT_EQ(second->remove(L), paLuaProfilerError::None);
        void* afterData = nullptr;
        EXPECT_EQ(lua_getallocf(L, &afterData), original);
        EXPECT_EQ(afterData, userData);
    }
}

TEST_F(LuaMemoryTracer, ScriptsGetErrorsWhereInstallingCannotWork)
{
    struct Case {
        const char* name;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"from a coroutine", "coroutine.wrap(function() tracer:install() end)()", "from the main thread"},
        {"on a class table", "CLuaMemoryTracer.install(CLuaMemoryTracer)", "CILuaProfiler"},
    };
    ASSERT_TRUE(run("CLuaMemoryTracer = native.CLuaMemoryTracer"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener = {};
        EXPECT_FALSE(run(c.code));
        ASSERT_EQ(listener.reports.size(), 1u);
        EXPECT_NE(listener.reports[0].find(c.message), std::string::npos) << listener.reports[0];
        EXPECT_FALSE(tracer.isActive());
    }
    // And from the main thread it works, with the JIT off while it is installed.
    ASSERT_TRUE(run("tracer:install() jitWhileTracing = jit.status() active = tracer.active tracer:remove()"
                    " jitAfter = jit.status()"));
    EXPECT_TRUE(tvtest::globalBoolean(L, "active"));
    EXPECT_FALSE(tvtest::globalBoolean(L, "jitWhileTracing"));
    EXPECT_TRUE(tvtest::globalBoolean(L, "jitAfter"));
    EXPECT_FALSE(tracer.isActive());
}

// Finalisers run inside a collection: installing or removing there is refused
// before anything changes, whoever started the collection.
TEST_F(LuaMemoryTracer, FinalisersCannotSwitchTheInstruments)
{
    struct Case {
        const char* name;
        const char* call;
        const char* collect;
        bool installed;
    };
    const Case cases[] = {
        {"install in the host's full collection", "install", "fullGc()", false},
        {"install in collectgarbage", "install", "collectgarbage()", false},
        {"remove in the host's full collection", "remove", "fullGc()", true},
        {"remove in collectgarbage", "remove", "collectgarbage()", true},
    };
    lua_register(L, "fullGc", [](lua_State* state) {
        lua_pushinteger(state, luaFullGc(state));
        return 1;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.installed)
            ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
        void* before = nullptr;
        const lua_Alloc allocate = lua_getallocf(L, &before);
        ASSERT_TRUE(run(std::string("ok, message = nil, nil\n"
                                    "local p = newproxy(true)\n"
                                    "getmetatable(p).__gc = function() ok, message = pcall(tracer.") +
                        c.call + ", tracer) end\np = nil\n" + c.collect));
        EXPECT_FALSE(tvtest::globalBoolean(L, "ok"));
        EXPECT_NE(tvtest::globalText(L, "message").find("during a garbage collection"), std::string::npos)
            << tvtest::globalText(L, "message");
        EXPECT_EQ(tracer.isActive(), c.installed) << "nothing changed";
        void* after = nullptr;
        EXPECT_EQ(lua_getallocf(L, &after), allocate);
        EXPECT_EQ(after, before);
        ASSERT_TRUE(run("local t = {} for i = 1, 100 do t[i] = {i} end"));
        ASSERT_EQ(tracer.remove(L), paLuaProfilerError::None);
    }
}

TEST_F(LuaMemoryTracer, ClosingTheStateRemovesTheInstruments)
{
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    ASSERT_EQ(counter.install(L), paLuaProfilerError::None);
    ASSERT_TRUE(run("kept = {} for i = 1, 200 do kept[i] = {tostring(i)} end"));
    destroyHost();
    EXPECT_FALSE(tracer.isActive());
    EXPECT_FALSE(counter.isInstalled());
    EXPECT_EQ(tracer.getHistoryCount(), 0);
}

// Tables, strings, closures and coroutines, with hot loops, a collection per
// frame and the stack growing and shrinking: the histories stay consistent
// with the blocks the state holds, and the sanitizers see no bad access.
TEST_F(LuaMemoryTracer, TracesARealScriptConsistently)
{
    const int32_t strings = paStringPool::instance()->getRecordCount();
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    ASSERT_EQ(counter.install(L), paLuaProfilerError::None);
    const char* script = "local function deep(n) if n == 0 then return {} end local t = deep(n - 1) return t end\n"
                         "local function counterOf(start)\n"
                         "    local n = start\n"
                         "    return function() n = n + 1 return n end\n"
                         "end\n"
                         "function frame(f)\n"
                         "    local parts = {}\n"
                         "    for i = 1, 300 do parts[#parts + 1] = string.rep('x', i % 40) .. i end\n"
                         "    local text = table.concat(parts, ',')\n"
                         "    local next = counterOf(f)\n"
                         "    local co = coroutine.create(function(a)\n"
                         "        local list = {}\n"
                         "        for i = 1, 50 do list[i] = {a, next()} coroutine.yield(#list) end\n"
                         "        return list\n"
                         "    end)\n"
                         "    while coroutine.status(co) ~= 'dead' do coroutine.resume(co, text) end\n"
                         "    deep(150 + f)\n"
                         "    kept = kept or {}\n"
                         "    kept[f % 7] = {text = text:sub(1, 20), fn = next}\n"
                         "end\n";
    ASSERT_TRUE(runChunk(script, "@scripts/real.lua"));
    for (int frame = 0; frame < 12; ++frame) {
        ASSERT_TRUE(run("frame(" + std::to_string(frame) + ")"));
        tracer.collect(host);
    }
    EXPECT_EQ(tracer.getGeneration(), 12);

    // Every history whose newest record is not a free has its block mapped to it.
    int32_t live = 0;
    for (int32_t h = 0; h < tracer.getHistoryCount(); ++h) {
        const Record* newest = tracer.getHistory(h);
        ASSERT_NE(newest, nullptr);
        if (newest->kind == CLuaMemoryTracer::kFree || newest->kind == CLuaMemoryTracer::kFreeInCollection)
            continue;
        ++live;
    }
    EXPECT_EQ(live, tracer.getLiveBlockCount());
    EXPECT_NE(find(tracer.getCallTree().getRoot(), {"test(1): <>"}), nullptr) << "the frames' calls";
    EXPECT_GT(counter.getCallTree().getRoot()->current, 1000);

    ASSERT_EQ(counter.remove(L), paLuaProfilerError::None);
    ASSERT_EQ(tracer.remove(L), paLuaProfilerError::None);
    ASSERT_TRUE(run("kept = nil"));
    host->fullGc();
    EXPECT_EQ(paStringPool::instance()->getRecordCount(), strings);
}

// Compiled traces keep the Lua frames out of date: allocations in hot loops
// must still be charged to the functions that made them.
TEST_F(LuaMemoryTracer, HotLoopsAreChargedToTheirOwnFrames)
{
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    ASSERT_TRUE(runChunk("local function inner(i) return {i} end\n"
                         "local function outer(n) local keep = {} for i = 1, n do keep[i] = inner(i) end return keep end\n"
                         "for k = 1, 20 do outer(500) end\n",
                         "@scripts/hot.lua"));
    const paLuaCallNode* chunk = find(tracer.getCallTree().getRoot(), {"scripts/hot.lua(3): <>"});
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(chunk->children.getCount(), 1) << "the chunk calls outer only, from one line";
    const paLuaCallNode* outer = find(chunk, {"scripts/hot.lua(2): outer"});
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->children.getCount(), 1) << "outer calls inner only";
    const paLuaCallNode* inner = find(outer, {"scripts/hot.lua(1): inner"});
    ASSERT_NE(inner, nullptr);
    int32_t made = 0;
    for (int32_t h = 0; h < tracer.getHistoryCount(); ++h) {
        const Record* record = tracer.getHistory(h);
        while (record->next)
            record = record->next;
        made += record->node == inner;
    }
    EXPECT_GE(made, 20 * 500) << "every table inner made";
    ASSERT_EQ(tracer.remove(L), paLuaProfilerError::None);
}

// Live instruments meet the sweep's bad values: only Lua errors come out,
// whether the sweep leaves them installed or not.
TEST_F(LuaMemoryTracer, LiveInstrumentsSurviveTheHostileSweep)
{
    const std::string error = tvtest::runHostileSweep(L, R"lua(
        report = hostileSweep(native, {
            lightUserdata = native.CILuaProfiler.__classinfo,
            makers = {
                CILuaProfiler = function() return tracer end,
                CLuaMemoryTracer = function() return tracer end,
                CLuaAllocationCounter = function() return counter end,
            },
        })
        for _, name in ipairs({"CLuaMemoryTracer", "CLuaAllocationCounter"}) do
            assert(report.live[name], "no live " .. name .. " was swept")
        end
    )lua");
    EXPECT_EQ(error, "");
    tracer.collect(host);
    EXPECT_EQ(tracer.remove(L), paLuaProfilerError::None);
    EXPECT_EQ(counter.remove(L), paLuaProfilerError::None);
}

TEST_F(LuaAllocationCounter, CountsGrowingAllocationsAlongTheirPath)
{
    struct Case {
        const char* name;
        size_t oldSize, newSize;
        int32_t added;
    };
    const Case cases[] = {
        {"a new block", 0, 64, 1},
        {"a growing resize", 64, 200, 1},
        {"a shrinking resize", 200, 100, 0},
        {"a free", 100, 0, 0},
    };
    ASSERT_EQ(counter.install(L), paLuaProfilerError::None);
    const paLuaCallNode* root = counter.getCallTree().getRoot();
    void* block = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = root->current;
        block = callAllocator(L, block, c.oldSize, c.newSize);
        EXPECT_EQ(root->current - before, c.added);
    }
    // From Lua, along the frames.
    ASSERT_TRUE(runChunk(kMakerScript, "@scripts/maker.lua"));
    const paLuaCallNode* loop =
        find(root, {"scripts/maker.lua(5): <>", "scripts/maker.lua(2): make", "[C](-1): allocateHere"});
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->current, 2);
    EXPECT_EQ(loop->peak, 2);
    ASSERT_TRUE(run("counter:remove()"));
    EXPECT_FALSE(counter.isInstalled());
    EXPECT_EQ(counter.getCallTree().getRoot(), nullptr) << "the counts go with the tree";
}

// ---- The garbage profile file -------------------------------------------------------

struct ParsedRecord {
    int32_t generation, kind, newSize;
    std::vector<std::string> path; // the record's node first, "main" last
};
struct ParsedProfile {
    std::map<uint32_t, std::string> names;
    std::vector<std::string> nameList;
    std::vector<std::vector<ParsedRecord>> histories;
};

// Reads a profile back; false (with a message) where it is malformed.
bool parseProfile(const std::string& bytes, ParsedProfile* out, std::string* error)
{
    size_t at = 0;
    auto word = [&](uint32_t* value) {
        if (at + 4 > bytes.size())
            return false;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        at += 4;
        return true;
    };
    uint32_t count = 0;
    if (!word(&count))
        return *error = "no name count", false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t hash = 0, length = 0;
        if (!word(&hash) || !word(&length) || at + length > bytes.size())
            return *error = "name " + std::to_string(i) + " is cut off", false;
        const std::string name = bytes.substr(at, length);
        at += length;
        out->names[hash] = name;
        out->nameList.push_back(name);
    }
    const uint32_t mainHash = paString::fromCString("main").hash();
    if (!word(&count))
        return *error = "no history count", false;
    for (uint32_t h = 0; h < count; ++h) {
        std::vector<ParsedRecord> history;
        for (;;) {
            uint32_t generation = 0;
            if (!word(&generation))
                return *error = "history " + std::to_string(h) + " is cut off", false;
            if (generation == 0xFFFFFFFFu)
                break;
            ParsedRecord record{int32_t(generation), 0, 0, {}};
            uint32_t kind = 0, size = 0, hash = 0;
            if (!word(&kind) || !word(&size))
                return *error = "a record is cut off", false;
            record.kind = int32_t(kind);
            record.newSize = int32_t(size);
            do {
                if (!word(&hash) || !out->names.count(hash))
                    return *error = "a path names an unknown or missing hash", false;
                record.path.push_back(out->names[hash]);
            } while (hash != mainHash);
            history.push_back(record);
        }
        out->histories.push_back(history);
    }
    if (at != bytes.size())
        return *error = "bytes after the last history", false;
    return true;
}

std::vector<std::string> fullPathOf(const paLuaCallNode* node)
{
    std::vector<std::string> names;
    for (; node; node = node->parent)
        names.push_back(node->name.c_str());
    return names;
}

int64_t g_profileFileTime = 0;

TEST_F(GarbageProfile, TheDumpParsesBackToWhatTheTracerHolds)
{
    // 2026-03-04 05:06:59 UTC, read as local time in UTC.
    tvtest::ScopedEnv zone("TZ", "UTC");
    tzset();
    g_profileFileTime = kUnixEpochFileTime + int64_t(1772600819) * 10000000;
    const paFileTimeClock previous = setUtcFileTimeClock(+[] { return g_profileFileTime; });

    paFileSystem* files = paWin32FileSystem::create();
    ASSERT_NE(files, nullptr);
    files->setRoot((dir.path() + "/profiles/").c_str());
    std::filesystem::create_directories(dir / "profiles");
    setGlobal("files", files);

    EXPECT_TRUE(run("assert(tracer:dump(files) == false, 'nothing to dump before install')"));
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    ASSERT_TRUE(runChunk(kMakerScript, "@scripts/maker.lua"));
    tracer.collect(host);
    freeHeld();
    // Long enough that the file goes through several flushes of the buffer.
    ASSERT_TRUE(run("local t = {} for i = 1, 2000 do t[i] = {i} end t = nil"));
    ASSERT_TRUE(run("assert(tracer:dump(files) == true)"));

    const std::string path = dir / "profiles/20260304_0506.garbageprofile";
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string bytes = tvtest::readText(path);
    EXPECT_GT(bytes.size(), size_t(CLuaMemoryTracer::kDumpBufferSize) * 2);
    ParsedProfile profile;
    std::string error;
    ASSERT_TRUE(parseProfile(bytes, &profile, &error)) << error;

    // Every node's name once, "main" included, though "make" has two nodes.
    std::map<std::string, int> seen;
    for (const std::string& name : profile.nameList)
        ++seen[name];
    for (const auto& [name, times] : seen)
        EXPECT_EQ(times, 1) << name;
    for (const paLuaCallNode* node : tracer.getCallTree().getNodes())
        EXPECT_EQ(seen.count(node->name.c_str()), 1u) << node->name.c_str();
    EXPECT_EQ(seen.size(), size_t(profile.nameList.size()));
    EXPECT_EQ(seen.count("main"), 1u);
    EXPECT_EQ(seen.count("scripts/maker.lua(2): make"), 1u);

    ASSERT_EQ(profile.histories.size(), size_t(tracer.getHistoryCount()));
    for (int32_t h = 0; h < tracer.getHistoryCount(); ++h) {
        const std::vector<Record> records = recordsOf(tracer, h);
        ASSERT_EQ(profile.histories[h].size(), records.size()) << "history " << h;
        for (size_t r = 0; r < records.size(); ++r) {
            const ParsedRecord& parsed = profile.histories[h][r];
            EXPECT_EQ(parsed.generation, records[r].generation);
            EXPECT_EQ(parsed.kind, records[r].kind);
            EXPECT_EQ(parsed.newSize, records[r].newSize);
            EXPECT_EQ(parsed.path, fullPathOf(records[r].node));
        }
    }
    EXPECT_TRUE(run("tracer:remove()"));
    setUtcFileTimeClock(previous);
    delete files;
}

TEST_F(GarbageProfile, TheNameComesFromTheLocalDateAndTime)
{
    CDateTime time;
    time.year = 2031;
    time.month = 12;
    time.day = 9;
    time.hour = 7;
    time.minute = 5;
    char name[CLuaMemoryTracer::kDumpNameSize];
    CLuaMemoryTracer::formatDumpName(name, sizeof name, time);
    EXPECT_STREQ(name, "20311209_0705.garbageprofile");
}

TEST_F(GarbageProfile, AFileThatCannotBeOpenedIsAFailedDump)
{
    paFileSystem* files = paWin32FileSystem::create();
    ASSERT_NE(files, nullptr);
    files->setRoot((dir.path() + "/no such folder/").c_str());
    ASSERT_EQ(tracer.install(L), paLuaProfilerError::None);
    EXPECT_FALSE(tracer.dump(files));
    EXPECT_FALSE(tracer.dump(nullptr));
    ASSERT_EQ(tracer.remove(L), paLuaProfilerError::None);
    delete files;
}

} // namespace

// An instrument destroyed while installed (its owner goes first, a script
// installed it) removes itself: the Lua allocations its removal makes
// (switching the compiler back on) go to the allocator it wrapped, never to
// the instrument half destroyed.
TEST_F(LuaMemoryTracer, AnInstrumentDestroyedWhileInstalledRemovesItself)
{
    void* userData = nullptr;
    const lua_Alloc original = lua_getallocf(L, &userData);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        {
            std::unique_ptr<CILuaProfiler> instrument;
            if (kind == 0)
                instrument = std::make_unique<CLuaMemoryTracer>();
            else
                instrument = std::make_unique<CLuaAllocationCounter>();
            ASSERT_EQ(instrument->install(L), paLuaProfilerError::None);
            ASSERT_TRUE(runChunk(kMakerScript, "@scripts/maker.lua"));
            freeHeld();
        }
        void* afterData = nullptr;
        EXPECT_EQ(lua_getallocf(L, &afterData), original);
        EXPECT_EQ(afterData, userData);
        EXPECT_TRUE(runChunk("local t = {} for i = 1, 100 do t[i] = {i} end", "=after"));
    }
}
