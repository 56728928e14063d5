/*
 * Gives back the texture references a round style holds and exposes the style to scripts. The
 * frames go through accessor functions because setting one has to change a reference count, and
 * the font has accessors of its own. Positions, sizes and colours are plain values, so scripts
 * write them straight into the struct.
 */
#include "game/ui/competitions/CKnockoutRoundStyle.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/paUiTextures.h"

// The widget's dispose calls this for each of its styles, and its destructor runs dispose once
// more, so a second call with nothing left to give back is a normal case.
void CKnockoutRoundStyle::releaseFrames()
{
    releaseUiTexture(frameNormal);
    releaseUiTexture(frameNormalWithResult);
    releaseUiTexture(frameSelected);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CKnockoutRoundStyleClassInfo;

namespace {

using RoundStyle = CKnockoutRoundStyle;

// A frame a script sets is held by a reference of the style's own, so the
// release in dispose balances it whatever the script does with its texture.
template <CTexture2* CKnockoutRoundStyle::*M>
CTexture2* roundStyleFrame(const RoundStyle& style)
{
    return style.*M;
}
// The member pointer is a template argument, so this one pair of functions serves all three frames
// and each instance still has the plain signature that property expects.
template <CTexture2* CKnockoutRoundStyle::*M>
void roundStyleSetFrame(RoundStyle& style, CTexture2* texture)
{
    holdUiTexture(style.*M, texture);
}

} // namespace

void luaRegisterCKnockoutRoundStyle(paLuaTableScope& scope)
{
    using S = CKnockoutRoundStyle;
    // The frame properties pass CTexture2 and the font property passes CFont, so both classes are
    // registered ahead of the class that refers to them.
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<S>(scope, "CKnockoutRoundStyle")
        .property("frameNormal", &roundStyleFrame<&S::frameNormal>, &roundStyleSetFrame<&S::frameNormal>)
        .property("frameNormalWithResult", &roundStyleFrame<&S::frameNormalWithResult>,
                  &roundStyleSetFrame<&S::frameNormalWithResult>)
        .property("frameSelected", &roundStyleFrame<&S::frameSelected>, &roundStyleSetFrame<&S::frameSelected>)
        .field("homeLogoX", &S::homeLogoX)
        .field("homeLogoY", &S::homeLogoY)
        .field("homeNameX", &S::homeNameX)
        .field("homeNameY", &S::homeNameY)
        .field("awayLogoX", &S::awayLogoX)
        .field("awayLogoY", &S::awayLogoY)
        .field("awayNameX", &S::awayNameX)
        .field("awayNameY", &S::awayNameY)
        .field("homeNameNoLogoX", &S::homeNameNoLogoX)
        .field("awayNameNoLogoX", &S::awayNameNoLogoX)
        .property("nameFont", &luaWidgetFontOf<S, &S::nameFont>, &luaSetWidgetFont<S, &S::nameFont>)
        .field("nameColourNormal", &S::nameColourNormal)
        .field("nameColourDisabled", &S::nameColourDisabled)
        .field("nameColourHighlighted", &S::nameColourHighlighted)
        .field("nameLoserTintAlpha", &S::nameLoserTintAlpha)
        .field("nameMaxWidth", &S::nameMaxWidth)
        .field("logoW", &S::logoW)
        .field("logoH", &S::logoH);
}
