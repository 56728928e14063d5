// Ids, id lists, id sets, id pools and data buffers as scripts see them.
#include "core_lua_support.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/jobs/paJobManager.h"

#include <cstring>

namespace {

// Scripts run against the native id classes and check themselves with assert and expectError,
// while the C++ side reads the same objects through script globals to check their stored fields.
// An id manager hands out ids with order keys; lists and pools sort by those keys, sets keep one
// bit per id, and pools hold element values that cross to scripts as copies. The pool tests first
// run a prelude that creates the pool class and the helper functions. The merge tests push native
// jobs over pools and lists, wait for them and then compare contents. Refused calls must raise Lua
// errors and leave the objects usable, which is why many tests go on using an object after its
// errors.
class IdManager : public CoreLuaFixture {};
class IdList : public CoreLuaFixture {};
class IdSet : public CoreLuaFixture {};
class IdPool : public CoreLuaFixture {};
class DataBuffer : public CoreLuaFixture {};

// Released ids are reused in last-in, first-out order before fresh ones. With 0, 1 and 2 out,
// releasing 1 and then 0 makes the next ids 0, 1 and then the unused 3.
TEST_F(IdManager, LuaHandsOutIdsLastReleasedFirst)
{
    // The argument of allocateId is the order key, not the wanted id, which is why three calls
    // with 0 give three different ids.
    ok(R"lua(
        local m = native.CIdManager()
        assert(m:getIdCount() == 128 and m:getFetchSize() == 272)
        assert(m:allocateId(0) == 0 and m:allocateId(0) == 1 and m:allocateId(0) == 2)
        m:releaseId(1)
        m:releaseId(0)
        assert(m:allocateId(0) == 0)
        assert(m:allocateId(0) == 1)
        assert(m:allocateId(0) == 3)
    )lua");
}

TEST_F(IdManager, LuaLimitsRaiseErrors)
{
    // All 128 ids are taken with key i for id i, so the next request fails. The refused calls must
    // change nothing: id 5 can still be released and comes straight back for key 9. The manager is
    // a global here so that the C++ checks below can reach it.
    ok(R"lua(
        m = native.CIdManager()
        for i = 0, 127 do assert(m:allocateId(i) == i) end
        expectError(function() m:allocateId(0) end, "all 128 ids are in use")
        expectError(function() m:releaseId(nil) end, "cannot release id nil")
        expectError(function() m:releaseId(200) end, "cannot release id outside 0 to 127")
        m:releaseId(5)
        assert(m:allocateId(9) == 5) -- still usable after the errors
    )lua");
    const CIdManager* m = global<CIdManager>("m");
    // One id was released and one handed out after the errors, so the count is back at 128.
    EXPECT_EQ(m->count, 128);
    // The order array is indexed by id and holds its key: slot 5 had 5 from the loop and takes 9
    // from the second allocation.
    EXPECT_EQ(m->order[5], 9);
    ok(R"lua(
        m2 = native.CIdManager()
        for i = 1, 128 do m2:releaseId(0) end
        expectError(function() m2:releaseId(0) end, "more ids released than handed out")
    )lua");
}

// A list sorts by the manager's order key and puts the lower id first on a tie. Ids 0, 1 and 2
// have keys 5, 1 and 5, so inserting 2, 0, 1 gives [1][0][2].
TEST_F(IdList, LuaKeepsIdsSortedByOrderKey)
{
    // Positions differ by method: at and indexOf count from 1, with 0 for an absent id, while iter
    // yields positions from 0. The block also uses the alternative names: activateId and
    // registerId insert, deactivateId removes. A clone is independent, so removing 0 from it
    // leaves the list whole, and copy replaces the contents, here [0][2] by [1][2].
    ok(R"lua(
        local m = native.CIdManager()
        assert(m:allocateId(5) == 0 and m:allocateId(1) == 1 and m:allocateId(5) == 2)
        list = native.CIdList(m)
        assert(list:getFetchSize() == 144 and list.count == 0)
        list:insert(2); list:activateId(0); list:registerId(1)
        assert(tostring(list) == "[1][0][2]", tostring(list))
        assert(list.count == 3)
        assert(list:indexOf(0) == 2 and list:indexOf(9) == 0)
        assert(list:contains(2) and not list:contains(9))
        assert(not list:contains(nil) and list:indexOf(nil) == 0)
        assert(list:at(1) == 1 and list:at(3) == 2)
        assert(list:at(4) == nil) -- a slot past count, read as it is (128 = nil)
        assert(list.idManager == m)
        local seen = {}
        for position, id in list:iter() do seen[#seen + 1] = position .. ":" .. id end
        assert(table.concat(seen, " ") == "0:1 1:0 2:2", table.concat(seen, " "))

        local copy = list:clone()
        copy:remove(0)
        assert(tostring(copy) == "[1][2]" and tostring(list) == "[1][0][2]")
        list:deactivateId(1)
        list:remove(77) -- absent: nothing
        assert(tostring(list) == "[0][2]")
        list:copy(copy)
        assert(tostring(list) == "[1][2]" and list.idManager == m)

        local empty = native.CIdList(m)
        for _ in empty:iter() do error("an empty list yields nothing") end
        assert(tostring(empty) == "")
    )lua");
    // The native record must agree with the text form: after the copy it holds two ids, 1 and 2,
    // in its first slots.
    const CIdList* list = global<CIdList>("list");
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->ids[0], 1);
    EXPECT_EQ(list->ids[1], 2);
}

// Lists are state, copied and hashed as bytes: two lists of the same ids
// sorted by two managers of the same keys have the same bytes, whatever
// memory the managers have.
TEST_F(IdList, LuaTheRecordHoldsNoAddressOfItsManager)
{
    // Both managers get keys 7, 2 and 7 for ids 0, 1 and 2, so both lists sort to [1][0][2]. The
    // managers are different objects, so an address stored in the record would make the bytes
    // differ.
    ok(R"lua(
        local function keyed()
            local m = native.CIdManager()
            for _, key in ipairs({7, 2, 7}) do m:allocateId(key) end
            return m
        end
        one, other = native.CIdList(keyed()), native.CIdList(keyed())
        for _, list in ipairs({one, other}) do
            list:insert(0); list:insert(2); list:insert(1)
            assert(tostring(list) == "[1][0][2]", tostring(list))
        end
        assert(one.idManager ~= other.idManager)
    )lua");
    const CIdList* one = global<CIdList>("one");
    const CIdList* other = global<CIdList>("other");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(other, nullptr);
    // The comparison covers the whole record, so the slots past the count must hold equal bytes
    // too.
    EXPECT_EQ(memcmp(one, other, sizeof(CIdList)), 0);
}

TEST_F(IdList, LuaTextAndSingleSlot)
{
    // A list takes ids that its manager has not handed out: this manager has allocated none, yet
    // 3, 12 and 7 are accepted. The __towatch text matches that of tostring.
    ok(R"lua(
        local m = native.CIdManager()
        local list = native.CIdList(m)
        list:insert(3); list:insert(12)
        assert(tostring(list) == "[3][12]")
        assert(list:__towatch() == "[3][12]")
        local one = native.CIdList(m)
        one:insert(7)
        assert(one:at(1) == 7)
    )lua");
}

TEST_F(IdList, LuaLimitsRaiseErrors)
{
    // The loop inserts 1 to 127 and then 0, since 128 % 128 is 0, which fills the slots. The range
    // of at is the 128 slots and not the count, so 0 and 129 raise errors. A list made without a
    // manager cannot sort, so insert is refused until copy brings in the other list's manager.
    ok(R"lua(
        m = native.CIdManager()
        list = native.CIdList(m)
        for i = 1, 128 do list:insert(i % 128) end
        expectError(function() list:insert(0) end, "the id list is full (128 ids)")
        local other = native.CIdList(m)
        expectError(function() other:insert(nil) end, "cannot insert nil into an id list")
        expectError(function() other:insert(200) end, "cannot insert id 200 into an id list")
        expectError(function() list:at(0) end, "position 0 is outside the id list's 128 slots")
        expectError(function() list:at(129) end, "position 129 is outside")
        assert(list:at(128) ~= nil)
        local unmanaged = native.CIdList()
        expectError(function() unmanaged:insert(1) end, "the id list has no id manager")
        unmanaged:copy(other) -- takes the other's manager
        unmanaged:insert(1)
        assert(tostring(unmanaged) == "[1]")
        expectError(function() native.CIdList(5) end, "CIdManager expected")
    )lua");
    // The refused 129th insertion must not have moved the count past the slots.
    EXPECT_EQ(global<CIdList>("list")->count, 128);
}

// The set is 128 bits in 16 bytes. Its iterator yields the id twice, as number and as id, because
// a set has no positions apart from the ids. Removing nil does nothing, while inserting nil is an
// error.
TEST_F(IdSet, LuaMembersCountsAndText)
{
    // setFromValues adds to the members rather than replacing them: [32][127] with 5, 300 and 32
    // becomes [5][32][44][127]. The value 300 is cut to its low byte, 300 - 256 = 44.
    ok(R"lua(
        s = native.CIdSet()
        assert(s:isEmpty() and s:count() == 0 and s:getFetchSize() == 16)
        s:insert(0); s:activateId(31); s:registerId(32); s:insert(127)
        assert(s:count() == 4 and not s:isEmpty())
        assert(tostring(s) == "[0][31][32][127]")
        assert(s:contains(31) and not s:contains(30) and not s:contains(nil))
        local seen = {}
        for number, id in s:iter() do seen[#seen + 1] = number .. "=" .. id end
        assert(table.concat(seen, " ") == "0=0 31=31 32=32 127=127", table.concat(seen, " "))
        s:remove(31); s:deactivateId(0); s:remove(nil)
        assert(tostring(s) == "[32][127]")
        s:setFromValues({5, 300, 32}) -- 300 is id 44
        assert(tostring(s) == "[5][32][44][127]")
        local t = native.CIdSet()
        t:copy(s)
        assert(tostring(t) == "[5][32][44][127]")
        t:setAll()
        assert(t:count() == 128)
        t:clear()
        assert(t:isEmpty())
        for _ in t:iter() do error("an empty set yields nothing") end
    )lua");
    const CIdSet* s = global<CIdSet>("s");
    // Id n is bit n % 32 of word n / 32: 5 is bit 5 of word 0, 32 and 44 are bits 0 and 12 of word
    // 1, and 127 is bit 31 of word 3.
    EXPECT_EQ(s->words[0], (1u << 5));
    EXPECT_EQ(s->words[1], (1u << 0) | (1u << 12));
    EXPECT_EQ(s->words[3], (1u << 31));
}

TEST_F(IdSet, LuaNilAndOutOfRangeIdsRaiseErrors)
{
    // Id 128 is the nil id, so it gets the nil message, while 129 is named by its number.
    // setFromValues checks the whole table before it adds a value: in {4, 128, 6} the good 4 comes
    // first and still must not get in.
    ok(R"lua(
        s = native.CIdSet()
        s:insert(1)
        expectError(function() s:insert(nil) end, "cannot insert nil into an id set")
        expectError(function() s:insert(128) end, "cannot insert nil into an id set")
        expectError(function() s:insert(129) end, "cannot insert id 129 into an id set")
        expectError(function() s:setFromValues({4, 128, 6}) end, "cannot insert nil into an id set")
        expectError(function() s:setFromValues({7, -1}) end, "cannot insert nil")
        assert(tostring(s) == "[1]") -- a refused table adds nothing
    )lua");
    const CIdSet* s = global<CIdSet>("s");
    // The value 2 is bit 1 alone, the id inserted before the errors.
    EXPECT_EQ(s->words[0], 2u);
    EXPECT_EQ(s->words[1] | s->words[2] | s->words[3], 0u);
}

// Ids 4, 7 and 2 with order keys 9, 3 and 9.
constexpr const char kPoolPrelude[] = R"lua(
    native.InitIdPoolType(native.CTestRecord)
    native.InitIdPoolType(native.CTestRecord) -- later calls do nothing
    P = native.CIdPool[native.CTestRecord]
    m = native.CIdManager()
    local keys = {[2] = 9, [4] = 9, [7] = 3}
    for i = 0, 7 do assert(m:allocateId(keys[i] or 0) == i) end
    function rec(a, b, c) local r = native.CTestRecord(); r.a = a; r.b = b or 0; r.c = c or 0; return r end
    function ids(pool)
        local out = {}
        for id, element in pool:iter() do out[#out + 1] = id .. "=" .. element.a end
        return table.concat(out, " ")
    end
)lua";

// InitIdPoolType makes a class named after the element type with Pool added, and CIdPool indexed
// by the element class finds it. A class never passed in gives nil, while a table or number that
// is no bound class raises an error.
TEST_F(IdPool, LuaPoolClassIsMadeOnce)
{
    // The prelude leaves P, m, rec and ids as globals, so it has to run before a chunk that uses
    // them.
    ok(kPoolPrelude);
    // The fetch sizes fit 144 fixed bytes, plus the elements rounded up to 16, plus one byte per
    // slot rounded up to 16. Ten records of 12 bytes give 144 + 128 + 16 = 288, and capacity 0
    // leaves 144.
    ok(R"lua(
        assert(P ~= nil and P == native.CTestRecordPool)
        assert(P.__type == "CTestRecordPool")
        assert(P.__subproto == native.CTestRecord)
        assert(native.CIdPool[native.CTestRecord] == P)
        assert(native.CIdPool[native.CTestVec] == nil) -- never passed to InitIdPoolType
        expectError(function() native.InitIdPoolType({}) end, "Type not bound")
        expectError(function() native.InitIdPoolType(5) end, "Type not bound")
        expectError(function() return native.CIdPool[{}] end, "Type not bound")
        local Lua = native.createClassMetatable("LuaOnly")
        expectError(function() native.InitIdPoolType(Lua) end, "LuaOnly has no native values")
        assert(P(10):getFetchSize() == 288)
        assert(P(0):getFetchSize() == 144)
        expectError(function() P(-1) end, "capacity -1 is out of range")
    )lua");
    const CIdPool* pool = nullptr;
    ok("pool = P(10)");
    pool = global<CIdPool>("pool");
    ASSERT_NE(pool, nullptr);
    // Pools need 16-byte alignment in script-owned memory as well.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool) % 16, 0u);
    EXPECT_EQ(pool->elementSize, 12);
    EXPECT_EQ(pool->capacity, 10);
    EXPECT_EQ(pool->count, 0);
}

// A pool takes the manager as an argument of each insertion and orders by its keys. Ids 4, 7 and 2
// have keys 9, 3 and 9, so 7 comes first and 2 precedes 4 by the lower id, whatever the order of
// insertion.
TEST_F(IdPool, LuaInsertionsFollowTheManagersOrder)
{
    ok(kPoolPrelude);
    // Reading or removing an absent id is no error: get gives nil for 2, nil and 200, and the
    // second remove of 2 changes nothing.
    ok(R"lua(
        pool = P(4)
        pool:insert(4, rec(40), m)
        pool:insert(7, rec(70), m)
        pool:insert(2, rec(20), m)
        assert(ids(pool) == "7=70 2=20 4=40", ids(pool))
        assert(pool:count() == 3)
        pool:remove(2)
        assert(ids(pool) == "7=70 4=40")
        pool:remove(2) -- absent: nothing
        assert(pool:get(2) == nil and pool:get(nil) == nil and pool:get(200) == nil)
        assert(pool:get(4).a == 40)
    )lua");
    const CIdPool* pool = global<CIdPool>("pool");
    ASSERT_EQ(pool->count, 2);
    // The two tables mirror each other and must change together. Removing 2 moves id 4 from
    // position 2 to 1, so its entry in idToPosition changes as well.
    EXPECT_EQ(pool->positionToId()[0], 7);
    EXPECT_EQ(pool->positionToId()[1], 4);
    EXPECT_EQ(pool->idToPosition[7], 0);
    EXPECT_EQ(pool->idToPosition[4], 1);
    // The value 128 marks an id that has no position in the pool.
    EXPECT_EQ(pool->idToPosition[2], 128);
}

TEST_F(IdPool, LuaElementOperations)
{
    ok(kPoolPrelude);
    // The ways in differ for a present id: acquire returns the element as it stands, insert
    // overwrites its value and alloc, shown here for an absent id, adds a default one with a = 7.
    // What get and acquire return is a copy, so a change reaches the pool only through set or
    // insert.
    ok(R"lua(
        pool = P(4)
        local e = pool:acquire(3, m)
        assert(e.a == 7) -- a new element takes the class's default
        pool:set(3, rec(99, 1.5, 2))
        assert(pool:acquire(3, m).a == 99) -- a present one is not defaulted again
        local copy = pool:get(3)
        copy.a = 1 -- a value: the pool keeps its own
        assert(pool:get(3).a == 99 and pool:get(3).b == 1.5)
        pool:insert(3, rec(5), m) -- present: the value is copied in
        assert(pool:get(3).a == 5)
        local fresh = pool:alloc(1, m)
        assert(fresh.a == 7)
        assert(ids(pool) == "1=7 3=5", ids(pool))
        pool:free(1)
        assert(ids(pool) == "3=5")
    )lua");
    EXPECT_EQ(g_testRecordReleases, 1); // free released its element
    // Id 3 is still in the pool, so with 0 and 5 the clear releases three elements and the counter
    // goes from 1 to 4.
    ok("pool:insert(0, rec(1), m); pool:insert(5, rec(2), m); pool:clear()");
    EXPECT_EQ(g_testRecordReleases, 4);
    ok("assert(pool:count() == 0 and ids(pool) == '')");
    ok("pool:insert(0, rec(1), m); pool:insert(5, rec(2), m); pool = nil");
    // The pool was emptied and then given two elements. Dropping the global and collecting
    // releases both, from 4 to 6.
    fullGc();
    EXPECT_EQ(g_testRecordReleases, 6); // collecting the pool releases what it holds
}

// getInto fills the script's own record, so that reads every frame make no
// garbage; it must never hand out the pool's memory or touch the record for
// an absent id.
TEST_F(IdPool, LuaGetIntoCopiesIntoTheScriptsRecord)
{
    ok(kPoolPrelude);
    // On success getInto returns the very record passed in, and for an absent id nil, leaving the
    // record's fields alone. The b = 0 at the end comes from the last successful read, which
    // copied rec(32). Sets can be read this way, while vec3 elements are refused because they are
    // not copied byte for byte.
    ok(R"lua(
        pool = P(4)
        pool:insert(3, rec(30, 2.5, 9), m)
        local into = rec(1, 1, 1)
        assert(rawequal(pool:getInto(3, into), into))
        assert(into.a == 30 and into.b == 2.5 and into.c == 9)
        into.a = 31 -- the script's record: the pool keeps its own
        assert(pool:get(3).a == 30)
        pool:set(3, rec(32))
        assert(pool:getInto(3, into).a == 32)
        for _, id in ipairs({2, 200}) do
            assert(pool:getInto(id, into) == nil)
        end
        assert(pool:getInto(nil, into) == nil)
        assert(into.a == 32 and into.b == 0) -- an absent id leaves it as it was
        expectError(function() pool:getInto(3) end, "CTestRecord expected")
        expectError(function() pool:getInto(3, native.CIdSet()) end, "CTestRecord expected")
        native.InitIdPoolType(native.CIdSet)
        local sets = native.CIdPool[native.CIdSet](2)
        sets:acquire(6, m):insert(9)
        local s = native.CIdSet()
        s:insert(9)
        sets:set(6, s)
        local mine = native.CIdSet()
        assert(tostring(sets:getInto(6, mine)) == "[9]" and tostring(mine) == "[9]")
        native.InitIdPoolType(native.vec3)
        local points = native.CIdPool[native.vec3](2)
        points:insert(1, native.vec3(1, 2, 3), m)
        expectError(function() points:getInto(1, native.vec3(0, 0, 0)) end,
                    "vec3Pool: getInto needs elements copied byte for byte: use get")
    )lua");
}

// Copying needs pools of the same capacity and element size: 4 x 12 bytes go into 4 x 12, but not
// into 5 x 12, even though the target is larger.
TEST_F(IdPool, LuaCopyAndFetchSize)
{
    ok(kPoolPrelude);
    // The set returned by acquire is a copy, so the inserted 9 reaches the pool only through the
    // following set call. The size is 144 fixed bytes, 2 x 16 for the sets and 16 for two slot
    // ids.
    ok(R"lua(
        a = P(4)
        a:insert(2, rec(22), m)
        local b = P(4)
        b:copy(a)
        assert(ids(b) == "2=22" and b:getFetchSize() == a:getFetchSize())
        expectError(function() P(5):copy(a) end, "cannot copy a pool of 4 x 12 bytes into one of 5 x 12 bytes")
        native.InitIdPoolType(native.CIdSet)
        local sets = native.CIdPool[native.CIdSet](2)
        local s = sets:acquire(6, m)
        s:insert(9) -- a copy: the pool's set stays empty
        sets:set(6, s)
        assert(tostring(sets:get(6)) == "[9]")
        assert(sets:getFetchSize() == 144 + 32 + 16)
    )lua");
}

// Here absence matters, unlike in get and remove: set and free raise an error for an id the pool
// lacks, and alloc raises one for an id it already has.
TEST_F(IdPool, LuaLimitsRaiseErrors)
{
    ok(kPoolPrelude);
    // With room for two, ids 0 and 1 fill the pool, and insert, acquire and alloc of a third id
    // are each refused as full. The contents are compared at the end to show that no refused call
    // left a trace.
    ok(R"lua(
        pool = P(2)
        pool:insert(0, rec(1), m)
        expectError(function() pool:set(1, rec(1)) end, "set of an id that is not in the pool")
        expectError(function() pool:free(1) end, "free of an id that is not in the pool")
        expectError(function() pool:alloc(0, m) end, "alloc of id 0, which is already in the pool")
        expectError(function() pool:insert(nil, rec(1), m) end, "cannot insert nil into CTestRecordPool")
        expectError(function() pool:acquire(130, m) end, "cannot insert id 130 into CTestRecordPool")
        expectError(function() pool:insert(1, rec(1)) end, "CIdManager expected")
        expectError(function() pool:insert(1, 5, m) end, "CTestRecord expected")
        pool:insert(1, rec(2), m)
        expectError(function() pool:insert(2, rec(3), m) end, "CTestRecordPool is full (capacity 2)")
        expectError(function() pool:acquire(2, m) end, "is full")
        expectError(function() pool:alloc(2, m) end, "is full")
        assert(ids(pool) == "0=1 1=2", ids(pool))
    )lua");
    EXPECT_EQ(global<CIdPool>("pool")->count, 2);
}

// Prepares the globals that the job tests share: a job manager with its queue, an id manager whose
// order runs against the ids, and helpers to build, print, forge and merge pools.
class IdPoolMerge : public CoreLuaFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the chunk below needs its Lua state and the bound
        // classes.
        CoreLuaFixture::SetUp();
        // Keys 50, 40, 30, 20 and 10 for ids 0 to 4 make the order 4, 3, 2, 1, 0, so a result
        // sorted by plain id would show up at once. The pool helper may use pairs, whose order is
        // not fixed, because insertion sorts. A merge job takes its inputs by position: the id
        // manager, the base, then the sources, with the destination as output.
        ok(R"lua(
            native.InitIdPoolType(native.CTestRecord)
            P = native.CIdPool[native.CTestRecord]
            mgr = native.test.jobManager()
            q = mgr:getDefaultJobQueue(0)
            m = native.CIdManager()
            -- keys fall as ids rise, so the manager's order is 4, 3, 2, 1, 0
            for i = 0, 4 do assert(m:allocateId(50 - 10 * i) == i) end
            function rec(a) local r = native.CTestRecord(); r.a = a; return r end
            function pool(entries)
                local p = P(8)
                for id, a in pairs(entries) do p:insert(id, rec(a), m) end
                return p
            end
            function ids(p)
                local out = {}
                for id, element in p:iter() do out[#out + 1] = id .. "=" .. element.a end
                return table.concat(out, " ")
            end
            -- Another kernel that takes a record's first 16 bytes as its
            -- output: the test kernel ORs bits into it (bit 32 w + b sets bit
            -- b of word w).
            function forge(record, bits)
                local job = mgr:createJob()
                job:bind("testScriptSets_job_")
                job:addOutput(record, 16)
                for _, bit in ipairs(bits) do job:addParam(bit) end
                job:push(q, 0)
                job:waitJob()
                job:dispose(mgr)
            end
            function mergeJob(base, sources, destination)
                local job = mgr:createJob()
                job:bind("paIdPoolMerge_job_")
                job:addInput(m)
                job:addInput(base)
                job:addInputs(sources)
                job:addOutput(destination)
                return job
            end
        )lua");
    }
};

TEST_F(IdPoolMerge, LuaThroughJobSystem)
{
    // Later sources win: id 1 is in the base and src1 and becomes 201, id 2 is in both sources and
    // becomes 302, id 0 keeps the base's 100 and id 3 comes in as 303. The tag is allocated before
    // the push, and waiting on the release job queued after the sync point makes the result ready
    // to read. That job is returned with deleteJob, the script's own job with dispose.
    ok(R"lua(
        local base = pool({[0] = 100, [1] = 101})
        local src1 = pool({[1] = 201, [2] = 202})
        local src2 = pool({[2] = 302, [3] = 303})
        local dest = P(8)
        local job = mergeJob(base, {src1, src2}, dest)
        local tag = q:allocateTag()
        job:push(q, tag)
        q:pushSync(tag)
        local release = q:pushReleaseTag(tag)
        release:waitJob()
        -- the second source wins; ids only in the base keep their records
        assert(ids(dest) == "3=303 2=302 1=201 0=100", ids(dest))
        assert(ids(base) == "1=101 0=100")
        mgr:deleteJob(release)
        job:dispose(mgr)

        -- the destination as the base, with no sources: nothing changes
        local same = pool({[4] = 4, [0] = 0})
        local job2 = mergeJob(same, {}, same)
        job2:push(q, 0)
        job2:waitJob()
        assert(ids(same) == "4=4 0=0")
        job2:dispose(mgr)
    )lua");
    // The free count equals the pool size again, so the release job and the two merge jobs have
    // been given back.
    EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize());
}

