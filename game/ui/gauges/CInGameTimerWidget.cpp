/*
 * Draws a whole number of seconds over one of two images cut from the same atlas. The load and
 * setter calls supply the atlas, both images and the font, and scripts write `time`. Each update
 * picks an image from that time, draws it and centres the number on it. Nothing here counts down:
 * `dt` goes only to the base widget.
 */
#include "game/ui/gauges/CInGameTimerWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/ui/cards/paCardDrawing.h"
#include "game/ui/gauges/paGaugeDrawing.h"

namespace {

// The number sits this far below the image's middle.
constexpr float kTimerTextDrop = 3.0f;
// The largest float below 2^31: every float up to it converts to an int32_t.
constexpr float kTimerLargestWhole = 2147483520.0f;

} // namespace

CInGameTimerWidget::CInGameTimerWidget(CTextureDrawAide* aide) : m_aide(aide) {}

// Covers a widget destroyed without a dispose call, so the atlas reference is still given back.
CInGameTimerWidget::~CInGameTimerWidget() { releaseUiTexture(m_atlas); }

void CInGameTimerWidget::dispose() { releaseUiTexture(m_atlas); }

bool CInGameTimerWidget::isLoaded() const { return gaugeAtlasLoaded(m_atlas); }

void CInGameTimerWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

void CInGameTimerWidget::setBlackTimer(float w, float h, float u0, float v0, float u1, float v1)
{
    // Holds no position or fade: drawGaugePiece puts those into a copy at each draw.
    m_blackTimer = makeAtlasPiece(w, h, u0, v0, u1, v1);
}

void CInGameTimerWidget::setRedTimer(float w, float h, float u0, float v0, float u1, float v1)
{
    m_redTimer = makeAtlasPiece(w, h, u0, v0, u1, v1);
}

int32_t CInGameTimerWidget::wholeSeconds(float time)
{
    // Converting a float outside the int32_t range is undefined in C++, so both ends are held
    // first: 3e9 gives 2147483520. A NaN fails both tests, then fails `time == time` and gives 0.
    if (time >= kTimerLargestWhole)
        return int32_t(kTimerLargestWhole);
    if (time <= -kTimerLargestWhole)
        return -int32_t(kTimerLargestWhole);
    return time == time ? int32_t(time) : 0;
}

void CInGameTimerWidget::update(CEngineServices* engine, float dt)
{
    // Leaves before beginScissor, so the begin and end calls stay paired.
    if (gaugeSkipsUpdate(*this))
        return;
    CWidget::update(engine, dt);
    beginScissor(engine);
    // Changes the member itself, so a script that wrote -0.3 reads back 0.
    if (time < 0.0f)
        time = 0.0f;
    // The red image arrives just as the digit drops from 5 to 4: 5.0 is black, 4.99 is red.
    const CUIQuad& image = time < kRedBelow ? m_redTimer : m_blackTimer;
    const float x = getX(), y = getY(), f = m_fader.value;
    drawGaugePiece(m_aide, m_atlas, image, x, y, f);
    paFixedString260 text;
    text.format("%d", wholeSeconds(time));
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* numberFont = font.use("CInGameTimerWidget", "font");
    // The width is needed to centre the text: a 40 wide image at x 100 with 12 wide text starts
    // the text at 100 + 20 - 6 = 114.
    const float t = measureTextWidthVirtual(fonts, text.c_str(), numberFont, 1.0f);
    drawTextVirtualScreen(fonts, x + image.w * 0.5f - t * 0.5f, y + image.h * 0.5f + kTimerTextDrop, text.c_str(),
                          vec4(1.0f, 1.0f, 1.0f, f), numberFont, 1.0f, false);
    endScissor(engine);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CInGameTimerWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInGameTimerWidget, g_CInGameTimerWidgetRegistration);

namespace {

void timerLoadAtlas(CInGameTimerWidget& timer, lua_State* L, CEngineServices* engine, const char* name)
{
    timer.setAtlas(luaLoadUiTexture(L, engine, name, "CInGameTimerWidget.loadAtlas"));
}

// No font of that name: the default font.
void timerSetFont(CInGameTimerWidget& timer, lua_State* L, CEngineServices* engine, const char* name)
{
    timer.font.reset(luaUiFontRenderer(L, engine, "CInGameTimerWidget.setFont")->getFontByName(name));
}

} // namespace

void luaRegisterCInGameTimerWidget(paLuaTableScope& scope)
{
    using W = CInGameTimerWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<W, CWidget>(scope, "CInGameTimerWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &timerLoadAtlas)
        .method("setBlackTimer", &W::setBlackTimer)
        .method("setRedTimer", &W::setRedTimer)
        .method("setFont", &timerSetFont)
        .field("time", &W::time);
}
