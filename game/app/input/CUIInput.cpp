/*
 * Answers menu questions about abstract inputs by translating each one, per bound device, into
 * channel indices and asking that device's controller, fetched from the manager on each call.
 * Devices are tried in the order they were added and the first one that answers decides, so a
 * configuration must be filled before addDevice copies it. The checks share the type of the most
 * recently answering device, and the repeat check also keeps a timer per input type. The Lua
 * functions lower down check their arguments first, then forward to the same methods.
 */
#include "game/app/input/CUIInput.h"

#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInputController.h"
#include "engine/input/paInputChannels.h"
#include "engine/input/paInputDevice.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/ui/CUIShader.h"
#include "engine/ui/image/CTextureWidget.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/options/COptionMenuWidget.h"
#include "engine/ui/options/COptionWidget.h"
#include "engine/ui/options/CTextInputWidget.h"
#include "engine/ui/text/CFlushTextWidget.h"
#include "engine/ui/text/CTextMultiLineWidget.h"
#include "engine/ui/text/CTextWidget.h"
#include "engine/ui/widgets/CCheckboxWidget.h"
#include "engine/ui/widgets/CDropShadowWidget.h"
#include "engine/ui/widgets/CGradientWidget.h"
#include "engine/ui/widgets/CScissorWidget.h"

#include <cstring>

namespace {

bool validInputType(int32_t inputType) { return inputType >= 0 && inputType < kInputTypeCount; }

int32_t channelOf(const paInputChannelMap* map, const char* name)
{
    // The result -1 marks a half of an entry as unbound, and the checks skip negative channels.
    return map && name ? map->find(name) : -1;
}

} // namespace

// ---------------------------------------------------------------- CUIInputConfig

CUIInputConfig::CUIInputConfig(const char* typeName)
    : m_deviceType(typeName && typeName[0] ? controllerTypeFromName(typeName) : -1)
{
}

bool CUIInputConfig::setKey(int32_t inputType, const char* primary, const char* secondary, float scale)
{
    // The input type is tested before it indexes m_entries. A configuration without a device type
    // has no channel map to look names up in.
    if (m_deviceType < 0 || !validInputType(inputType))
        return false;
    const paInputChannelMap* map = getChannelMap(m_deviceType);
    Entry& entry = m_entries[inputType];
    entry.primary = channelOf(map, primary);
    entry.secondary = channelOf(map, secondary);
    entry.scale = scale;
    // True means that the entry was written, even if neither name was found. Both halves are
    // replaced each time, so a null name unbinds what an earlier call had set.
    return true;
}

// ---------------------------------------------------------------- CUIInput

CUIInput::CUIInput() = default;

void CUIInput::clearDevices()
{
    m_deviceCount = 0;
    for (Device& device : m_devices)
        device = Device();
    // With the repeat counts back at 0, an input still held when devices are bound again reports
    // at once, like a new press.
    m_mostRecentType = -1;
    for (RepeatState& repeat : m_repeat)
        repeat = RepeatState();
}

bool CUIInput::hasDevice(int32_t deviceType, int32_t controllerIndex) const
{
    for (int32_t i = 0; i < m_deviceCount; ++i)
        if (m_devices[i].deviceType == deviceType && m_devices[i].controllerIndex == controllerIndex)
            return true;
    return false;
}

void CUIInput::setDeviceConfig(int32_t place, const CUIInputConfig& config)
{
    // Only the configuration changes. The repeat state stays, so an input held across the swap
    // keeps its timing.
    if (place >= 0 && place < m_deviceCount)
        m_devices[place].config = config;
}

bool CUIInput::addDevice(int32_t deviceType, int32_t controllerIndex, const CUIInputConfig& config)
{
    // Duplicates are not looked for: the same device added twice takes both places. hasDevice lets
    // a caller ask first.
    if (m_deviceCount >= kMaxDevices)
        return false;
    Device& device = m_devices[m_deviceCount++];
    device.deviceType = deviceType;
    device.controllerIndex = controllerIndex;
    device.config = config;
    // Adding counts as recent input, so before any press the device added last decides what
    // wasMostRecentInputFromPad says.
    m_mostRecentType = deviceType;
    return true;
}

