#pragma once
// Depth of field: a blur amount from the distance written into the colour
// target's alpha, a few alpha-rejecting blur iterations (confined by the
// stencil from two iterations up, skewed along the camera's recent screen
// motion at the lower quality) and the blurred image composited back where
// the amount is set. Configured through a stack of records; the graphics
// settings' "dof" switches it off (0) or picks two (1) or three (2) blur
// directions per iteration.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/paSettingsStack.h"

class CGraphicsSettings;

struct CDofSettings {
    float nearDistance = 20.0f; // the mask's distance range
    float farDistance = 100.0f;
    float intensity = 0.6f; // the stage draws only while above 0
    float blurRadius = 1.0f; // blur step in source texels, before the scale and the caps
    int32_t steps = 1; // blur iterations
    float maxMotionSkew = 2.0f; // 1 or less: no motion skew
};
PA_LUA_VALUE_CLASS(CDofSettings, g_CDofSettingsClassInfo);
extern int32_t g_CDofSettingsRegistration;
void luaRegisterCDofSettings(paLuaTableScope& scope);

class CDofStage final : public IDofStageFrame {
public:
    static constexpr int32_t kHistorySlots = 16;
    // The blur step in source texels never exceeds this.
    static constexpr float kMaxBlurStep = 2.5f;

    explicit CDofStage(CGraphicsSettings* graphics);
    CDofStage(const CDofStage&) = delete;
    CDofStage& operator=(const CDofStage&) = delete;

    // The top record's; zero on an emptied stack.
    float nearDistance() const override;
    float farDistance() const override;
    // Blurs current in place. motion's x and y are the camera's screen
    // motion this frame (a screen is 2 across), cut a camera cut, noBlackMask
    // keeps the tiles' alpha as the anti-aliasing left it; the radius scale
    // is the tile scale's horizontal part. Returns the scratch target holding
    // the blurred image (the caller's to give back), or null when it drew
    // nothing.
    CTexture2* render(CRendertargetPool* pool, IFramePassLibrary* library, CTexture2* current,
                      CTexture2* classification, const vec4& motion, bool cut, bool noBlackMask,
                      const float tileScale[2]) override;

    paSettingsStack<CDofSettings> settings;

private:
    struct MotionSlot {
        float x = 0.0f, y = 0.0f;
        bool valid = false;
    };
    // Records this frame's motion and answers the average to skew along.
    vec2 recordMotion(float mx, float my, bool cut);

    paLuaWatched<CGraphicsSettings> m_graphics;
    MotionSlot m_history[kHistorySlots];
    int32_t m_next = 0;
};
PA_LUA_CLASS(CDofStage, g_CDofStageClassInfo);
extern int32_t g_CDofStageRegistration;
void luaRegisterCDofStage(paLuaTableScope& scope);
