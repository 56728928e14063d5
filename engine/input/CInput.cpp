#include "engine/input/CInput.h"

#include "engine/core/math/paVector.h"
#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInputControlManager.h"
#include "engine/input/CInputController.h"
#include "engine/input/CInputEvent.h"
#include "engine/input/paInputChannels.h"
#include "engine/input/paInputDevice.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>
#include <cstring>

namespace {

// Every live input map, so an event can tell whether its map is still there.
CInput* s_firstLive = nullptr;
uint32_t s_nextSerial = 1;

constexpr int32_t kLastProxyChannel = CInput::kFirstProxyChannel + CInput::kProxyCount - 1;

bool isProxyChannel(int32_t channel)
{
    return channel >= CInput::kFirstProxyChannel && channel <= kLastProxyChannel;
}

} // namespace

int32_t CInput::triggerTypeFromName(const char* name)
{
    if (!name)
        return 0;
    if (strcmp(name, "press") == 0)
        return kPress;
    if (strcmp(name, "release") == 0)
        return kRelease;
    if (strcmp(name, "down") == 0)
        return kDown;
    if (strcmp(name, "hold") == 0)
        return kHold;
    return 0;
}

CInput::CInput() : m_serial(s_nextSerial++)
{
    if (m_serial == 0)
        m_serial = s_nextSerial++;
    m_nextLive = s_firstLive;
    if (s_firstLive)
        s_firstLive->m_previousLive = this;
    s_firstLive = this;
}

CInput::~CInput()
{
    if (m_previousLive)
        m_previousLive->m_nextLive = m_nextLive;
    else
        s_firstLive = m_nextLive;
    if (m_nextLive)
        m_nextLive->m_previousLive = m_previousLive;
}

CInput* CInput::findLive(const CInput* input, uint32_t serial)
{
    for (CInput* live = s_firstLive; live; live = live->m_nextLive)
        if (live == input)
            return live->m_serial == serial ? live : nullptr;
    return nullptr;
}

// ---- building the map ----

int32_t CInput::findState(const char* name) const
{
    for (int32_t i = 0; i < m_stateCount; ++i)
        if (strcmp(m_states[i].name.c_str(), name) == 0)
            return i;
    return -1;
}

int32_t CInput::findPair(const char* group, const char* action) const
{
    for (int32_t i = 0; i < m_pairCount; ++i)
        if (strcmp(m_pairs[i].group.c_str(), group) == 0 && strcmp(m_pairs[i].action.c_str(), action) == 0)
            return i;
    return -1;
}

CInput::Action* CInput::findAction(const char* group, const char* action)
{
    const int32_t pair = findPair(group, action);
    return pair < 0 ? nullptr : &m_actions[m_pairs[pair].index];
}

const CInput::Action* CInput::findAction(const char* group, const char* action) const
{
    const int32_t pair = findPair(group, action);
    return pair < 0 ? nullptr : &m_actions[m_pairs[pair].index];
}

bool CInput::canAddButtonState(const char* stateName, const char* channel) const
{
    const int32_t index = findState(stateName);
    if (index < 0)
        return m_stateCount < kMaxStates;
    const ButtonState& state = m_states[index];
    for (int32_t i = 0; i < state.sourceCount; ++i)
        if (strcmp(state.sources[i].channel.c_str(), channel) == 0)
            return true;
    return state.sourceCount < kMaxSources;
}

void CInput::addButtonState(const char* stateName, const char* channel, float threshold)
{
    if (!canAddButtonState(stateName, channel))
        return;
    int32_t index = findState(stateName);
    if (index < 0) {
        index = m_stateCount++;
        m_states[index] = ButtonState{};
        m_states[index].name = paString::fromCString(stateName);
    }
    ButtonState& state = m_states[index];
    for (int32_t i = 0; i < state.sourceCount; ++i)
        if (strcmp(state.sources[i].channel.c_str(), channel) == 0)
            return;
    Source& source = state.sources[state.sourceCount];
    source.channel = paString::fromCString(channel);
    source.threshold = threshold;
    for (int32_t type = 0; type < 3; ++type)
        source.index[type] = getChannelMap(type)->find(channel);
    ++state.sourceCount;
}

bool CInput::canAddInputAction(const char* group, const char* action) const
{
    return m_actionCount < kMaxActions && (findPair(group, action) >= 0 || m_pairCount < kMaxActions);
}