TEST_F(IdPoolMerge, LuaMoreThanEightSourcesRaiseAnError)
{
    // Nine sources are refused on the three ways to push: the job itself, the queue and a job
    // list. Source i holds id i % 5 with value i. After the ninth is removed, id 1 ends with 6, id
    // 2 with 7 and id 3 with 8, while ids 4 and 0 have one holder each, 4 and 5.
    ok(R"lua(
        local base = pool({[0] = 1})
        sources = {}
        for i = 1, 9 do sources[i] = pool({[i % 5] = i}) end
        dest = P(8)
        job = mergeJob(base, sources, dest)
        expectError(function() job:push(q, 0) end, "paIdPoolMerge_job_ merges at most 8 source pools, not 9")
        expectError(function() q:pushJob(job, 0) end, "merges at most 8 source pools")
        list = mgr:createJobList(1)
        local listed = list:getJob(0)
        listed:bind("paIdPoolMerge_job_")
        listed:addInput(m); listed:addInput(base); listed:addInputs(sources); listed:addOutput(dest)
        expectError(function() list:push(q, 0) end, "merges at most 8 source pools")
        assert(ids(dest) == "")

        -- eight are fine: the last holder of each id wins
        table.remove(sources)
        local eight = mergeJob(base, sources, dest)
        eight:push(q, 0)
        eight:waitJob()
        assert(ids(dest) == "4=4 3=8 2=7 1=6 0=5", ids(dest))
        eight:dispose(mgr)
        list:dispose(mgr)
    )lua");
    // The refused job was not queued, so it is still in its reset state.
    EXPECT_EQ(global<CJob>("job")->getState(), CJob::kReset);
}

