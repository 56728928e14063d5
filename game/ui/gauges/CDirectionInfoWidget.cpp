/*
 * Draws a circle and a letter with up to eight arrows and labels round them, plus an optional side
 * arrow. The arrow loaders fill each direction's image, loadCircle works out where arrows and
 * labels sit, and showDirection switches a direction and replaces its label. These all write to
 * one table indexed by the direction enum, which update walks every frame. Until loadCircle has
 * run the offsets are zero, so shown directions would pile up at the centre.
 */
#include "game/ui/gauges/CDirectionInfoWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/ui/cards/paCardDrawing.h"
#include "game/ui/gauges/paGaugeDrawing.h"

namespace {

// Labels sit at 0.8 of the circle's height from the centre, arrows at 0.7
// of that; the diagonals at the same distance (cos 45 degrees).
constexpr float kDirectionLabelReach = 0.8f;
// Together with the label reach this puts arrows at 0.56 of the circle's height, just outside its
// edge at 0.5.
constexpr float kDirectionArrowReach = 0.7f;
constexpr float kDirectionCos45 = 0.70710677f;

} // namespace

CDirectionInfoWidget::CDirectionInfoWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CDirectionInfoWidget::dispose() { releaseUiTexture(m_atlas); }

bool CDirectionInfoWidget::isLoaded() const { return gaugeAtlasLoaded(m_atlas); }

void CDirectionInfoWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

void CDirectionInfoWidget::loadUpArrow(float w, float h, float left, float top, float right, float bottom)
{
    m_directions[DIR_UP].arrowQuad = makeAtlasPiece(w, h, left, top, right, bottom);
    // Top and bottom swapped turn the up arrow into the down arrow without a second image.
    m_directions[DIR_DOWN].arrowQuad = makeAtlasPiece(w, h, left, bottom, right, top);
}

void CDirectionInfoWidget::loadRightArrow(float w, float h, float left, float top, float right, float bottom)
{
    m_directions[DIR_RIGHT].arrowQuad = makeAtlasPiece(w, h, left, top, right, bottom);
    m_directions[DIR_LEFT].arrowQuad = makeAtlasPiece(w, h, right, top, left, bottom);
}

void CDirectionInfoWidget::loadUpRightArrow(float w, float h, float left, float top, float right, float bottom)
{
    m_directions[DIR_UPRIGHT].arrowQuad = makeAtlasPiece(w, h, left, top, right, bottom);
    m_directions[DIR_DOWNRIGHT].arrowQuad = makeAtlasPiece(w, h, left, bottom, right, top);
    // One diagonal image serves four corners: swapping top and bottom mirrors it downwards,
    // swapping left and right mirrors it leftwards, and this corner needs both.
    m_directions[DIR_DOWNLEFT].arrowQuad = makeAtlasPiece(w, h, right, bottom, left, top);
    m_directions[DIR_UPLEFT].arrowQuad = makeAtlasPiece(w, h, right, top, left, bottom);
}

void CDirectionInfoWidget::loadLetter(float w, float h, float left, float top, float right, float bottom)
{
    m_letter = makeAtlasPiece(w, h, left, top, right, bottom);
}

void CDirectionInfoWidget::loadCircle(float w, float h, float left, float top, float right, float bottom)
{
    m_circle = makeAtlasPiece(w, h, left, top, right, bottom);
    const float r = kDirectionLabelReach * h;
    // For a circle 100 high r is 80 and d about 56.6, so the diagonal labels are as far from the
    // centre as the straight ones. Their arrows sit at 56 and about 39.6 on each axis.
    const float d = r * kDirectionCos45;
    using A = paDirectionLabelAlign;
    struct Layout {
        float tx, ty, ax, ay;
        A align;
    };
    const float k = kDirectionArrowReach;
    // The rows follow the enum's order, clockwise from up, and negative y is upwards. Labels on
    // the right start at their point and those on the left end at it, so the text grows away from
    // the circle. A direction added to the enum needs its row here, or it gets zero offsets.
    const Layout layouts[DIR_Count] = {
        {0.0f, -r, 0.0f, -k * r, A::Centred}, {d, -d, k * d, -k * d, A::After}, {r, 0.0f, k * r, 0.0f, A::After},
        {d, d, k * d, k * d, A::After},       {0.0f, r, 0.0f, k * r, A::Centred}, {-d, d, -k * d, k * d, A::Before},
        {-r, 0.0f, -k * r, 0.0f, A::Before},  {-d, -d, -k * d, -k * d, A::Before},
    };
    for (int32_t i = 0; i < DIR_Count; ++i) {
        DirectionInfoEntry& entry = m_directions[i];
        entry.textOffsetX = layouts[i].tx;
        entry.textOffsetY = layouts[i].ty;
        entry.arrowOffsetX = layouts[i].ax;
        entry.arrowOffsetY = layouts[i].ay;
        entry.textAlign = layouts[i].align;
    }
}

void CDirectionInfoWidget::loadArrow(bool onLeft, float w, float h, float left, float top, float right, float bottom)
{
    // The side is kept because update also needs it for placing the arrow; showArrow decides
    // whether it is drawn at all.
    m_sideArrowOnLeft = onLeft;
    m_sideArrow = onLeft ? makeAtlasPiece(w, h, left, top, right, bottom) : makeAtlasPiece(w, h, right, top, left, bottom);
}

void CDirectionInfoWidget::showDirection(int32_t dir, bool show, const paString& text)
{
    // DIR_Count is a size and not a direction, so it is refused along with negative values before
    // the index reaches the table.
    if (dir < 0 || dir >= DIR_Count)
        paFatal("CDirectionInfoWidget::showDirection: direction %d outside 0 to 7", dir);
    m_directions[dir].shown = show;
    // The label is replaced on every call, even one that hides the direction, so showing it again
    // means passing the text again.
    m_directions[dir].label = text;
}

