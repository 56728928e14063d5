#include "game/sim/actions/detail/CInterpolativeAttributeModifierStack.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

#include <algorithm>
#include <cstring>
#include <new>

CInterpolativeAttributeModifierStack::CInterpolativeAttributeModifierStack(int32_t capacity) : m_modifiers(-1)
{
    if (capacity > 0 && !m_modifiers.resizeStringKeys(capacity))
        paFatal("CInterpolativeAttributeModifierStack: no memory for %d modifiers", capacity);
}

CInterpolativeAttributeModifierStack::~CInterpolativeAttributeModifierStack() { m_modifiers.freeStringKeys(); }

void CInterpolativeAttributeModifierStack::beginStack(float dt)
{
    for (Map::Iterator it = m_modifiers.begin(); it != m_modifiers.end(); ++it) {
        Modifier& m = it->modifier;
        if (!m.fading) {
            m.fading = true;
            m.fadeStart = m.value;
        }
    }
    m_dt = dt;
}

void CInterpolativeAttributeModifierStack::apply(const paString& name, float rate, float target, float fadeSeconds)
{
    bool found;
    const int32_t index = m_modifiers.insertStringKey(name, &found);
    Modifier& m = m_modifiers.slotAt(index).modifier;
    const float base = found ? m.value : 0.0f;
    if (!found) {
        m = Modifier{};
        m_orderStale = true;
    }
    m.fadeSeconds = fadeSeconds;
    m.fadeRemaining = fadeSeconds;
    m.fading = false;
    if (rate == 0) {
        m.value = target;
        return;
    }
    const float eased = base + m_dt * rate;
    if (rate > 0)
        m.value = eased < target ? eased : target;
    else
        m.value = eased > target ? eased : target;
}

void CInterpolativeAttributeModifierStack::sortSlots()
{
    m_order.clear();
    if (!m_order.setCapacity(m_modifiers.getCount()))
        paFatal("CInterpolativeAttributeModifierStack: no memory to order %d modifiers", m_modifiers.getCount());
    for (Map::Iterator it = m_modifiers.begin(); it != m_modifiers.end(); ++it)
        *m_order.pushBack() = int32_t(&*it - &m_modifiers.slotAt(0));
    const auto nameBefore = [this](int32_t a, int32_t b) {
        const paString& x = m_modifiers.slotAt(a).key;
        const paString& y = m_modifiers.slotAt(b).key;
        const int order = memcmp(x.c_str(), y.c_str(), size_t(std::min(x.length(), y.length())));
        return order < 0 || (order == 0 && x.length() < y.length());
    };
    std::sort(m_order.begin(), m_order.end(), nameBefore);
    m_orderStale = false;
}

float CInterpolativeAttributeModifierStack::endStack()
{
    if (m_orderStale)
        sortSlots();
    float sum = 0;
    for (const int32_t slot : m_order) {
        Modifier& m = m_modifiers.slotAt(slot).modifier;
        if (!m.fading) {
            sum += m.value;
            continue;
        }
        m.fadeRemaining -= m_dt;
        // A fade of no length has nothing left to divide.
        if (m.fadeRemaining > 0 && m.fadeSeconds > 0) {
            const float k = m.fadeRemaining / m.fadeSeconds;
            m.value = (3 - 2 * k) * k * k * m.fadeStart;
            sum += m.value;
        }
    }
    return sum;
}

void CInterpolativeAttributeModifierStack::resetStack()
{
    m_modifiers.clearStringKeys();
    m_order.clear();
    m_orderStale = false;
}

const CInterpolativeAttributeModifierStack::Modifier*
CInterpolativeAttributeModifierStack::find(const paString& name) const
{
    const Slot* slot = m_modifiers.find(name);
    return slot ? &slot->modifier : nullptr;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CScaleInfoClassInfo;
paLuaClassInfo g_CInterpolativeAttributeModifierStackClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInterpolativeAttributeModifierStack, g_CInterpolativeAttributeModifierStackRegistration);

namespace {

constexpr lua_Integer kMostModifiers = 1 << 16;

// The userdata owns the stack only once it is built.
void constructStack(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const lua_Integer capacity = luaL_checkinteger(L, 2);
    if (capacity < 0 || capacity > kMostModifiers)
        luaL_argerror(L, 2, lua_pushfstring(L, "capacity %d is outside 0 to %d", int(capacity), int(kMostModifiers)));
    const paLuaCurrentState current(L);
    ::new (storage) CInterpolativeAttributeModifierStack(int32_t(capacity));
    luaMarkInstanceOwned(L, instance);
}

void beginStack(CInterpolativeAttributeModifierStack& stack, float dt) { stack.beginStack(dt); }
void apply(CInterpolativeAttributeModifierStack& stack, paString name, float rate, float target, float fadeSeconds,
           lua_State* L)
{
    // The empty name would be the map's free slot.
    if (name.length() == 0) {
        name.release();
        luaL_argerror(L, 2, "a modifier needs a name");
    }
    stack.apply(name, rate, target, fadeSeconds);
}
float endStack(CInterpolativeAttributeModifierStack& stack) { return stack.endStack(); }
void resetStack(CInterpolativeAttributeModifierStack& stack) { stack.resetStack(); }

} // namespace

void luaRegisterCInterpolativeAttributeModifierStack(paLuaTableScope& scope)
{
    luaBeginValueClass<CScaleInfo>(scope, "CScaleInfo").defaultConstructed().field("scale", &CScaleInfo::scale);
    luaBeginClass<CInterpolativeAttributeModifierStack>(scope, "CInterpolativeAttributeModifierStack")
        .ownedConstructor(constructStack, 1)
        .method("beginStack", &beginStack)
        .method("apply", &apply)
        .method("endStack", &endStack)
        .method("resetStack", &resetStack);
}