// Pools the merge would refuse are Lua errors at the push, alone or in a
// list; nothing is queued and the script goes on.
TEST_F(IdPoolMerge, LuaPoolsTheMergeRefusesRaiseErrors)
{
    // Each entry fills one job on its own and one inside a list, and both must be refused with the
    // same text. An explicit size makes the mismatch: pools of capacity 8 take 144 + 96 + 16 = 256
    // bytes, so 100, 150 and 160 are wrong, and small with 192 bytes cannot be the destination.
    // The entry without a text adds an input after the output, which is accepted, and merges id 2
    // into base in place.
    ok(R"lua(
        local base = pool({[0] = 1, [1] = 2})
        local source = pool({[2] = 3})
        local small = P(2)
        local cases = {
            {function(job) job:addInput(m) job:addInput(base, 100) job:addOutput(small) end,
             "input 1 is not a pool (100 bytes)"},
            {function(job) job:addInput(m) job:addInput(base, 160) job:addOutput(base, 160) end,
             "input 1 has 160 bytes where its fetch size is"},
            {function(job) job:addInput(m, 200) job:addInput(base) job:addOutput(base) end,
             "the id manager has 200 bytes where its fetch size is 272"},
            {function(job) job:addInput(m) job:addInput(base) job:addInput(source) job:addOutput(small) end,
             "the destination has"},
            {function(job) job:addInput(m) job:addInput(base) job:addInput(source, 150) job:addOutput(base) end,
             "input 2 has 150 bytes where its fetch size is"},
            {function(job) job:addInput(m) job:addInput(base) job:addInput(m) job:addOutput(base) end,
             "input 2 has a bad header"},
            {function(job) job:addInput(m) job:addInput(base) job:addOutput(base) job:addInput(source) end, nil},
            {function(job) job:addInput(m) job:addInput(base) end, "2 inputs and 0 outputs"},
        }
        for i, case in ipairs(cases) do
            local job = mgr:createJob()
            job:bind("paIdPoolMerge_job_")
            case[1](job)
            local list = mgr:createJobList(1)
            local listed = list:getJob(0)
            listed:bind("paIdPoolMerge_job_")
            case[1](listed)
            if case[2] then
                expectError(function() job:push(q, 0) end, "paIdPoolMerge_job_: " .. case[2])
                expectError(function() list:push(q, 0) end, "paIdPoolMerge_job_: " .. case[2])
            else
                job:push(q, 0)
                job:waitJob()
            end
            job:dispose(mgr)
            list:dispose(mgr)
        end
        assert(ids(base) == "2=3 1=2 0=1", ids(base))
        assert(ids(small) == "")
    )lua");
    // Refused jobs and lists have to return to the manager as well, or the free count would fall
    // short.
    EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize());
}

