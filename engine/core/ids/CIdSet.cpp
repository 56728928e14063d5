/*
 * Keeps a set of ids as bits in four 32-bit words and binds it to Lua. An id splits into a word
 * index, id >> 5, and a bit index, id & 31, so id 70 is bit 6 of word 2. Iteration and text output
 * both walk the members through nextMember, in ascending order. Script insertions pass
 * luaCheckInsertableId before they reach the mask, since insert itself ends in paFatal on a bad
 * id.
 */
#include "engine/core/ids/CIdSet.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>

void CIdSet::insert(uint8_t id)
{
    // Id 128 would index words[4], one past the array.
    if (id >= kIdCount)
        paFatal("id set: insertion of id %d", id);
    words[id >> 5] |= 1u << (id & 31);
}

void CIdSet::remove(uint8_t id)
{
    if (id < kIdCount)
        words[id >> 5] &= ~(1u << (id & 31));
}

bool CIdSet::contains(uint8_t id) const
{
    return id < kIdCount && (words[id >> 5] >> (id & 31) & 1u) != 0;
}

int32_t CIdSet::count() const
{
    return __builtin_popcount(words[0]) + __builtin_popcount(words[1]) + __builtin_popcount(words[2]) +
           __builtin_popcount(words[3]);
}

void CIdSet::setAll()
{
    for (uint32_t& word : words)
        word = 0xFFFFFFFFu;
}

void CIdSet::clear()
{
    for (uint32_t& word : words)
        word = 0;
}

void CIdSet::copy(const CIdSet& other)
{
    for (int32_t i = 0; i < 4; ++i)
        words[i] = other.words[i];
}

int32_t CIdSet::nextMember(int32_t previous) const
{
    int32_t id = previous < -1 ? 0 : previous + 1;
    while (id < kIdCount) {
        // The shift drops the bits below id, so the lowest bit left is the next member. The zero
        // test must come first, as __builtin_ctz(0) is undefined.
        const uint32_t rest = words[id >> 5] >> (id & 31);
        if (rest)
            return id + __builtin_ctz(rest);
        // Jumps to the first id of the next word. With 70 the only member above 33, the search
        // starts at 34, finds word 1 empty, moves to 64 and returns 64 + 6.
        id = (id | 31) + 1;
    }
    return -1;
}

void CIdSet::toText(paFixedString* text) const
{
    for (int32_t id = nextMember(-1); id >= 0; id = nextMember(id)) {
        // The longest item, "[127]", takes six bytes with its terminator.
        char item[8];
        snprintf(item, sizeof(item), "[%d]", id);
        text->append(item);
    }
}

// ------------------------------------------------------------------ script interface

paLuaClassInfo g_CIdSetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdSet, g_CIdSetRegistration);

namespace {

void setInsert(CIdSet* set, lua_State* L, paLuaId id)
{
    luaCheckInsertableId(L, id.value, "an id set");
    set->insert(id.value);
}

void setRemove(CIdSet* set, paLuaId id) { set->remove(id.value); }
bool setContains(CIdSet* set, paLuaId id) { return set->contains(id.value); }
void setCopy(CIdSet* set, CIdSet* other) { set->copy(*other); }

// Every element is checked before any goes in, so a bad table changes nothing.
void setFromValues(CIdSet* set, lua_State* L, paLuaTable values)
{
    const int n = int(lua_objlen(L, values.index()));
    CIdSet added;
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, values.index(), i);
        uint8_t id;
        luaToId(L, lua_gettop(L), id);
        luaCheckInsertableId(L, id, "an id set");
        added.insert(id);
        // Pops the element, so the stack stays level however long the table is.
        lua_settop(L, -2);
    }
    // Merges by OR: members already in the set stay, and an empty table changes nothing.
    for (int32_t w = 0; w < 4; ++w)
        set->words[w] |= added.words[w];
}

// iter: each member as a number and as an id.
paLuaId setMemberId(const CIdSet&, int32_t member) { return paLuaId{uint8_t(member)}; }

} // namespace

void luaRegisterCIdSet(paLuaTableScope& scope)
{
    luaBeginValueClass<CIdSet>(scope, "CIdSet")
        .method("getFetchSize", &CIdSet::getFetchSize)
        .method({"insert", "activateId", "registerId"}, &setInsert)
        .method({"remove", "deactivateId"}, &setRemove)
        .method("contains", &setContains)
        .method("count", &CIdSet::count)
        .method("isEmpty", &CIdSet::isEmpty)
        .method("setAll", &CIdSet::setAll)
        .method("clear", &CIdSet::clear)
        .method("copy", &setCopy)
        .method("setFromValues", &setFromValues)
        .iterator("iter", &CIdSet::nextMember, &setMemberId)
        .text<CIdSet::kTextCapacity>(&CIdSet::toText);
}
