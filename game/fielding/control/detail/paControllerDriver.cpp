#include "game/fielding/control/detail/paControllerDriver.h"

#include "game/sim/objects/CController.h"

#include <lua.hpp>

CController* paControllerDriver::current(lua_State* L) const
{
    if (m_current.isNone())
        return nullptr;
    m_current.push(L);
    CController* controller = luaToController(L, -1);
    lua_settop(L, -2);
    if (!controller)
        luaL_error(L, "CController: the object's controller was disposed");
    return controller;
}

void paControllerDriver::clear(lua_State* L)
{
    CController* old = nullptr;
    if (!m_current.isNone()) {
        m_current.push(L);
        old = luaToController(L, -1);
        lua_settop(L, -2);
    }
    m_current.release();
    m_current = paLuaRef();
    delete old;
}

void paControllerDriver::switchTo(CController* next, const CControllerArgs& args)
{
    lua_State* L = args.L;
    // Held by its value from here on: the old one's onExit runs script code.
    paLuaRef held;
    paString nextName;
    if (next) {
        nextName = next->name();
        next->push(L);
        held = paLuaRef(L, -1);
        lua_settop(L, -2);
    }
    // One a script disposed is dropped without being told.
    CController* old = nullptr;
    if (!m_current.isNone()) {
        m_current.push(L);
        old = luaToController(L, -1);
        lua_settop(L, -2);
    }
    if (old) {
        old->onExit(args, next ? nextName.c_str() : nullptr);
        // onExit may have disposed it.
        m_current.push(L);
        CController* still = luaToController(L, -1);
        lua_settop(L, -2);
        delete still;
    }
    m_current.release();
    m_current = held;
    if (CController* entered = current(L))
        entered->onEnter(args);
}

void paControllerDriver::choose(const paString& name, const CControllerArgs& args)
{
    switchTo(CController::createByName(args.L, name), args);
    step(args);
}

int32_t paControllerDriver::step(const CControllerArgs& args)
{
    int32_t updates = 0;
    while (updates < kMaxUpdates) {
        CController* controller = current(args.L);
        if (!controller)
            break;
        ++updates;
        const CControllerResult result = controller->update(args);
        // update may have disposed the controller: ask again before comparing.
        if (result.next && result.next != current(args.L))
            switchTo(result.next, args);
        if (!result.again)
            break;
    }
    return updates;
}