CInputController* CUIInput::controllerOf(CIInputControlManager* manager, const Device& device) const
{
    // Scripts count controllers from 1 and the manager from 0: index 1 asks for controller 0. The
    // default index 0 would ask for -1, so it gets no controller here.
    if (!manager || device.controllerIndex < 1)
        return nullptr;
    return manager->getController(device.deviceType, device.controllerIndex - 1);
}

bool CUIInput::getHasValidDevice(CIInputControlManager* manager, int32_t deviceType) const
{
    for (int32_t i = 0; i < m_deviceCount; ++i) {
        const Device& device = m_devices[i];
        // A negative type matches every bound device.
        if (deviceType >= 0 && device.deviceType != deviceType)
            continue;
        const CInputController* controller = controllerOf(manager, device);
        if (controller && controller->connected())
            return true;
    }
    return false;
}

// Any and PadOnly both test for a release and differ only in which devices they look at; Down
// tests for a held button. Only the primary channel counts, so an entry with just an analogue
// channel never answers here.
bool CUIInput::checkButton(CIInputControlManager* manager, int32_t inputType, ReleaseTest test)
{
    if (!validInputType(inputType))
        return false;
    for (int32_t i = 0; i < m_deviceCount; ++i) {
        const Device& device = m_devices[i];
        if (test == ReleaseTest::PadOnly && device.deviceType != paInputDevice::kPad)
            continue;
        CInputController* controller = controllerOf(manager, device);
        const int32_t primary = device.config.getEntry(inputType).primary;
        if (!controller || primary < 0)
            continue;
        const float threshold = controller->getThreshold();
        const bool answered = test == ReleaseTest::Down ? controller->isDown(primary, threshold)
                                                        : controller->wasReleased(primary, threshold);
        if (answered) {
            // The recent type changes only when a device answers, so idle polling does not disturb
            // it.
            m_mostRecentType = device.deviceType;
            return true;
        }
    }
    return false;
}

bool CUIInput::checkForRelease(CIInputControlManager* manager, int32_t inputType)
{
    return checkButton(manager, inputType, ReleaseTest::Any);
}

bool CUIInput::checkForDown(CIInputControlManager* manager, int32_t inputType)
{
    return checkButton(manager, inputType, ReleaseTest::Down);
}

bool CUIInput::checkForReleasePadOnly(CIInputControlManager* manager, int32_t inputType)
{
    return checkButton(manager, inputType, ReleaseTest::PadOnly);
}

// Turns a held input into pulses. Polled steadily from time 0, it is true at 0, at 400000 and at
// 540000 microseconds: the count is 1 during the first wait and higher during the shorter ones.
// The timer belongs to the input type, not the device, so a hold passed from one device to the
// other without a gap carries on.
bool CUIInput::checkForRepeatingInput(Time now, CIInputControlManager* manager, int32_t inputType)
{
    if (!validInputType(inputType))
        return false;
    bool held = false;
    for (int32_t i = 0; i < m_deviceCount && !held; ++i) {
        const Device& device = m_devices[i];
        CInputController* controller = controllerOf(manager, device);
        if (!controller)
            continue;
        const CUIInputConfig::Entry& entry = device.config.getEntry(inputType);
        // Either half can hold the input. The scale turns the wanted direction positive: with
        // scale -1, a stick at -0.7 gives 0.7, which passes the 0.6 threshold, while 0.7 gives
        // -0.7 and does not. The default scale 0 never passes.
        held = (entry.primary >= 0 && controller->isDown(entry.primary, controller->getThreshold())) ||
               (entry.secondary >= 0 &&
                controller->getChannel(entry.secondary) * entry.scale >= kRepeatAnalogueThreshold);
        if (held)
            m_mostRecentType = device.deviceType;
    }
    RepeatState& repeat = m_repeat[inputType];
    // A hold ends only when a call finds the input up, so callers need to poll this while it is
    // released too. Otherwise the next press is timed as part of the old hold.
    if (!held) {
        repeat.repeatCount = 0;
        repeat.lastRepeatTime = Time{-1};
        return false;
    }
    if (repeat.repeatCount == 0) {
        repeat.repeatCount = 1;
        repeat.lastRepeatTime = now;
        return true;
    }
    const int64_t wait = repeat.repeatCount == 1 ? kFirstRepeatMicroseconds : kNextRepeatMicroseconds;
    if (Time::subtract(now, repeat.lastRepeatTime).microseconds < wait)
        return false;
    ++repeat.repeatCount;
    // The next wait runs from this call, not from the moment the pulse was due. A late call
    // therefore shifts later pulses and never produces a burst to catch up.
    repeat.lastRepeatTime = now;
    return true;
}

