#pragma once
// One controller as the control manager hands it out: this frame's and last
// frame's channel values, and the press and release tests between them. Bound
// to Lua as "CInputController", whose methods name channels ("cross",
// "ljoy-x", "space", "left") instead of numbering them.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CInputController {
public:
    CInputController() = default;
    CInputController(const CInputController&) = delete;
    CInputController& operator=(const CInputController&) = delete;
    virtual ~CInputController() = default;

    // This frame's value (0 for a channel the controller does not have).
    virtual float getChannel(int32_t index) const = 0;
    // threshold <= this frame's value.
    virtual bool isDown(int32_t index, float threshold) const = 0;
    // Down now and not last frame; with consume, last frame's value becomes
    // 1.0, so the press is reported once.
    virtual bool wasPressed(int32_t index, float threshold, bool consume) = 0;
    // Below the threshold now and at or above it last frame.
    virtual bool wasReleased(int32_t index, float threshold) const = 0;
    virtual bool connected() const = 0;
    // 0 mouse, 1 keyboard, 2 pad.
    virtual int32_t getType() const = 0;
    // Motor speeds 0 to 1.
    virtual void setMotorSpeeds(float low, float high) = 0;

    // The press threshold its owner gave it.
    float getThreshold() const { return m_threshold; }

protected:
    float m_threshold = 0.1f;
};

PA_LUA_CLASS(CInputController, g_CInputControllerClassInfo);
extern int32_t g_CInputControllerRegistration;
void luaRegisterCInputController(paLuaTableScope& scope);
