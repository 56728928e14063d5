#pragma once
// The pool of render targets that the frame's stages share: entries of
// {width, height, flag, format code, count} are added, then the pool
// allocates them and hands targets out by size and format. There is no
// device yet: a target is a record of what it would be, and nothing draws
// into one.
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct paRenderTargetEntry {
    int32_t width;
    int32_t height;
    int32_t flag;   // 1: the target carries depth
    int32_t format; // the renderer's format code
    int32_t count;
};

class CRenderTarget {
public:
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t flag;
    bool taken;
};

class CRendertargetPool {
public:
    // An engine-wide extra target size; -1, -1 unless a stage sets it.
    static int32_t s_extraWidth;
    static int32_t s_extraHeight;

    CRendertargetPool(int32_t width, int32_t height);
    ~CRendertargetPool();
    CRendertargetPool(const CRendertargetPool&) = delete;
    CRendertargetPool& operator=(const CRendertargetPool&) = delete;

    // Forgets the entries and the targets (none may be taken) for a new size.
    void resize(int32_t width, int32_t height);
    void addEntry(const paRenderTargetEntry& entry);
    // Makes the targets of every entry.
    void allocate();
    // A free target of that size and format, now taken; null when there is none.
    CRenderTarget* takeTarget(int32_t width, int32_t height, int32_t format);
    void releaseTarget(CRenderTarget* target);

    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }
    int32_t getEntryCount() const { return m_entries.getCount(); }
    const paRenderTargetEntry& getEntry(int32_t index) const { return m_entries[index]; }
    int32_t getTargetCount() const { return m_targetCount; }
    bool isAllocated() const { return m_targets != nullptr; }

private:
    void freeTargets();

    int32_t m_width;
    int32_t m_height;
    paGrowArray<paRenderTargetEntry> m_entries{-1};
    CRenderTarget* m_targets = nullptr;
    int32_t m_targetCount = 0;
};

PA_LUA_CLASS(CRendertargetPool, g_CRendertargetPoolClassInfo);
extern int32_t g_CRendertargetPoolRegistration;
// No Lua members yet: scripts can hold the pool and pass it on.
void luaRegisterCRendertargetPool(paLuaTableScope& scope);