// Gives a signed amount for the input from the first device that has one. A pad returns its raw
// channel value, other devices the value times the scale, and a release can stand for a full press
// worth the scale itself.
float CUIInput::getChannelValue(CIInputControlManager* manager, int32_t inputType, bool whenReleased)
{
    if (!validInputType(inputType))
        return 0.0f;
    for (int32_t i = 0; i < m_deviceCount; ++i) {
        const Device& device = m_devices[i];
        CInputController* controller = controllerOf(manager, device);
        const CUIInputConfig::Entry& entry = device.config.getEntry(inputType);
        // The analogue channel is preferred; the primary button supplies the value when there is
        // none.
        const int32_t channel = entry.secondary >= 0 ? entry.secondary : entry.primary;
        if (!controller || channel < 0)
            continue;
        const float v = controller->getChannel(channel);
        const float s = entry.scale;
        const bool released = entry.primary >= 0 && controller->wasReleased(entry.primary, controller->getThreshold());
        bool answered = false;
        float answer = 0.0f;
        // For a pad the product only tests direction. With scale -1, a stick at -0.5 gives 0.5 and
        // answers -0.5; at 0.5 it gives -0.5 and does not answer.
        if (device.deviceType == paInputDevice::kPad) {
            // A stick answers its own value, whose sign already says the direction.
            if (s * v > 0.0f)
                answered = true, answer = v;
            else if (whenReleased && released)
                answered = true, answer = s;
        } else if (v > 0.0f) {
            // A key or button has no direction of its own, so the scale supplies it: value 1 with
            // scale -1 answers -1.
            answered = true, answer = s * v;
        } else if (released) {
            // Outside the pad branch a release answers whatever whenReleased says.
            answered = true, answer = s;
        }
        if (answered) {
            m_mostRecentType = device.deviceType;
            return answer;
        }
    }
    return 0.0f;
}

void CUIInput::setControllerIndex(int32_t deviceType, int32_t controllerIndex)
{
    // An index below 1 keeps the devices bound but leaves them without a controller, because
    // controllerOf refuses it.
    for (int32_t i = 0; i < m_deviceCount; ++i)
        if (m_devices[i].deviceType == deviceType)
            m_devices[i].controllerIndex = controllerIndex;
}

bool CUIInput::isPad() const
{
    // Tells whether a pad is bound, not whether it is connected; getHasValidDevice asks the
    // controller for that.
    for (int32_t i = 0; i < m_deviceCount; ++i)
        if (m_devices[i].deviceType == paInputDevice::kPad)
            return true;
    return false;
}

bool CUIInput::wasMostRecentInputFromPad() const { return m_mostRecentType == paInputDevice::kPad; }

int32_t CUIInput::getControllerIndex() const
{
    for (int32_t i = 0; i < m_deviceCount; ++i)
        if (m_devices[i].deviceType == paInputDevice::kPad)
            return m_devices[i].controllerIndex;
    return -1;
}

// ---------------------------------------------------------------- Lua module

int32_t luaCheckInputType(lua_State* L, int i)
{
    int32_t value = 0;
    if (luaUserdataClass(L, i) == &g_InputTypesClassInfo)
        luaCheckArgumentOut(L, &g_InputTypesClassInfo, i, &value);
    else {
        const lua_Integer n = luaL_checkinteger(L, i);
        // The range is tested at full Lua width before narrowing. Otherwise 4294967296 would
        // become 0 and pass as input A.
        value = n >= 0 && n < kInputTypeCount ? int32_t(n) : -1;
    }
    // luaL_argerror does not return, so the value handed back is always a valid index. The 28 in
    // the text is kInputTypeCount - 1 and must follow the enum.
    if (!validInputType(value))
        luaL_argerror(L, i, "an input type from 0 to 28 expected");
    return value;
}

