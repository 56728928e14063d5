/*
 * Draws a scrolling menu of clubs, each row with an icon, name, era, two star ratings and a rank
 * cell. Scripts set the textures, fonts and star cells and add items, which are stored as copies.
 * Nothing is drawn until all five shared textures are loaded; then update lays down the row
 * plates, runs the rows and ends with the optional frame. The club icons are not part of that
 * wait: render asks for each one when its row is first drawn. Club lookups go by id and answer -1
 * when there is nothing to give.
 */
#include "game/ui/clubs/CClubMenuWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "engine/ui/widgets/CDropShadowWidget.h"
#include "game/ui/clubs/paClubIcons.h"

#include <algorithm>

namespace {

const char* const kClubMenuName = "CClubMenuWidget";

// Callers give the cell's two corners, but a quad's uvRect holds a corner and a size. With u0 =
// 0.25 and u1 = 0.75 it stores 0.25 and 0.5.
void clubMenuSetStar(CUIQuad& quad, float w, float h, float u0, float v0, float u1, float v1)
{
    quad.w = w;
    quad.h = h;
    quad.uvRect[0] = u0;
    quad.uvRect[1] = v0;
    quad.uvRect[2] = u1 - u0;
    quad.uvRect[3] = v1 - v0;
}

bool clubMenuLoaded(CTexture2* texture) { return texture && texture->isLoaded(); }

} // namespace

// The frame is a widget of its own with its own fader. It gets -1 as its auto-fade time, and
// fadeIn and fadeOut below start its fades together with the menu's.
CClubMenuWidget::CClubMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide), m_frame(std::make_unique<CDropShadowWidget>(aide))
{
    m_frame->setAutoFadeOnEnabledToggle(-1.0f);
}

// This runs dispose even if the owner has already called it, so every step in there must bear a
// second run. Inside a destructor the call reaches this class's version, not a derived one.
CClubMenuWidget::~CClubMenuWidget() { dispose(); }

// The items stay in the list and lose only their icons.
void CClubMenuWidget::dispose()
{
    m_frame->dispose();
    for (CTexture2** texture : {&m_rowTexture, &m_highlightTexture, &m_starAtlas, &m_starAtlasHighlighted, &m_rankTexture})
        releaseUiTexture(*texture);
    for (CClubMenuItem& stored : m_items)
        stored.releaseIcon();
}

// A texture that was never set counts as not loaded. Both star atlases are needed even while no
// row is highlighted.
bool CClubMenuWidget::isLoaded() const
{
    return clubMenuLoaded(m_rowTexture) && clubMenuLoaded(m_highlightTexture) && clubMenuLoaded(m_rankTexture) &&
           clubMenuLoaded(m_starAtlas) && clubMenuLoaded(m_starAtlasHighlighted);
}

// The menu's fader does not reach the frame, so both are started with the same duration; otherwise
// the shadow would stay behind or appear at once.
void CClubMenuWidget::fadeIn(float duration)
{
    CWidget::fadeIn(duration);
    m_frame->fadeIn(duration);
}

void CClubMenuWidget::fadeOut(float duration)
{
    CWidget::fadeOut(duration);
    m_frame->fadeOut(duration);
}

// Takes over the caller's three references, as adoptIcon does for an item.
void CClubMenuWidget::adoptTextures(CTexture2* row, CTexture2* highlight, CTexture2* rank)
{
    replaceUiTexture(m_rowTexture, row);
    replaceUiTexture(m_highlightTexture, highlight);
    replaceUiTexture(m_rankTexture, rank);
}

void CClubMenuWidget::adoptStarAtlases(CTexture2* atlas, CTexture2* highlightedAtlas)
{
    replaceUiTexture(m_starAtlas, atlas);
    replaceUiTexture(m_starAtlasHighlighted, highlightedAtlas);
}

void CClubMenuWidget::setUtilTexture(CTexture2* texture) { m_frame->setUtilTexture(texture); }

void CClubMenuWidget::setFonts(CFont* title, CFont* era, CFont* skills)
{
    m_titleFont.reset(title);
    m_eraFont.reset(era);
    m_skillsFont.reset(skills);
}

