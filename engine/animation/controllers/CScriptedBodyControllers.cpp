#include "engine/animation/controllers/CScriptedBodyControllers.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/paControllerLayers.h"
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

namespace scl = paControllerLayers;

float& scriptedValue(CBodyCommandChannels& channels, int32_t value) { return *scl::channelValue(channels, value); }

// A required vec3 of the command's table into three channel values.
void readRequiredVec3(lua_State* L, int table, const char* field, CBodyCommandChannels& channels, int32_t first,
                      const char* message, const paString& name)
{
    vec3 v;
    paLuaTable(L, table).getRequiredField(field, &g_vec3ClassInfo, &v, message, name.c_str());
    // Weights and indices that are not finite would reach the layers.
    if (!(v.x - v.x == 0.0f && v.y - v.y == 0.0f && v.z - v.z == 0.0f))
        luaL_error(L, "%s: \"%s\" is not a finite vector", name.c_str(), field);
    scriptedValue(channels, first) = v.x;
    scriptedValue(channels, first + 1) = v.y;
    scriptedValue(channels, first + 2) = v.z;
}

bool isScriptedLayer(const CBodyCommandPlayState& play, int32_t clip)
{
    for (int32_t i = 0; i < scl::kLayerCount; ++i)
        if (play.contextHandles[i] == clip)
            return true;
    return false;
}

// Pushes the clip unless it is empty or already a layer; the newest layer
// takes the blend only when the push took the clip.
void pushScriptedLayer(CBodyCommandPlayState& play, int32_t clip, float blend)
{
    if (clip == -1 || isScriptedLayer(play, clip))
        return;
    if (scl::pushLayer(play, clip))
        play.contextWeights[0] = blend;
}

void finishScriptedLayers(const CAnimationProvider& provider, const CBodyCommandParams& params,
                          CBodyCommandPlayState& play)
{
    play.playRate = params.playrate;
    play.motionScale = params.animdriveRate;
    play.duration = scl::layerDuration(provider, play);
}

} // namespace

// ---------------------------------------------------------------- batting

CBattingBodyAnimationController::CBattingBodyAnimationController(const paString& controllerName) : name(controllerName)
{
    for (auto& row : m_clips)
        for (int32_t& clip : row)
            clip = -1;
}

bool CBattingBodyAnimationController::addAnimation(CAnimationProvider& clips, const char* clip, bool mirror)
{
    if (m_clipCount >= kColumns)
        return false;
    m_clips[0][m_clipCount] = clips.getAnimationHandle(clip);
    if (mirror) {
        char mirrored[272];
        std::snprintf(mirrored, sizeof mirrored, "%s_m", clip);
        m_clips[1][m_clipCount] = clips.getAnimationHandle(mirrored);
    }
    ++m_clipCount;
    return true;
}

void CBattingBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels, lua_State* L,
                                                  int table)
{
    if (table <= 0)
        return;
    readRequiredVec3(L, table, "blendWeights", channels, 6, "%s: Vector3 of blendWeights required", name);
    readRequiredVec3(L, table, "blendIndices", channels, 9, "%s: Vector3 of blend indices required", name);
    lua_getfield(L, table, "handedness");
    const bool left = !lua_isnil(L, -1) && !(lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "right") == 0);
    lua_settop(L, -2);
    scriptedValue(channels, 12) = left ? 1.0f : 0.0f;
}

void CBattingBodyAnimationController::updateAnimations(CAnimationProvider& clips, CBodyCommandParams& params,
                                                       CBodyCommandParams&, CBodyCommandChannels& channels,
                                                       CBodyCommandPlayState& play)
{
    const int32_t row = scriptedValue(channels, 12) != 0.0f ? 1 : 0;
    const float w0 = scriptedValue(channels, 6), w1 = scriptedValue(channels, 7), w2 = scriptedValue(channels, 8);
    for (int32_t i = 0; i < scl::kLayerCount; ++i) {
        const float index = scriptedValue(channels, 9 + i);
        // Clip numbers past the table (or not numbers) name no clip.
        if (!(index >= 1.0f && index < float(kColumns + 1)))
            continue;
        pushScriptedLayer(play, m_clips[row][int32_t(index) - 1], contextBlendWeight(i, w0, w1, w2));
    }
    finishScriptedLayers(clips, params, play);
}


