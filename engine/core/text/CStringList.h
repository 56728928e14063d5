#pragma once
// A set of interned strings for scripts. It holds one reference to each of
// its strings until they are removed, cleared or the list is destroyed. It is
// sized for a number of strings and does not grow: adding a new string to a
// full list is a fatal error, so scripts size it or call reserve.
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaClassInfo.h"

class CStringList {
public:
    struct Slot {
        paString key;
        uint8_t flag; // 1 once added
    };
    using Map = paHashMap<Slot, paStringKey>;

    explicit CStringList(int32_t capacity);
    ~CStringList();

    // No effect when the string is present.
    void add(const paString& text);
    bool contains(const paString& text) const;
    // No effect when the string is absent.
    void remove(const paString& text);
    void clear();
    // Resizes for n strings. Strings already held stay even when there are
    // more of them than n; then no new one can be added until some go.
    void reserve(int32_t n);

    int32_t getCount() const { return m_strings.getCount(); }
    // The strings in slot order.
    const Map& getStrings() const { return m_strings; }

private:
    Map m_strings;
};

// Lua class "CStringList": constructed with the number of strings, owned by
// its userdata. Registers through the registration list.
PA_LUA_CLASS(CStringList, g_CStringListClassInfo);
extern int32_t g_CStringListRegistration;
void luaRegisterCStringList(paLuaTableScope& scope);