void CInput::addInputAction(const char* group, const char* action, const char* stateName, int32_t triggerType,
                            float parameter)
{
    if (!canAddInputAction(group, action))
        return;
    const int32_t index = m_actionCount++;
    Action& a = m_actions[index];
    a = Action{};
    a.buttonState = findState(stateName);
    a.triggerType = triggerType;
    a.parameter = parameter;
    int32_t pair = findPair(group, action);
    if (pair < 0) {
        pair = m_pairCount++;
        m_pairs[pair].group = paString::fromCString(group);
        m_pairs[pair].action = paString::fromCString(action);
    }
    // The pair names the newest action; an older one keeps updating unnamed.
    m_pairs[pair].index = index;
}

bool CInput::canAddStickMapping(int32_t proxyChannel, const Direction* directions, int32_t count) const
{
    if (!isProxyChannel(proxyChannel))
        return false;
    const StickMap& map = m_stickMaps[proxyChannel - kFirstProxyChannel];
    int32_t total = map.count;
    for (int32_t i = 0; i < count; ++i) {
        bool known = false;
        for (int32_t d = 0; d < map.count && !known; ++d)
            known = strcmp(map.directions[d].c_str(), directions[i].name) == 0;
        for (int32_t j = 0; j < i && !known; ++j)
            known = strcmp(directions[j].name, directions[i].name) == 0;
        if (!known)
            ++total;
    }
    return total <= kMaxDirections;
}

void CInput::addStickMapping(int32_t proxyChannel, const Direction* directions, int32_t count)
{
    if (!canAddStickMapping(proxyChannel, directions, count))
        return;
    StickMap& map = m_stickMaps[proxyChannel - kFirstProxyChannel];
    const paInputChannelMap* keyboard = getChannelMap(paInputDevice::kKeyboard);
    for (int32_t i = 0; i < count; ++i) {
        int32_t slot = 0;
        while (slot < map.count && strcmp(map.directions[slot].c_str(), directions[i].name) != 0)
            ++slot;
        if (slot == map.count) {
            map.directions[slot] = paString::fromCString(directions[i].name);
            ++map.count;
        }
        map.keys[slot] = keyboard->find(directions[i].key);
    }
}

// ---- reading the controllers ----

bool CInput::directionDown(const StickMap& map, const char* direction) const
{
    for (int32_t d = 0; d < map.count; ++d)
        if (strcmp(map.directions[d].c_str(), direction) == 0)
            return map.keys[d] >= 0 && m_primary && m_primary->isDown(map.keys[d], m_primary->getThreshold());
    return false;
}

float CInput::proxyValue(int32_t channel) const
{
    const StickMap& map = m_stickMaps[channel - kFirstProxyChannel];
    const auto axis = [&](const char* plus, const char* minus) {
        const bool p = directionDown(map, plus);
        const bool m = directionDown(map, minus);
        return p && !m ? 1.0f : (m && !p ? -1.0f : 0.0f);
    };
    if (channel < kFirstProxyChannel + 4)
        return axis("positive", "negative");
    const float x = axis("right", "left");
    const float y = axis("up", "down");
    return std::sqrt(x * x + y * y);
}

bool CInput::sourceDown(const Source& source) const
{
    for (int32_t c = 0; c < m_controllerCount; ++c) {
        const CInputController* controller = m_controllers[c];
        const int32_t type = controller->getType();
        const int32_t index = type >= 0 && type < 3 ? source.index[type] : -1;
        if (index < 0)
            continue;
        if (m_keyboardMouse && isProxyChannel(index)) {
            if (proxyValue(index) != 0.0f)
                return true;
        } else if (controller->isDown(index, source.threshold)) {
            return true;
        }
    }
    return false;
}

bool CInput::connected() const
{
    for (int32_t c = 0; c < m_controllerCount; ++c)
        if (m_controllers[c]->connected())
            return true;
    return false;
}