// The store: record k to the id in slot k - 1 of the list, over the pool's
// element; ids the pool lacks and records past the list are skipped, so the
// pool keeps its ids and order. Buffers it would refuse are push errors.
TEST_F(IdPoolMerge, LuaStoreCopiesRecordsToTheListsIdsAndRefusesBadBuffers)
{
    // The list sorts to 4, 2, 0, so record 1 goes to id 4, record 2 to id 2 and record 3 to id 0.
    // In the second case the pool holds 0, 1 and 3, so only record 3 lands and ids 3 and 1 keep 6
    // and 5. In the fourth, five records meet a list of three, and id 2 takes the second, 20. The
    // refused jobs pass a wrong record size, a manager in place of the list, a set in place of the
    // pool, or no output.
    ok(R"lua(
        native.InitIdPoolType(native.CIdSet)
        local S = native.CIdPool[native.CIdSet]
        local function set(n) local s = native.CIdSet(); s:insert(n); return s end
        local function setPool(entries)
            local p = S(8)
            for id, n in pairs(entries) do p:insert(id, set(n), m) end
            return p
        end
        local function sets(p)
            local out = {}
            for id, element in p:iter() do out[#out + 1] = id .. "=" .. tostring(element) end
            return table.concat(out, " ")
        end
        local function storeJob(list, records, destination, size)
            local job = mgr:createJob()
            job:bind("paIdPoolStore_job_")
            job:addInput(list)
            for _, r in ipairs(records) do job:addInput(r, size) end
            job:addOutput(destination)
            return job
        end
        local list = native.CIdList(m)
        for _, id in ipairs({0, 2, 4}) do list:insert(id) end -- the manager's order: 4, 2, 0
        local cases = {
            -- records, the pool's ids before, after
            {{set(40), set(20), set(0)}, {[0] = 1, [2] = 2, [4] = 3}, "4=[40] 2=[20] 0=[0]"},
            {{set(40), set(20), set(0)}, {[0] = 1, [1] = 5, [3] = 6}, "3=[6] 1=[5] 0=[0]"},
            {{set(40)}, {[0] = 1, [2] = 2, [4] = 3}, "4=[40] 2=[2] 0=[1]"},
            {{set(40), set(20), set(0), set(9), set(9)}, {[2] = 2}, "2=[20]"},
            {{}, {[4] = 3}, "4=[3]"},
        }
        for i, case in ipairs(cases) do
            local dest = setPool(case[2])
            local job = storeJob(list, case[1], dest)
            job:push(q, 0)
            job:waitJob()
            assert(sets(dest) == case[3], i .. ": " .. sets(dest))
            job:dispose(mgr)
        end
        local dest = setPool({[2] = 2})
        local refused = {
            {function() return storeJob(list, {set(1)}, dest, 8) end, "record 1 holds 8 bytes, the pool's elements"},
            {function() return storeJob(m, {set(1)}, dest) end, "the player list has"},
            {function() return storeJob(list, {set(1)}, set(1)) end, "the pool"},
            {function()
                local job = mgr:createJob()
                job:bind("paIdPoolStore_job_")
                job:addInput(list)
                return job
             end, "1 inputs and 0 outputs"},
        }
        for _, case in ipairs(refused) do
            local job = case[1]()
            expectError(function() job:push(q, 0) end, "paIdPoolStore_job_: " .. case[2])
            job:dispose(mgr)
        end
        assert(sets(dest) == "2=[2]", sets(dest))
    )lua");
    // Stored and refused jobs alike were disposed, so none may be missing from the manager's pool.
    EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize());
}

