/*
 * Queues overlay strings by value and later hands them to the font renderer in the order they were
 * queued. Scripts reach the queue through addText, which turns a Lua table in 1280 x 720 pixels
 * into screen units and may queue dark copies ahead of the text itself. Drawing leaves the items
 * in place, so the queue has to be cleared separately or the same text is drawn again.
 */
#include "engine/render/text/CTextManager.h"

#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"

CTextManager::CTextManager() : m_items(kGrowth, kGrowth) {}

paTextItem* CTextManager::queueText(const char* text, float x, float y, float sizeX, float sizeY, float rotation,
                                    const float colour[4])
{
    paTextItem* item = m_items.pushBack();
    if (!item)
        return nullptr;
    // The text is copied into the item, so the caller's string may go once this returns; null is
    // stored as an empty string.
    writeFixedText(item->text, text ? text : "");
    item->x = x;
    item->y = y;
    item->sizeX = sizeX;
    item->sizeY = sizeY;
    item->rotation = rotation;
    for (int32_t i = 0; i < 4; ++i)
        item->colour[i] = colour[i];
    item->isVirtual = 1;
    return item;
}

// Quads go through the renderer's buffer, so those of the last items may still wait there for a
// flush on return.
void CTextManager::drawAll(CFontRenderer* renderer, CFont* font)
{
    if (!renderer)
        return;
    for (const paTextItem& item : m_items)
        renderer->renderText(item.text, item.x, item.y, item.sizeX, item.sizeY, item.rotation, item.colour, font,
                             item.isVirtual != 0, false);
}

// ---- Lua --------------------------------------------------------------------------

namespace {

// A number field of the table at index 2: the fallback when absent, a Lua
// argument error naming the key when it is something else or required.
float numberField(lua_State* L, const char* key, float fallback, bool required)
{
    // The pushed field is popped again below, which keeps luaAddText's text on top of the stack
    // between calls.
    lua_getfield(L, 2, key);
    float value = fallback;
    if (lua_isnil(L, -1)) {
        // luaL_argerror does not return, so the fallback is not used for a required field.
        if (required)
            luaL_argerror(L, 2, lua_pushfstring(L, "field \"%s\" is required", key));
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
        value = float(lua_tonumber(L, -1));
    } else {
        luaL_argerror(L, 2, lua_pushfstring(L, "field \"%s\" must be a number", key));
    }
    lua_pop(L, 1);
    return value;
}

// Lua truth applies: 0 and the empty string count as true, and only nil takes the fallback.
bool boolField(lua_State* L, const char* key, bool fallback)
{
    lua_getfield(L, 2, key);
    const bool value = lua_isnil(L, -1) ? fallback : lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// Hand-read: a table of optional fields with defaults, and three required ones.
void luaAddText(CTextManager& manager, lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    const float colour[4] = {numberField(L, "r", 1.0f, false), numberField(L, "g", 1.0f, false),
                             numberField(L, "b", 1.0f, false), numberField(L, "a", 1.0f, false)};
    // A number is refused here, so lua_tostring below has no conversion to do.
    lua_getfield(L, 2, "text");
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_argerror(L, 2,
                      lua_pushfstring(L, "field \"text\" %s", lua_isnil(L, -1) ? "is required" : "must be a string"));
    const char* text = lua_tostring(L, -1); // stays on the stack while it is queued
    const float size = numberField(L, "size", 0.7f, false);
    // Pixels become screen units: x = 640 gives 0.5, and y = 180 gives 0.25.
    const float x = numberField(L, "x", 0.0f, true) / 1280.0f;
    const float y = numberField(L, "y", 0.0f, true) / 720.0f;
    const bool shadow = boolField(L, "shadow", false);
    const bool outline = boolField(L, "outline", true);
    if (shadow || outline) {
        const float dark[4] = {0.0f, 0.0f, 0.0f, colour[3]};
        // An outline is four copies one pixel out on the diagonals; a shadow alone is one copy two
        // pixels right and down. With both set the outline is drawn. The copies share the text's
        // alpha, so they fade with it.
        const float dx = (outline ? 1.0f : 2.0f) / 1280.0f, dy = (outline ? 1.0f : 2.0f) / 720.0f;
        manager.queueText(text, x + dx, y + dy, size, size, 0.0f, dark);
        if (outline) {
            manager.queueText(text, x - dx, y + dy, size, size, 0.0f, dark);
            manager.queueText(text, x + dx, y - dy, size, size, 0.0f, dark);
            manager.queueText(text, x - dx, y - dy, size, size, 0.0f, dark);
        }
    }
    // Queued after its dark copies, so that it is drawn over them.
    manager.queueText(text, x, y, size, size, 0.0f, colour);
    lua_pop(L, 1);
}

} // namespace

paLuaClassInfo g_CTextManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextManager, g_CTextManagerRegistration);

void luaRegisterCTextManager(paLuaTableScope& scope)
{
    luaBeginClass<CTextManager>(scope, "CTextManager").method("addText", luaAddText);
}
