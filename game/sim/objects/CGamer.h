#pragma once
// One human participant in a match, at this machine or the other: the
// per-player input map it reads (answering nothing while input is disabled),
// its side, the game object it controls, its platform identity, the fade of
// its controller's vibration, and a steady camera for reading the stick while
// the player holds it in one direction. Bound to Lua as "CGamer"; a gamer a
// script makes goes with its last Lua reference.
#include "engine/core/math/paCameraValues.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>

class CGamer;
class CIInputControlManager;
class CInput;
class GamerId;
struct CInputEvent;
PA_LUA_CLASS(CGamer, g_CGamerClassInfo);

class CGamer : public paLuaObjectHandle {
public:
    static constexpr uint8_t kNoObject = 128;
    enum SwitchingMethod : int32_t { kManual = 0, kSemiAssisted = 1, kAssisted = 2 };

    CGamer();
    ~CGamer() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CGamerClassInfo)

    // The input map: the Lua value at `index` (a CInput, or nil for none) is
    // held while the gamer points at it, so the collector cannot take it.
    void setInput(lua_State* L, int index);
    // The map while it lives (a script can still finalise it by hand), else null.
    CInput* getInput() const;
    int pushInput(lua_State* L) const;
    // Input is live: a map, enabled, and no disable pushed.
    bool isInputLive() const { return getInput() && m_inputEnabled && m_disableInputCount == 0; }

    void setInputEnabled(bool enabled) { m_inputEnabled = enabled; }
    void pushDisableInput() { ++m_disableInputCount; }
    void popDisableInput() { --m_disableInputCount; }
    int32_t getDisableInputCount() const { return m_disableInputCount; }

    void initialise(int32_t localGamerIndex, bool remote, bool guest);
    void controlObject(uint8_t objectId, Time now, bool manual);
    void releaseControl();
    uint8_t getControlledObjectId() const { return m_controlledObjectId; }
    uint8_t getLastObjectId() const { return m_lastObjectId; }
    bool isSwitched() const { return m_switched; }
    void clearSwitched() { m_switched = false; }
    bool isManualSwitch() const { return m_manualSwitch; }
    Time getInControlSince() const { return m_inControlSince; }
    float getTimeInControl(Time now) const;

    // "SwitchingMethod" ("Manual", "SemiAssisted", "Assisted"; other text is
    // "Manual") and "VibrationEnabled".
    void setConfig(SwitchingMethod method, bool vibrationEnabled);
    static SwitchingMethod switchingMethodFromName(const char* name);
    // The same as read from a script's table at index: a missing
    // "SwitchingMethod" is "SemiAssisted", a missing "VibrationEnabled" true.
    // Reading may run the table's metamethods (script code), so a binding
    // checks its objects again before applying what it read.
    struct Config {
        SwitchingMethod method;
        bool vibrationEnabled;
    };
    static Config readConfigTable(lua_State* L, int table);
    void setConfig(const Config& config) { setConfig(config.method, config.vibrationEnabled); }
    SwitchingMethod getSwitchingMethod() const { return m_switchingMethod; }
    bool isVibrationEnabled() const { return m_vibrationEnabled; }

    void vibrateController(float left, float right, float duration);
    void updateController(float seconds);

    // controlIndex is 0-based.
    void bindToKeyboardMouse(CIInputControlManager* manager, int32_t controlIndex);
    void bindToController(CIInputControlManager* manager, int32_t controlIndex);
    void unbindFromInput();
    int32_t getControlIndex() const { return m_controlIndex; }
    const paString& getInputType() const { return m_inputType; }

    // Asked of the map only while input is live.
    bool getInputEvent(const char* group, const char* action, CInputEvent* event);
    bool getInputOccurred(const char* group, const char* action);
    void consumeNextInputEvent(const char* group, const char* action);
    float getInputChannel(const char* group, const char* action) const;
    float getChannelRaw(const char* name) const;
    bool isInputConnected() const;
    void setInputBarrier();
    void addInputTriggerMask(const char* triggerType);
    uint32_t getTriggerMask() const { return m_triggerMask; }

    // The camera through which the stick becomes a world direction: it keeps
    // its direction while the stick is held steady, whatever `camera` does.
    // The camera is a plain record of the gamer's own: scripts hand and get a
    // CCamera, which game_ui converts (paGamerCamera.cpp).
    const paCameraValues& getInputDirectionCamera(const vec2& stick, const paCameraValues& camera, float thresholdDegrees);

    bool isRemote() const { return m_isRemote; }
    bool isGuest() const { return m_isGuest; }
    void setIsGuest(bool guest) { m_isGuest = guest; }
    int32_t getLocalGamerIndex() const { return m_localGamerIndex; }
    int32_t getSide() const { return m_side; }
    void setSide(int32_t side) { m_side = side; }
    bool getValid() const { return m_side != 0; }
    GamerId* getGamerId() const { return m_gamerId; }
    void setGamerId(GamerId* id) { m_gamerId = id; }
    // Copies the id bytes and the platform byte; the identity becomes valid.
    void setUserId(const UserId& id);
    const UserId& getUserId() const { return m_userId; }
    const paString& getName() const { return m_name; }
    void setName(const paString& name) { m_name = name; }
    bool getHasQuillfernBadge() const { return m_hasQuillfernBadge; }
    void setHasQuillfernBadge(bool badge) { m_hasQuillfernBadge = badge; }
    bool getDisallowManualSwitch() const { return m_disallowManualSwitch; }
    void setDisallowManualSwitch(bool disallow) { m_disallowManualSwitch = disallow; }
    float getVibrationLeft() const { return m_vibrationLeft; }
    float getVibrationRight() const { return m_vibrationRight; }
    float getVibrationDuration() const { return m_vibrationDuration; }

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

private:
    void resetStickReading();

    paCameraValues m_inputCamera;
    float m_vibrationLeft = 0.0f;
    float m_vibrationRight = 0.0f;
    float m_vibrationDuration = 0.0f;
    float m_vibrationElapsed = 0.0f;
    vec2 m_lastCameraForward{0.0f, 1.0f};
    vec2 m_snapshotStickDirection{0.0f, 1.0f};
    float m_snapshotStickMagnitude = 0.0f;
    CInput* m_input = nullptr;
    uint32_t m_inputSerial = 0;
    paLuaRef m_inputValue;
    int32_t m_controlIndex = 0;
    Time m_inControlSince;
    SwitchingMethod m_switchingMethod = kManual;
    bool m_vibrationEnabled = false;
    int32_t m_side = 0;
    uint8_t m_controlledObjectId = kNoObject;
    uint8_t m_lastObjectId = kNoObject;
    GamerId* m_gamerId = nullptr;
    UserId m_userId;
    int32_t m_localGamerIndex = -1;
    paString m_name;
    paString m_inputType;
    uint32_t m_triggerMask = 0;
    int32_t m_disableInputCount = 0;
    bool m_switched = false;
    bool m_manualSwitch = false;
    bool m_isRemote = false;
    bool m_isGuest = false;
    bool m_disallowManualSwitch = false;
    bool m_inputEnabled = true;
    bool m_hasQuillfernBadge = false;
};

extern int32_t g_CGamerRegistration;
void luaRegisterCGamer(paLuaTableScope& scope);