// Three ids do not fit a destination of two: the merge is refused whole.
TEST_F(IdPoolMerge, LuaAMergeBeyondTheDestinationsRoomRaisesAnError)
{
    // The base holds 0 and 1 in a pool of two and the source adds 2. The base is also the
    // destination, so a merge begun before the count was checked would have damaged it; its
    // contents must be unchanged.
    ok(R"lua(
        local base = P(2)
        base:insert(0, rec(1), m)
        base:insert(1, rec(2), m)
        local source = pool({[2] = 3})
        local job = mgr:createJob()
        job:bind("paIdPoolMerge_job_")
        job:addInput(m) job:addInput(base) job:addInput(source) job:addOutput(base)
        expectError(function() job:push(q, 0) end,
                    "paIdPoolMerge_job_: the merge holds 3 ids, the destination has room for 2")
        assert(ids(base) == "1=2 0=1", ids(base))
        job:dispose(mgr)
    )lua");
}

// A kernel may take a pool, or its first bytes, as its output and write any
// header there. Every later use of the pool checks that header against the
// memory the pool really has: a header that does not fit is a Lua error and
// nothing outside the pool is read or written.
TEST_F(IdPoolMerge, LuaAHeaderAKernelForgedDoesNotFitItsPool)
{
    // A bit number is 32 times the word plus the bit. 70 is word 2, bit 6 and turns capacity 1
    // into 65; 84 is bit 20 of the same word; 39 is word 1, bit 7 and turns count 1 into 129; 4
    // turns the 12-byte element size into 28; 63 is the sign bit of the count. Calls that are not
    // refused are gathered rather than asserted one by one, so a failure names each forgery and
    // call. The last part forges no bits, and that pool must go on working.
    ok(R"lua(
        -- forge: the record's first four words there are a pool's element
        -- size, count, capacity and reserved word.
        local forgeries = {
            {70},       -- capacity 1 + 64
            {84},       -- capacity 1 + 2^20
            {32, 39},   -- count 129
            {36, 70},   -- count 16, capacity 65
            {4},        -- 28-byte records
            {63},       -- a negative count
        }
        local unrefused = {}
        for i, bits in ipairs(forgeries) do
            local p = P(1)
            p:insert(0, rec(5), m)
            forge(p, bits)
            local calls = {
                function() return p:get(0) end,
                function() return p:get(3) end,
                function() p:set(0, rec(1)) end,
                function() p:insert(1, rec(1), m); p:insert(2, rec(2), m); p:insert(3, rec(3), m) end,
                function() p:acquire(4, m) end,
                function() p:alloc(4, m) end,
                function() p:free(0) end,
                function() p:remove(0) end,
                function() for id, e in p:iter() do end end,
                function() p:clear() end,
                function() return p:getFetchSize() end,
                function() P(1):copy(p) end,
                function() p:copy(P(1)) end,
                function() mgr:createJob():addIdPoolAliasInput(p) end,
                function() local job = mgr:createJob(); job:bind("paIdPoolMerge_job_"); job:addInput(p) end,
            }
            for k, call in ipairs(calls) do
                local fine, err = pcall(call)
                if fine or not string.find(tostring(err), "its header", 1, true) then
                    unrefused[#unrefused + 1] = "forgery " .. i .. ", call " .. k .. ": " .. tostring(err)
                end
            end
        end
        assert(#unrefused == 0, table.concat(unrefused, "\n"))

        -- A sound header written by a kernel is the pool's again.
        local p = P(2)
        forge(p, {})
        p:insert(1, rec(7), m)
        assert(ids(p) == "1=7" and p:getFetchSize() == 176 + 16, ids(p))
    )lua");
}

// An id list's count and first ids lie in the first 16 bytes a kernel may
// take as its output: its reads stay within its 128 slots whatever the count
// says, and ids from 128 there sort last without reading the manager's keys
// for them.
TEST_F(IdPoolMerge, LuaAListAKernelWroteStaysInItsSlots)
{
    // Bits 8 and 9 raise the count from 2 to 770, which reads treat as 128, hence the 128 steps of
    // the iterator and the full-list error. Removing the absent 9 changes nothing, removing 1
    // leaves 127, and inserting 4 makes 128 again. For the second list, bits 4 to 7 of word 1 turn
    // the first id from 0 into 240, which has no order key; 2 and 4 are then inserted ahead of it
    // and found, for a count of 3.
    ok(R"lua(
        local list = native.CIdList(m)
        list:insert(1); list:insert(3)
        forge(list, {8, 9})  -- count 2 + 256 + 512
        assert(list:contains(1) and not list:contains(9))
        assert(list:indexOf(3) == 1 and list:indexOf(9) == 0)
        local n = 0
        for position, id in list:iter() do n = n + 1 end
        assert(n == 128, n)
        assert(#tostring(list) > 0)
        expectError(function() list:insert(4) end, "the id list is full")
        list:remove(9)
        list:remove(1)
        list:insert(4)
        assert(list.count == 128 and list:contains(4) and not list:contains(1))

        -- Its first id made 240.
        local other = native.CIdList(m)
        other:insert(0)
        forge(other, {32 + 4, 32 + 5, 32 + 6, 32 + 7})
        other:insert(2)
        other:insert(4)
        assert(other:contains(2) and other:contains(4) and other.count == 3)
    )lua");
}

// Pool elements cross to scripts as copies. A class whose objects cross by
// reference would get pointers into pool memory, which moves with every
// insertion and removal and goes with the pool: such classes are refused.
TEST_F(IdPool, LuaClassesThatCrossByReferenceAreNotPooled)
{
    for (const char* type : {"native.CIdList", "native.CIdManager", "native.CDataBuffer", "native.CJob"}) {
        // The type name is pasted into the chunk, so each class goes through the same script call
        // and the error names what was refused.
        const std::string error = run(std::string("native.InitIdPoolType(") + type + ")");
        EXPECT_NE(error.find("crosses to scripts by reference: a pool keeps only classes copied by value"),
                  std::string::npos)
            << type << " -> " << error;
        // The refusal must come before the pool class is registered, so looking it up afterwards
        // still gives nil.
        EXPECT_EQ(eval(std::string("native.CIdPool[") + type + "]"), "nil") << type;
    }
}

// A buffer made by a script owns its bytes and starts with them zeroed. The script can read its
// size but not assign it, so the size cannot drift from the memory behind it.
TEST_F(DataBuffer, LuaOwnedZeroedBytes)
{
    ok("buffer = native.CDataBuffer(32); assert(buffer.size == 32)");
    const CDataBuffer* buffer = global<CDataBuffer>("buffer");
    ASSERT_NE(buffer, nullptr);
    // Scripts read size, while the native field checked here is capacity; both are 32 for this
    // buffer.
    EXPECT_EQ(buffer->capacity, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(buffer->data[i], 0) << i;
    EXPECT_NE(run("buffer.size = 4").find("attempt to set size, which isn't a property"), std::string::npos);
    ok("buffer = nil");
    fullGc(); // frees the bytes; the sanitizer build sees any leak or double free
}

} // namespace

namespace {

// A manager built by a script and pushed again by pointer (a list's
// idManager) has two userdata; collecting them gives back the pointer
// cache's slot.
TEST_F(IdList, LuaManagerReferencesReturnTheirCacheSlots)
{
    // Fifty rounds make a lost slot show up as a clear difference between the two counts. Lua
    // frees an object with a finalizer in a cycle after the one that ran it, so the collection is
    // run twice before counting.
    ok(R"lua(
        local before = native.test.refSlotsInUse()
        for i = 1, 50 do
            local m = native.CIdManager()
            local list = native.CIdList(m)
            assert(list.idManager == m)
        end
        collectgarbage(); collectgarbage()
        local after = native.test.refSlotsInUse()
        assert(after == before, before .. " slots before, " .. after .. " after")
    )lua");
}

// A list keeps its manager's value: the manager a script let go of lives
// as long as a list (made, copied or cloned) sorts by it, and its order keys
// (3 before 1 here) still sort the list after fresh managers took the memory
// a collected one would have left.
TEST_F(IdList, LuaListsKeepTheirManagerAlive)
{
    // Ids 0 to 3 get keys 5, 9, 1 and 0, so 3 sorts before 1 although it is inserted second;
    // [1][3] would show that the keys were lost. The managers are temporaries that no script
    // variable holds, so after the collections only the lists can keep them. The 200 new managers
    // are there to take over memory that was wrongly freed, before the lists first sort by their
    // keys.
    ok(R"lua(
        local function keyed()
            local m = native.CIdManager()
            for _, key in ipairs({5, 9, 1, 0}) do m:allocateId(key) end
            return m
        end
        local made = native.CIdList(keyed())
        local copied = native.CIdList()
        copied:copy(native.CIdList(keyed()))
        local cloned = native.CIdList(keyed()):clone()
        collectgarbage(); collectgarbage()
        local fill = {}
        for i = 1, 200 do fill[i] = native.CIdManager() end
        for _, list in ipairs({made, copied, cloned}) do
            list:insert(1)
            list:insert(3)
            assert(tostring(list) == "[3][1]", tostring(list))
            assert(list.idManager == list.idManager, "one value for the kept manager")
        end
    )lua");
}

} // namespace
