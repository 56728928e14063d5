#pragma once
// The body controller that makes a joint of the player meet a target at the
// contact frame of its clips: every frame until the contact moment it asks
// its contact blender for the clips that bracket the target (brought into
// the frame the command started from) and plays them as layers weighted by
// the blender; after the moment the layers stay. Channel values (the
// paControllerLayers numbering): 6 play rate, 7-9 the world contact target,
// 10-12 the contact point's offset from the sampled joint in the joint's
// frame, 13 the hand (0 right, 1 otherwise: the mirrored sample set).
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/contact/CContactBlender.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/luabind/paLuaHeld.h"

#include <cstdint>

class CContactAnimationController;
PA_LUA_CLASS(CContactAnimationController, g_CContactAnimationControllerClassInfo);

class CContactAnimationController final : public CBodyAnimationController {
public:
    static constexpr int32_t kMaxClips = 32;

    // Holds the blender (dropped with the controller).
    CContactAnimationController(const paString& controllerName, CContactBlender* contactBlender);
    ~CContactAnimationController() override;
    const paLuaClassInfo* getClassInfo() const override { return &g_CContactAnimationControllerClassInfo; }

    // Records the clip name, its "_m" ending toggled with mirrorHands; false
    // (nothing recorded) once 32 are.
    bool addAnimation(const char* clip, bool mirrorHands);
    int32_t getClipCount() const { return m_clipCount; }
    const paString& getClipName(int32_t i) const { return m_clips[i]; }
    CContactBlender* getContactBlender() const { return m_blender; }

    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                   const CBodyCommandPlayState& play) override;
    void updateVelocity(CBodyCommandParams& params, CBodyCommandChannels& channels,
                        CBodyCommandPlayState& play) override;
    // The blender's samples of every recorded clip and its mirrored twin,
    // from empty sets (so a second call rebuilds rather than appends).
    void finalize() override;
    // "playrate" value 6; "xTarget", "yTarget", "zTarget" values 7-9.
    float* getValue(CBodyCommandChannels& channels, const paString& valueName) override;

    paString name;
    paLuaHeld<CAnimationProvider> provider;
    float durationOverride = 0.0f; // seconds; 0: none

private:
    CContactBlender* m_blender; // lifetime: held (hold/drop)
    paString m_clips[kMaxClips];
    int32_t m_clipCount = 0;
};

extern int32_t g_CContactAnimationControllerRegistration;
// "CContactAnimationController".
void luaRegisterCContactAnimationController(paLuaTableScope& scope);