// The width given here is also the step between stars in drawStars, for full and half stars too.
void CClubMenuWidget::starSetEmpty(float w, float h, float u0, float v0, float u1, float v1)
{
    clubMenuSetStar(m_emptyStar, w, h, u0, v0, u1, v1);
}

void CClubMenuWidget::starSetFull(float w, float h, float u0, float v0, float u1, float v1)
{
    clubMenuSetStar(m_fullStar, w, h, u0, v0, u1, v1);
}

void CClubMenuWidget::starSetHalf(float w, float h, float u0, float v0, float u1, float v1)
{
    clubMenuSetStar(m_halfStar, w, h, u0, v0, u1, v1);
}

// Destroying an item gives back its icon reference.
void CClubMenuWidget::clearItems()
{
    while (!m_items.empty())
        m_items.pop_back();
}

// The stored copy holds its own icon reference, so the caller's item may go away. The scroll bar,
// if there is one, learns the new count with each item added.
void CClubMenuWidget::addItem(const CClubMenuItem& item)
{
    m_items.push_back(item);
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
}

// Entries that are no club come before all clubs. Two of them compare as equal, which std::sort
// needs for a consistent order, but it may then leave them in either order, as it may two clubs of
// the same name. The start and highlight indices are not moved, so the highlight can end up on
// another club.
void CClubMenuWidget::sortByName()
{
    std::sort(m_items.begin(), m_items.end(), [](const CClubMenuItem& a, const CClubMenuItem& b) {
        const bool aNone = a.clubId == CClubMenuItem::kNotAClub, bNone = b.clubId == CClubMenuItem::kNotAClub;
        if (aNone || bNone)
            return aNone && !bNone;
        return a.name.lessThan(b.name);
    });
}

// Measures with the font and scale that render uses for the name. render itself draws names
// untrimmed, so a long name has to be fitted before its item is added.
paString CClubMenuWidget::fitTitleText(CEngineServices* engine, const paString& text) const
{
    return trimTextVirtual(fontRendererOf(engine), text, titleTrimW, m_titleFont.use(kClubMenuName, "title font"),
                           1.0f);
}

// Gives the first match. Ids are stored in a byte, so a value outside 0 to 255 is never found, and
// 255 finds the first entry that is no club.
int32_t CClubMenuWidget::indexOfClub(int32_t clubId) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].clubId == clubId)
            return int32_t(i);
    return -1;
}

// Scrolls only if the item is out of view, and then keeps the highlight on its row where the
// list's ends allow. With 20 items, 5 rows and the highlight on row 2, item 9 gives start 7 and
// row 2, while item 19 is held to start 15 and lands on row 4. An unknown id selects the first
// item.
void CClubMenuWidget::scrollUntilClubIdSelected(int32_t clubId)
{
    const int32_t i = std::max(indexOfClub(clubId), 0);
    const int32_t display = getDisplayCount();
    int32_t start = getStartIndex();
    if (i < start || i > start + display - 1) {
        // Without a highlight the item goes to the top row.
        start = std::min(i - std::max(getHighlightIndex(), 0), itemCount() - display);
        // A list shorter than the display makes the upper limit negative: 3 items in 5 rows give
        // -2, which becomes 0.
        start = std::max(start, 0);
    }
    setActiveItem(start, i - start);
}

// Stepping past an end lands on the opposite end however far the offset goes, so it is no true
// modulo: from item 8 of 10, an offset of 5 gives item 0. An unknown id counts as position -1, so
// an offset of 1 gives the first item. The answer can be 255 when the entry is no club.
int32_t CClubMenuWidget::getRelativeClubId(int32_t clubId, int32_t offset) const
{
    if (m_items.empty())
        return -1;
    // Worked out in 64 bits, so a huge offset from a script cannot overflow before the range
    // checks.
    const int64_t last = int64_t(m_items.size()) - 1;
    int64_t j = int64_t(indexOfClub(clubId)) + offset;
    if (j < 0)
        j = last;
    else if (j > last)
        j = 0;
    return m_items[size_t(j)].clubId;
}

