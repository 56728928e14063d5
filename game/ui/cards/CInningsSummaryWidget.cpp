/*
 * Keeps the texts and textures for one innings and redraws the panel from them on each enabled
 * update. The data setters only store, while the layout fields, which scripts write directly, are
 * read during drawing, so a change shows at the next update. The exception is the club icon: its
 * folder is picked when it is loaded, so bigFormat and logoPosSet must be set before loadClubIcon
 * runs. Drawing goes from back to front: title bar, title texts, score plate and score, highlight
 * columns, icon, then the player rows. One switch, highlightColumnXSet, moves the overs, label,
 * bowler names and figures to a second layout.
 */
#include "game/ui/cards/CInningsSummaryWidget.h"

#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScissor.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/ui/cards/paCardDrawing.h"
#include "game/ui/clubs/paClubIcons.h"


// The aide is only borrowed: dispose does not release it, and update draws through it without a
// null check, so it must be valid before the first enabled update.
CInningsSummaryWidget::CInningsSummaryWidget(CTextureDrawAide* aide) : m_aide(aide) {}

// Gives up the three texture references this widget owns. The texts and rows stay as they are.
void CInningsSummaryWidget::dispose()
{
    releaseUiTexture(m_util);
    releaseUiTexture(m_clubIcon);
    releaseUiTexture(m_scoreTexture);
}

// Holds rather than replaces: the caller keeps its own reference and still has to give it back.
// setScoreTexture works the other way round, so the two are not interchangeable.
void CInningsSummaryWidget::setUtilTexture(CTexture2* texture)
{
    holdUiTexture(m_util, texture);
}

// Suits a texture fresh from a loader, whose reference passes straight to the widget. A caller
// that goes on using the texture needs another reference of its own.
void CInningsSummaryWidget::setScoreTexture(CTexture2* texture) { replaceUiTexture(m_scoreTexture, texture); }

void CInningsSummaryWidget::setInningsLabel(const char* label)
{
    // The flag is kept apart from the text because an empty label still counts as a label. Only
    // null turns it off, and update then skips the label.
    m_hasInningsLabel = label != nullptr;
    m_inningsLabel = paString::fromCString(label ? label : "");
}

void CInningsSummaryWidget::loadClubIcon(paTextureManager* textures, const char* icon)
{
    char path[160];
    // Either flag alone selects the mirrored folder. The choice is made once, here, so changing a
    // flag later leaves the loaded icon in place until the next load.
    clubIconPath(bigFormat || logoPosSet ? "clubicons_mirrored" : "clubicons_small", icon, path, sizeof path);
    // Without a manager the old icon is still given back and the member becomes null, which
    // drawIcon takes as nothing to draw.
    replaceUiTexture(m_clubIcon, textures ? textures->load(path) : nullptr);
}

void CInningsSummaryWidget::setScore(bool wicketsFirst, bool declared, int32_t wickets, int32_t runs)
{
    // For 250 runs and 6 wickets, declared, this gives "250/6 dec", or "6/250 dec" with
    // wicketsFirst. The text is built here and not during drawing, so a change of order needs
    // another call.
    m_scoreText.format("%d/%d%s", int(wicketsFirst ? wickets : runs), int(wicketsFirst ? runs : wickets),
                       declared ? " dec" : "");
}

void CInningsSummaryWidget::setBatsmanRow(int32_t row, const char* name, const char* figures)
{
    // The check comes before the index is used, as the array holds exactly kPlayerRows entries.
    // Rows 0 to 3 pass; -1 and 4 are fatal.
    if (row < 0 || row >= kPlayerRows)
        paFatal("CInningsSummaryWidget::setBatsmanRow: row %d is outside 0 to 3", int(row));
    // Replaces both texts of the row together, null becoming empty, so a row never mixes a new
    // name with old figures.
    m_batsmen[row] = {paString::fromCString(name ? name : ""), paString::fromCString(figures ? figures : "")};
}

// The bowlers' counterpart of setBatsmanRow, with the same range and null rules. The two lists are
// filled independently, so row 2 may have a batsman and no bowler.
void CInningsSummaryWidget::setBowlerRow(int32_t row, const char* name, const char* figures)
{
    if (row < 0 || row >= kPlayerRows)
        paFatal("CInningsSummaryWidget::setBowlerRow: row %d is outside 0 to 3", int(row));
    m_bowlers[row] = {paString::fromCString(name ? name : ""), paString::fromCString(figures ? figures : "")};
}

