#pragma once
// A developer popup menu built by scripts: each item calls a Lua function
// when chosen. Submenus are other CDebugMenu objects; ids are unique only
// when scripts give each submenu a base index of its own (setBaseIndex),
// which addSubMenu helps with by moving this menu's next id past the
// submenu's items. Item functions and submenus are kept in the object's
// environment, so a menu whose functions refer back to it is still
// collected.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "platform/devui/devui.h"

#include <cstdint>
#include <memory>
#include <vector>

struct lua_State;

class CDebugMenu {
public:
    CDebugMenu();
    ~CDebugMenu();
    CDebugMenu(const CDebugMenu&) = delete;
    CDebugMenu& operator=(const CDebugMenu&) = delete;

    void addItem(lua_State* L, const char* label);
    void addSeperator();
    void addSubMenu(lua_State* L, const char* label, CDebugMenu* submenu);
    void invoke(lua_State* L, int32_t x, int32_t y);
    void setBaseIndex(int32_t index) { m_nextId = index; }
    int32_t getBaseIndex() const { return m_nextId; }
    void dispose();

    // The items of this menu and all its submenus.
    int32_t totalItemCount() const;
    // Whether menu is one of the submenus, at any depth.
    bool holds(const CDebugMenu* menu) const;
    int32_t getItemCount() const { return m_items.getCount(); }
    uint32_t getItemId(int32_t index) const { return m_items[index].id; }
    plat::devui::PopupMenu* popup() const { return m_popup.get(); }

private:
    struct Item {
        uint32_t id;
        paString label;
    };
    // Pushes the function of the item with the id, searching this menu then
    // each submenu depth first (menu is the menu's value on the stack);
    // false, nothing pushed, when none has it.
    bool pushFunctionForId(lua_State* L, int menu, uint32_t id) const;

    // Shared with the menus showing this one as a submenu; let go by dispose.
    std::shared_ptr<plat::devui::PopupMenu> m_popup;
    int32_t m_nextId = 1;
    paGrowArray<Item> m_items{12, 12};
    // Kept alive in this menu's environment, but a script may still end one
    // (dispose, its finaliser called by hand): null once it has gone.
    std::vector<std::unique_ptr<paLuaWatched<CDebugMenu>>> m_submenus;
    bool m_disposed = false;
};

PA_LUA_CLASS(CDebugMenu, g_CDebugMenuClassInfo);
extern int32_t g_CDebugMenuRegistration;
void luaRegisterCDebugMenu(paLuaTableScope& scope);
