/*
 * Keeps a process-wide map from 32-bit ids to interned string records that are never freed. An id
 * is computed from the text alone, and the map serves to detect collisions and to get from an id
 * back to its text. Interning goes through tryIdOf; the idOf and luaIdOf forms differ in how they
 * report a collision. Each access to the map holds the table's lock, which is released before a
 * collision is reported, since the report calls textOf and that takes the lock itself.
 */
#include "engine/core/text/paPermanentNames.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/sys/lock.h"

#include <cstdio>
#include <cstring>

namespace {

struct PermanentNamesIdSlot {
    uint32_t id;
    paStringRecord* record;
};

struct Table {
    plat::CriticalSection lock;
    // id -> record; records are permanent. The map is only looked up, never
    // walked, so its slot order reaches nothing.
    paHashMap<PermanentNamesIdSlot, paNameIdKey> records;
};

Table& table()
{
    // Made on first use and kept for the process: names outlive everything.
    static Table* instance = new Table();
    return *instance;
}

// Holds the lock for a scope, so early returns release it too.
struct Locked {
    explicit Locked(Table& t) : table(t) { table.lock.enter(); }
    ~Locked() { table.lock.leave(); }
    Table& table;
};

// The caller must hold the table's lock.
paStringRecord* recordOf(Table& t, uint32_t id)
{
    if (id == 0)
        return nullptr;
    const PermanentNamesIdSlot* slot = t.records.find(id);
    return slot ? slot->record : nullptr;
}

} // namespace

uint32_t paPermanentNames::idFor(const char* text, int32_t length)
{
    const uint32_t hash = murmurHash2(text, length);
    // 0 is reserved for no name, so a text hashing to 0 shares id 1 with one hashing to 1, and the
    // two collide.
    return hash != 0 ? hash : 1;
}

// Lookup and insertion happen under one lock, so two threads bringing the same new name cannot
// both insert it.
bool paPermanentNames::tryIdOf(const char* text, int32_t length, uint32_t* id)
{
    *id = 0;
    if (!text)
        return true;
    *id = idFor(text, length);
    Table& t = table();
    const Locked locked(t);
    // Interned texts share one record, so the same record is the same text.
    const paString name = paString::fromChars(text, length);
    if (paStringRecord* held = recordOf(t, *id))
        return held == name.record();
    // A permanent record is never freed, whatever its count says.
    paStringRecord* record = name.record();
    const paString permanent = paString::markPermanent(record);
    bool found;
    // The lookup above already missed under this lock, so found needs no check.
    const int32_t index = t.records.insertIntKey(*id, &found);
    if (index < 0)
        paFatal("paPermanentNames: no memory for name \"%s\"", record->chars);
    t.records.slotAt(index).record = record;
    return true;
}

uint32_t paPermanentNames::idOf(const char* text, int32_t length)
{
    uint32_t id;
    if (!tryIdOf(text, length, &id))
        paFatal("paPermanentNames: the names \"%s\" and \"%.*s\" have the same id %08X; rename one", textOf(id),
                int(length), text, unsigned(id));
    return id;
}

// Null must be caught here, before the bytes are counted.
uint32_t paPermanentNames::idOf(const char* text)
{
    if (!text)
        return 0;
    int32_t length = 0;
    while (text[length])
        ++length;
    return idOf(text, length);
}

uint32_t paPermanentNames::luaIdOf(lua_State* L, const char* text, int32_t length)
{
    uint32_t id;
    if (!tryIdOf(text, length, &id)) {
        // text need not be zero-terminated at length; the copy on the Lua stack is, so %s can
        // print it.
        lua_pushlstring(L, text, size_t(length));
        luaL_error(L, "the names \"%s\" and \"%s\" have the same id %08X; rename one", textOf(id),
                   lua_tostring(L, -1), unsigned(id));
    }
    return id;
}

uint32_t paPermanentNames::luaIdOf(lua_State* L, const char* text)
{
    return text ? luaIdOf(L, text, int32_t(strlen(text))) : 0;
}

// Compares records as well as ids, so a text that merely collides with a held name gives 0. The
// handle made for the comparison does not make the text permanent.
uint32_t paPermanentNames::findId(const char* text, int32_t length)
{
    if (!text)
        return 0;
    const uint32_t id = idFor(text, length);
    Table& t = table();
    const Locked locked(t);
    const paString name = paString::fromChars(text, length);
    return recordOf(t, id) == name.record() ? id : 0;
}

// The pointer stays valid after the lock is released because the record is permanent.
const char* paPermanentNames::textOf(uint32_t id)
{
    Table& t = table();
    const Locked locked(t);
    const paStringRecord* record = recordOf(t, id);
    return record ? record->chars : "";
}

void paPermanentNames::internUnrelatedNames(int32_t count, uint32_t seed)
{
    paGrowArray<int32_t> order(-1, count > 0 ? count : 0);
    for (int32_t i = 0; i < count; ++i)
        *order.pushBack() = i;
    // The shifts below would keep a zero state at zero forever, so the lowest bit is set; seeds 4
    // and 5 therefore give the same order.
    uint32_t x = seed | 1u;
    for (int32_t i = count - 1; i > 0; --i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // j lies in 0..i, so each step swaps within the unsettled front and order stays a
        // permutation of 0..count - 1.
        const int32_t j = int32_t(x % uint32_t(i + 1));
        const int32_t held = order[i];
        order[i] = order[j];
        order[j] = held;
    }
    for (int32_t i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "extra_name_%d", int(order[i]));
        idOf(name);
    }
}

// fromRecord adds a reference for the returned handle, which releases it like any other.
paString paPermanentNames::stringOf(uint32_t id)
{
    Table& t = table();
    const Locked locked(t);
    paStringRecord* record = recordOf(t, id);
    return record ? paString::fromRecord(record) : paString();
}
