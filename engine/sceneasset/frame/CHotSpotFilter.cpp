/*
 * Keeps a short list of contact marks, ages them against a clock that the caller sets, and turns
 * them into one four-float vector per slot for a full-screen pass. A mark's position is kept in
 * world, node or joint space and brought to world space whenever the vectors are built, so a mark
 * follows what it was placed on. The add methods share append(), which makes room but leaves the
 * count to them. Since eviction compares ages, update() should have set the clock before spots are
 * added as well as before they are drawn or measured.
 */
#include "engine/sceneasset/frame/CHotSpotFilter.h"

#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/objects/PNode.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// Treats p as a row vector with w = 1, so elements 12 to 14 of the matrix hold the translation.
// out must not be the same array as p: out[0] is written while p[0] is still needed for the other
// two.
void transformPoint(float out[3], const float p[3], const float m[16])
{
    for (int i = 0; i < 3; ++i)
        out[i] = p[0] * m[i] + p[1] * m[4 + i] + p[2] * m[8 + i] + m[12 + i];
}

} // namespace

// The subtraction is done on Time values and only the difference is narrowed to float. The result
// is negative while the spot's start still lies ahead of the clock.
float CHotSpotFilter::ageOf(const Spot& spot) const
{
    return float(Time::toSeconds(Time::subtract(m_now, spot.start)));
}

// Returns the slot just past the last counted spot without raising m_count. The caller must fill
// it and then count it, otherwise the next append() hands out the same slot again.
CHotSpotFilter::Spot* CHotSpotFilter::append()
{
    if (m_count == kCapacity) {
        // The stalest goes: the longest past its first second, or the
        // furthest from starting.
        int32_t stalest = 0;
        float highest = 0.0f;
        for (int32_t i = 0; i < m_count; ++i) {
            const float a = ageOf(m_spots[i]);
            // With ages 3, 0.4 and -1.5 the scores are 2, -0.6 and 1.5, so the spot aged 3 goes.
            // The one second is fixed here and does not follow duration.
            const float score = a < 0.0f ? -a : a - 1.0f;
            // The first spot is taken whatever its score, because spots within their first second
            // score below the initial 0. On a tie the earlier spot is chosen.
            if (i == 0 || score > highest) {
                highest = score;
                stalest = i;
            }
        }
        // Closing the gap by shifting keeps the spots in the order they were added, and leaves the
        // free slot at the end where the return below expects it.
        for (int32_t i = stalest; i + 1 < m_count; ++i)
            m_spots[i] = m_spots[i + 1];
        --m_count;
    }
    return &m_spots[m_count];
}

void CHotSpotFilter::addWorldSpot(const vec3& position, Time start, float volume)
{
    Spot* spot = append();
    *spot = Spot{{position.x, position.y, position.z}, CNode{}, -1, start, volume};
    ++m_count;
}

void CHotSpotFilter::addRelativeSpot(const CNode& node, const vec3& position, Time start, float volume)
{
    Spot* spot = append();
    *spot = Spot{{position.x, position.y, position.z}, node, -1, start, volume};
    ++m_count;
}

void CHotSpotFilter::addBatterBodyHotSpot(const vec3& worldPosition, int32_t joint, Time start, float volume)
{
    Spot* spot = append();
    float matrix[16];
    if (!m_joints || !m_joints->getJointMatrix(joint, matrix))
        return; // the eviction stands
    float inverse[16];
    // The world point is taken into the joint's space as the body stands now. spotVectors()
    // applies the joint's later matrix to it, so the mark moves with the body.
    invertAffineMatrix(inverse, matrix);
    const float world[3] = {worldPosition.x, worldPosition.y, worldPosition.z};
    *spot = Spot{{0.0f, 0.0f, 0.0f}, CNode{}, joint, start, volume};
    transformPoint(spot->position, world, inverse);
    ++m_count;
}

void CHotSpotFilter::spotVectors(float out[kCapacity][4]) const
{
    // Clearing the whole array first lets the loop below simply skip a spot: its slot, like the
    // unused ones, then reads as zero.
    for (int32_t i = 0; i < kCapacity; ++i)
        out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0.0f;
    for (int32_t i = 0; i < m_count; ++i) {
        const Spot& spot = m_spots[i];
        // An age of 0.5 with a duration of 2 gives t = 0.25.
        const float t = ageOf(spot) / duration;
        // Outside 0..1 (a zero duration's NaN too) the spot does not show.
        if (!(t > 0.0f && t < 1.0f))
            continue;
        float u;
        // The first half climbs in proportion to t and is capped at 1. With the defaults, inRate
        // 1000 and duration 1, the cap is reached at t = 0.001, a thousandth of a second in.
        if (t <= 0.5f) {
            u = inRate * t < 1.0f ? inRate * t : 1.0f;
        } else {
            const float rise = 1.0f - std::sin(kPi * t);
            u = rise * rise * rise;
        }
        float p[3] = {spot.position[0], spot.position[1], spot.position[2]};
        if (spot.joint >= 0) {
            float matrix[16];
            if (!m_joints || !m_joints->getJointMatrix(spot.joint, matrix))
                continue; // the body went: nothing to place it on
            transformPoint(p, spot.position, matrix);
        } else if (spot.node.node != 0) {
            // The handle is resolved on each call instead of a node pointer being stored, so a
            // node that has gone is noticed here.
            const PNode* node = spot.node.resolve();
            if (!node)
                continue; // the node went with its scene
            transformPoint(p, spot.position, node->getWorldMatrix());
        }
        // The output index is the spot's own index: a skipped spot leaves a zero slot in the
        // middle and later ones do not move up.
        out[i][0] = p[0];
        out[i][1] = p[1];
        out[i][2] = p[2];
        out[i][3] = radius * u;
    }
}

