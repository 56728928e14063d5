/*
 * Connects native dialog windows to Lua handlers. A script creates the window from a template,
 * registers functions by control id and shows the dialog, which makes it the current one and pins
 * its Lua value in the registry. Window messages arrive in procedure, which turns them into a text
 * and a number, and dispatch looks up the handler in the current dialog's environment and calls
 * it. The item, combo, list and scroll methods read or change the control's state directly and do
 * nothing, or return an empty result, when the window or control does not exist. Console and file
 * dialog helpers for scripts follow at the end.
 */
#include "game/app/developer/CDialogBox.h"

#include "engine/luabind/paLuaBind.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The environment slot of a dialog's value holding its handlers by control id.
constexpr int kHandlersSlot = 1;

// The dialog whose handlers receive events. show sets it, while hide and the destructor clear it.
// It is shared by all dialogs, so showing one takes events away from another.
CDialogBox* s_current = nullptr;

// The texts handed back to Lua: list and combo lines and item texts are cut
// at 63 characters, the file dialog's path at 255.
char s_listText[64];
char s_comboText[64];
// Separate from the list and combo buffers, so reading an item's text does not overwrite a line
// returned from those. A returned pointer holds its text until the same buffer is written again.
char s_itemText[64];
char s_filePath[256];

// The capacity must be at least 1, since one byte is kept for the terminator. The cut counts
// bytes: 100 bytes into a 64-byte buffer leave the first 63 and a zero.
const char* copyCut(char* buffer, size_t capacity, const std::string& text)
{
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

} // namespace

CDialogBox* CDialogBox::current() { return s_current; }

CDialogBox::~CDialogBox()
{
    // Without this, dispatch would read a destroyed dialog at the next event.
    if (s_current == this)
        s_current = nullptr;
    // The registry reference is only held while current, and a current
    // dialog is not collected; a closing state drops it with the registry.
    plat::devui::Dialog::destroy(m_window);
}

void CDialogBox::init(int32_t templateId)
{
    // A dialog made again stays the current one; its new window starts hidden.
    plat::devui::Dialog::destroy(m_window);
    m_window = plat::devui::Dialog::create(templateId, &CDialogBox::procedure, this);
}

void CDialogBox::addHandler(lua_State* L, int32_t controlId)
{
    // The function is argument 3 (self, control id, function). The check comes first, so a wrong
    // argument raises its error before the table is made or changed.
    luaL_checktype(L, 3, LUA_TFUNCTION);
    luaPushKept(L, 1, kHandlersSlot);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        luaKeepWith(L, 1, kHandlersSlot, lua_gettop(L));
    }
    lua_pushvalue(L, 3);
    // The control id itself is the key, so registering again for the same control replaces the
    // earlier handler.
    lua_rawseti(L, -2, controlId);
    lua_pop(L, 1);
}

// Lets go of the registry reference that show took. The reset to -1 makes a second call do
// nothing, and also makes dispatch ignore the dialog.
void CDialogBox::releaseCurrent()
{
    if (m_selfRef >= 0 && m_mainThread)
        luaL_unref(m_mainThread, LUA_REGISTRYINDEX, m_selfRef);
    m_selfRef = -1;
}