void CDirectionInfoWidget::update(CEngineServices* engine, float dt)
{
    // This return precedes both the base update and beginScissor, so a skipped frame leaves no
    // scissor open.
    if (gaugeSkipsUpdate(*this))
        return;
    CWidget::update(engine, dt);
    beginScissor(engine);
    const float x = getX(), y = getY(), a = m_fader.value;
    drawGaugePieceCentred(m_aide, m_atlas, m_letter, x, y, a);
    drawGaugePieceCentred(m_aide, m_atlas, m_circle, x, y, a);
    // The arrow touches the centre line from its own side: its right edge is at x when on the
    // left, its left edge otherwise.
    if (showArrow)
        drawGaugePiece(m_aide, m_atlas, m_sideArrow, m_sideArrowOnLeft ? x - m_sideArrow.w : x,
                       y - m_sideArrow.h / 2.0f, a);
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* labelFont = font.use("CDirectionInfoWidget", "font");
    const vec4 colour = colourWithAlpha(textColour, a);
    for (int32_t i = 0; i < DIR_Count; ++i) {
        const DirectionInfoEntry& entry = m_directions[i];
        if (!entry.shown)
            continue;
        drawGaugePieceCentred(m_aide, m_atlas, entry.arrowQuad, x + entry.arrowOffsetX, y + entry.arrowOffsetY, a);
        // A direction without a label still has its arrow, drawn just above.
        if (entry.label.length() == 0)
            continue;
        float px = x + entry.textOffsetX, py = y + entry.textOffsetY;
        const char* text = entry.label.c_str();
        switch (entry.textAlign) {
        case paDirectionLabelAlign::Centred: {
            float tw = 0.0f, th = 0.0f;
            // Measured with the same font and scale as the draw call below; if they differed the
            // label would sit off its point.
            measureTextVirtual(fonts, text, labelFont, kLabelScale, &tw, &th);
            px -= tw / 2.0f;
            // Only up and down are centred in loadCircle's table, so anything other than up moves
            // down. A label 12 high shifts by 6, away from the centre.
            py += i == DIR_UP ? -th / 2.0f : th / 2.0f;
            break;
        }
        case paDirectionLabelAlign::After:
            // Text starts at its point, so no measuring is needed, just a gap of one virtual
            // pixel.
            px += 1.0f;
            break;
        case paDirectionLabelAlign::Before:
            px -= measureTextWidthVirtual(fonts, text, labelFont, kLabelScale);
            break;
        }
        drawTextVirtualScreen(fonts, px, py, text, colour, labelFont, kLabelScale, false);
    }
    endScissor(engine);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_EDirectionInfoDirClassInfo;
PA_LUA_REGISTRATION(luaRegisterEDirectionInfoDir, g_EDirectionInfoDirRegistration);

void luaRegisterEDirectionInfoDir(paLuaTableScope& scope)
{
    // The names must stay in the enum's order and number DIR_Count, since the count passed on
    // comes from the enum and not from this array.
    static const char* const kNames[] = {"DIR_UP",   "DIR_UPRIGHT",  "DIR_RIGHT", "DIR_DOWNRIGHT",
                                         "DIR_DOWN", "DIR_DOWNLEFT", "DIR_LEFT",  "DIR_UPLEFT"};
    luaAddEnum(scope.state(), &g_EDirectionInfoDirClassInfo, "EDirectionInfoDir", kNames, DIR_Count);
}

paLuaClassInfo g_CDirectionInfoWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDirectionInfoWidget, g_CDirectionInfoWidgetRegistration);

namespace {

void directionInfoLoadAtlas(CDirectionInfoWidget& info, lua_State* L, CEngineServices* engine, const char* name)
{
    info.setAtlas(luaLoadUiTexture(L, engine, name, "CDirectionInfoWidget.loadAtlas"));
}

// A nil text shows the direction without a label.
void directionInfoShow(CDirectionInfoWidget& info, lua_State* L, EDirectionInfoDir dir, bool show,
                       paLuaOptional<paString> text)
{
    // The widget's own check ends in paFatal, so a bad direction from a script is caught here
    // first and raised as a Lua error.
    if (dir < 0 || dir >= DIR_Count)
        luaL_error(L, "CDirectionInfoWidget.showDirection: direction %d outside 0 to 7", int(dir));
    info.showDirection(dir, show, text.present ? text.value : paString());
}

} // namespace

void luaRegisterCDirectionInfoWidget(paLuaTableScope& scope)
{
    using W = CDirectionInfoWidget;
    // Besides the base and the draw aide, the font class and the direction enum are registered
    // first, as the font property and showDirection use them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaRunClassRegistration(scope, g_EDirectionInfoDirRegistration);
    luaBeginClass<W, CWidget>(scope, "CDirectionInfoWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &directionInfoLoadAtlas)
        .method("loadUpArrow", &W::loadUpArrow)
        .method("loadRightArrow", &W::loadRightArrow)
        .method("loadUpRightArrow", &W::loadUpRightArrow)
        .method("loadLetter", &W::loadLetter)
        .method("loadCircle", &W::loadCircle)
        .method("loadArrow", &W::loadArrow)
        .method("showDirection", &directionInfoShow)
        .property("font", &luaWidgetFontOf<W, &W::font>, &luaSetWidgetFont<W, &W::font>)
        .field("showArrow", &W::showArrow)
        .field("textColour", &W::textColour);
}
