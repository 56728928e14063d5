#include "engine/input/CInputControlManager.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/input/CDeviceController.h"
#include "engine/input/paInputChannels.h"
#include "engine/input/paInputDevices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"

CInputControlManager::CInputControlManager() = default;

CInputControlManager::~CInputControlManager()
{
    destroyControllers();
    if (currentLuaState && g_luaBridgeState) {
        luaForgetObjectPointer(&g_CInputControlManagerClassInfo, this);
        luaForgetObjectPointer(&g_CIInputControlManagerClassInfo, static_cast<CIInputControlManager*>(this));
    }
}

void CInputControlManager::destroyControllers()
{
    for (CDeviceController* controller : m_controllers) {
        // A script may still hold the controller: its value dies with it.
        if (currentLuaState && g_luaBridgeState)
            luaForgetObjectPointer(&g_CInputControllerClassInfo, static_cast<CInputController*>(controller));
        delete controller;
    }
    m_controllers.clear();
}

bool CInputControlManager::init(float threshold)
{
    destroyControllers();
    const float used = threshold == -1.0f ? kDefaultThreshold : threshold;
    paInputDevice* devices[kMaxInputDevices];
    const int32_t count = getInputDevices(devices, kMaxInputDevices);
    for (int32_t i = 0; i < count; ++i) {
        CDeviceController** slot = m_controllers.pushBack();
        if (!slot)
            paFatal("no room for input controller %d", int(i));
        *slot = new CDeviceController(devices[i], used);
    }
    m_initialised = true;
    return true;
}

void CInputControlManager::update(float)
{
    ++m_updateCount;
    for (CDeviceController* controller : m_controllers) {
        if (isTypeEnabled(controller->getType()))
            controller->update();
        else
            controller->clear();
    }
}

CInputController* CInputControlManager::getController(int32_t type, int32_t n)
{
    if (n < 0)
        return nullptr;
    for (CDeviceController* controller : m_controllers)
        if (controller->getType() == type && n-- == 0)
            return controller;
    return nullptr;
}

void CInputControlManager::setTypeEnabled(int32_t type, bool enabled)
{
    if (type >= 0 && type < 3)
        m_typeEnabled[type] = enabled;
}

void CInputControlManager::clearControllers()
{
    ++m_resetCount;
    for (CDeviceController* controller : m_controllers)
        controller->clear();
}

void CInputControlManager::updateOrClear(float seconds, bool clear)
{
    if (clear)
        clearControllers();
    else
        update(seconds);
}

int32_t CInputControlManager::getChannelIndex(const CInputController* controller, const char* name)
{
    const paInputChannelMap* map = controller ? getChannelMap(controller->getType()) : nullptr;
    return map ? map->find(name) : -1;
}

void* CInputControlManager::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "the input control manager");
}

void CInputControlManager::operator delete(void* block)
{
    paFree(block);
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CInputControllerClassInfo;
paLuaClassInfo g_CIInputControlManagerClassInfo;
paLuaClassInfo g_CInputControlManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInputController, g_CInputControllerRegistration);
PA_LUA_REGISTRATION(luaRegisterCIInputControlManager, g_CIInputControlManagerRegistration);
PA_LUA_REGISTRATION(luaRegisterCInputControlManager, g_CInputControlManagerRegistration);

namespace {

// Every query maps the name first; an unknown name, or a controller that is
// not connected, answers 0 or false.
int32_t liveChannel(const CInputController& controller, const char* name)
{
    return controller.connected() ? CInputControlManager::getChannelIndex(&controller, name) : -1;
}

bool controllerConnected(const CInputController& controller) { return controller.connected(); }

float controllerChannel(const CInputController& controller, const char* name)
{
    const int32_t index = liveChannel(controller, name);
    return index < 0 ? 0.0f : controller.getChannel(index);
}

bool controllerIsDown(const CInputController& controller, const char* name)
{
    const int32_t index = liveChannel(controller, name);
    return index >= 0 && controller.isDown(index, controller.getThreshold());
}

// consume is taken only when the argument is a boolean.
bool controllerWasPressed(CInputController& controller, lua_State* L, const char* name)
{
    const bool consume = lua_type(L, 3) == LUA_TBOOLEAN && lua_toboolean(L, 3);
    const int32_t index = liveChannel(controller, name);
    return index >= 0 && controller.wasPressed(index, controller.getThreshold(), consume);
}

bool controllerWasReleased(const CInputController& controller, const char* name)
{
    const int32_t index = liveChannel(controller, name);
    return index >= 0 && controller.wasReleased(index, controller.getThreshold());
}

// The 1-based index of the type's controllers; none without an index.
CInputController* managerGetController(CIInputControlManager& manager, const char* typeName,
                                       paLuaOptional<paLuaInteger> index)
{
    if (!index.present || index.value.value < 1 || index.value.value > INT32_MAX)
        return nullptr;
    return manager.getController(controllerTypeFromName(typeName), int32_t(index.value.value - 1));
}

} // namespace

void luaRegisterCInputController(paLuaTableScope& scope)
{
    luaBeginClass<CInputController>(scope, "CInputController")
        .method("connected", &controllerConnected)
        .method("getChannel", &controllerChannel)
        .method("getChannelRaw", &controllerChannel)
        .method("isDown", &controllerIsDown)
        .method("wasPressed", &controllerWasPressed)
        .method("wasReleased", &controllerWasReleased);
}

void luaRegisterCIInputControlManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CInputControllerRegistration);
    luaBeginClass<CIInputControlManager>(scope, "CIInputControlManager")
        .method("getController", &managerGetController);
    luaRunClassRegistration(scope, g_CInputControlManagerRegistration);
}

void luaRegisterCInputControlManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIInputControlManagerRegistration);
    luaBeginClass<CInputControlManager, CIInputControlManager>(scope, "CInputControlManager").registerVtable();
}
