/*
 * Gives animation tags a compact form: a mask holds 16 bits, and one shared registry maps each tag
 * name to its bit number. Setting a tag looks the name up, registers it if new, and ORs in its
 * bit, while testing only looks up. Because the registry is shared, equal names mean the same bit
 * in every mask, and writeNames can turn bits back into names. Native code and Lua share the
 * allocation path but part on failure: paFatal for one, luaL_error for the other.
 */
#include "engine/animation/commands/CAnimationBitMask.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>
#include <new>

namespace {

struct TagSlot {
    paString name;
    int32_t index;
};
using TagRegistry = paInlineHashMap<TagSlot, CAnimationBitMask::kMaxNames, paStringKey>;

// Process-wide and never destroyed: it holds interned names until the end.
TagRegistry& tagRegistry()
{
    // Placement new into static storage means no destructor is run for the registry at exit, so
    // masks used during shutdown still find their names.
    alignas(TagRegistry) static uint8_t storage[sizeof(TagRegistry)];
    static TagRegistry* registry = new (storage) TagRegistry();
    return *registry;
}

} // namespace

int32_t findBitIndex(const char* name)
{
    if (!name)
        return -1;
    const TagSlot* slot = tagRegistry().find(paString::fromCString(name));
    return slot ? slot->index : -1;
}

int32_t tryAllocateBitIndex(const char* name)
{
    const int32_t known = findBitIndex(name);
    // A null name leaves here with -1, before the count is looked at or anything is inserted.
    if (known >= 0 || !name)
        return known;
    TagRegistry& registry = tagRegistry();
    if (registry.getCount() >= CAnimationBitMask::kMaxNames)
        return -1;
    // The count is read before the insert, so names get 0, 1, 2 and so on up to 15. Nothing here
    // removes a name, which keeps an index valid once handed out.
    const int32_t index = registry.getCount();
    bool found;
    registry.slotAt(registry.insert(paString::fromCString(name), &found)).index = index;
    return index;
}

int32_t allocateBitIndex(const char* name)
{
    const int32_t index = tryAllocateBitIndex(name);
    if (index < 0)
        paFatal("animation tag \"%s\": all %d tag bits are taken", name ? name : "(null)", CAnimationBitMask::kMaxNames);
    return index;
}

void CAnimationBitMask::set(const char* name) { bits = uint16_t(bits | (1u << allocateBitIndex(name))); }

bool CAnimationBitMask::test(const char* name) const
{
    const int32_t index = findBitIndex(name);
    return index >= 0 && ((bits >> index) & 1u) != 0;
}

// Walks the whole registry rather than the bits. With "walk" and "run" set and met in that order,
// capacity 6 yields "walk," plus the terminator and returns 5.
int32_t CAnimationBitMask::writeNames(char* out, int32_t capacity) const
{
    if (capacity <= 0)
        return 0;
    int32_t length = 0;
    out[0] = '\0';
    const TagRegistry& registry = tagRegistry();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!((bits >> it->index) & 1u))
            continue;
        const char* parts[2] = {length > 0 ? ", " : "", it->name.c_str()};
        for (const char* part : parts)
            for (const char* c = part; *c && length < capacity - 1; ++c)
                out[length++] = *c;
    }
    out[length] = '\0';
    return length;
}

// ---------------------------------------------------------------- Lua class "CAnimationBitMask"

paLuaClassInfo g_CAnimationBitMaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationBitMask, g_CAnimationBitMaskRegistration);

namespace {

// A 17th name is the script's error: checked before any bit is registered.
int32_t luaTagIndex(lua_State* L, const char* name)
{
    const int32_t index = tryAllocateBitIndex(name);
    if (index < 0)
        luaL_error(L, "animation tag \"%s\": all %d tag bits are taken", name, CAnimationBitMask::kMaxNames);
    return index;
}

// CAnimationBitMask(name, ...): every argument is a name; the constructor
// reads a variable count, which the typed constructors do not.
void constructBitMask(lua_State* L, const paLuaClassInfo*, void* storage, int argumentCount)
{
    CAnimationBitMask* mask = ::new (storage) CAnimationBitMask();
    // All arguments are checked as strings first, so one of the wrong type raises its error before
    // any name takes a bit. Names start at stack index 2: three arguments sit at 2, 3 and 4.
    for (int i = 0; i < argumentCount; ++i)
        luaL_checkstring(L, 2 + i);
    for (int i = 0; i < argumentCount; ++i)
        mask->bits = uint16_t(mask->bits | (1u << luaTagIndex(L, lua_tostring(L, 2 + i))));
}

void maskSet(CAnimationBitMask& mask, lua_State* L, const char* name)
{
    // Goes through luaTagIndex instead of CAnimationBitMask::set, whose failure would stop the
    // process rather than raise an error in the script.
    mask.bits = uint16_t(mask.bits | (1u << luaTagIndex(L, name)));
}

bool maskTest(const CAnimationBitMask& mask, const char* name) { return mask.test(name); }

// Returns the bit number, not a mask value: index 5 stands for the mask value 32.
int32_t maskAllocate(lua_State* L, const char* name) { return luaTagIndex(L, name); }

int32_t maskText(char* out, int32_t capacity, const CAnimationBitMask& mask) { return mask.writeNames(out, capacity); }

} // namespace

void luaRegisterCAnimationBitMask(paLuaTableScope& scope)
{
    luaBeginValueClass<CAnimationBitMask>(scope, "CAnimationBitMask", 0, constructBitMask)
        .method("test", &maskTest)
        .method("set", &maskSet)
        .function("allocateBitIndex", &maskAllocate)
        .text<CAnimationBitMask::kTextCapacity>(&maskText);
}
