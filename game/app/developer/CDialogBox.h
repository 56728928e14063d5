#pragma once
// A modeless developer dialog made from a template id; its controls' events
// call the Lua functions registered per control id. Only the dialog shown
// last (and not hidden since) receives events. Handlers are kept in the
// object's environment; while shown, the dialog is held by a registry
// reference so that its events can reach it.
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/devui/devui.h"

#include <cstdint>
#include <cstdio>

struct lua_State;

class CDialogBox {
public:
    CDialogBox() = default;
    ~CDialogBox();
    CDialogBox(const CDialogBox&) = delete;
    CDialogBox& operator=(const CDialogBox&) = delete;

    void init(int32_t templateId);
    void addHandler(lua_State* L, int32_t controlId);
    void show(lua_State* L);
    void hide(lua_State* L);
    void setFocus(int32_t controlId);
    const char* item_GetText(int32_t controlId);
    void item_SetText(int32_t controlId, const char* text);
    bool item_GetChecked(int32_t controlId);
    void item_SetChecked(int32_t controlId, bool checked);
    void hideComponent(int32_t controlId);
    void showComponent(int32_t controlId);
    void combo_Reset(int32_t controlId);
    void combo_AddText(int32_t controlId, const char* text);
    int32_t combo_GetCount(int32_t controlId);
    const char* combo_GetText(int32_t controlId, int32_t index);
    void listBox_AddText(int32_t controlId, const char* text);
    const char* listBox_GetText(int32_t controlId, int32_t index);
    void listBox_RemoveText(int32_t controlId, int32_t index);
    void listBox_RemoveSelectedText(int32_t controlId);
    void scroll_SetPosition(int32_t controlId, int32_t position);

    plat::devui::Dialog* window() const { return m_window; }
    // The dialog receiving events now, or null.
    static CDialogBox* current();

private:
    static bool procedure(plat::devui::Dialog* dialog, const plat::devui::DialogMessage& message, void* user);
    // Calls the current dialog's handler for the control with (text or nil,
    // value); a handler's error is reported by the installed protected call.
    static void dispatch(int32_t controlId, const char* text, double value);
    void releaseCurrent();
    plat::devui::DialogControl* control(int32_t controlId) const;

    plat::devui::Dialog* m_window = nullptr; // lifetime: owned; destroyed by init again and the destructor
    lua_State* m_mainThread = nullptr; // lifetime: the state that collects this dialog before it closes
    int m_selfRef = -1; // registry reference while current
};

PA_LUA_CLASS(CDialogBox, g_CDialogBoxClassInfo);
extern int32_t g_CDialogBoxRegistration;
void luaRegisterCDialogBox(paLuaTableScope& scope);

// showFileDialog, createConsoleWindow and readConsoleLine.
void luaRegisterDeveloperDialogs(paLuaTableScope& scope);

// One line of at most 100 characters from the stream, without its line feed;
// end of input and a byte 0xFF end it too. Text past 100 characters stays
// in the stream.
int32_t readConsoleLineFrom(FILE* stream, char* out, int32_t capacity);
