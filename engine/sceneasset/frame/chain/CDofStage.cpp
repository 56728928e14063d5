/*
 * Blurs a colour target by a distance mask and composites the blur back into that same target. The
 * settings are the top record of a stack, and render may shorten that record's blur step. Before
 * it draws, render records the camera motion in a ring of slots whose average can skew the
 * two-direction blur. The order then matters: mask, stencil when there are several iterations,
 * blur passes bouncing between two pooled targets, stencil off, composite. One pooled target goes
 * back here and the other is returned, so the caller has to release it.
 */
#include "engine/sceneasset/frame/chain/CDofStage.h"

#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/post/paPostGeometry.h"
#include "engine/sceneasset/stages/paSettingsStackLua.h"

#include <algorithm>
#include <cmath>

namespace {

// The lower quality turns the blur directions by 15 degrees.
const vec4 kDofRotated(0.9659258f, -0.25881904f, 0.25881904f, 0.9659258f);
const vec4 kDofIdentity(1.0f, 0.0f, 0.0f, 1.0f);

} // namespace

CDofStage::CDofStage(CGraphicsSettings* graphics) { m_graphics.reset(graphics); }

float CDofStage::nearDistance() const
{
    const CDofSettings* s = settings.top();
    return s ? s->nearDistance : 0.0f;
}

float CDofStage::farDistance() const
{
    const CDofSettings* s = settings.top();
    return s ? s->farDistance : 0.0f;
}

// Averages the valid slots of the ring. A cut empties the ring and returns this frame's motion
// unaveraged and unrecorded, so movement from before the cut doesn't leak into the new shot. With
// 0.2 and then 0.4 recorded after a cut, the second call returns 0.3.
vec2 CDofStage::recordMotion(float mx, float my, bool cut)
{
    if (cut) {
        for (MotionSlot& slot : m_history)
            slot.valid = false;
    } else {
        m_history[m_next] = MotionSlot{mx, my, true};
    }
    m_next = (m_next + 1) % kHistorySlots;
    if (cut)
        return vec2(mx, my);
    float sx = 0.0f, sy = 0.0f;
    int32_t n = 0;
    for (const MotionSlot& slot : m_history) {
        if (!slot.valid)
            continue;
        sx += slot.x;
        sy += slot.y;
        ++n;
    }
    // n is at least 1 here: without a cut, this call has just written a valid slot.
    return vec2(sx / float(n), sy / float(n));
}