// The highlight may rest on a row with no item, in a short or emptied list, so the active index is
// checked against the count before it is used.
int32_t CClubMenuWidget::getHighlightedClubId() const
{
    const int32_t active = getActiveItemIndex();
    if (getStartIndex() < 0 || getHighlightIndex() < 0 || active >= itemCount())
        return -1;
    return m_items[size_t(active)].clubId;
}

// Returning early also holds back the base update, so a fade started while textures are loading
// waits for them.
void CClubMenuWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    // Comes before the reads below because it steps the fade, bump and links, so position and fade
    // are this frame's. It names CWidget directly; the menu's rows are run by updateRows further
    // down.
    CWidget::update(engine, dt);
    const float x = getX(), y = getY();
    const float fade = m_fader.value;
    m_rowQuad.x = x;
    m_rowQuad.w = w;
    m_rowQuad.h = rowHeight;
    m_rowQuad.alpha = fade;
    // Every display row gets a plate, even one with no item, so a short list keeps its full
    // height. The plates go first so that the row contents lie over them.
    for (int32_t row = 0; row < getDisplayCount(); ++row) {
        m_rowQuad.y = y + float(row) * rowHeight;
        m_aide->drawImageCell(m_rowTexture, m_aide->cellShader(), m_rowQuad);
    }
    updateRows(engine, dt, x, y);
    // The frame is placed anew on each draw, so it follows the menu as it moves. Its height covers
    // all display rows: 8 rows of 40 give 320.
    if (frameDropShadowEnabled) {
        m_frame->setEnabled(true);
        m_frame->setX(x);
        m_frame->setY(y);
        m_frame->w = w;
        m_frame->h = float(getDisplayCount()) * rowHeight;
        m_frame->update(engine, dt);
    }
}

// Star k is full from 2k + 2 half-stars and half at exactly 2k + 1. A rating of 7 gives three full
// stars, one half and one empty. The same three cells are used with either atlas, so both atlases
// must share one layout. The quads are members whose position and alpha are overwritten for each
// star.
void CClubMenuWidget::drawStars(float x0, float y0, CTexture2* atlas, int32_t halfStars, float alpha)
{
    for (int32_t k = 0; k < 5; ++k) {
        CUIQuad& quad = halfStars >= 2 * k + 2 ? m_fullStar : (halfStars == 2 * k + 1 ? m_halfStar : m_emptyStar);
        quad.x = x0 + float(k) * m_emptyStar.w;
        quad.y = y0;
        quad.alpha = alpha;
        m_aide->drawImageCell(atlas, m_aide->cellShader(), quad);
    }
}