void CBattingBodyAnimationController::updateVelocity(CBodyCommandParams&, CBodyCommandChannels&,
                                                     CBodyCommandPlayState& play)
{
    play.velocity = vec2{0.0f, 0.0f};
}

// ---------------------------------------------------------------- reflex

CReflexBodyAnimationController::CReflexBodyAnimationController(const paString& controllerName) : name(controllerName)
{
    for (int32_t& clip : m_clips)
        clip = -1;
}

void CReflexBodyAnimationController::addAnimation(CAnimationProvider& clips, const char* clip, int32_t index)
{
    const int32_t handle = clips.getAnimationHandle(clip);
    if (handle != -1)
        m_clips[index] = handle;
}

void CReflexBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels, lua_State* L,
                                                 int table)
{
    if (table > 0)
        readRequiredVec3(L, table, "blendWeights", channels, 7, "%s: Vector3 of blendWeights required", name);
}

void CReflexBodyAnimationController::updateAnimations(CAnimationProvider& clips, CBodyCommandParams& params,
                                                      CBodyCommandParams&, CBodyCommandChannels& channels,
                                                      CBodyCommandPlayState& play)
{
    int32_t indices[scl::kLayerCount];
    float weights[scl::kLayerCount];
    for (int32_t j = 0; j < scl::kLayerCount; ++j) {
        const float a = scriptedValue(channels, 7 + j);
        // An index past the table (or not a number) selects nothing.
        if (!(a > -1.0f && a < float(kEntries))) {
            indices[j] = -1;
            weights[j] = 0.0f;
            continue;
        }
        indices[j] = int32_t(a); // toward zero
        const float floor = a < float(indices[j]) ? float(indices[j] - 1) : float(indices[j]);
        weights[j] = (a - floor) * 2.0f;
    }
    for (int32_t j = 0; j < scl::kLayerCount; ++j)
        if (weights[j] != 0.0f && indices[j] >= 0)
            pushScriptedLayer(play, m_clips[indices[j]], contextBlendWeight(j, weights[0], weights[1], weights[2]));
    finishScriptedLayers(clips, params, play);
}



// ---------------------------------------------------------------- preference

CPreferenceBodyAnimationController::CPreferenceBodyAnimationController(const paString& controllerName)
    : name(controllerName)
{
}

CPreferenceBodyAnimationController::~CPreferenceBodyAnimationController()
{
    for (int32_t i = 0; i < m_entries.getCount(); ++i) {
        m_entries[i].controller->drop();
        m_entries[i].~Entry();
    }
}

void CPreferenceBodyAnimationController::addAnimation(const CBodyAnimationControllerSet& set,
                                                      const paString& entryName)
{
    CBodyAnimationController* controller = set.getBodyAnimationController(entryName);
    controller->hold();
    // The array hands out raw slots: the entry is constructed in place.
    ::new (m_entries.pushBack()) Entry{controller, entryName};
}

CBodyAnimationController* CPreferenceBodyAnimationController::choose(const CBodyCommandParams& params,
                                                                     const paString** entryName) const
{
    const int32_t n = m_entries.getCount();
    if (n == 0)
        return nullptr;
    const Entry& entry = m_entries[int32_t(params.preference) % n];
    if (entryName)
        *entryName = &entry.name;
    return entry.controller;
}

void CPreferenceBodyAnimationController::initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels,
                                                     lua_State* L, int table)
{
    CBodyAnimationController* chosen = choose(params);
    if (!chosen) {
        // A script's command gets its error; a native one plays nothing.
        if (L)
            luaL_error(L, "preference controller %s has no entries", name.c_str());
        paLogLine("%s: a preference controller without entries plays nothing", name.c_str());
        return;
    }
    chosen->initCommand(params, channels, L, table);
}

void CPreferenceBodyAnimationController::updateAnimations(CAnimationProvider& clips, CBodyCommandParams& params,
                                                          CBodyCommandParams&, CBodyCommandChannels& channels,
                                                          CBodyCommandPlayState& play)
{
    const paString* entryName = nullptr;
    CBodyAnimationController* chosen = choose(params, &entryName);
    if (!chosen)
        return;
    // The entry's name stands for the command's clip name.
    CBodyCommandParams renamed = params;
    renamed.anim = *entryName;
    chosen->updateAnimations(clips, renamed, renamed, channels, play);
}

