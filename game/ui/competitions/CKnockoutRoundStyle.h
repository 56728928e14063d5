#pragma once
// The look of one round of a knockout bracket: the item frames (without a
// result, with one, and of the selected match), where the logos and names
// sit in a frame, the names' font and colours, the loser's tint and the
// widest name drawn without a fallback. Positions are from the item's
// top-left corner; a mirrored side measures them from its right edge.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/ui/paWidgetFont.h"

class CTexture2;
struct CKnockoutRoundStyle;
PA_LUA_CLASS(CKnockoutRoundStyle, g_CKnockoutRoundStyleClassInfo);

struct CKnockoutRoundStyle {
    // Each holds a reference of its own, given back by dispose.
    CTexture2* frameNormal = nullptr;           // lifetime: owned reference, given back by releaseFrames
    CTexture2* frameNormalWithResult = nullptr; // lifetime: owned reference, given back by releaseFrames
    CTexture2* frameSelected = nullptr;         // lifetime: owned reference, given back by releaseFrames
    float logoW = 0.0f, logoH = 0.0f;
    float homeLogoX = 0.0f, homeLogoY = 0.0f, homeNameX = 0.0f, homeNameY = 0.0f;
    float awayLogoX = 0.0f, awayLogoY = 0.0f, awayNameX = 0.0f, awayNameY = 0.0f;
    float homeNameNoLogoX = 0.0f, awayNameNoLogoX = 0.0f;
    paWidgetFont nameFont;
    vec4 nameColourDisabled{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 nameColourNormal{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 nameColourHighlighted{0.0f, 0.0f, 0.0f, 0.0f};
    float nameLoserTintAlpha = 0.0f;
    float nameMaxWidth = 0.0f;

    void releaseFrames();
};

// "CKnockoutRoundStyle" (no constructor; the bracket's getRoundStyle): every
// member a read-write property under its own name; a frame set takes a
// reference of its own.
void luaRegisterCKnockoutRoundStyle(paLuaTableScope& scope);