int32_t CInningsSummaryWidget::drawnRowCount() const
{
    // A separate flag marks the count as set, because 0 is a real setting that draws no rows and
    // so cannot also mean "use the default".
    if (!numPlayerRowsSet)
        return bigFormat ? 4 : 3;
    // Clamped because update indexes both row arrays up to this count: 7 becomes 4 and -1 becomes
    // 0.
    return numPlayerRows < 0 ? 0 : numPlayerRows > kPlayerRows ? kPlayerRows : numPlayerRows;
}

// Draws the club icon in one of two ways, chosen by logoPosSet: stretched into a box that moves
// with the widget, or at its own size at a fixed position.
void CInningsSummaryWidget::drawIcon(CEngineServices* engine, float x, float y, float fade)
{
    // A texture that is not loaded yet is skipped for this update and tried again at the next one,
    // so the icon appears once loading has finished.
    if (ignoreLogo || !m_clubIcon || !m_clubIcon->isLoaded())
        return;
    m_logoQuad.alpha = fade;
    CRenderInterface* renderer = renderInterfaceOf(engine);
    if (!logoPosSet) {
        // Here logoX and logoY are offsets from the widget's corner, and the icon is stretched to
        // logoW by logoH whatever its own size.
        m_logoQuad.x = x + logoX;
        m_logoQuad.y = y + logoY;
        m_logoQuad.w = logoW;
        m_logoQuad.h = logoH;
        m_aide->drawImageCell(m_clubIcon, m_aide->cellShader(), m_logoQuad);
    } else {
        // Here logoX and logoY are used without adding the widget's x and y, so the icon does not
        // follow the widget. It keeps its own size and is centred across logoW: with logoX 100,
        // logoW 200 and an icon 256 wide, its left edge is at 100 + 100 - 128 = 72.
        const float iconW = float(m_clubIcon->getWidth());
        m_logoQuad.x = logoX + logoW / 2.0f - iconW / 2.0f;
        m_logoQuad.y = logoY;
        m_logoQuad.w = iconW;
        m_logoQuad.h = float(m_clubIcon->getHeight());
        // An icon drawn at its own height can be taller than logoH, so the scissor cuts off what
        // falls below logoY + logoH.
        const CRectangle clip{{m_logoQuad.x, logoY}, {m_logoQuad.x + logoW, logoY + logoH}};
        setScissorVirtual(renderer, &clip);
        m_aide->drawImageCell(m_clubIcon, m_aide->cellShader(), m_logoQuad);
    }
    // Must be cleared before returning, because update draws the player rows next and they would
    // otherwise be clipped to the logo's area.
    setScissorVirtual(renderer, nullptr);
}