void CInput::update(float dt)
{
    if (!connected())
        return;
    float sticks[4] = {};
    if (m_keyboardMouse) {
        for (int32_t i = 0; i < 4; ++i)
            sticks[i] = proxyValue(kFirstProxyChannel + i);
    } else if (m_primary) {
        sticks[0] = m_primary->getChannel(paInputDevice::kLeftX);
        sticks[1] = m_primary->getChannel(paInputDevice::kLeftY);
        sticks[2] = m_primary->getChannel(paInputDevice::kRightX);
        sticks[3] = m_primary->getChannel(paInputDevice::kRightY);
    }

    uint64_t mask = 0;
    for (int32_t i = 0; i < m_stateCount; ++i) {
        ButtonState& state = m_states[i];
        bool down = false;
        for (int32_t s = 0; s < state.sourceCount && !down; ++s)
            down = sourceDown(state.sources[s]);
        state.holdTime += dt;
        state.releaseTime += dt;
        if (down) {
            // The barrier holds a state that was down when it was set until
            // all its sources have been released once.
            if (!state.barrier) {
                mask |= uint64_t(1) << i;
                if (!state.pressed) {
                    state.holdTime = 0.0f;
                    state.pressed = true;
                }
            }
        } else {
            state.barrier = false;
            if (state.pressed) {
                state.releaseTime = 0.0f;
                state.pressed = false;
            }
        }
    }

    for (int32_t i = 0; i < m_actionCount; ++i) {
        Action& action = m_actions[i];
        if (action.triggerType == 0)
            continue;
        if (action.buttonState < 0) {
            action.timeSinceTrigger += dt;
            continue;
        }
        const ButtonState& state = m_states[action.buttonState];
        bool fires = false;
        switch (action.triggerType) {
        case kPress: fires = state.pressed && state.holdTime == 0.0f; break;
        case kRelease: fires = !state.pressed && state.releaseTime == 0.0f; break;
        case kDown: fires = state.pressed; break;
        case kHold: fires = state.pressed && state.holdTime >= action.parameter; break;
        default: break;
        }
        if (fires && action.suppressNext) {
            fires = false;
            action.suppressNext = false;
        }
        if (action.triggerType == kPress || action.triggerType == kRelease) {
            if (fires)
                action.triggered = true;
        } else {
            action.triggered = fires;
        }
        const bool capture = action.triggerType == kHold ? state.pressed && state.holdTime == 0.0f : fires;
        if (capture) {
            memcpy(action.stickValues, sticks, sizeof sticks);
            action.pressedMask = mask;
        }
        action.timeSinceTrigger = fires ? 0.0f : action.timeSinceTrigger + dt;
    }
}

// ---- binding ----

void CInput::unbind()
{
    for (CInputController*& controller : m_controllers)
        controller = nullptr;
    m_controllerCount = 0;
    m_primary = nullptr;
}

void CInput::bindToController(CIInputControlManager* manager, int32_t padIndex)
{
    unbind();
    m_keyboardMouse = false;
    if (!manager || padIndex < 0)
        return;
    if (CInputController* pad = manager->getController(paInputDevice::kPad, padIndex)) {
        m_controllers[m_controllerCount++] = pad;
        m_primary = pad;
    }
}

void CInput::bindToKeyboardMouse(CIInputControlManager* manager)
{
    unbind();
    m_keyboardMouse = true;
    if (!manager)
        return;
    CInputController* keyboard = manager->getController(paInputDevice::kKeyboard, 0);
    CInputController* mouse = manager->getController(paInputDevice::kMouse, 0);
    if (keyboard)
        m_controllers[m_controllerCount++] = keyboard;
    if (mouse)
        m_controllers[m_controllerCount++] = mouse;
    m_primary = keyboard;
}

void CInput::setMotorSpeeds(float low, float high)
{
    for (int32_t c = 0; c < m_controllerCount; ++c)
        m_controllers[c]->setMotorSpeeds(low, high);
}

float CInput::getChannel(const char* name) const
{
    for (int32_t c = 0; c < m_controllerCount; ++c) {
        const int32_t index = CInputControlManager::getChannelIndex(m_controllers[c], name);
        if (index < 0)
            continue;
        const float value =
            m_keyboardMouse && isProxyChannel(index) ? proxyValue(index) : m_controllers[c]->getChannel(index);
        if (value != 0.0f)
            return value;
    }
    return 0.0f;
}

float CInput::getChannelRaw(const char* name) const
{
    for (int32_t c = 0; c < m_controllerCount; ++c) {
        const int32_t index = CInputControlManager::getChannelIndex(m_controllers[c], name);
        if (index < 0)
            continue;
        const float value = m_controllers[c]->getChannel(index);
        if (value != 0.0f)
            return value;
    }
    return 0.0f;
}

bool CInput::isDown(const char* name) const
{
    for (int32_t c = 0; c < m_controllerCount; ++c) {
        const int32_t index = CInputControlManager::getChannelIndex(m_controllers[c], name);
        if (index >= 0 && m_controllers[c]->isDown(index, m_controllers[c]->getThreshold()))
            return true;
    }
    return false;
}