void CDialogBox::show(lua_State* L)
{
    // The previous dialog loses its pin and its events, but its window is not hidden.
    if (s_current && s_current != this)
        s_current->releaseCurrent();
    // Showing the current dialog again must not take a second reference, because overwriting
    // m_selfRef would leave the first in the registry for good and the dialog would never be
    // collected.
    if (s_current != this) {
        // Events come after this call has returned, when a coroutine that called show may have
        // been collected, so the main thread is preferred to L.
        m_mainThread = luaServedMainThread() ? luaServedMainThread() : L;
        lua_pushvalue(L, 1);
        m_selfRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    s_current = this;
    if (m_window)
        m_window->show();
}

void CDialogBox::hide(lua_State*)
{
    if (s_current) {
        s_current->releaseCurrent();
        s_current = nullptr;
    }
    if (m_window)
        m_window->hide();
}

// Null before init as well as for an id the window does not know, so callers have one check to
// make.
plat::devui::DialogControl* CDialogBox::control(int32_t controlId) const
{
    return m_window ? m_window->control(controlId) : nullptr;
}

void CDialogBox::setFocus(int32_t controlId)
{
    if (m_window)
        m_window->setFocus(controlId);
}

const char* CDialogBox::item_GetText(int32_t controlId)
{
    const plat::devui::DialogControl* c = control(controlId);
    return copyCut(s_itemText, sizeof s_itemText, c ? c->text : std::string());
}

void CDialogBox::item_SetText(int32_t controlId, const char* text)
{
    if (plat::devui::DialogControl* c = control(controlId))
        c->text = text ? text : "";
}

bool CDialogBox::item_GetChecked(int32_t controlId)
{
    const plat::devui::DialogControl* c = control(controlId);
    return c && c->checked;
}

void CDialogBox::item_SetChecked(int32_t controlId, bool checked)
{
    if (plat::devui::DialogControl* c = control(controlId))
        c->checked = checked;
}

void CDialogBox::hideComponent(int32_t controlId)
{
    if (plat::devui::DialogControl* c = control(controlId))
        c->visible = false;
}

void CDialogBox::showComponent(int32_t controlId)
{
    if (plat::devui::DialogControl* c = control(controlId))
        c->visible = true;
}

void CDialogBox::combo_Reset(int32_t controlId)
{
    if (plat::devui::DialogControl* c = control(controlId)) {
        // The selection is an index into the lines, so it has to be cleared along with them.
        c->items.clear();
        c->selection = -1;
    }
}

void CDialogBox::combo_AddText(int32_t controlId, const char* text)
{
    if (plat::devui::DialogControl* c = control(controlId))
        c->items.push_back(text ? text : "");
}

int32_t CDialogBox::combo_GetCount(int32_t controlId)
{
    const plat::devui::DialogControl* c = control(controlId);
    return c ? int32_t(c->items.size()) : 0;
}

const char* CDialogBox::combo_GetText(int32_t controlId, int32_t index)
{
    const plat::devui::DialogControl* c = control(controlId);
    const bool valid = c && index >= 0 && size_t(index) < c->items.size();
    return copyCut(s_comboText, sizeof s_comboText, valid ? c->items[size_t(index)] : std::string());
}

// Lists and combos keep their lines in the same items vector, so the combo code serves both.
void CDialogBox::listBox_AddText(int32_t controlId, const char* text) { combo_AddText(controlId, text); }

const char* CDialogBox::listBox_GetText(int32_t controlId, int32_t index)
{
    const plat::devui::DialogControl* c = control(controlId);
    const bool valid = c && index >= 0 && size_t(index) < c->items.size();
    return copyCut(s_listText, sizeof s_listText, valid ? c->items[size_t(index)] : std::string());
}

void CDialogBox::listBox_RemoveText(int32_t controlId, int32_t index)
{
    plat::devui::DialogControl* c = control(controlId);
    if (!c || index < 0 || size_t(index) >= c->items.size())
        return;
    c->items.erase(c->items.begin() + index);
    if (c->selection == index)
        c->selection = -1;
    else if (c->selection > index)
        --c->selection;
}

void CDialogBox::listBox_RemoveSelectedText(int32_t controlId)
{
    // With nothing selected the index is -1, which listBox_RemoveText rejects.
    if (plat::devui::DialogControl* c = control(controlId))
        listBox_RemoveText(controlId, c->selection);
}

void CDialogBox::scroll_SetPosition(int32_t controlId, int32_t position)
{
    if (plat::devui::DialogControl* c = control(controlId)) {
        // The range is set with the position, so script positions always run from 0 to 100: 130 is
        // stored as 100 and -5 as 0.
        c->scrollMin = 0;
        c->scrollMax = 100;
        c->scrollPosition = std::clamp(position, 0, 100);
    }
}

// Runs in the context of a window message, so each path after the first push restores the stack
// top. A control without a handler is passed over silently. The dialog is not used after the call,
// so a handler may hide it or show another.
void CDialogBox::dispatch(int32_t controlId, const char* text, double value)
{
    CDialogBox* dialog = s_current;
    if (!dialog || dialog->m_selfRef < 0 || !dialog->m_mainThread)
        return;
    lua_State* L = luaThreadToCallOn(dialog->m_mainThread);
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, dialog->m_selfRef);
    luaPushKept(L, -1, kHandlersSlot);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_rawgeti(L, -1, controlId);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    lua_pushnumber(L, value);
    // The stack now ends with handler, text, value, which puts the handler at -3. The call is
    // protected, so a script error does not unwind through the native window code.
    paLuaFunction(L, -3).pcall(2, 0);
    lua_settop(L, top);
}

