#pragma once
// One player's input map: named button states fed by channels of the bound
// controllers (a pad, or the keyboard and the mouse), and named actions that
// fire on a state's press, release, while it is down or once it has been held
// long enough. An action remembers the sticks and the pressed states of the
// moment it fired. With the keyboard bound, keys can stand in for the sticks
// (the proxy channels "ljoy-x-proxy" ... "rjoy-xy-proxy"). Bound to Lua as
// "CInput", constructed by scripts; gamers read its actions.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CIInputControlManager;
class CInputController;
struct CInputEvent;

class CInput {
public:
    static constexpr int32_t kMaxStates = 64;
    static constexpr int32_t kMaxActions = 128;
    static constexpr int32_t kMaxSources = 4;
    static constexpr int32_t kMaxControllers = 4;
    static constexpr int32_t kMaxDirections = 4;
    static constexpr int32_t kFirstProxyChannel = 96;
    static constexpr int32_t kProxyCount = 6;
    static constexpr float kNever = 99999.0f;

    enum TriggerType : int32_t { kPress = 1, kRelease = 2, kDown = 4, kHold = 8 };
    // "press" 1, "release" 2, "down" 4, "hold" 8, anything else 0.
    static int32_t triggerTypeFromName(const char* name);

    CInput();
    ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // Limits are the caller's to keep (the Lua binding checks them first):
    // these answer false and change nothing when one would be passed.
    bool canAddButtonState(const char* stateName, const char* channel) const;
    void addButtonState(const char* stateName, const char* channel, float threshold);
    bool canAddInputAction(const char* group, const char* action) const;
    void addInputAction(const char* group, const char* action, const char* stateName, int32_t triggerType,
                        float parameter);
    // Direction names and key channels for a proxy channel (96-101 of the
    // keyboard's map); false when the channel is no proxy or a fifth
    // direction would be needed.
    struct Direction {
        const char* name;
        const char* key;
    };
    bool canAddStickMapping(int32_t proxyChannel, const Direction* directions, int32_t count) const;
    void addStickMapping(int32_t proxyChannel, const Direction* directions, int32_t count);

    void update(float seconds);

    // The manager's pad of that 0-based index (none when negative or absent).
    void bindToController(CIInputControlManager* manager, int32_t padIndex);
    void bindToKeyboardMouse(CIInputControlManager* manager);
    void unbind();

    bool connected() const;
    void setMotorSpeeds(float low, float high);
    float getChannel(const char* name) const;
    float getChannelRaw(const char* name) const;
    bool isDown(const char* name) const;
    bool wasPressed(const char* name, bool consume);
    bool wasReleased(const char* name) const;
    // "keyboard" or "mouse" from the first bound keyboard or mouse mapping
    // the name; "negative" when none does.
    const char* getInputType(const char* name) const;
    bool getIsKeyboard() const;
    bool isKeyboardMouse() const { return m_keyboardMouse; }
    void setBarrier();
    void setTriggerMask(uint32_t mask);

    // For gamers.
    bool takeActionEvent(const char* group, const char* action, CInputEvent* event);
    void suppressNextTrigger(const char* group, const char* action);
    float getActionChannelSum(const char* group, const char* action) const;
    // Whether the button state that the action watches has its bit in the mask.
    bool actionStateInMask(const char* group, const char* action, uint64_t mask) const;

    int32_t getStateCount() const { return m_stateCount; }
    int32_t getActionCount() const { return m_actionCount; }
    int32_t getControllerCount() const { return m_controllerCount; }
    uint32_t getSerial() const { return m_serial; }
    // The input map of that address and serial while it lives, else null.
    static CInput* findLive(const CInput* input, uint32_t serial);

private:
    struct Source {
        paString channel;
        float threshold = 0.0f;
        // The channel's index for each controller type (the maps are fixed),
        // so that updates search no names.
        int32_t index[3] = {-1, -1, -1};
    };
    struct ButtonState {
        paString name;
        Source sources[kMaxSources];
        int32_t sourceCount = 0;
        float holdTime = kNever;
        float releaseTime = kNever;
        bool pressed = false;
        bool barrier = false;
    };
    struct Action {
        float stickValues[4] = {};
        uint64_t pressedMask = 0;
        float timeSinceTrigger = kNever;
        bool triggered = false;
        bool suppressNext = false;
        int32_t buttonState = -1;
        int32_t triggerType = 0;
        float parameter = 0.0f;
    };
    struct ActionKey {
        paString group;
        paString action;
        int32_t index = -1;
    };
    struct StickMap {
        paString directions[kMaxDirections];
        int32_t keys[kMaxDirections] = {-1, -1, -1, -1};
        int32_t count = 0;
    };

    int32_t findState(const char* name) const;
    int32_t findPair(const char* group, const char* action) const;
    Action* findAction(const char* group, const char* action);
    const Action* findAction(const char* group, const char* action) const;
    bool directionDown(const StickMap& map, const char* direction) const;
    float proxyValue(int32_t channel) const;
    bool sourceDown(const Source& source) const;
    void copyInto(const Action& action, CInputEvent* event) const;

    ButtonState m_states[kMaxStates];
    int32_t m_stateCount = 0;
    Action m_actions[kMaxActions];
    int32_t m_actionCount = 0;
    ActionKey m_pairs[kMaxActions];
    int32_t m_pairCount = 0;
    CInputController* m_controllers[kMaxControllers] = {};
    int32_t m_controllerCount = 0;
    CInputController* m_primary = nullptr;
    bool m_keyboardMouse = false;
    StickMap m_stickMaps[kProxyCount];

    uint32_t m_serial;
    CInput* m_previousLive = nullptr;
    CInput* m_nextLive = nullptr;
};

PA_LUA_CLASS(CInput, g_CInputClassInfo);
extern int32_t g_CInputRegistration;
// Registers "CInput" with "CInputEvent".
void luaRegisterCInput(paLuaTableScope& scope);
