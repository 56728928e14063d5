#pragma once
// Text on the virtual screen: every widget position, size and text width is
// in pixels of a 1280 by 720 screen, origin at the top left, y downwards,
// whatever the display's resolution. The font renderer takes positions as
// fractions of the screen and answers extents as fractions; these helpers
// convert both ways. A null font is the renderer's default font; with no
// font at all (or no renderer) nothing is drawn and measures are 0.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"

struct lua_State;
class CEngineServices;
class CFont;
class CFontRenderer;

inline constexpr float kVirtualScreenWidth = 1280.0f;
inline constexpr float kVirtualScreenHeight = 720.0f;
// Virtual pixels to screen fractions (1/1280 and 1/720).
inline constexpr float kVirtualToScreenX = 7.8125e-4f;
inline constexpr float kVirtualToScreenY = 0.0013888889f;

// Buffers the text's glyphs at (x, y) through the current text sink
// (paUiTextSink.h); they are drawn at the font renderer's next flush. With
// dropShadow, a black shadow of the colour's alpha goes first at (x+2, y+2).
// rotation is in radians.
void drawTextVirtualScreen(CFontRenderer* fonts, float x, float y, const char* text, const vec4& colour, CFont* font,
                           float scale, bool dropShadow, float rotation = 0.0f);

// The widest line's width and the sum of the line heights (lines end at line
// feeds), in virtual pixels.
void measureTextVirtual(CFontRenderer* fonts, const char* text, CFont* font, float scale, float* width,
                        float* height);
float measureTextWidthVirtual(CFontRenderer* fonts, const char* text, CFont* font, float scale);
float measureTextHeightVirtual(CFontRenderer* fonts, const char* text, CFont* font, float scale);

// The text with line feeds inserted after spaces so that each line fits the
// width where it can; a word is never broken.
paString wrapTextVirtual(CFontRenderer* fonts, const paString& text, float width, CFont* font, float scale);
// The text itself when all of it fits the width, else its longest fitting
// start followed by "...".
paString trimTextVirtual(CFontRenderer* fonts, const paString& text, float width, CFont* font, float scale);

// The engine's "fontRenderer", for a widget's Lua method that looks fonts
// up; without one, the Lua error "<method>: the engine has no fontRenderer
// service".
CFontRenderer* luaUiFontRenderer(lua_State* L, CEngineServices* engine, const char* method);