// Translates a window message into a handler call; true means the message was dealt with. The
// handler is looked up in the current dialog, not in the one that sent the message.
bool CDialogBox::procedure(plat::devui::Dialog* dialog, const plat::devui::DialogMessage& message, void* user)
{
    using plat::devui::DialogMessageKind;
    CDialogBox* self = static_cast<CDialogBox*>(user);
    switch (message.kind) {
    case DialogMessageKind::Init:
    case DialogMessageKind::SetText:
        return true;
    case DialogMessageKind::Command: {
        const plat::devui::DialogControl* c = dialog->control(message.controlId);
        if (message.code == 0) {
            // The cancel control closes the dialog natively, and a handler registered for its id
            // is not called on this path.
            if (message.controlId == plat::devui::kCancelId) {
                dialog->end();
                return true;
            }
            dispatch(message.controlId, nullptr, 0.0);
            return true;
        }
        if (message.code == 1) {
            // A combo box's text is its chosen line.
            std::string text;
            // With lines "a", "b", "c" and selection 1 the handler gets ("b", 1). Without a valid
            // selection it gets the control's own text, and -1 stands for no choice.
            int32_t selection = -1;
            if (c) {
                selection = c->selection;
                text = selection >= 0 && size_t(selection) < c->items.size() ? c->items[size_t(selection)] : c->text;
            }
            // Handlers see at most 31 characters here, while combo_GetText gives up to 63. A local
            // buffer is enough because lua_pushstring makes its own copy.
            char cut[32];
            dispatch(message.controlId, copyCut(cut, sizeof cut, text), double(selection));
            return true;
        }
        if (message.code == 2) {
            const int32_t selection = c ? c->selection : -1;
            const bool valid = c && selection >= 0 && size_t(selection) < c->items.size();
            // Unlike the combo case, a missing selection sends nil instead of a text.
            dispatch(message.controlId,
                     valid ? copyCut(s_listText, sizeof s_listText, c->items[size_t(selection)]) : nullptr,
                     double(selection));
            return true;
        }
        return false;
    }
    case DialogMessageKind::HorizontalScroll:
        // The end of a scroll makes no call. Other scroll messages send the position as a
        // fraction, so 50 arrives as 0.5.
        if (message.code == plat::devui::kScrollEnd)
            return true;
        dispatch(message.controlId, nullptr, double(message.position) * 0.01);
        return true;
    default:
        (void)self;
        return false;
    }
}

// ---------------------------------------------------------------- console and file dialog

int32_t readConsoleLineFrom(FILE* stream, char* out, int32_t capacity)
{
    int32_t n = 0;
    // The limits are tested before reading, so a character that does not fit is not taken from the
    // stream. A capacity of 10 stores at most 9 characters; the capacity must be at least 1 for
    // the terminator.
    while (n < 100 && n < capacity - 1) {
        const int c = std::fgetc(stream);
        if (c == EOF || c == '\n' || c == 0xFF)
            break;
        out[n++] = char(c);
    }
    out[n] = '\0';
    return n;
}

namespace {

const char* showFileDialog(const char* filter, bool save)
{
    return copyCut(s_filePath, sizeof s_filePath, plat::devui::fileDialog(filter, save));
}

void createConsoleWindow()
{
    if (plat::devui::openConsole()) {
        // Unbuffered output makes a prompt without a line feed appear at once. The streams are
        // left alone when no console could be opened.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::setvbuf(stdin, nullptr, _IONBF, 0);
    }
}

const char* readConsoleLine()
{
    // Static so that the pointer outlives the call; the next call overwrites it. An empty line and
    // the end of input both give an empty string.
    static char line[101];
    readConsoleLineFrom(stdin, line, int32_t(sizeof line));
    return line;
}

} // namespace

void luaRegisterDeveloperDialogs(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(showFileDialog),
        PA_LUA_FUNCTION(createConsoleWindow),
        PA_LUA_FUNCTION(readConsoleLine),
    };
    luaAddFunctions(scope, functions);
}

// ---------------------------------------------------------------- Lua class "CDialogBox"

paLuaClassInfo g_CDialogBoxClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDialogBox, g_CDialogBoxRegistration);

void luaRegisterCDialogBox(paLuaTableScope& scope)
{
    // HideComponent and ShowComponent start with a capital in Lua, unlike their C++ methods, so
    // scripts must use that spelling.
    luaBeginClass<CDialogBox>(scope, "CDialogBox")
        .ownedConstructor<>()
        .method("init", &CDialogBox::init)
        .method("addHandler", &CDialogBox::addHandler)
        .method("show", &CDialogBox::show)
        .method("hide", &CDialogBox::hide)
        .method("setFocus", &CDialogBox::setFocus)
        .method("item_GetText", &CDialogBox::item_GetText)
        .method("item_SetText", &CDialogBox::item_SetText)
        .method("item_GetChecked", &CDialogBox::item_GetChecked)
        .method("item_SetChecked", &CDialogBox::item_SetChecked)
        .method("HideComponent", &CDialogBox::hideComponent)
        .method("ShowComponent", &CDialogBox::showComponent)
        .method("combo_Reset", &CDialogBox::combo_Reset)
        .method("combo_AddText", &CDialogBox::combo_AddText)
        .method("combo_GetCount", &CDialogBox::combo_GetCount)
        .method("combo_GetText", &CDialogBox::combo_GetText)
        .method("listBox_AddText", &CDialogBox::listBox_AddText)
        .method("listBox_GetText", &CDialogBox::listBox_GetText)
        .method("listBox_RemoveText", &CDialogBox::listBox_RemoveText)
        .method("listBox_RemoveSelectedText", &CDialogBox::listBox_RemoveSelectedText)
        .method("scroll_SetPosition", &CDialogBox::scroll_SetPosition);
}
