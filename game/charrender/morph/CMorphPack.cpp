/*
 * Serves named morph data straight from a loaded blob. acceptBlob has checkPack test the blob's
 * bounds, initialiseFromBlob then keeps the buffer, and find searches its entry table by name
 * hash; the Lua createMorph passes the found bytes to a target. Linked targets hang on an
 * intrusive doubly linked list, which destroy empties before the pack goes. find makes no bounds
 * checks of its own, so acceptBlob has to come first.
 */
#include "game/charrender/morph/CMorphPack.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "game/charrender/morph/CMorphTarget.h"

#include <cstring>
#include <new>

namespace {

uint32_t read32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The entry count the last index gives: none for a negative one.
int64_t entryCount(const uint8_t* bytes)
{
    // A last index of 4 gives 5 entries, and 0xFFFFFFFF, read as -1, gives 0. Widening before the
    // addition keeps 0x7FFFFFFF from overflowing.
    return int64_t(int32_t(read32(bytes))) + 1;
}

} // namespace

CIBlob* CMorphPack::create(const paString& name)
{
    void* block = paAlloc(int32_t(sizeof(CMorphPack)));
    return block ? new (block) CMorphPack(name) : nullptr;
}

void CMorphPack::destroy()
{
    luaForgetObjectPointer(&g_CMorphPackClassInfo, this);
    // Each empty call has to take its target off the list, or this loop would not end.
    while (m_targets)
        m_targets->empty();
    this->~CMorphPack();
    paFree(this);
}

const char* CMorphPack::checkPack(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < 4)
        return "it is shorter than its entry count";
    const int64_t count = entryCount(bytes);
    if (count <= 0)
        return nullptr;
    // Five entries need 4 + 5 * 12 = 64 bytes.
    if (4 + count * kEntrySize > int64_t(size))
        return "its entries run past its end";
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + 4 + i * kEntrySize;
        // The sum is 64-bit: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is refused,
        // where 32 bits would wrap to 0x10.
        if (uint64_t(read32(entry + 4)) + read32(entry + 8) > size)
            return "an entry's data lies outside it";
    }
    return nullptr;
}

void CMorphPack::linkTarget(CMorphTarget* target)
{
    // The target goes in at the head. It must be on no list yet, as its old links are overwritten.
    target->m_pack = this;
    target->m_previousOfPack = nullptr;
    target->m_nextOfPack = m_targets;
    if (m_targets)
        m_targets->m_previousOfPack = target;
    m_targets = target;
}

void CMorphPack::unlinkTarget(CMorphTarget* target)
{
    // A target with no previous one is taken for the head, so calling this for a target on no list
    // would overwrite m_targets.
    if (target->m_previousOfPack)
        target->m_previousOfPack->m_nextOfPack = target->m_nextOfPack;
    else
        m_targets = target->m_nextOfPack;
    if (target->m_nextOfPack)
        target->m_nextOfPack->m_previousOfPack = target->m_previousOfPack;
    target->m_pack = nullptr;
    target->m_previousOfPack = nullptr;
    target->m_nextOfPack = nullptr;
}

bool CMorphPack::acceptBlob(const void* buffer, uint32_t size)
{
    if (const char* why = checkPack(static_cast<const uint8_t*>(buffer), size)) {
        paLogLine("morph pack \"%s\": %s", m_name.c_str(), why);
        return false;
    }
    return true;
}

void CMorphPack::initialiseFromBlob(void* buffer, uint32_t size)
{
    m_data = static_cast<const uint8_t*>(buffer);
    m_size = size;
}

bool CMorphPack::find(const char* name, const uint8_t** data, uint32_t* size) const
{
    if (!m_data || !name)
        return false;
    const uint32_t hash = murmurHash2(name, int32_t(strlen(name)));
    int64_t low = 0;
    // An empty pack gives high = -1 and skips the loop. With five entries the first probe is 2; a
    // larger hash moves low to 3, and 3 is probed next. The halving needs the entries in ascending
    // unsigned hash order, and a match on the hash alone counts as found.
    int64_t high = entryCount(m_data) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const uint8_t* entry = m_data + 4 + middle * kEntrySize;
        const uint32_t at = read32(entry);
        if (hash > at) {
            low = middle + 1;
        } else if (hash < at) {
            high = middle - 1;
        } else {
            if (data)
                *data = m_data + read32(entry + 4);
            if (size)
                *size = read32(entry + 8);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- Lua class "CMorphPack"

paLuaClassInfo g_CMorphPackClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMorphPack, g_CMorphPackRegistration);

namespace {

bool packContains(const CMorphPack& pack, const char* name) { return pack.contains(name); }

// createMorph(pack, target, name, mode): "reference" or "clone" in any case;
// another mode leaves the target as it was.
void createMorph(lua_State* L, CMorphPack* pack, CMorphTarget* target, const char* name, const char* mode)
{
    const bool clone = stringsEqualNoCase(mode, "clone");
    if (!clone && !stringsEqualNoCase(mode, "reference"))
        return;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!pack->find(name, &data, &size))
        luaL_error(L, "createMorph: the pack \"%s\" has no morph \"%s\"", pack->getName(), name);
    // luaL_error does not return, so data and size are set once the lookup is passed.
    if (!target->create(data, size, clone, pack))
        luaL_error(L, "createMorph: no memory for a copy of the morph \"%s\"", name);
}

// The pack argument is not needed, as a linked target holds its own m_pack.
void destroyMorph(CMorphPack*, CMorphTarget* target) { target->empty(); }

} // namespace

void luaRegisterCMorphPack(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    luaRunClassRegistration(scope, g_CMorphTargetRegistration);
    // This instance exists only to hand its vtable to registerVtable, and is destroyed once the
    // class is built.
    CIBlob* sample = CMorphPack::create(paString());
    luaBeginClass<CMorphPack, CIBlob>(scope, "CMorphPack")
        .registerVtable(*static_cast<CMorphPack*>(sample))
        .method("contains", &packContains)
        .function("createMorph", &createMorph)
        .function("destroyMorph", &destroyMorph);
    sample->destroy();
}
