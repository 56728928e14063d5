/*
 * Keeps local and world matrices in parallel arrays indexed by slot and derives a world matrix on
 * request by climbing the parent chain. Setting a local matrix or a parent leaves the world
 * matrices as they were, so update must run before worldMatrix is read. The Lua bindings at the
 * end check each slot index and raise a script error, because the plain accessors index the arrays
 * without a test.
 */
#include "engine/scene/PTransformCache.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paFrame.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// out = a * b for row-vector matrices (a applied first).
void multiply(float out[16], const float a[16], const float b[16])
{
    // Each element of out is written while a and b are still being read, so out must not overlap
    // either of them.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4 + 0] * b[0 * 4 + c] + a[r * 4 + 1] * b[1 * 4 + c] + a[r * 4 + 2] * b[2 * 4 + c] +
                             a[r * 4 + 3] * b[3 * 4 + c];
}
} // namespace

// The count is clamped: 0 becomes 1 and 5000 becomes 4096. At that limit a matrix array takes
// 262144 bytes, and each parent index still fits in int16_t.
PTransformCache::PTransformCache(int32_t slotCount)
    : m_count(slotCount < 1 ? 1 : (slotCount > kMaxSlots ? kMaxSlots : slotCount))
{
    m_local = static_cast<float*>(paAllocAligned(m_count * 64, 16));
    m_world = static_cast<float*>(paAllocAligned(m_count * 64, 16));
    m_parent = static_cast<int16_t*>(paAlloc(m_count * int32_t(sizeof(int16_t))));
    m_flags = static_cast<uint8_t*>(paAlloc(m_count));
    for (int32_t i = 0; i < m_count; ++i) {
        std::memcpy(m_local + i * 16, kIdentity, 64);
        std::memcpy(m_world + i * 16, kIdentity, 64);
        m_parent[i] = kNoParent;
        m_flags[i] = 0;
    }
}

PTransformCache::~PTransformCache()
{
    paFree(m_local);
    paFree(m_world);
    paFree(m_parent);
    paFree(m_flags);
}

void PTransformCache::setLocalMatrix(int32_t slot, const float m[16])
{
    std::memcpy(m_local + slot * 16, m, 64);
    m_flags[slot] |= kLocalChanged;
}

bool PTransformCache::setParent(int32_t slot, int32_t parent)
{
    // A parent must have a lower index than its slot. This rules out cycles and is what makes the
    // recursion in update end.
    if (!isSlot(slot) || (parent != kNoParent && (parent < 0 || parent >= slot)))
        return false;
    m_parent[slot] = int16_t(parent);
    return true;
}

// Recomputes the ancestors first, whatever their flags say, so the cost grows with the depth of
// the chain. With slot 5 under 2 and 2 under 0, the order of work is 0, 2, 5. Other children of
// those ancestors keep their old world matrices.
void PTransformCache::update(int32_t slot)
{
    const int32_t parent = m_parent[slot];
    if (parent == kNoParent) {
        std::memcpy(m_world + slot * 16, m_local + slot * 16, 64);
    } else {
        update(parent);
        multiply(m_world + slot * 16, m_local + slot * 16, m_world + parent * 16);
    }
    m_flags[slot] &= uint8_t(~kLocalChanged);
}

// ---------------------------------------------------------------- Lua class "PTransformCache"

paLuaClassInfo g_PTransformCacheClassInfo;
PA_LUA_REGISTRATION(luaRegisterPTransformCache, g_PTransformCacheRegistration);

namespace {

// Indices are zero-based here; the message adds 1 to show the number the script used. luaL_error
// does not return, so callers only ever receive a valid slot.
int32_t checkSlot(const PTransformCache& cache, lua_State* L, paLuaIndex slot)
{
    if (!cache.isSlot(slot.value))
        luaL_error(L, "PTransformCache: slot %d is outside 1 to %d", int(slot.value + 1), int(cache.slotCount()));
    return slot.value;
}

void setLocal(PTransformCache& cache, lua_State* L, paLuaIndex slot, const frame& f)
{
    float m[16];
    f.toMatrix(m);
    cache.setLocalMatrix(checkSlot(cache, L, slot), m);
}

void setParent(PTransformCache& cache, lua_State* L, paLuaIndex slot, paLuaIndex parent)
{
    if (!cache.setParent(checkSlot(cache, L, slot), parent.value))
        luaL_error(L, "PTransformCache: the parent of slot %d must come before it", int(slot.value + 1));
}

void transformCacheUpdate(PTransformCache& cache, lua_State* L, paLuaIndex slot) { cache.update(checkSlot(cache, L, slot)); }

frame worldFrame(const PTransformCache& cache, lua_State* L, paLuaIndex slot)
{
    return frame::fromMatrix(cache.worldMatrix(checkSlot(cache, L, slot)));
}

int32_t slotCount(const PTransformCache& cache) { return cache.slotCount(); }

void transformCacheConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const lua_Integer count = luaL_checkinteger(L, 2);
    // The class would clamp a bad count silently; a script gets an error instead, raised before
    // the object is constructed or marked as owned.
    if (count < 1 || count > PTransformCache::kMaxSlots)
        luaL_argerror(L, 2, "a slot count from 1 to 4096");
    const paLuaCurrentState current(L);
    new (storage) PTransformCache(int32_t(count));
    luaMarkInstanceOwned(L, instance);
}

} // namespace

void luaRegisterPTransformCache(paLuaTableScope& scope)
{
    luaBeginClass<PTransformCache>(scope, "PTransformCache")
        .ownedConstructor(transformCacheConstruct, 1)
        .method("setLocalMatrix", &setLocal)
        .method("setParent", &setParent)
        .method("update", &transformCacheUpdate)
        .method("getWorldFrame", &worldFrame)
        .property("slotCount", &slotCount);
}