// Two inputs carry the highlight: highlighted switches colours and star atlas at once, while
// highlightAlpha scales the band and the text's shift, so those can fade. A row with no item
// behind it returns early and shows just its plate.
void CClubMenuWidget::render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row,
                             bool highlighted, float highlightAlpha)
{
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    CClubMenuItem& item = m_items[size_t(itemIndex)];
    const float rowY = y + float(row) * rowHeight;
    const float fade = m_fader.value;
    if (highlightAlpha > 0.0f) {
        m_highlightQuad.x = x;
        m_highlightQuad.y = rowY + highlightedRowYAdjust;
        m_highlightQuad.w = w;
        m_highlightQuad.h = highlightedRowHeight;
        m_highlightQuad.alpha = fade * highlightAlpha;
        m_aide->drawImageCell(m_highlightTexture, m_aide->cellShader(), m_highlightQuad);
    }
    // An icon that is held but still loading is skipped and its fader is not stepped, so the whole
    // fade-in is seen once it can be drawn. Without an icon the row asks for one by its key; if
    // none comes back, it asks again on the next draw. The icon is drawn at its texture's pixel
    // size.
    if (CTexture2* icon = item.icon()) {
        if (icon->isLoaded()) {
            m_iconQuad.x = x + iconX;
            m_iconQuad.y = rowY + iconY;
            m_iconQuad.w = float(icon->getWidth());
            m_iconQuad.h = float(icon->getHeight());
            m_iconQuad.alpha = item.iconFader.update(dt) * fade;
            m_aide->drawImageCell(icon, m_aide->cellShader(), m_iconQuad);
        }
    } else if (CTexture2* loaded = loadSmallClubIcon(uiTextureManager(engine), item.iconKey.c_str())) {
        // The reference from the load passes to the item, which gives it back when it is released
        // or destroyed.
        item.adoptIcon(loaded);
        item.iconFader.fadeIn(kIconFade);
    }
    CFontRenderer* fonts = fontRendererOf(engine);
    // Moves the name and era sideways in step with the band: a bump of 10 at half highlight shifts
    // them by 5. The ratings and rank stay put.
    const float bump = highlightBump * highlightAlpha;
    drawTextVirtualScreen(fonts, x + titleX + bump, rowY + titleY, item.name.c_str(),
                          colourWithAlpha(highlighted ? titleHighlightColour : titleNormalColour, fade),
                          m_titleFont.use(kClubMenuName, "title font"), 1.0f, false);
    // An entry without a rank ends here, with no era, ratings or rank cell.
    if (item.rank == CClubMenuItem::kNoRank)
        return;
    drawTextVirtualScreen(fonts, x + eraX + bump, rowY + eraY, item.era.c_str(),
                          colourWithAlpha(highlighted ? eraHighlightColour : eraNormalColour, fade),
                          m_eraFont.use(kClubMenuName, "era font"), 1.0f, false);
    CFont* skillsFont = m_skillsFont.use(kClubMenuName, "skills font");
    const vec4 skillsColour = colourWithAlpha(highlighted ? skillsHighlightColour : skillsNormalColour, fade);
    CTexture2* atlas = highlighted ? m_starAtlasHighlighted : m_starAtlas;
    drawTextVirtualScreen(fonts, x + skillsBattingNameX, rowY + skillsNameY, skillsBattingName.c_str(), skillsColour,
                          skillsFont, 1.0f, false);
    drawStars(x + skillsBattingStarX, rowY + skillsStarsY, atlas, item.battingStars, fade);
    // skillsBowlingNameX is where the label ends, unlike the batting one, which is where it
    // starts. The width is measured so that the text can be set back: an end at 300 and a width of
    // 60 start it at 240.
    const float bowlingWidth = measureTextWidthVirtual(fonts, skillsBowlingName.c_str(), skillsFont, 1.0f);
    drawTextVirtualScreen(fonts, x + skillsBowlingNameX - bowlingWidth, rowY + skillsNameY, skillsBowlingName.c_str(),
                          skillsColour, skillsFont, 1.0f, false);
    drawStars(x + skillsBowlingStarX, rowY + skillsStarsY, atlas, item.bowlingStars, fade);
    const float rank = float(item.rank);
    m_rankQuad.x = x + rankX;
    m_rankQuad.y = rowY + rankY;
    m_rankQuad.w = rankW;
    m_rankQuad.h = rankH;
    // The rank texture is a strip of equal cells side by side, rankUInc wide and of full height,
    // counted from rank 0. With rankUInc at 0.125, rank 3 starts at 0.375 and is 0.125 wide.
    m_rankQuad.uvRect[0] = rank * rankUInc;
    m_rankQuad.uvRect[1] = 0.0f;
    m_rankQuad.uvRect[2] = (rank + 1.0f) * rankUInc - rank * rankUInc;
    m_rankQuad.uvRect[3] = 1.0f;
    m_rankQuad.alpha = fade;
    m_aide->drawImageCell(m_rankTexture, m_aide->cellShader(), m_rankQuad);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CClubMenuWidgetClassInfo;

namespace {

using ClubMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

// The range type has already limited the count to 1 to kMaxDisplayCount, so the cast cannot lose
// anything.
CClubMenuWidget* makeClubMenu(CTextureDrawAide* aide, ClubMenuRows rows)
{
    return new CClubMenuWidget(aide, int32_t(rows.value));
}

// The first two loads go into locals because C++ leaves the order of call arguments open; this way
// they run as row, highlight, rank. The menu keeps its old textures until all three loads have
// returned.
void clubMenuLoadTextures(CClubMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* row,
                          const char* highlight, const char* rank)
{
    const char* method = "CClubMenuWidget.loadTextures";
    CTexture2* plate = luaLoadUiTexture(L, engine, row, method);
    CTexture2* band = luaLoadUiTexture(L, engine, highlight, method);
    menu.adoptTextures(plate, band, luaLoadUiTexture(L, engine, rank, method));
}

void clubMenuStarLoadAtlas(CClubMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* atlas,
                           const char* highlighted)
{
    const char* method = "CClubMenuWidget.starLoadAtlas";
    CTexture2* normal = luaLoadUiTexture(L, engine, atlas, method);
    menu.adoptStarAtlases(normal, luaLoadUiTexture(L, engine, highlighted, method));
}

void clubMenuSetFonts(CClubMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* title,
                      const char* era, const char* skills)
{
    CFontRenderer* fonts = luaUiFontRenderer(L, engine, "CClubMenuWidget.setFonts");
    menu.setFonts(fonts->getFontByName(title), fonts->getFontByName(era), fonts->getFontByName(skills));
}

// Scripts get nil in place of -1. An entry that is no club still comes through as 255.
paLuaOptional<int32_t> clubMenuRelativeClubId(const CClubMenuWidget& menu, int32_t clubId, int32_t offset)
{
    const int32_t id = menu.getRelativeClubId(clubId, offset);
    return {id, id >= 0};
}

paLuaOptional<int32_t> clubMenuHighlightedClubId(const CClubMenuWidget& menu)
{
    const int32_t id = menu.getHighlightedClubId();
    return {id, id >= 0};
}

} // namespace

// The base class and the draw aide are registered first, since the class below derives from one
// and its factory takes the other.
void luaRegisterCClubMenuWidget(paLuaTableScope& scope)
{
    using M = CClubMenuWidget;
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<M, CMenuWidget>(scope, "CClubMenuWidget")
        .handleFactory<&makeClubMenu>()
        .method("loadTextures", &clubMenuLoadTextures)
        .method("setUtilTexture", &M::setUtilTexture)
        .method("setFonts", &clubMenuSetFonts)
        .method("starLoadAtlas", &clubMenuStarLoadAtlas)
        .method("starSetEmpty", &M::starSetEmpty)
        .method("starSetFull", &M::starSetFull)
        .method("starSetHalf", &M::starSetHalf)
        .method("clearItems", &M::clearItems)
        .method("addItem", &M::addItem)
        .method("scrollUntilClubIdSelected", &M::scrollUntilClubIdSelected)
        .method("getRelativeClubId", &clubMenuRelativeClubId)
        .method("getHighlightedClubId", &clubMenuHighlightedClubId)
        .method("sortByName", &M::sortByName)
        .method("scrollPageBy", &M::scrollPageBy)
        .field("frameDropShadowEnabled", &M::frameDropShadowEnabled)
        .field("iconX", &M::iconX)
        .field("iconY", &M::iconY)
        .field("highlightedRowHeight", &M::highlightedRowHeight)
        .field("highlightedRowYAdjust", &M::highlightedRowYAdjust)
        .field("highlightBump", &M::highlightBump)
        .field("titleX", &M::titleX)
        .field("titleY", &M::titleY)
        .field("titleTrimW", &M::titleTrimW)
        .field("eraX", &M::eraX)
        .field("eraY", &M::eraY)
        .field("skillsNameY", &M::skillsNameY)
        .field("skillsStarsY", &M::skillsStarsY)
        .field("skillsBattingStarX", &M::skillsBattingStarX)
        .field("skillsBattingNameX", &M::skillsBattingNameX)
        .field("skillsBowlingStarX", &M::skillsBowlingStarX)
        .field("skillsBowlingNameX", &M::skillsBowlingNameX)
        .field("rankX", &M::rankX)
        .field("rankY", &M::rankY)
        .field("rankW", &M::rankW)
        .field("rankH", &M::rankH)
        .field("rankUInc", &M::rankUInc)
        .field("titleHighlightColour", &M::titleHighlightColour)
        .field("titleNormalColour", &M::titleNormalColour)
        .field("eraHighlightColour", &M::eraHighlightColour)
        .field("eraNormalColour", &M::eraNormalColour)
        .field("skillsHighlightColour", &M::skillsHighlightColour)
        .field("skillsNormalColour", &M::skillsNormalColour)
        .field("skillsBattingName", &M::skillsBattingName)
        .field("skillsBowlingName", &M::skillsBowlingName);
}