void CInningsSummaryWidget::update(CEngineServices* engine, float dt)
{
    // Returns before the base class update too, so a disabled widget neither draws nor advances.
    if (!isEnabled())
        return;
    CWidget::update(engine, dt);
    // The fade and position are read after the base update, so anything it changes is used in this
    // same pass. Everything drawn below shares this one fade.
    const float fade = m_fader.value;
    const float x = getX(), y = getY();
    const bool hl = highlightColumnXSet;
    const float hx = highlightColumnX, hw = highlightColumnWidth, hh = highlightColumnHeight;
    CFontRenderer* fonts = fontRendererOf(engine);

    // Without the util texture only the bar is left out; the title texts below are still drawn.
    drawCardBand(m_aide, m_util, m_titleBarQuad, x, y, titleBarW, titleBarH, titleBarColour, fade);

    CFont* titleFont = titleTextFont.use("CInningsSummaryWidget", "titleTextFont");
    const vec4 titleColour = colourWithAlpha(titleTextColour, fade);
    const float ty = y + titleTextY;
    if (!ignoreTeamName)
        drawTextVirtualScreen(fonts, x + titleClubNameX, ty, m_clubName.c_str(), titleColour, titleFont, 1.0f, false);
    // With highlight columns the overs start highlightColumnX in from the bar's right edge: a bar
    // 600 wide and an offset of 200 put them at x + 400. titleOversX is then ignored.
    drawTextVirtualScreen(fonts, hl ? x + titleBarW - hx : x + titleOversX, ty, m_oversText.c_str(), titleColour,
                          titleFont, 1.0f, false);
    // With highlight columns the label starts at the same x as the batsmen's names. Otherwise it
    // is measured and placed to end at titleInningsRightX, so its length shifts its left edge.
    if (m_hasInningsLabel) {
        if (hl)
            drawTextVirtualScreen(fonts, x + bestBatsmanX + bestPlayerNameX, ty, m_inningsLabel.c_str(), titleColour,
                                  titleFont, 1.0f, false);
        else
            drawTextEndingAt(fonts, x + titleInningsRightX, ty, m_inningsLabel.c_str(), titleColour, titleFont);
    }

    // ignoreTitleElement hides just the plate; the score text further down is drawn either way.
    if (!ignoreTitleElement && m_scoreTexture) {
        const float plateW = float(m_scoreTexture->getWidth());
        // Lines the plate's right edge up with the bar's before the offset: a plate 120 wide on a
        // bar 600 wide starts at x + 480. It keeps its own size and is not stretched to titleBarH.
        m_scorePlateQuad.x = x + titleBarW - plateW + scoreTextureOffsetX;
        m_scorePlateQuad.y = y + scoreTextureOffsetY;
        m_scorePlateQuad.w = plateW;
        m_scorePlateQuad.h = float(m_scoreTexture->getHeight());
        m_scorePlateQuad.alpha = fade;
        m_aide->drawImageCell(m_scoreTexture, m_aide->cellShader(), m_scorePlateQuad);
    }
    // Drawn after the plate so that the score lies on top of it.
    drawTextEndingAt(fonts, x + scoreRightX, ty, m_scoreText.c_str(), colourWithAlpha(scoreColour, fade),
                     scoreFont.use("CInningsSummaryWidget", "scoreFont"));

    // Both columns hang from the bottom of the title bar and are drawn before the rows, so the
    // figures stay readable over them. The first starts at highlightColumnX, the second ends at
    // the bar's right edge.
    if (hl && m_util) {
        CUIQuad column;
        column.w = hw;
        column.h = hh;
        copyColour(highlightColour, column.black);
        // The colour's own alpha is multiplied by the fade, so a half-transparent highlight stays
        // in proportion: 0.5 at a fade of 0.5 is drawn at 0.25.
        column.alpha = highlightColour.w * fade;
        column.x = x + hx;
        column.y = y + titleBarH;
        m_aide->drawImageCell(m_util, m_aide->cellShader(), column);
        column.x = x + titleBarW - hw;
        m_aide->drawImageCell(m_util, m_aide->cellShader(), column);
    }

    drawIcon(engine, x, y, fade);

    CFont* nameFont = bestPlayerNameFont.use("CInningsSummaryWidget", "bestPlayerNameFont");
    CFont* whyFont = bestPlayerWhyFont.use("CInningsSummaryWidget", "bestPlayerWhyFont");
    const vec4 nameColour = colourWithAlpha(bestPlayerNameColour, fade);
    const vec4 whyColour = colourWithAlpha(bestPlayerWhyColour, fade);
    // Counts rows to draw, not rows filled: a row without data still takes its place and draws
    // empty texts.
    const int32_t rows = drawnRowCount();
    for (int32_t r = 0; r < rows; ++r) {
        const float ry = y + bestPlayerFirstGuyY + float(r) * bestPlayerRowHeight;
        const PlayerRow& batsman = m_batsmen[r];
        const PlayerRow& bowler = m_bowlers[r];
        drawTextVirtualScreen(fonts, x + bestBatsmanX + bestPlayerNameX, ry, batsman.name.c_str(), nameColour,
                              nameFont, 1.0f, false);
        // Centres the figures on the first column: with an offset of 200 and a width of 80 the
        // centre is x + 240. Without columns they end at a right edge measured from bestBatsmanX.
        if (hl)
            drawTextCentredOn(fonts, x + hx + hw / 2.0f, ry, batsman.figures.c_str(), whyColour, whyFont);
        else
            drawTextEndingAt(fonts, x + bestBatsmanX + bestPlayerWhyRightX, ry, batsman.figures.c_str(), whyColour,
                             whyFont);
        // The bowler's name starts highlightColumnX before the second column. With a bar of 600,
        // columns 80 wide and an offset of 200, the column begins at x + 520 and the name at x +
        // 320. bestBowlerX counts only in the layout without columns.
        drawTextVirtualScreen(fonts, hl ? x + titleBarW - hw - hx : x + bestBowlerX + bestPlayerNameX, ry,
                              bowler.name.c_str(), nameColour, nameFont, 1.0f, false);
        if (hl)
            drawTextCentredOn(fonts, x + titleBarW - hw / 2.0f, ry, bowler.figures.c_str(), whyColour, whyFont);
        else
            drawTextEndingAt(fonts, x + bestBowlerX + bestPlayerWhyRightX, ry, bowler.figures.c_str(), whyColour,
                             whyFont);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CInningsSummaryWidgetClassInfo;
// On the start-up list as well, so that the match result's filler can name
// the class; the hub's row 8 asks for it in its place.
PA_LUA_REGISTRATION(luaRegisterCInningsSummaryWidget, g_CInningsSummaryWidgetRegistration);

namespace {

// Lets scripts give a texture name instead of a texture. It is a free function because loading
// needs the Lua state and the engine, which the widget does not keep.
void summaryLoadScoreTexture(CInningsSummaryWidget& summary, lua_State* L, CEngineServices* engine,
                             const char* name)
{
    // The loader's reference goes straight to setScoreTexture, which takes it over, so nothing is
    // released here.
    summary.setScoreTexture(luaLoadUiTexture(L, engine, name, "CInningsSummaryWidget.loadScoreTexture"));
}

} // namespace

// Publishes the widget to scripts. The data setters are not exposed: scripts control the look, and
// the innings texts come from C++.
void luaRegisterCInningsSummaryWidget(paLuaTableScope& scope)
{
    using W = CInningsSummaryWidget;
    // The base class, the constructor's aide and the font type are registered first, because the
    // declaration below refers to them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<W, CWidget>(scope, "CInningsSummaryWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &W::setUtilTexture)
        .method("loadScoreTexture", &summaryLoadScoreTexture)
        .field("bigFormat", &W::bigFormat)
        .field("ignoreLogo", &W::ignoreLogo)
        .field("logoPosSet", &W::logoPosSet)
        .field("ignoreTeamName", &W::ignoreTeamName)
        .field("ignoreTitleElement", &W::ignoreTitleElement)
        .flagged<&W::numPlayerRows, &W::numPlayerRowsSet>("numPlayerRows")
        .flagged<&W::highlightColumnX, &W::highlightColumnXSet>("highlightColumnX")
        .field("highlightColumnWidth", &W::highlightColumnWidth)
        .field("highlightColumnHeight", &W::highlightColumnHeight)
        .field("highlightColour", &W::highlightColour)
        .field("logoX", &W::logoX)
        .field("logoY", &W::logoY)
        .field("logoH", &W::logoH)
        .field("logoW", &W::logoW)
        .field("titleBarColour", &W::titleBarColour)
        .field("titleBarW", &W::titleBarW)
        .field("titleBarH", &W::titleBarH)
        .property("titleTextFont", &luaWidgetFontOf<W, &W::titleTextFont>, &luaSetWidgetFont<W, &W::titleTextFont>)
        .field("titleTextColour", &W::titleTextColour)
        .field("titleTextY", &W::titleTextY)
        .field("titleClubNameX", &W::titleClubNameX)
        .field("titleInningsRightX", &W::titleInningsRightX)
        .field("titleOversX", &W::titleOversX)
        .property("scoreFont", &luaWidgetFontOf<W, &W::scoreFont>, &luaSetWidgetFont<W, &W::scoreFont>)
        .field("scoreColour", &W::scoreColour)
        .field("scoreRightX", &W::scoreRightX)
        .field("scoreTextureOffsetX", &W::scoreTextureOffsetX)
        .field("scoreTextureOffsetY", &W::scoreTextureOffsetY)
        .property("bestPlayerNameFont", &luaWidgetFontOf<W, &W::bestPlayerNameFont>,
                  &luaSetWidgetFont<W, &W::bestPlayerNameFont>)
        .field("bestPlayerNameColour", &W::bestPlayerNameColour)
        .field("bestPlayerNameX", &W::bestPlayerNameX)
        .property("bestPlayerWhyFont", &luaWidgetFontOf<W, &W::bestPlayerWhyFont>,
                  &luaSetWidgetFont<W, &W::bestPlayerWhyFont>)
        .field("bestPlayerWhyColour", &W::bestPlayerWhyColour)
        .field("bestPlayerWhyRightX", &W::bestPlayerWhyRightX)
        .field("bestPlayerRowHeight", &W::bestPlayerRowHeight)
        .field("bestPlayerFirstGuyY", &W::bestPlayerFirstGuyY)
        .field("bestBatsmanX", &W::bestBatsmanX)
        .field("bestBowlerX", &W::bestBowlerX);
}
