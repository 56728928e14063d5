#pragma once
// Menu input: the abstract questions menus ask (was Back released, should
// Down repeat now, how far is the left stick pushed left) of up to two
// devices of one player, each with a configuration that names the channels
// standing for each menu input.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CIInputControlManager;
class CInputController;

// The abstract menu inputs, bound to Lua as the enum "InputTypes".
enum EInputType : int32_t {
    kInputA = 0,
    kInputX,
    kInputY,
    kInputB,
    kInputUp,
    kInputDown,
    kInputLeft,
    kInputRight,
    kInputDPadUp,
    kInputDPadDown,
    kInputDPadLeft,
    kInputDPadRight,
    kInputRB,
    kInputRT,
    kInputLB,
    kInputLT,
    kInputL3,
    kInputR3,
    kInputStart,
    kInputBack,
    kInputTab,
    kInputRJoyUp,
    kInputRJoyDown,
    kInputRJoyLeft,
    kInputRJoyRight,
    kInputLJoyUp,
    kInputLJoyDown,
    kInputLJoyLeft,
    kInputLJoyRight,
    kInputTypeCount,
};

class CUIInputConfig {
public:
    struct Entry {
        int32_t primary = -1;   // a button tested for down and release
        int32_t secondary = -1; // an analogue channel read for its value
        float scale = 0.0f;
    };

    // "pad", "mouse" or "keyboard" (any other name is a pad); the empty
    // name makes a configuration of no type, which holds no keys.
    explicit CUIInputConfig(const char* typeName = "");

    // Looks the names up in the channel map of the configuration's type
    // (-1 when absent or null). False for a configuration of no type or an
    // input type outside the enum.
    bool setKey(int32_t inputType, const char* primary, const char* secondary, float scale);
    const Entry& getEntry(int32_t inputType) const { return m_entries[inputType]; }
    int32_t getDeviceType() const { return m_deviceType; }

private:
    int32_t m_deviceType;
    Entry m_entries[kInputTypeCount];
};

class CUIInput {
public:
    static constexpr int32_t kMaxDevices = 2;
    // A held input reports at once, again after the first wait, then after
    // each following wait.
    static constexpr int64_t kFirstRepeatMicroseconds = 400000;
    static constexpr int64_t kNextRepeatMicroseconds = 140000;
    static constexpr float kRepeatAnalogueThreshold = 0.6f;

    CUIInput();

    // The controller index counts from 1 as scripts number controllers. The
    // configuration is copied. False when both device places are taken.
    bool addDevice(int32_t deviceType, int32_t controllerIndex, const CUIInputConfig& config);
    bool getHasValidDevice(CIInputControlManager* manager, int32_t deviceType = -1) const;
    // Unbinds every device and forgets the repeat and recent-input state.
    void clearDevices();
    // Replaces the configuration of the device in that place (0 or 1, in
    // the order they were added); nothing for a free place.
    void setDeviceConfig(int32_t place, const CUIInputConfig& config);
    // Whether a device of the type is bound with that controller index.
    bool hasDevice(int32_t deviceType, int32_t controllerIndex) const;

    bool checkForRelease(CIInputControlManager* manager, int32_t inputType);
    bool checkForDown(CIInputControlManager* manager, int32_t inputType);
    bool checkForReleasePadOnly(CIInputControlManager* manager, int32_t inputType);
    bool checkForRepeatingInput(Time now, CIInputControlManager* manager, int32_t inputType);
    float getChannelValue(CIInputControlManager* manager, int32_t inputType, bool whenReleased);

    // Every device of the type takes the index.
    void setControllerIndex(int32_t deviceType, int32_t controllerIndex);

    bool isPad() const;
    bool wasMostRecentInputFromPad() const;
    // The first pad device's controller index, or -1.
    int32_t getControllerIndex() const;
    int32_t getDeviceCount() const { return m_deviceCount; }
    int32_t getMostRecentType() const { return m_mostRecentType; }

private:
    struct Device {
        int32_t deviceType = -1;
        int32_t controllerIndex = 0;
        CUIInputConfig config;
    };
    struct RepeatState {
        int32_t repeatCount = 0;
        Time lastRepeatTime{-1};
    };
    enum class ReleaseTest { Any, PadOnly, Down };

    CInputController* controllerOf(CIInputControlManager* manager, const Device& device) const;
    bool checkButton(CIInputControlManager* manager, int32_t inputType, ReleaseTest test);

    int32_t m_deviceCount = 0;
    Device m_devices[kMaxDevices];
    int32_t m_mostRecentType = -1;
    RepeatState m_repeat[kInputTypeCount];
};

PA_LUA_VALUE_CLASS(EInputType, g_InputTypesClassInfo);
struct lua_State;
// An InputTypes enumerator or its number at the stack slot; anything outside
// the enum is the script's argument error.
int32_t luaCheckInputType(lua_State* L, int i);
PA_LUA_CLASS(CUIInputConfig, g_CUIInputConfigClassInfo);
PA_LUA_CLASS(CUIInput, g_CUIInputClassInfo);
// The UI module: InputTypes, CUIInputConfig, CUIInput, then the widget
// classes as far as they are built.
void luaRegisterUIModule(paLuaTableScope& scope);
