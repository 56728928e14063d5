#include "engine/render/targets/CRendertargetPool.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

int32_t CRendertargetPool::s_extraWidth = -1;
int32_t CRendertargetPool::s_extraHeight = -1;

CRendertargetPool::CRendertargetPool(int32_t width, int32_t height) : m_width(width), m_height(height)
{
}

CRendertargetPool::~CRendertargetPool()
{
    freeTargets();
}

void CRendertargetPool::resize(int32_t width, int32_t height)
{
    freeTargets();
    m_entries.clear();
    m_width = width;
    m_height = height;
}

void CRendertargetPool::addEntry(const paRenderTargetEntry& entry)
{
    *m_entries.pushBack() = entry;
}

void CRendertargetPool::allocate()
{
    freeTargets();
    int32_t count = 0;
    for (int32_t i = 0; i < m_entries.getCount(); ++i)
        count += m_entries[i].count;
    m_targets = static_cast<CRenderTarget*>(paAllocZeroed(count > 0 ? count : 1, sizeof(CRenderTarget)));
    m_targetCount = count;
    int32_t next = 0;
    for (int32_t i = 0; i < m_entries.getCount(); ++i)
        for (int32_t n = 0; n < m_entries[i].count; ++n) {
            const paRenderTargetEntry& entry = m_entries[i];
            m_targets[next++] = CRenderTarget{entry.width, entry.height, entry.format, entry.flag, false};
        }
}

CRenderTarget* CRendertargetPool::takeTarget(int32_t width, int32_t height, int32_t format)
{
    for (int32_t i = 0; i < m_targetCount; ++i) {
        CRenderTarget& target = m_targets[i];
        if (!target.taken && target.width == width && target.height == height && target.format == format) {
            target.taken = true;
            return &target;
        }
    }
    return nullptr;
}

void CRendertargetPool::releaseTarget(CRenderTarget* target)
{
    if (!target)
        return;
    if (target < m_targets || target >= m_targets + m_targetCount)
        paFatal("CRendertargetPool::releaseTarget: %p is not a target of this pool", static_cast<void*>(target));
    target->taken = false;
}

void CRendertargetPool::freeTargets()
{
    for (int32_t i = 0; i < m_targetCount; ++i)
        if (m_targets[i].taken)
            paFatal("CRendertargetPool: a %dx%d target is still taken", m_targets[i].width, m_targets[i].height);
    paFree(m_targets);
    m_targets = nullptr;
    m_targetCount = 0;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CRendertargetPoolClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRendertargetPool, g_CRendertargetPoolRegistration);

void luaRegisterCRendertargetPool(paLuaTableScope& scope)
{
    luaBeginClass<CRendertargetPool>(scope, "CRendertargetPool");
}
