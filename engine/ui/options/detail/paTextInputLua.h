#pragma once
// What scripts get back from a text input pass, for the bindings of the
// text input and of the option menu that embeds one (binding sources only).
#include "engine/luabind/paLuaBind.h"
#include "engine/ui/options/CTextInputWidget.h"

#include <tuple>

// Input seen, changed, the text, the accept key and the cancel key (nil when none).
using paLuaTextInputResults = std::tuple<bool, bool, paString, paLuaOptional<paString>, paLuaOptional<paString>>;

inline paLuaOptional<paString> luaTextInputKey(const paString& key)
{
    paLuaOptional<paString> out;
    out.present = key.length() > 0;
    if (out.present)
        out.value = key;
    return out;
}

inline paLuaTextInputResults luaTextInputResults(const CTextInputWidget& widget, CTextInputWidget::InputPass pass)
{
    return {pass.inputSeen, pass.changed, paString::fromCString(widget.getText()),
            luaTextInputKey(widget.gotAcceptInput()), luaTextInputKey(widget.gotCancelInput())};
}