// Nearest is judged by absolute age, so a coming contact competes with past ones. With no spots
// the widget gets kFar and strength 0.
void CHotSpotFilter::updateSnick(ISnickInput& widget) const
{
    float best = kFar, loudest = 0.0f, offset = kFar;
    for (int32_t i = 0; i < m_count; ++i) {
        const float a = ageOf(m_spots[i]);
        if (std::fabs(a) < best) {
            best = std::fabs(a);
            offset = a;
            loudest = loudest > m_spots[i].volume ? loudest : m_spots[i].volume;
        }
    }
    widget.setSnickInput(offset, loudest);
}

CTexture2* CHotSpotFilter::render(IFramePassLibrary* library, CRendertargetPool* pool, CTexture2* current,
                                  CTexture2* depthTexture)
{
    // In these cases current is handed back unreleased and still belongs to the caller. The depth
    // texture is not tested, only passed on.
    if (!isActive() || !library || !pool || !current)
        return current;
    float vectors[kCapacity][4];
    spotVectors(vectors);
    // The pass reads current while drawing into result, so current goes back to the pool only once
    // the pass has been issued.
    CTexture2* result = pool->acquireScaled(*current, 0, nullptr, false);
    library->hotSpot(result, current, depthTexture, vectors, 0, debugEnabled ? debugDepth : depth);
    pool->release(current);
    return result;
}

// ---- Lua --------------------------------------------------------------------------

namespace {

using HotSpot = CHotSpotFilter;

void spotsClear(HotSpot& f) { f.clearSpots(); }
void spotsUpdate(HotSpot& f, Time now) { f.update(now); }
void luaWorld(HotSpot& f, vec3 p, Time start, float volume) { f.addWorldSpot(p, start, volume); }
void luaRelative(HotSpot& f, lua_State* L, CNode node, vec3 p, Time start, float volume)
{
    // The check comes before the add, because adding to a full list evicts a spot.
    node.check(L);
    f.addRelativeSpot(node, p, start, volume);
}
void luaBody(HotSpot& f, vec3 p, int32_t joint, Time start, float volume) { f.addBatterBodyHotSpot(p, joint, start, volume); }
// The filter holds its source as const, while the binding hands scripts a plain pointer, hence the
// cast.
IJointMatrixSource* spotsBody(const HotSpot& f) { return const_cast<IJointMatrixSource*>(f.getJointSource()); }
// nil lets the body go.
void setSpotsBody(HotSpot& f, paLuaOptional<IJointMatrixSource*> body) { f.setJointSource(body.present ? body.value : nullptr); }
// Reads isActive() whereas the setter writes only the enabled flag, so a script still reads true
// while debugEnabled is on.
bool spotsEnabled(const HotSpot& f) { return f.isActive(); }
void setSpotsEnabled(HotSpot& f, bool on) { f.enabled = on; }
// Taking the member as a template argument gives each field its own plain function, which is what
// the property calls below are handed.
template <bool HotSpot::*M>
bool spotFlag(const HotSpot& f) { return f.*M; }
template <bool HotSpot::*M>
void setSpotFlag(HotSpot& f, bool on) { f.*M = on; }
template <float HotSpot::*M>
float spotNumber(const HotSpot& f) { return f.*M; }
template <float HotSpot::*M>
void setSpotNumber(HotSpot& f, float value) { f.*M = value; }

} // namespace

paLuaClassInfo g_CHotSpotFilterClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHotSpotFilter, g_CHotSpotFilterRegistration);

void luaRegisterCHotSpotFilter(paLuaTableScope& scope)
{
    // Spots take a CNode and playerCollision takes a joint source, so those two classes are
    // registered ahead of this one.
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_IJointMatrixSourceRegistration);
    luaBeginClass<HotSpot>(scope, "CHotSpotFilter")
        .ownedConstructor<>()
        .method("clearSpots", spotsClear)
        .method("update", spotsUpdate)
        .method("addWorldSpot", luaWorld)
        .method("addRelativeSpot", luaRelative)
        .method("addBatterBodyHotSpot", luaBody)
        .property("enabled", spotsEnabled, setSpotsEnabled)
        .property("debugEnabled", spotFlag<&HotSpot::debugEnabled>, setSpotFlag<&HotSpot::debugEnabled>)
        .property("debugRender", spotFlag<&HotSpot::debugRender>, setSpotFlag<&HotSpot::debugRender>)
        .property("radius", spotNumber<&HotSpot::radius>, setSpotNumber<&HotSpot::radius>)
        .property("inRate", spotNumber<&HotSpot::inRate>, setSpotNumber<&HotSpot::inRate>)
        .property("duration", spotNumber<&HotSpot::duration>, setSpotNumber<&HotSpot::duration>)
        .property("depth", spotNumber<&HotSpot::depth>, setSpotNumber<&HotSpot::depth>)
        .property("debugDepth", spotNumber<&HotSpot::debugDepth>, setSpotNumber<&HotSpot::debugDepth>)
        .property("playerCollision", spotsBody, setSpotsBody);
}
