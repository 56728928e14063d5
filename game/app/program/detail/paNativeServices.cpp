// The native services table: a getter per application service in the global
// table `native`, and the same services by name in the engine's map, from the
// application's service list.
#include "engine/core/base/paFatal.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/ui/options/paTextEventSource.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paAppServices.h"
#include "game/app/program/detail/paNativeServices.h"

#include <lua.hpp>

namespace {
// The getter pushes the service each call, so a userdata a script finalised
// by hand is not answered again; while one lives, every call answers that one.
int pushServiceOfGetter(lua_State* L) // hand-written: a closure per service row; builder entries carry no per-row state
{
    void* service = lua_touserdata(L, lua_upvalueindex(1));
    const auto* row = static_cast<const paAppServiceRow*>(lua_touserdata(L, lua_upvalueindex(2)));
    return row->slot.push(L, service);
}
} // namespace

CGameEngine* CApplication::registerNativeServices(paLuaHost* host, paFileSystem* mainFileSystem)
{
    lua_State* L = host->getState();
    paLuaCurrentState current(L);
    lua_getglobal(L, "native");
    if (!lua_istable(L, -1))
        paFatal("registerNativeServices: the global table \"native\" does not exist yet");
    for (const paAppServiceRow& row : services()) {
        if (!row.key)
            continue;
        void* service = row.slot.service ? row.slot.service(*this, mainFileSystem) : nullptr;
        if (row.getter) {
            if (service && row.slot.push) {
                lua_pushlightuserdata(L, service);
                lua_pushlightuserdata(L, const_cast<paAppServiceRow*>(&row));
                lua_pushcclosure(L, pushServiceOfGetter, 2);
            } else {
                lua_pushnil(L);
                lua_pushcclosure(L, paLuaDetail::returnUpvalue, 1);
            }
            lua_setfield(L, -2, row.getter);
        }
        m_engine.setService(row.key, service);
    }
    lua_pop(L, 1);

    // Native code finds these by type as well as by name.
    m_engine.setService<paFileSystem>(mainFileSystem);
    m_engine.setService<paMemFileSystem>(m_memFileSystem.get());
    m_engine.setService<paLuaHost>(host);
    // The text widgets read typed keys through the keyboard's text events.
    m_engine.setService<paTextEventSource>(&m_keyboard);
    return &m_engine;
}

int luaPushFileSystem(lua_State* L, paFileSystem* files)
{
    return luaPushValue(L, files);
}

int luaPushGraphicsSettings(lua_State* L, CGraphicsSettings* settings)
{
    return luaPushValue(L, settings);
}
