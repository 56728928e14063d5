#pragma once
// The lines said recently: each line id with the time (in the scripts'
// clock) until which it counts as remembered. Entries stay until cleared,
// replaced, or found past their deadline.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CCommentaryHistory {
public:
    // Stores the deadline under the id, replacing an earlier one.
    void addItem(const paString& id, float deadline);
    void clear() { m_entries.clearStringKeys(); }
    // Time left until the id's deadline; 0 when there is none, or when now
    // is past it (the entry is then dropped).
    float getTimeoutInfo(const paString& id, float now);
    int32_t getCount() const { return m_entries.getCount(); }

private:
    struct Entry {
        paString id;
        float deadline;
    };
    paHashMap<Entry, paStringKey> m_entries;
};
PA_LUA_CLASS(CCommentaryHistory, g_CCommentaryHistoryClassInfo);

extern int32_t g_CCommentaryHistoryRegistration;
// CCommentaryHistory(): an empty history, owned by Lua; addItem(id, unused
// number, deadline), clear(), getTimeoutInfo(id, now) -> number.
void luaRegisterCCommentaryHistory(paLuaTableScope& scope);
