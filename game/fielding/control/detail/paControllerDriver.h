#pragma once
// A small driver of one object's controllers, standing in for the
// controller select and update processes until the fielding decisions are
// built: it switches to a controller chosen by name and updates it.
//
// The current controller is held by its Lua value and checked on every use,
// so a controller a script disposed meanwhile is a Lua error naming the
// class, never a freed object. Calls run script code: make them where a Lua
// error may be raised.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CController;
struct CControllerArgs;

class paControllerDriver {
public:
    static constexpr int32_t kMaxUpdates = 5;

    paControllerDriver() = default;
    ~paControllerDriver() { m_current.release(); }
    paControllerDriver(const paControllerDriver&) = delete;
    paControllerDriver& operator=(const paControllerDriver&) = delete;

    // Makes the controller created for `name` current: the old one is told
    // onExit (with the name) and destroyed, the new one onEnter; then step.
    // A name that creates no controller leaves the object without one.
    void choose(const paString& name, const CControllerArgs& args);
    // update, again while it asks, at most kMaxUpdates times; a different
    // controller it answers takes over as choose does. Returns the updates run.
    int32_t step(const CControllerArgs& args);
    // The current controller, or null; a Lua error when it was disposed.
    CController* current(lua_State* L) const;
    // Destroys the current controller (onDestroy is the caller's); the owner
    // calls it before letting the driver go.
    void clear(lua_State* L);

private:
    void switchTo(CController* next, const CControllerArgs& args);

    paLuaRef m_current;
};
