#pragma once
// Named, time-varying contributions summed into one value per frame: each
// frame the scripts open the stack with the frame's step, apply the
// modifiers active this frame (each eases toward its target at a limited
// rate) and close it for the sum; a modifier not applied again fades out
// over its own time. Expired modifiers stay (with their last faded value)
// until resetStack. Main thread only.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/actions/CScaleInfo.h"

#include <cstdint>

class CInterpolativeAttributeModifierStack {
public:
    struct Modifier {
        float value;
        float fadeStart;
        float fadeSeconds;
        float fadeRemaining;
        bool fading;
    };
    struct Slot {
        paString key; // the modifier's name; the null handle marks a free slot
        Modifier modifier;
    };

    // Room for capacity modifiers before the map first grows (by doubling).
    explicit CInterpolativeAttributeModifierStack(int32_t capacity);
    ~CInterpolativeAttributeModifierStack();
    CInterpolativeAttributeModifierStack(const CInterpolativeAttributeModifierStack&) = delete;
    CInterpolativeAttributeModifierStack& operator=(const CInterpolativeAttributeModifierStack&) = delete;

    // Every modifier not fading starts fading from its value; then the step.
    void beginStack(float dt);
    // Applies the named modifier (not empty) for this frame: rate 0 gives the
    // target at once; a positive rate rises by at most rate x dt and falls
    // to the target at once, a negative rate the other way round.
    void apply(const paString& name, float rate, float target, float fadeSeconds);
    // The sum of the modifiers, fading ones by smoothstep of their remaining
    // fade, added in name order: the map's slot order follows its insertion
    // history, and float addition is not associative.
    float endStack();
    // Removes every modifier.
    void resetStack();

    int32_t count() const { return m_modifiers.getCount(); }
    const Modifier* find(const paString& name) const;

    using Map = paHashMap<Slot, paStringKey>;

private:
    // The slots in name order, made again after a name was added (which may
    // have moved every slot).
    void sortSlots();

    Map m_modifiers;
    paGrowArray<int32_t> m_order;
    bool m_orderStale = false;
    float m_dt = 0;
};

PA_LUA_CLASS(CInterpolativeAttributeModifierStack, g_CInterpolativeAttributeModifierStackClassInfo);
// Binds "CInterpolativeAttributeModifierStack" and "CScaleInfo".
extern int32_t g_CInterpolativeAttributeModifierStackRegistration;
void luaRegisterCInterpolativeAttributeModifierStack(paLuaTableScope& scope);