void CPreferenceBodyAnimationController::advance(float seconds, CBodyCommandParams& params,
                                                 CBodyCommandChannels& channels, CBodyCommandPlayState& play)
{
    if (CBodyAnimationController* chosen = choose(params))
        chosen->advance(seconds, params, channels, play);
}

vec2 CPreferenceBodyAnimationController::getMotion(CAnimationProvider& clips, const char* rootJoint, float from,
                                                   float to, const CBodyCommandParams& params,
                                                   const CBodyCommandChannels& channels,
                                                   const CBodyCommandPlayState& play)
{
    CBodyAnimationController* chosen = choose(params);
    return chosen ? chosen->getMotion(clips, rootJoint, from, to, params, channels, play) : vec2{0.0f, 0.0f};
}

void CPreferenceBodyAnimationController::updateVelocity(CBodyCommandParams& params, CBodyCommandChannels& channels,
                                                        CBodyCommandPlayState& play)
{
    if (CBodyAnimationController* chosen = choose(params))
        chosen->updateVelocity(params, channels, play);
}

// ---------------------------------------------------------------- height

CHeightAnimationController::CHeightAnimationController(const paString& controllerName) : name(controllerName) {}

bool CHeightAnimationController::addAnimation(const paString& clip)
{
    if (m_clipCount >= kClipCount)
        return false;
    m_clips[m_clipCount++] = clip;
    return true;
}

void CHeightAnimationController::initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L,
                                             int table)
{
    scriptedValue(channels, 6) = params.playrate;
    if (table > 0)
        paLuaTable(L, table).getRequiredField("height", scriptedValue(channels, 7), "player height must be provided!");
}

void CHeightAnimationController::updateAnimations(CAnimationProvider& clips, CBodyCommandParams& params,
                                                  CBodyCommandParams&, CBodyCommandChannels& channels,
                                                  CBodyCommandPlayState& play)
{
    if (play.contextHandles[0] == -1) {
        const float h = scriptedValue(channels, 7);
        const bool shortSide = h <= kDefaultHeight;
        const paString& newest = m_clips[shortSide ? 1 : 2];
        const paString& below = m_clips[shortSide ? 0 : 1];
        play.contextHandles[0] = newest.length() == 0 ? -1 : clips.getAnimationHandle(newest.c_str());
        play.contextHandles[1] = below.length() == 0 ? -1 : clips.getAnimationHandle(below.c_str());
        // Not limited: heights outside the clips' range extrapolate.
        play.contextWeights[0] = shortSide ? (h - kMinHeight) * 0.05263158f : (h - kDefaultHeight) * 0.032258064f;
        play.contextWeights[1] = 1.0f;
        play.contextCount = 2;
        play.motionScale = params.animdriveRate;
        const CAnimation* clip = clips.getAnimationByHandle(play.contextHandles[0]);
        play.duration = clip ? clip->getDuration() : 0.0f;
    }
    play.playRate = scriptedValue(channels, 6);
}

vec2 CHeightAnimationController::getMotion(CAnimationProvider& clips, const char* rootJoint, float from, float to,
                                           const CBodyCommandParams&, const CBodyCommandChannels& channels,
                                           const CBodyCommandPlayState&)
{
    const paString& average = m_clips[1];
    const CAnimation* clip = average.length() == 0 ? nullptr : clips.getAnimationByName(average.c_str());
    return rotateByHeading(scl::clipDisplacement(clip, rootJoint, from, to), channels.poseDirection);
}


float* CHeightAnimationController::getValue(CBodyCommandChannels& channels, const paString& valueName)
{
    static const paString kPlayRate = paString::makePermanent("playrate");
    return valueName == kPlayRate ? &scriptedValue(channels, 6) : nullptr;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CBattingBodyAnimationControllerClassInfo;
paLuaClassInfo g_CReflexBodyAnimationControllerClassInfo;
paLuaClassInfo g_CPreferenceBodyAnimationControllerClassInfo;
paLuaClassInfo g_CHeightAnimationControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterScriptedBodyControllers, g_CScriptedBodyControllersRegistration);

