#pragma once
// The transforms of a scene's nodes: per slot a local matrix, a parent slot
// and the world matrix worked out from them. Matrices are 16 floats in rows
// (a point is a row vector multiplied from the left), so a slot's world matrix
// is its local matrix times its parent's world matrix.
//
// The least form of the scene library's cache: slots are made with the cache,
// parents come before their children, and a slot's world matrix is brought up
// to date only by update.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class PTransformCache {
public:
    static constexpr int32_t kMaxSlots = 4096;
    static constexpr int32_t kNoParent = -1;
    static constexpr uint8_t kLocalChanged = 1;

    // Between 1 and kMaxSlots slots, each an identity with no parent.
    explicit PTransformCache(int32_t slotCount);
    ~PTransformCache();
    PTransformCache(const PTransformCache&) = delete;
    PTransformCache& operator=(const PTransformCache&) = delete;

    int32_t slotCount() const { return m_count; }
    bool isSlot(int32_t slot) const { return slot >= 0 && slot < m_count; }
    // Copies the 64 bytes and marks the slot changed.
    void setLocalMatrix(int32_t slot, const float m[16]);
    // A parent before the slot, or kNoParent; false (nothing set) otherwise.
    bool setParent(int32_t slot, int32_t parent);
    // Recomputes the slot's world matrix through its parents.
    void update(int32_t slot);
    const float* worldMatrix(int32_t slot) const { return m_world + slot * 16; }
    const float* localMatrix(int32_t slot) const { return m_local + slot * 16; }
    uint8_t flags(int32_t slot) const { return m_flags[slot]; }

private:
    int32_t m_count;
    float* m_local;
    float* m_world;
    int16_t* m_parent;
    uint8_t* m_flags;
};

PA_LUA_CLASS(PTransformCache, g_PTransformCacheClassInfo);
extern int32_t g_PTransformCacheRegistration;
void luaRegisterPTransformCache(paLuaTableScope& scope);
