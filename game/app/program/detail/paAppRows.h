#pragma once
// How a row of the service list reaches the application's members: the slot
// makers shared by the files that define the rows (paAppServices.h). A
// source includes engine/luabind/paLuaBind.h before this header: the slots
// of bound services push through its luaPushValue.
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaWatched.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paAppServices.h"

#include <type_traits>
#include <utility>

namespace appservices {

inline void logInit(const char* what)
{
    paLogLine("init: %s", what);
}

template <class T>
int pushService(lua_State* L, void* service)
{
    return luaPushValue(L, static_cast<T*>(service));
}

// A service its getter hands to scripts as its bound class. Without it (a
// part scripts do not see, or a class not bound to Lua) the getter answers nil.
inline constexpr bool kBoundClass = true;

template <class T, bool kBound>
constexpr int (*pushOf())(lua_State*, void*)
{
    if constexpr (kBound)
        return &pushService<T>;
    else
        return nullptr;
}

template <auto Member>
using MemberType = std::remove_cvref_t<decltype(std::declval<CApplication&>().*Member)>;

// A member that owns its part (a unique_ptr): present while it holds one.
template <auto Member, bool kBound = false>
constexpr paAppSlot owned()
{
    return paAppSlot{
        [](const CApplication& app) { return bool(app.*Member); },
        [](CApplication& app) {
            // Native holders that watch a service scripts were given see it
            // go, as they would a disposed object. (The watch list is locked:
            // a force exit takes services down while the init thread may still
            // be making the Lua state.)
            if constexpr (kBound)
                if (void* service = (app.*Member).get())
                    paLuaWatchedPointer::forget(service);
            (app.*Member).reset();
        },
        [](const CApplication& app, paFileSystem*) -> void* { return (app.*Member).get(); },
        pushOf<typename MemberType<Member>::element_type, kBound>(),
    };
}

// A member the application holds by value, or a pointer it only borrows:
// published, never taken down here.
template <auto Member>
constexpr paAppSlot held()
{
    using T = MemberType<Member>;
    if constexpr (std::is_pointer_v<T>)
        return paAppSlot{nullptr, nullptr,
                         [](const CApplication& app, paFileSystem*) -> void* { return app.*Member; },
                         pushOf<std::remove_pointer_t<T>, kBoundClass>()};
    else
        return paAppSlot{nullptr, nullptr,
                         [](const CApplication& app, paFileSystem*) -> void* {
                             return const_cast<T*>(&(app.*Member));
                         },
                         pushOf<T, kBoundClass>()};
}

// The same slot, present when `present` says so.
constexpr paAppSlot presentWhen(paAppSlot slot, bool (*present)(const CApplication& app))
{
    slot.present = present;
    return slot;
}

} // namespace appservices