namespace scriptedControllersLua {

// construct(name, provider, controller set, params): the table is not read.
CBattingBodyAnimationController* battingConstruct(lua_State* L, const paString& name, CAnimationProvider*,
                                                  CBodyAnimationControllerSet*, paLuaTable)
{
    auto* controller = new CBattingBodyAnimationController(name);
    controller->provider.hold(L, 2);
    return controller;
}
void battingAdd(CBattingBodyAnimationController& c, lua_State* L, const char* clip, paLuaOptional<bool> mirror)
{
    CAnimationProvider* clips = c.provider.check(L, c.name.c_str());
    if (!c.addAnimation(*clips, clip, mirror.present && mirror.value))
        luaL_error(L, "%s: more than %d clips", c.name.c_str(), int(CBattingBodyAnimationController::kColumns));
}

CReflexBodyAnimationController* reflexConstruct(lua_State* L, const paString& name, CAnimationProvider*,
                                                CBodyAnimationControllerSet*, paLuaTable)
{
    auto* controller = new CReflexBodyAnimationController(name);
    controller->provider.hold(L, 2);
    return controller;
}
// addAnimation(clip, index, table, table): the tables are not read.
void reflexAdd(CReflexBodyAnimationController& c, lua_State* L, const char* clip, int32_t index)
{
    if (index < 0 || index >= CReflexBodyAnimationController::kEntries)
        luaL_error(L, "%s: clip index %d outside 0-%d", c.name.c_str(), int(index),
                   int(CReflexBodyAnimationController::kEntries - 1));
    c.addAnimation(*c.provider.check(L, c.name.c_str()), clip, index);
}

CPreferenceBodyAnimationController* preferenceConstruct(lua_State* L, const paString& name, CAnimationProvider*,
                                                        CBodyAnimationControllerSet*, paLuaTable)
{
    auto* controller = new CPreferenceBodyAnimationController(name);
    controller->controllerSet.hold(L, 3);
    return controller;
}
// addAnimation(controller name, table, table): the tables are not read.
void preferenceAdd(CPreferenceBodyAnimationController& c, lua_State* L, const paString& entryName)
{
    c.addAnimation(*c.controllerSet.check(L, c.name.c_str()), entryName);
}

CHeightAnimationController* heightConstruct(const paString& name, CAnimationProvider*, CBodyAnimationControllerSet*,
                                            paLuaTable)
{
    return new CHeightAnimationController(name);
}
paString heightName(const CHeightAnimationController& c) { return c.name; }
void heightAdd(CHeightAnimationController& c, lua_State* L, const paString& clip)
{
    if (!c.addAnimation(clip))
        luaL_error(L, "%s: more than %d height clips", c.name.c_str(), int(CHeightAnimationController::kClipCount));
}

} // namespace scriptedControllersLua

void luaRegisterScriptedBodyControllers(paLuaTableScope& scope)
{
    namespace s = scriptedControllersLua;
    luaRunClassRegistration(scope, g_CBodyAnimationControllerSetRegistration);
    luaBeginClass<CBattingBodyAnimationController, CBodyAnimationController>(scope, "CBattingBodyAnimationController")
        .function("construct", &s::battingConstruct)
        .method("addAnimation", &s::battingAdd);
    luaBeginClass<CReflexBodyAnimationController, CBodyAnimationController>(scope, "CReflexBodyAnimationController")
        .function("construct", &s::reflexConstruct)
        .method("addAnimation", &s::reflexAdd);
    luaBeginClass<CPreferenceBodyAnimationController, CBodyAnimationController>(scope,
                                                                                "CPreferenceBodyAnimationController")
        .function("construct", &s::preferenceConstruct)
        .method("addAnimation", &s::preferenceAdd);
    luaBeginClass<CHeightAnimationController, CBodyAnimationController>(scope, "CHeightAnimationController")
        .function("construct", &s::heightConstruct)
        .function("fromBase", &luaFromBase<CHeightAnimationController, CBodyAnimationController>)
        .method("getName", &s::heightName)
        .method("addAnimation", &s::heightAdd);
}
