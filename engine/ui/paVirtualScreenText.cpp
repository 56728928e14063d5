/*
 * Converts between virtual pixels and the font renderer's screen fractions. Drawing goes through
 * the current text sink, while measuring, wrapping and trimming ask the font renderer directly, so
 * an installed sink does not affect them.
 */
#include "engine/ui/paVirtualScreenText.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paUiTextSink.h"

void drawTextVirtualScreen(CFontRenderer* fonts, float x, float y, const char* text, const vec4& colour, CFont* font,
                           float scale, bool dropShadow, float rotation)
{
    paUiTextSink::current().drawText(fonts, x, y, text, colour, font, scale, dropShadow, rotation);
}

void measureTextVirtual(CFontRenderer* fonts, const char* text, CFont* font, float scale, float* width,
                        float* height)
{
    // These stay zero without a renderer, so a requested output is written in either case; the two
    // single-extent helpers below rely on that for their uninitialised locals.
    float w = 0.0f, h = 0.0f;
    if (fonts) {
        const paTextMetrics metrics = fonts->measureText(text, 0.0f, 0.0f, scale, scale, font, true);
        w = metrics.width * kVirtualScreenWidth;
        h = metrics.height * kVirtualScreenHeight;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

float measureTextWidthVirtual(CFontRenderer* fonts, const char* text, CFont* font, float scale)
{
    float width;
    measureTextVirtual(fonts, text, font, scale, &width, nullptr);
    return width;
}

float measureTextHeightVirtual(CFontRenderer* fonts, const char* text, CFont* font, float scale)
{
    float height;
    measureTextVirtual(fonts, text, font, scale, nullptr, &height);
    return height;
}

paString wrapTextVirtual(CFontRenderer* fonts, const paString& text, float width, CFont* font, float scale)
{
    // Without a renderer the text comes back unwrapped, and a null one stays null.
    if (!fonts || text.isNull())
        return text;
    char* wrapped =
        fonts->wrapText(text.c_str(), text.length(), width * kVirtualToScreenX, font, scale, true);
    // Out of memory: the text stays as it was rather than going.
    if (!wrapped)
        return text;
    // The renderer's buffer is this function's to free, which must wait until the string has been
    // made from it.
    paString result = paString::fromCString(wrapped);
    paFree(wrapped);
    return result;
}

paString trimTextVirtual(CFontRenderer* fonts, const paString& text, float width, CFont* font, float scale)
{
    if (!fonts || text.isNull())
        return text;
    // The width limit is passed as a screen fraction: 320 virtual pixels become 0.25.
    return fonts->trimString(text.c_str(), width * kVirtualToScreenX, font, scale, true);
}

CFontRenderer* luaUiFontRenderer(lua_State* L, CEngineServices* engine, const char* method)
{
    auto* fonts = engine ? static_cast<CFontRenderer*>(engine->findService("fontRenderer")) : nullptr;
    // The Lua error does not return, so a caller never gets null.
    if (!fonts)
        luaL_error(L, "%s: the engine has no fontRenderer service", method);
    return fonts;
}