CTexture2* CDofStage::render(CRendertargetPool* pool, IFramePassLibrary* library, CTexture2* current,
                             CTexture2* classification, const vec4& motion, bool cut, bool noBlackMask,
                             const float tileScale[2])
{
    const CGraphicsSettings* graphics = m_graphics.get();
    const int32_t quality = graphics ? graphics->dof : 0;
    CDofSettings* s = settings.top();
    // Without graphics settings the quality counts as 0, so the stage stays off. The negated
    // comparison also turns away a NaN intensity. The motion ring stands still on these frames.
    if (quality <= 0 || !s || !(s->intensity > 0.0f) || !current)
        return nullptr;
    vec4 skew = quality == 2 ? kDofIdentity : kDofRotated;

    // A step longer than a fifth of the smaller tile side is cut back, in
    // the record itself so scripts see it.
    const float tileSide = float(std::min(kPostTileWidth, kPostTileHeight));
    if (tileSide < 5.0f * s->blurRadius)
        s->blurRadius = tileSide * 0.2f;

    const float mx = motion.x, my = motion.y;
    // Runs before the check on steps, so the history keeps up on frames where a record with no
    // iterations draws nothing.
    const vec2 average = recordMotion(mx, my, cut);
    if (s->maxMotionSkew > 1.0f && mx != 0.0f && my != 0.0f && average.x != 0.0f && average.y != 0.0f) {
        const float px = float(current->getWidth()) * average.x * 0.5f;
        const float py = float(current->getHeight()) * average.y * 0.5f;
        const float length = std::sqrt(px * px + py * py);
        // Motion of 6 and 8 pixels has length 10; with a blur radius of 1 that gives 10 / 5 + 1 =
        // 3, cut to 2 by the default maxMotionSkew. The skew becomes (1.2, 1.6, -0.4, 0.3): the
        // motion direction doubled, then its perpendicular halved.
        const float k = std::min(length / (5.0f * s->blurRadius) + 1.0f, s->maxMotionSkew);
        const float ux = cut ? 1.0f : px / length, uy = cut ? 1.0f : py / length;
        skew = vec4(k * ux, k * uy, -uy / k, ux / k);
    }

    // Fewer than one iteration would composite an image nothing wrote.
    if (s->steps < 1)
        return nullptr;
    const bool threeDirections = quality == 2;
    // Drops any motion skew worked out above, so it only affects the two-direction blur.
    if (threeDirections)
        skew = kDofIdentity;
    // The cap applies after the tile scale: a radius of 1.5 at scale 2 gives 3 and is cut to 2.5.
    const float radius = std::min(tileScale[0] * s->blurRadius, kMaxBlurStep);
    const int32_t steps = s->steps;

    CTexture2* a = pool->acquire(current->getWidth(), current->getHeight(), current->getFormat(), false);
    CTexture2* b = pool->acquire(current->getWidth(), current->getHeight(), current->getFormat(), false);
    library->dofMask(current, classification, s->nearDistance, s->farDistance, 1.0f, noBlackMask);
    CTexture2* depth = nullptr;
    if (steps >= 2) {
        // The stencil is built from a copy of the mask: the colour target
        // holding it is the one bound while the stencil is written.
        depth = library->fullDepthTarget();
        library->copyTexture(b, current);
        library->alphaToStencil(current, b, depth);
    }
    CTexture2* input = current;
    CTexture2* result = b;
    for (int32_t i = 0; i < steps; ++i) {
        const bool first = i == 0;
        const bool clearRest = first && classification != nullptr;
        if (threeDirections) {
            library->dofBlur(a, input, current, classification, radius, radius, skew, depth, first);
            library->dofBlur(b, a, current, classification, -radius, radius, skew, depth, clearRest);
            library->dofBlur(a, b, current, classification, radius, 0.0f, skew, depth, clearRest);
            result = a;
            // After the swap b names the target with the result, which the next iteration reads as
            // input while its first pass writes a. Without it that pass would write the target it
            // reads.
            std::swap(a, b);
        } else {
            library->dofBlur(a, input, current, classification, radius, 0.0f, skew, depth, first);
            library->dofBlur(b, a, current, classification, 0.0f, radius, skew, depth, clearRest);
            result = b;
        }
        input = result;
    }
    // Paired with the stencil set-up above, and done before the composite so that the stencil
    // doesn't confine it.
    if (steps >= 2)
        library->disableStencil();
    library->dofComposite(current, result, classification);
    // The scratch target without the result goes back; the composite has already read the other.
    pool->release(result == a ? b : a);
    return result;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CDofSettingsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDofSettings, g_CDofSettingsRegistration);
void luaRegisterCDofSettings(paLuaTableScope& scope)
{
    luaBeginValueClass<CDofSettings>(scope, "CDofSettings", 0, luaConstructValue<CDofSettings>)
        .field("near", &CDofSettings::nearDistance)
        .field("far", &CDofSettings::farDistance)
        .field("intensity", &CDofSettings::intensity)
        .field("blurRadius", &CDofSettings::blurRadius)
        .field("steps", &CDofSettings::steps)
        .field("maxMotionSkew", &CDofSettings::maxMotionSkew);
}

paLuaClassInfo g_CDofStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDofStage, g_CDofStageRegistration);
void luaRegisterCDofStage(paLuaTableScope& scope)
{
    using S = CDofStage;
    using R = CDofSettings;
    // The settings calls all work on the one stack in the settings member, whose top record render
    // reads afresh each frame.
    luaBeginClass<S>(scope, "CDofStage")
        .ownedConstructor<CGraphicsSettings*>()
        .method("pushSettings", &luaPushSettings<S, R, &S::settings>)
        .method("pokeSettings", &luaPokeSettings<S, R, &S::settings>)
        .method("removeSettings", &luaRemoveSettings<S, R, &S::settings>)
        .method("peekSettings", &luaPeekSettings<S, R, &S::settings>)
        .method("replaceTopmostSettings", &luaReplaceTopmostSettings<S, R, &S::settings>)
        .property("currentSettings", &luaCurrentSettings<S, R, &S::settings>)
        .property("active", &luaActiveSettings<S, R, &S::settings>)
        .method("dispose", &luaDisposeNothing<S>);
}