bool CInput::wasPressed(const char* name, bool consume)
{
    for (int32_t c = 0; c < m_controllerCount; ++c) {
        const int32_t index = CInputControlManager::getChannelIndex(m_controllers[c], name);
        if (index >= 0 && m_controllers[c]->wasPressed(index, m_controllers[c]->getThreshold(), consume))
            return true;
    }
    return false;
}

bool CInput::wasReleased(const char* name) const
{
    for (int32_t c = 0; c < m_controllerCount; ++c) {
        const int32_t index = CInputControlManager::getChannelIndex(m_controllers[c], name);
        if (index >= 0 && m_controllers[c]->wasReleased(index, m_controllers[c]->getThreshold()))
            return true;
    }
    return false;
}

const char* CInput::getInputType(const char* name) const
{
    for (int32_t c = 0; c < m_controllerCount; ++c) {
        const int32_t type = m_controllers[c]->getType();
        if (type == paInputDevice::kPad || CInputControlManager::getChannelIndex(m_controllers[c], name) < 0)
            continue;
        return type == paInputDevice::kKeyboard ? "keyboard" : "mouse";
    }
    return "negative";
}

bool CInput::getIsKeyboard() const
{
    for (int32_t c = 0; c < m_controllerCount; ++c)
        if (m_controllers[c]->getType() == paInputDevice::kKeyboard)
            return true;
    return false;
}

void CInput::setBarrier()
{
    for (int32_t i = 0; i < m_stateCount; ++i) {
        ButtonState& state = m_states[i];
        state.pressed = false;
        state.holdTime = kNever;
        state.releaseTime = kNever;
        state.barrier = true;
    }
    for (int32_t i = 0; i < m_actionCount; ++i)
        m_actions[i].triggered = false;
}

void CInput::setTriggerMask(uint32_t mask)
{
    for (int32_t i = 0; i < m_actionCount; ++i)
        if (uint32_t(m_actions[i].triggerType) & mask)
            m_actions[i].triggered = false;
}

// ---- for gamers ----

void CInput::copyInto(const Action& action, CInputEvent* event) const
{
    memcpy(event->stickValues, action.stickValues, sizeof event->stickValues);
    event->pressedMask = action.pressedMask;
    event->input = this;
    event->inputSerial = m_serial;
}

bool CInput::takeActionEvent(const char* group, const char* name, CInputEvent* event)
{
    Action* action = findAction(group, name);
    if (!action || !action->triggered)
        return false;
    bool taken = true;
    if (action->triggerType == kPress || action->triggerType == kRelease) {
        action->triggered = false;
        taken = action->timeSinceTrigger <= action->parameter;
    }
    if (taken && event)
        copyInto(*action, event);
    return taken;
}

void CInput::suppressNextTrigger(const char* group, const char* name)
{
    if (Action* action = findAction(group, name))
        action->suppressNext = true;
}

float CInput::getActionChannelSum(const char* group, const char* name) const
{
    const Action* action = findAction(group, name);
    if (!action || action->buttonState < 0)
        return 0.0f;
    const ButtonState& state = m_states[action->buttonState];
    float sum = 0.0f;
    for (int32_t s = 0; s < state.sourceCount; ++s)
        sum += getChannel(state.sources[s].channel.c_str());
    return sum;
}

bool CInput::actionStateInMask(const char* group, const char* name, uint64_t mask) const
{
    const Action* action = findAction(group, name);
    return action && action->buttonState >= 0 && (mask >> action->buttonState & 1) != 0;
}

// ---------------------------------------------------------------- Lua class "CInput"

paLuaClassInfo g_CInputClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInput, g_CInputRegistration);

