/*
 * Keeps a set of strings in a hash map of fixed size and exposes it to Lua. The map's string-key
 * calls do the insertion, erasure and resizing, so changes to the set should keep going through
 * them. Scripts reach add through listAdd, which tests for a full list first and raises a Lua
 * error where the native path would stop the program.
 */
#include "engine/core/text/CStringList.h"

#include "engine/luabind/paLuaBind.h"

CStringList::CStringList(int32_t capacity) : m_strings(0)
{
    m_strings.resizeStringKeys(capacity);
}

CStringList::~CStringList()
{
    m_strings.freeStringKeys();
}

void CStringList::add(const paString& text)
{
    bool found;
    const int32_t index = m_strings.insertStringKey(text, &found);
    // Only a newly inserted slot needs its flag; a string already present keeps the slot it has.
    if (!found)
        m_strings.slotAt(index).flag = 1;
}

bool CStringList::contains(const paString& text) const
{
    return m_strings.find(text) != nullptr;
}

void CStringList::remove(const paString& text)
{
    bool found;
    const int32_t index = m_strings.lookup(text, &found);
    // The index names the string's slot only when found is true.
    if (found)
        m_strings.eraseStringKeySlot(index);
}

void CStringList::clear()
{
    m_strings.clearStringKeys();
}

void CStringList::reserve(int32_t n)
{
    m_strings.resizeStringKeys(n);
}

// ---------------------------------------------------------------- Lua class "CStringList"

paLuaClassInfo g_CStringListClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStringList, g_CStringListRegistration);

namespace {

// The bytes a list may need per string: its slots, at most three quarters full.
constexpr int32_t kBytesPerString = int32_t(2 * sizeof(CStringList::Slot));

// A new string in a full list stops native callers; a script gets an error.
void listAdd(CStringList* list, lua_State* L, const paString& text)
{
    // A string already in a full list is still accepted, because adding it takes no slot. The
    // contains lookup runs only once the count has reached the threshold.
    if (list->getCount() >= list->getStrings().getThreshold() && !list->contains(text))
        luaL_error(L, "CStringList is full (%d strings): size it for more or reserve more", list->getCount());
    list->add(text);
}

void listReserve(CStringList* list, paLuaSize<kBytesPerString> n) { list->reserve(n); }

// debugDict: a new array of the strings in slot order.
paLuaTable debugDict(const CStringList& list, lua_State* L)
{
    // The count only presizes the array part.
    lua_createtable(L, list.getCount(), 0);
    int n = 0;
    for (CStringList::Map::Iterator it = list.getStrings().begin(); it != list.getStrings().end(); ++it) {
        luaPushString(L, it->key);
        // With the string on top, the table is at -2; lua_rawseti pops the string. The increment
        // comes first because Lua arrays start at 1.
        lua_rawseti(L, -2, ++n);
    }
    // The pops leave the new table on top of the stack, and the result refers to it by that index.
    return paLuaTable(L, lua_gettop(L));
}

} // namespace

void luaRegisterCStringList(paLuaTableScope& scope)
{
    luaBeginClass<CStringList>(scope, "CStringList")
        .ownedConstructor<paLuaSize<kBytesPerString>>()
        .method("add", &listAdd)
        .method("contains", &CStringList::contains)
        .method("remove", &CStringList::remove)
        .method("clear", &CStringList::clear)
        .method("reserve", &listReserve)
        .property("debugDict", &debugDict);
}
