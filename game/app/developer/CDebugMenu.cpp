/*
 * Builds a native popup menu alongside the Lua functions that its items run. Adding an item
 * records its id natively, keeps its function in a table in the menu value's environment and
 * appends the label to the popup under the same id. Invoking shows the popup, takes the chosen id
 * and searches this menu, then its submenus, for the function to call. The native lists and the
 * Lua tables run in parallel, native index i matching table index i + 1, so they must grow
 * together. Disposing lets the popup go, after which invoke does nothing.
 */
#include "game/app/developer/CDebugMenu.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

namespace {

// Environment slots of a menu's value: a table of item functions (by item
// index + 1) and a table of submenu values (by submenu index + 1).
constexpr int kFunctionsSlot = 1;
constexpr int kSubmenusSlot = 2;

int absIndex(lua_State* L, int index)
{
    // Relative indices become absolute, while LUA_REGISTRYINDEX and the pseudo-indices below it
    // pass unchanged. With five values on the stack, -1 becomes 5.
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// Pushes the table kept in the slot of the value at holder, made first when
// absent.
void pushKeptTable(lua_State* L, int holder, int slot)
{
    // Must come before the pushes below, which would make a relative index point at another value.
    holder = absIndex(L, holder);
    luaPushKept(L, holder, slot);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    luaKeepWith(L, holder, slot, -1);
}

} // namespace

CDebugMenu::CDebugMenu() : m_popup(std::make_shared<plat::devui::PopupMenu>())
{
    plat::devui::showCursor(true);
}

CDebugMenu::~CDebugMenu()
{
    // The items were constructed by placement new in addItem, so they are destroyed by hand here.
    for (Item& item : m_items)
        item.~Item();
}

void CDebugMenu::addItem(lua_State* L, const char* label)
{
    // The function is argument 3 (self, label, function).
    luaL_checktype(L, 3, LUA_TFUNCTION);
    Item* item = m_items.pushBack();
    if (!item) {
        luaL_error(L, "CDebugMenu.addItem: no room for another item");
        return;
    }
    // pushBack hands out a raw slot, so the item is constructed in place rather than assigned.
    new (item) Item{uint32_t(m_nextId), paString::fromCString(label)};
    pushKeptTable(L, 1, kFunctionsSlot);
    lua_pushvalue(L, 3);
    // The count already includes the new item, so it equals the item's index + 1: the first item's
    // function goes to 1.
    lua_rawseti(L, -2, m_items.getCount());
    lua_pop(L, 1);
    if (m_popup)
        m_popup->appendItem(uint32_t(m_nextId), label);
    ++m_nextId;
}

void CDebugMenu::addSeperator()
{
    if (m_popup)
        m_popup->appendSeparator();
}

bool CDebugMenu::holds(const CDebugMenu* menu) const
{
    // A submenu that has gone reads as null and is skipped. The recursion ends because addSubMenu
    // refuses cycles.
    for (const auto& watched : m_submenus)
        if (const CDebugMenu* sub = watched->get(); sub && (sub == menu || sub->holds(menu)))
            return true;
    return false;
}

int32_t CDebugMenu::totalItemCount() const
{
    int32_t n = m_items.getCount();
    for (const auto& watched : m_submenus)
        if (const CDebugMenu* sub = watched->get())
            n += sub->totalItemCount();
    return n;
}

void CDebugMenu::addSubMenu(lua_State* L, const char* label, CDebugMenu* submenu)
{
    if (!submenu || submenu->m_disposed || m_disposed) {
        luaL_error(L, "CDebugMenu.addSubMenu: a live submenu expected");
        return;
    }
    // A menu inside its own submenus would make the id search endless.
    if (submenu == this || submenu->holds(this)) {
        luaL_error(L, "CDebugMenu.addSubMenu: the submenu already holds this menu");
        return;
    }
    m_submenus.push_back(std::make_unique<paLuaWatched<CDebugMenu>>(submenu));
    // Counts the items the submenu has now, so fill it before attaching it. With the next id at 3
    // and four items in the submenu, the next item here gets 7.
    m_nextId += submenu->totalItemCount();
    pushKeptTable(L, 1, kSubmenusSlot);
    lua_pushvalue(L, 3);
    lua_rawseti(L, -2, int(m_submenus.size()));
    lua_pop(L, 1);
    if (m_popup && submenu->m_popup)
        m_popup->appendSubmenu(submenu->m_popup, label);
}

bool CDebugMenu::pushFunctionForId(lua_State* L, int menu, uint32_t id) const
{
    menu = absIndex(L, menu);
    for (int32_t i = 0; i < m_items.getCount(); ++i) {
        if (m_items[i].id != id)
            continue;
        luaPushKept(L, menu, kFunctionsSlot);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_rawgeti(L, -1, i + 1);
        lua_remove(L, -2);
        return true;
    }
    if (m_submenus.empty())
        return false;
    luaPushKept(L, menu, kSubmenusSlot);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // A submenu that has gone keeps its place in the vector, so i + 1 still finds the right value
    // in the table.
    for (size_t i = 0; i < m_submenus.size(); ++i) {
        const CDebugMenu* sub = m_submenus[i]->get();
        if (!sub)
            continue;
        lua_rawgeti(L, -1, int(i + 1));
        // The callee makes -1 absolute before it pushes anything, and leaves either one function
        // or nothing on top.
        const bool found = sub->pushFunctionForId(L, -1, id);
        if (found) {
            // function, submenu value, submenus table: keep the function.
            lua_replace(L, -3);
            // The function now sits where the table was, with just the submenu value above it.
            lua_pop(L, 1);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}

void CDebugMenu::invoke(lua_State* L, int32_t x, int32_t y)
{
    if (!m_popup)
        return;
    const uint32_t id = m_popup->track(x, y);
    if (id == 0)
        return;
    if (!pushFunctionForId(L, 1, id))
        return;
    // An error in the function passes on to the script that called invoke. This object is not
    // touched after the call, so the function may dispose the menu.
    lua_call(L, 0, 0);
}

void CDebugMenu::dispose()
{
    if (m_disposed)
        return;
    // Set before descending, so a submenu reached through two parents is disposed once and hides
    // the cursor once.
    m_disposed = true;
    for (const auto& watched : m_submenus)
        if (CDebugMenu* sub = watched->get())
            sub->dispose();
    m_popup.reset();
    plat::devui::showCursor(false);
}

// ---------------------------------------------------------------- Lua class "CDebugMenu"

paLuaClassInfo g_CDebugMenuClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDebugMenu, g_CDebugMenuRegistration);

void luaRegisterCDebugMenu(paLuaTableScope& scope)
{
    luaBeginClass<CDebugMenu>(scope, "CDebugMenu")
        .ownedConstructor<>()
        .method("addItem", &CDebugMenu::addItem)
        .method("addSeperator", &CDebugMenu::addSeperator)
        .method("addSubMenu", &CDebugMenu::addSubMenu)
        .method("invoke", &CDebugMenu::invoke)
        .method("setBaseIndex", &CDebugMenu::setBaseIndex)
        .method("getBaseIndex", &CDebugMenu::getBaseIndex)
        .method("dispose", &CDebugMenu::dispose);
}