namespace {

void inputUpdate(CInput& input, float seconds) { input.update(seconds); }

// (ignored, state name, channel name, threshold): the first argument has no
// effect. Strings are read as the script's own (no reference is kept before
// the limit check, which may raise).
void inputAddButtonState(CInput& input, lua_State* L)
{
    const char* state = luaL_checkstring(L, 3);
    const char* channel = luaL_checkstring(L, 4);
    const float threshold = float(luaL_checknumber(L, 5));
    if (!input.canAddButtonState(state, channel))
        luaL_error(L, "CInput:addButtonState: \"%s\" would need more than %d button states, or more than %d "
                      "sources for one state",
                   state, CInput::kMaxStates, CInput::kMaxSources);
    input.addButtonState(state, channel, threshold);
}

void inputAddInputAction(CInput& input, lua_State* L, const char* group, const char* action, const char* state,
                         const char* trigger, float parameter)
{
    if (!input.canAddInputAction(group, action))
        luaL_error(L, "CInput:addInputAction: (\"%s\", \"%s\") would need more than %d actions", group, action,
                   CInput::kMaxActions);
    input.addInputAction(group, action, state, CInput::triggerTypeFromName(trigger), parameter);
}

void inputBindToController(CInput& input, CIInputControlManager* manager, paLuaOptional<paLuaInteger> index)
{
    const bool valid = index.present && index.value.value >= 1 && index.value.value <= INT32_MAX;
    input.bindToController(manager, valid ? int32_t(index.value.value - 1) : -1);
}

void inputBindToKeyboardMouse(CInput& input, CIInputControlManager* manager) { input.bindToKeyboardMouse(manager); }
bool inputConnected(const CInput& input) { return input.connected(); }
void inputSetMotorSpeeds(CInput& input, float low, float high) { input.setMotorSpeeds(low, high); }
float inputGetChannel(const CInput& input, const char* name) { return input.getChannel(name); }
float inputGetChannelRaw(const CInput& input, const char* name) { return input.getChannelRaw(name); }
bool inputIsDown(const CInput& input, const char* name) { return input.isDown(name); }

// consume is taken only when the argument is a boolean.
bool inputWasPressed(CInput& input, lua_State* L, const char* name)
{
    return input.wasPressed(name, lua_type(L, 3) == LUA_TBOOLEAN && lua_toboolean(L, 3));
}

bool inputWasReleased(const CInput& input, const char* name) { return input.wasReleased(name); }
const char* inputGetInputType(const CInput& input, const char* name) { return input.getInputType(name); }
bool inputGetIsKeyboard(const CInput& input) { return input.getIsKeyboard(); }
void inputSetBarrier(CInput& input) { input.setBarrier(); }
void inputSetTriggerMask(CInput& input, paLuaInteger mask) { input.setTriggerMask(uint32_t(mask.value)); }

// Both stick mappings: every (direction name, key channel name) pair of the
// table goes into the proxy channel's map. The names stay the table's own
// until every check has passed. The map is found by name, so lua_next's
// order changes no reading of it (and input is this machine's own).
void inputAddStickMapping(CInput& input, lua_State* L, paLuaTable table, const char* proxy)
{
    const int32_t channel = getChannelMap(paInputDevice::kKeyboard)->find(proxy);
    if (channel < CInput::kFirstProxyChannel || channel >= CInput::kFirstProxyChannel + CInput::kProxyCount)
        luaL_argerror(L, 3, lua_pushfstring(L, "\"%s\" is not one of the six stick proxy channels", proxy));
    CInput::Direction directions[CInput::kMaxDirections];
    int32_t count = 0;
    bool tooMany = false;
    lua_pushnil(L);
    while (lua_next(L, table.index())) {
        if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING)
            luaL_argerror(L, 2, "a table of direction names to key channel names expected");
        if (count < CInput::kMaxDirections)
            directions[count++] = {lua_tostring(L, -2), lua_tostring(L, -1)};
        else
            tooMany = true;
        lua_settop(L, -2);
    }
    if (tooMany || !input.canAddStickMapping(channel, directions, count))
        luaL_argerror(L, 2, lua_pushfstring(L, "a stick map holds at most %d directions", CInput::kMaxDirections));
    input.addStickMapping(channel, directions, count);
}

} // namespace

void luaRegisterCInput(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIInputControlManagerRegistration);
    luaRunClassRegistration(scope, g_CInputEventRegistration);
    luaBeginClass<CInput>(scope, "CInput")
        .ownedConstructor<>()
        .method("update", &inputUpdate)
        .method("addButtonState", &inputAddButtonState)
        .method("addInputAction", &inputAddInputAction)
        .method("bindToController", &inputBindToController)
        .method("bindToKeyboardMouse", &inputBindToKeyboardMouse)
        .method("connected", &inputConnected)
        .method("setMotorSpeeds", &inputSetMotorSpeeds)
        .method("getChannel", &inputGetChannel)
        .method("getChannelRaw", &inputGetChannelRaw)
        .method("isDown", &inputIsDown)
        .method("wasPressed", &inputWasPressed)
        .method("wasReleased", &inputWasReleased)
        .method("getInputType", &inputGetInputType)
        .method("getIsKeyboard", &inputGetIsKeyboard)
        .method("setBarrier", &inputSetBarrier)
        .method("setTriggerMask", &inputSetTriggerMask)
        .method("addStickMapping", &inputAddStickMapping)
        .method("add2DStickMapping", &inputAddStickMapping);
}
