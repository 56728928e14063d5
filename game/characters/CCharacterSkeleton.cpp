#include "game/characters/CCharacterSkeleton.h"

#include "engine/core/math/paFrame.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/sys/lock.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<uint32_t> g_nextSerial{1};
// Skeletons may go on the garbage collector's thread.
plat::CriticalSection g_liveLock;
CCharacterSkeleton* g_firstLive = nullptr;

void identity(float m[16])
{
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}
} // namespace

CCharacterSkeleton::CCharacterSkeleton() : m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed))
{
    for (float* m : m_matrices)
        identity(m);
    plat::ScopedLock lock(g_liveLock);
    m_nextLive = g_firstLive;
    if (g_firstLive)
        g_firstLive->m_previousLive = this;
    g_firstLive = this;
}

CCharacterSkeleton::~CCharacterSkeleton()
{
    plat::ScopedLock lock(g_liveLock);
    (m_previousLive ? m_previousLive->m_nextLive : g_firstLive) = m_nextLive;
    if (m_nextLive)
        m_nextLive->m_previousLive = m_previousLive;
}

CCharacterSkeleton* CCharacterSkeleton::findBySerial(uint32_t serial)
{
    if (serial == 0)
        return nullptr;
    plat::ScopedLock lock(g_liveLock);
    for (CCharacterSkeleton* s = g_firstLive; s; s = s->m_nextLive)
        if (s->m_serial == serial)
            return s;
    return nullptr;
}

int32_t CCharacterSkeleton::addJoint(const char* name, int32_t parent)
{
    const int32_t existing = getJoint(name);
    if (existing >= 0)
        return existing;
    if (m_count >= kMaxJoints || parent < -1 || parent >= m_count)
        return -1;
    const int32_t index = m_count++;
    m_hashes[index] = fnv1aHashLower(name, kFnvOffsetBasis);
    snprintf(m_names[index], sizeof m_names[index], "%s", name);
    m_links[index] = {int16_t(parent), -1, -1, -1};
    if (parent >= 0) {
        Links& p = m_links[parent];
        (p.lastChild >= 0 ? m_links[p.lastChild].nextSibling : p.firstChild) = int16_t(index);
        p.lastChild = int16_t(index);
    }
    identity(m_matrices[index]);
    return index;
}

vec3 CCharacterSkeleton::scale() const
{
    if (m_count == 0)
        return {1.0f, 1.0f, 1.0f};
    const float* m = m_matrices[0];
    return {length3({m[0], m[1], m[2]}), length3({m[4], m[5], m[6]}), length3({m[8], m[9], m[10]})};
}

int32_t CCharacterSkeleton::getJoint(const char* name) const
{
    const uint32_t hash = fnv1aHashLower(name, kFnvOffsetBasis);
    for (int32_t i = 0; i < m_count; ++i)
        if (m_hashes[i] == hash)
            return i;
    return -1;
}

void CCharacterSkeleton::setWorldMatrix(int32_t index, const float m[16])
{
    memcpy(m_matrices[index], m, sizeof m_matrices[index]);
}

// ---------------------------------------------------------------- Lua class "CCharacterSkeleton"

paLuaClassInfo g_CCharacterSkeletonClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCharacterSkeleton, g_CCharacterSkeletonRegistration);

namespace {

using S = CCharacterSkeleton;

int32_t checkJoint(const S& s, lua_State* L, const char* name)
{
    const int32_t index = s.getJoint(name);
    if (index < 0)
        luaL_error(L, "CCharacterSkeleton: no joint \"%s\"", name);
    return index;
}
void addJoint(S& s, lua_State* L, const char* name, paLuaOptional<const char*> parent)
{
    const int32_t p = parent.present ? checkJoint(s, L, parent.value) : -1;
    if (s.addJoint(name, p) < 0)
        luaL_error(L, "CCharacterSkeleton: the skeleton is full (%d joints)", S::kMaxJoints);
}
void setJointFrame(S& s, lua_State* L, const char* name, const frame& f, paLuaOptional<float> scale)
{
    const int32_t index = checkJoint(s, L, name);
    float m[16];
    f.toMatrix(m);
    const float k = scale.present ? scale.value : 1.0f;
    for (int32_t i = 0; i < 12; ++i)
        if (i % 4 != 3)
            m[i] *= k;
    s.setWorldMatrix(index, m);
}
frame getJointFrame(const S& s, lua_State* L, const char* name)
{
    return frame::fromMatrix(s.worldMatrix(checkJoint(s, L, name)));
}

} // namespace

void luaRegisterCCharacterSkeleton(paLuaTableScope& scope)
{
    luaBeginClass<S>(scope, "CCharacterSkeleton")
        .ownedConstructor<>()
        .method("addJoint", &addJoint)
        .method("setJointFrame", &setJointFrame)
        .method("getJointFrame", &getJointFrame);
}
