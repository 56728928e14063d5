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
int32_t g_CStringListRegistration = -1;
static paLuaRegistration s_CStringListRegistration(luaRegisterCStringList, &g_CStringListRegistration);

namespace {

// debugDict: a new array of the strings in slot order.
int debugDict(lua_State* L, const paLuaThunkData* data, int)
{
    const CStringList* list = static_cast<const CStringList*>(luaCheckSelf(L, data->info, 1));
    currentLuaState = L;
    lua_createtable(L, list->getCount(), 0);
    int n = 0;
    for (CStringList::Map::Iterator it = list->getStrings().begin(); it != list->getStrings().end(); ++it) {
        luaPushString(L, it->key);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

} // namespace

void luaRegisterCStringList(paLuaTableScope& scope)
{
    paLuaClass<CStringList> c = luaBeginClass<CStringList>(scope, "CStringList");
    c.ownedConstructor<int32_t>()
        .method("add", &CStringList::add)
        .method("contains", &CStringList::contains)
        .method("remove", &CStringList::remove)
        .method("clear", &CStringList::clear)
        .method("reserve", &CStringList::reserve);
    const int32_t noMember = 0; // the getter is the thunk itself
    luaAddThunk(c.state(), paLuaThunkTable::Getters, "debugDict", debugDict, &noMember, int(sizeof noMember), c.info());
}
