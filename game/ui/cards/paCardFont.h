#pragma once
// A font a card widget draws with. Fonts belong to the font renderer, and a
// script can unload one under a widget, so the widget watches it: one set
// and unloaded since is a Lua error at its next use (CWidget::watchedOrGone).
#include "engine/luabind/paLuaWatched.h"

class CFont;

struct paCardFont {
    paLuaWatched<CFont> font;
    bool set = false;

    void reset(CFont* value)
    {
        font.reset(value);
        set = value != nullptr;
    }
};

// The builder's property accessors of a paCardFont member (nil: none set).
template <class C, paCardFont C::*M>
CFont* luaCardFontOf(const C& widget)
{
    return (widget.*M).font.get();
}
template <class C, paCardFont C::*M>
void luaSetCardFont(C& widget, CFont* font)
{
    (widget.*M).reset(font);
}
