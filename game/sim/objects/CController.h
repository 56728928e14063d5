#pragma once
// Controllers drive one game object step by step and hand over to another
// when they are done. CController is the native base with its flags; a
// process-wide registry maps controller names to creators (native functions
// or script creators); CLuaController lets a script table act as one.
//
// The registry is made on first registration and destroyed, releasing its
// script references, by destroyRegistry before the Lua state closes. Its
// names are permanent interned strings.
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CController;
class CGameEntityManager;
class CGameObject;
class CGameObjectManager;
class CRequestList;
PA_LUA_CLASS(CController, g_CControllerClassInfo);

// What a controller operation is handed. Script values handed through
// unchanged (the gamers, two script tables, the guid manager) are stack
// slots of L; 0 hands nil.
struct CControllerArgs {
    lua_State* L = nullptr;
    int gamers = 0;
    int table = 0;
    int guidManager = 0;
    int secondTable = 0;
    uint8_t objectId = 128;
    CGameObject* object = nullptr;
    CGameEntityManager* state = nullptr;
    CGameObjectManager* objects = nullptr;
    float stepSeconds = 0;
    Time now{};
    CRequestList* requests = nullptr;
};

struct CControllerResult {
    CController* next;
    bool again;
};

using CControllerCreateFn = CController* (*)(const paString& name);

class CController : public paLuaObjectHandle {
public:
    explicit CController(const paString& name) : paLuaObjectHandle(this), m_name(name) {}
    ~CController() override;

    virtual const paLuaClassInfo* getClassInfo() const { return &g_CControllerClassInfo; }
    // The base answers {itself, false}.
    virtual CControllerResult update(const CControllerArgs& args);
    virtual void onEnter(const CControllerArgs& args);
    // nextName: the controller that follows, or null.
    virtual void onExit(const CControllerArgs& args, const char* nextName);
    virtual void onDestroy(CGameObject* object);

    const paLuaClassInfo* pushClassTable(lua_State* L) override
    {
        return luaPushHandleClassTable(L, getClassInfo());
    }

    const paString& name() const { return m_name; }

    bool stayInCurrent = false;
    bool preferCurrent = false;
    bool obeySwitchingGracePeriod = false;

    // The registry. registerNativeController makes the name's native
    // creator the function, releasing a script creator it had.
    static void registerNativeController(const char* name, CControllerCreateFn create);
    // A script creator (a class table or a function, called with no
    // arguments) for the name, clearing its native creator.
    static void registerController(lua_State* L, const char* name, int creatorIndex);
    // A new controller for the name: its native creator's, else its script
    // creator's result, which must be a controller (else a Lua type error
    // naming the class); null for a name never registered.
    static CController* createByName(lua_State* L, const paString& name);
    // Releases every script creator and frees the registry.
    static void destroyRegistry();
    static int32_t registryCapacity();
    static int32_t registryCount();

private:
    paString m_name;
};

class CLuaController;
PA_LUA_CLASS(CLuaController, g_CLuaControllerClassInfo);

// A controller bound to a script table, whose functions "update",
// "onEnter", "onExit" and "onDestroy" (each optional) it calls with itself
// first. Lives until dispose (or whoever created it destroys it). The table
// is the controller, so its fields "stayInCurrent", "preferCurrent" and
// "obeySwitchingGracePeriod" (by their truth, nil false) are its flags:
// update copies them into the flags of the script controller it answers.
class CLuaController : public CController {
public:
    explicit CLuaController(const paString& name) : CController(name) {}

    const paLuaClassInfo* getClassInfo() const override { return &g_CLuaControllerClassInfo; }
    // {null, false} without an "update".
    CControllerResult update(const CControllerArgs& args) override;
    void onEnter(const CControllerArgs& args) override;
    void onExit(const CControllerArgs& args, const char* nextName) override;
    void onDestroy(CGameObject* object) override;
};

// The controller the value at index is (a controller userdata or a table
// bound to one), or null.
CController* luaToController(lua_State* L, int index);

extern int32_t g_CControllerRegistration;
void luaRegisterCController(paLuaTableScope& scope);
extern int32_t g_CLuaControllerRegistration;
void luaRegisterCLuaController(paLuaTableScope& scope);
