#pragma once
// A font a widget draws with, set by name or handed over by a script: a
// watched pointer, so a font unloaded under the widget is a Lua error at its
// next use rather than a dangling pointer. Not set: the default font.
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

class CFont;

struct paWidgetFont {
    paLuaWatched<CFont> watched;
    bool set = false;

    void reset(CFont* font)
    {
        watched.reset(font);
        set = font != nullptr;
    }
    // For a value type's copy: a font set that ended stays ended in the copy
    // rather than turning into the default font.
    void copyFrom(const paWidgetFont& other)
    {
        watched.reset(other.watched.get());
        set = other.set;
    }
    // What a getter hands back: null when not set or gone.
    CFont* peek() const { return watched.get(); }
    // The font to draw with; one set that ended is the Lua error
    // "<owner>: its <what> was disposed or went with its owner".
    CFont* use(const char* owner, const char* what) const
    {
        if (!set)
            return nullptr;
        if (CFont* font = watched.get())
            return font;
        if (lua_State* L = currentLuaState)
            luaWatchedGoneError(L, owner, what);
        paFatal("%s used its %s after it was unloaded", owner, what);
    }
};

// The class builder's property accessors of a paWidgetFont member (nil: none set).
template <class C, paWidgetFont C::*M>
CFont* luaWidgetFontOf(const C& widget)
{
    return (widget.*M).peek();
}
template <class C, paWidgetFont C::*M>
void luaSetWidgetFont(C& widget, CFont* font)
{
    (widget.*M).reset(font);
}