namespace {

// Indexed by EInputType, so the order must match the enum: entry 20 is "Tab", as kInputTab is 20.
const char* const kInputTypeNames[kInputTypeCount] = {
    "A",        "X",         "Y",      "B",      "Up",       "Down",      "Left",      "Right",
    "DPadUp",   "DPadDown",  "DPadLeft", "DPadRight", "RB",   "RT",        "LB",        "LT",
    "L3",       "R3",        "Start",  "Back",   "Tab",      "RJoyUp",    "RJoyDown",  "RJoyLeft",
    "RJoyRight", "LJoyUp",   "LJoyDown", "LJoyLeft", "LJoyRight",
};

using paLuaInputType = paLuaChecked<luaCheckInputType>;

int32_t typeFromName(const char* name) { return controllerTypeFromName(name); }

void setKey(CUIInputConfig& config, lua_State* L, paLuaInputType inputType, paLuaOptional<const char*> primary,
            paLuaOptional<const char*> secondary, float scale)
{
    // Raised here because the method itself would only return false. The input type is already
    // checked, so the result of the call below can be ignored.
    if (config.getDeviceType() < 0)
        luaL_error(L, "setKey: the configuration was made without a device type");
    config.setKey(inputType, primary.present ? primary.value : nullptr, secondary.present ? secondary.value : nullptr,
                  scale);
}

void addDevice(CUIInput& input, lua_State* L, const char* typeName, int32_t controllerIndex,
               const CUIInputConfig& config)
{
    if (!input.addDevice(typeFromName(typeName), controllerIndex, config))
        luaL_error(L, "addDevice: the input already holds %d devices", int(CUIInput::kMaxDevices));
}

bool getHasValidDevice(const CUIInput& input, CIInputControlManager* manager, paLuaOptional<const char*> typeName)
{
    // Without a type name, -1 asks about devices of every type.
    return input.getHasValidDevice(manager, typeName.present ? typeFromName(typeName.value) : -1);
}

bool checkForRelease(CUIInput& input, CIInputControlManager* manager, paLuaInputType inputType)
{
    return input.checkForRelease(manager, inputType);
}

bool checkForRepeatingInput(CUIInput& input, Time now, CIInputControlManager* manager, paLuaInputType inputType)
{
    return input.checkForRepeatingInput(now, manager, inputType);
}

float getChannelValue(CUIInput& input, CIInputControlManager* manager, paLuaInputType inputType, bool whenReleased)
{
    return input.getChannelValue(manager, inputType, whenReleased);
}

} // namespace

paLuaClassInfo g_InputTypesClassInfo;
paLuaClassInfo g_CUIInputConfigClassInfo;
paLuaClassInfo g_CUIInputClassInfo;

void luaRegisterUIModule(paLuaTableScope& scope)
{
    // The methods bound below take a control manager, so its class is registered first.
    luaRunClassRegistration(scope, g_CIInputControlManagerRegistration);

    paLuaEnumBuilder types;
    luaBeginEnum(scope.state(), types, &g_InputTypesClassInfo, "InputTypes");
    for (int32_t i = 0; i < kInputTypeCount; ++i)
        types.addValue(i, kInputTypeNames[i]);
    types.setCount(kInputTypeCount);
    types.close();

    luaBeginClass<CUIInputConfig>(scope, "CUIInputConfig")
        .ownedConstructor<const char*>()
        .method("setKey", setKey);

    // Only part of the class is bound; checkForDown, clearDevices and setControllerIndex, for
    // instance, are left to C++ callers.
    luaBeginClass<CUIInput>(scope, "CUIInput")
        .ownedConstructor<>()
        .method("addDevice", addDevice)
        .method("getHasValidDevice", getHasValidDevice)
        .method("checkForRelease", checkForRelease)
        .method("checkForRepeatingInput", checkForRepeatingInput)
        .method("getChannelValue", getChannelValue)
        .property("isPad", &CUIInput::isPad)
        .property("wasMostRecentInputFromPad", &CUIInput::wasMostRecentInputFromPad)
        .property("controllerIndex", &CUIInput::getControllerIndex);

    // The widget classes, in this order.
    luaRegisterCUIShader(scope);
    luaRegisterCScrollBarWidget(scope);
    luaRegisterCCheckboxWidget(scope);
    luaRegisterCDropShadowWidget(scope);
    luaRegisterCGradientWidget(scope);
    luaRegisterCOptionMenuWidget(scope);
    luaRegisterCOptionWidget(scope);
    luaRegisterCScissorWidget(scope);
    luaRegisterCTextInputWidget(scope);
    luaRegisterCTextMultiLineWidget(scope);
    luaRegisterCFlushTextWidget(scope);
    luaRegisterCTextWidget(scope);
    luaRegisterCTextureWidget(scope);
}
