/*
 * Draws a scrolling, framed list of players with role icons, captain and keeper marks, numbers and
 * names, and lets Lua fill, sort through, swap and scroll it. Rows are CPlayerMenuItem values in
 * one vector, and scripts can hold pointers straight into it, so methods that move or drop rows
 * first call forgetItemViews. Nothing is drawn until the frame, role icon and mark textures have
 * all been set and loaded. Update then draws the frame and its shadow and calls updateRows, with
 * render as the override for a single row. A swap is begun with one player's id and completed with
 * another's.
 */
#include "game/ui/clubs/CPlayerMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "engine/ui/widgets/CDropShadowWidget.h"
#include "game/metagame/players/CPlayer.h"

#include <algorithm>
#include <cstdio>

namespace {

const char* const kPlayerMenuName = "CPlayerMenuWidget";
// A role-icon atlas holds one cell per role, side by side.
constexpr float kPlayerMenuRoleCell = 0.25f;

// A texture that was never set counts as not loaded.
bool playerMenuLoaded(CTexture2* texture) { return texture && texture->isLoaded(); }

// The stand-in record of an unnamed player, shown by a localised text.
bool playerMenuIsPlaceholder(const CPlayer& player)
{
    return readFixedText(player.identity.firstname).equals("ZZ") &&
           readFixedText(player.identity.surname).equals("ZZ-PLAYER");
}

} // namespace

CPlayerMenuWidget::CPlayerMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide), m_dropShadow(std::make_unique<CDropShadowWidget>(aide))
{
    m_dropShadow->setAutoFadeOnEnabledToggle(-1.0f);
}

CPlayerMenuWidget::~CPlayerMenuWidget()
{
    // Both calls belong in the body: the shadow and the row vector are members and still exist
    // here, but are destroyed as soon as it ends.
    dispose();
    forgetItemViews();
}

// Ends the views that getItem handed to scripts, which point into the vector's storage. Call it
// before the rows move or the storage is freed; afterwards the old address range can no longer be
// asked for. It spans the capacity and not just the size, so the whole block is covered, and an
// empty vector with no block is skipped.
void CPlayerMenuWidget::forgetItemViews()
{
    if (m_items.capacity() > 0)
        luaForgetObjectPointersIn(m_items.data(), m_items.capacity() * sizeof(CPlayerMenuItem));
}

void CPlayerMenuWidget::dispose()
{
    // Leaves the shadow object itself alive, so the destructor can run this again after a script's
    // dispose.
    m_dropShadow->dispose();
    // The list holds addresses of the members, so each release works on the member and not on a
    // copy of its pointer.
    for (CTexture2** texture :
         {&m_utilTexture, &m_frameTexture, &m_frameEdgeTexture, &m_highlightBarTexture, &m_highlightGradientTexture,
          &m_roleIconAtlas, &m_roleIconAtlasHighlighted, &m_captainIcon, &m_keeperIcon})
        releaseUiTexture(*texture);
}

// The gate that lets update and render read texture sizes without null tests. It needs the frame,
// role icon and additional icon sets alike, even if the offsets hide the icons, so a menu missing
// one of the three load calls stays blank. The utility texture is left out, because draw simply
// skips it when null.
bool CPlayerMenuWidget::isLoaded() const
{
    if (!m_frameTexture)
        return false;
    for (CTexture2* texture :
         {m_frameTexture, m_frameEdgeTexture, m_highlightBarTexture, m_highlightGradientTexture, m_roleIconAtlas,
          m_roleIconAtlasHighlighted, m_captainIcon, m_keeperIcon})
        if (!playerMenuLoaded(texture))
            return false;
    return true;
}

// The shadow is a widget with a fade of its own and has to be started along with the menu, or the
// two would drift apart.
void CPlayerMenuWidget::fadeIn(float duration)
{
    CMenuWidget::fadeIn(duration);
    m_dropShadow->fadeIn(duration);
}

void CPlayerMenuWidget::fadeOut(float duration)
{
    CMenuWidget::fadeOut(duration);
    m_dropShadow->fadeOut(duration);
}

void CPlayerMenuWidget::setUtilTexture(CTexture2* texture)
{
    holdUiTexture(m_utilTexture, texture);
    // The shadow draws with the same texture, so both have to change together.
    m_dropShadow->setUtilTexture(texture);
}

void CPlayerMenuWidget::adoptTextures(CTexture2* frame, CTexture2* frameEdge, CTexture2* highlightBar,
                                      CTexture2* highlightGradient)
{
    replaceUiTexture(m_frameTexture, frame);
    replaceUiTexture(m_frameEdgeTexture, frameEdge);
    replaceUiTexture(m_highlightBarTexture, highlightBar);
    replaceUiTexture(m_highlightGradientTexture, highlightGradient);
}

void CPlayerMenuWidget::adoptRoleIcons(CTexture2* atlas, CTexture2* highlightedAtlas, float iconWidth)
{
    replaceUiTexture(m_roleIconAtlas, atlas);
    replaceUiTexture(m_roleIconAtlasHighlighted, highlightedAtlas);
    // The icon width is the size drawn on screen, while the cell width is a fraction of the atlas.
    // At 0.25 four roles fill the atlas from edge to edge.
    m_roleIconWidth = iconWidth;
    m_roleIconCellWidth = kPlayerMenuRoleCell;
}

void CPlayerMenuWidget::adoptAdditionalIcons(CTexture2* captain, CTexture2* keeper)
{
    replaceUiTexture(m_captainIcon, captain);
    replaceUiTexture(m_keeperIcon, keeper);
}

void CPlayerMenuWidget::addItem(const CPlayerMenuItem& item)
{
    // The argument may be one of the stored rows.
    const CPlayerMenuItem copy(item);
    // push_back moves the rows only when the vector is full. With room to spare, the views scripts
    // hold stay good and are kept.
    if (m_items.size() == m_items.capacity())
        forgetItemViews();
    m_items.push_back(copy);
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
}

void CPlayerMenuWidget::clearItems()
{
    // Comes before clear, which destroys the rows the views point to.
    forgetItemViews();
    m_items.clear();
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(0, getDisplayCount());
}

// The index must lie within the list; playerMenuRemoveItem checks it for scripts. Later rows shift
// down one slot, so a view kept across the erase would silently show another player.
void CPlayerMenuWidget::removeItem(int32_t index)
{
    forgetItemViews();
    m_items.erase(m_items.begin() + index);
    const int32_t count = itemCount();
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(count, getDisplayCount());
    // Removing a row can leave the selection past the end: with five items and the last one
    // active, index 4 meets a count of 4 and steps back by one. An emptied list has no row to step
    // to.
    if (count > 0 && getActiveItemIndex() >= count)
        moveSelection(count, -1, true);
}

// Orders rows by player name, with rows that have no live player first. It peeks at players, so a
// row whose player has ended sorts to the top and raises no error. The selection is not touched:
// the highlight keeps its position and may rest on a different player afterwards.
void CPlayerMenuWidget::sortItems()
{
    forgetItemViews();
    std::sort(m_items.begin(), m_items.end(), [](const CPlayerMenuItem& a, const CPlayerMenuItem& b) {
        const CPlayer* pa = a.peekPlayer();
        const CPlayer* pb = b.peekPlayer();
        // Two rows without a player compare as equal, and one without comes before one with.
        // Answering true for both orders of a pair would break the strict ordering std::sort
        // relies on.
        if (!pa || !pb)
            return !pa && pb;
        return comparePlayerNames(pa, pb);
    });
}

// Finds the first row with this id, so a duplicate further down is never reached. "New" rows and
// ended players are passed over, and -1 means no match.
int32_t CPlayerMenuWidget::indexOfPlayer(int32_t playerId) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (const CPlayer* player = m_items[i].peekPlayer(); player && player->id == playerId)
            return int32_t(i);
    return -1;
}

void CPlayerMenuWidget::scrollUntilPlayerIdSelected(int32_t playerId)
{
    const int32_t i = indexOfPlayer(playerId);
    if (i < 0) {
        // An unknown player leaves the list where it is, apart from pulling a selection that is
        // out of range back in.
        clampSelection(itemCount());
        return;
    }
    const int32_t start = getStartIndex();
    // If the player is already in view, only the highlight moves. With start 4 and five rows,
    // items 4 to 8 pass, and item 6 is highlighted on row 2.
    if (start <= i && i <= start + getDisplayCount() - 1) {
        setActiveItem(start, i - start);
        return;
    }
    // Without a highlight the item goes to the top row.
    const int32_t row = std::max(getHighlightIndex(), 0);
    // Keeps the highlight on its current row where the list allows it. With 20 items, five rows
    // and the highlight on row 2, item 10 gives start 8 and stays on row 2; item 19 is held at
    // start 15 and lands on row 4; item 1 would need start -1, gets 0 and lands on row 1.
    const int32_t newStart = std::max(std::min(itemCount() - getDisplayCount(), i - row), 0);
    setActiveItem(newStart, i - newStart);
}

// Exchanges the rows of the player named by beginSwap and the one given here. If either is missing
// it returns false with the list, the marks and the pending swap untouched, so the caller can try
// again.
bool CPlayerMenuWidget::completeSwap(int32_t playerId)
{
    const int32_t a = indexOfPlayer(m_swappingId);
    const int32_t b = indexOfPlayer(playerId);
    if (a < 0 || b < 0)
        return false;
    // Done only once both rows are found, so a failed swap doesn't end the scripts' views.
    forgetItemViews();
    // A copy and not a reference, as the next line overwrites this row.
    const CPlayerMenuItem first(m_items[size_t(a)]);
    m_items[size_t(a)] = m_items[size_t(b)];
    m_items[size_t(b)] = first;
    // Within the first eleven the captain and keeper marks stay with their players. Once a row
    // outside it takes part, they pass to the other player: if captain 7 goes out for 15,
    // captainId becomes 15.
    if (a >= kFirstEleven || b >= kFirstEleven) {
        for (int32_t* mark : {&captainId, &wicketKeeperId}) {
            // The two cases must exclude each other; as separate tests the second would turn a
            // mark just changed straight back.
            if (*mark == m_swappingId)
                *mark = playerId;
            else if (*mark == playerId)
                *mark = m_swappingId;
        }
    }
    // Ends the swap. Choosing the same player twice also gets here, with the list unchanged.
    m_swappingId = -1;
    return true;
}

// Fills the ids of the leading rows in list order. All rows are checked before the first id is
// written, so on false the caller's array is as it was. A "New" row or an ended player among them
// makes it fail.
bool CPlayerMenuWidget::getBattingOrder(int32_t out[kBattingOrder]) const
{
    if (itemCount() < kBattingOrder)
        return false;
    for (int32_t i = 0; i < kBattingOrder; ++i)
        if (!m_items[size_t(i)].peekPlayer())
            return false;
    for (int32_t i = 0; i < kBattingOrder; ++i)
        out[i] = m_items[size_t(i)].peekPlayer()->id;
    return true;
}

void CPlayerMenuWidget::draw(CUIQuad& quad, CTexture2* texture)
{
    // Before the loads there is nothing to draw with.
    if (texture)
        m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

void CPlayerMenuWidget::update(CEngineServices* engine, float dt)
{
    // Rows need every texture checked by isLoaded, so the whole menu waits and not just its frame.
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    m_frameQuad.x = getX() + frameX;
    m_frameQuad.y = getY() + frameY;
    m_frameQuad.w = frameW;
    m_frameQuad.h = frameH;
    m_frameQuad.alpha = m_fader.value;
    draw(m_frameQuad, m_frameTexture);
    // The edge reuses the frame's quad with only the width changed, so it sits on the frame's left
    // side at its own texture width and the full frame height.
    m_frameQuad.w = float(m_frameEdgeTexture->getWidth());
    draw(m_frameQuad, m_frameEdgeTexture);
    m_dropShadow->setEnabled(true);
    // x and y still hold the frame's position here; the width was changed for the edge, so the
    // shadow takes its size from the fields instead.
    m_dropShadow->setX(m_frameQuad.x);
    m_dropShadow->setY(m_frameQuad.y);
    m_dropShadow->w = frameW;
    m_dropShadow->h = frameH;
    m_dropShadow->update(engine, dt);
    updateRows(engine, dt, getX(), getY());
}

void CPlayerMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                               bool highlighted, float)
{
    const float rowY = y + float(row) * rowHeight;
    // Nothing is drawn for an index outside the list, such as a visible row below the last item.
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    const float fade = m_fader.value;
    if (highlighted) {
        m_highlightQuad.alpha = fade;
        m_highlightQuad.x = x + frameX;
        m_highlightQuad.y = rowY + highlightRowY;
        m_highlightQuad.w = frameW;
        m_highlightQuad.h = float(m_highlightBarTexture->getHeight());
        draw(m_highlightQuad, m_highlightBarTexture);
        const float g = float(m_highlightGradientTexture->getWidth());
        // The gradient ends flush with the right end of the bar: with frameX 10, frameW 300 and a
        // texture 40 wide it runs from x + 270 to x + 310.
        m_highlightQuad.x = x + frameX + frameW - g;
        m_highlightQuad.y = rowY + highlightRowY + highlightGradientY;
        m_highlightQuad.w = g;
        m_highlightQuad.h = highlightGradientH;
        draw(m_highlightQuad, m_highlightGradientTexture);
    } else if (itemIndex % 2 == 1) {
        // Tints the second, fourth and later even items. The choice goes by item and not by
        // visible row, so the stripes travel with the list as it scrolls.
        m_evenRowQuad.x = x + frameX;
        m_evenRowQuad.y = rowY + evenRowTintY;
        m_evenRowQuad.w = frameW;
        m_evenRowQuad.h = evenRowTintH;
        copyColour(evenRowTint, m_evenRowQuad.white);
        m_evenRowQuad.alpha = fade;
        draw(m_evenRowQuad, m_utilTexture);
    }
    CFontRenderer* fonts = fontRendererOf(engine);
    // Null here means the "New" row. A player that has ended is an error at this point and is not
    // drawn as "New".
    const CPlayer* player = m_items[size_t(itemIndex)].usePlayer();
    const vec4 colour = colourWithAlpha(highlighted ? textHighlightColour : textNormalColour, fade);
    CFont* font = highlighted ? m_textHighlightedFont.use(kPlayerMenuName, "highlighted font")
                              : m_textNormalFont.use(kPlayerMenuName, "normal font");
    const float textTop = rowY + textY;
    if (!player) {
        // The "New" text starts where the role icon would, so it takes roleIconOffset and not
        // nameOffset. Everything further down reads the player, hence the return.
        drawTextVirtualScreen(fonts, x + roleIconOffset, textTop, Localise("New"), colour, font, 1.0f, false);
        return;
    }
    // A negative offset switches the role icon off, and the number and name likewise; 0 is a valid
    // position for these three.
    if (roleIconOffset >= 0.0f) {
        CTexture2* atlas = highlighted ? m_roleIconAtlasHighlighted : m_roleIconAtlas;
        const float role = float(player->role());
        const float cell = m_roleIconCellWidth;
        m_roleIconQuad.y = rowY;
        m_roleIconQuad.w = m_roleIconWidth;
        m_roleIconQuad.h = float(atlas->getHeight());
        m_roleIconQuad.alpha = fade;
        m_roleIconQuad.uvRect[1] = 0.0f;
        m_roleIconQuad.uvRect[3] = 1.0f;
        if (rightAlign) {
            // The cell mirrored: from its right edge, a negative width.
            m_roleIconQuad.x = x + frameW - roleIconOffset - m_roleIconWidth;
            // For role 1 with cells of 0.25 this starts at 0.5 and runs back to 0.25: the same
            // cell as in the other branch, read from right to left.
            m_roleIconQuad.uvRect[0] = (role + 1.0f) * cell;
            m_roleIconQuad.uvRect[2] = -cell;
        } else {
            m_roleIconQuad.x = x + roleIconOffset;
            // Role 2 with cells of 0.25 starts at 0.5 and covers the atlas up to 0.75.
            m_roleIconQuad.uvRect[0] = role * cell;
            m_roleIconQuad.uvRect[2] = cell;
        }
        // The swap colour is tested first, so the player being swapped stays marked even while its
        // row is highlighted.
        const vec4 tint = player->id == m_swappingId ? swappingColour
                          : highlighted              ? vec4(0.0f, 0.0f, 0.0f, 1.0f)
                                                     : vec4(1.0f, 1.0f, 1.0f, 1.0f);
        copyColour(tint, m_roleIconQuad.white);
        draw(m_roleIconQuad, atlas);
    }
    const struct {
        bool marked;
        float offset;
        CTexture2* icon;
    } marks[] = {{player->id == captainId, additionalIconCaptainOffset, m_captainIcon},
                 {player->id == wicketKeeperId, additionalIconKeeperOffset, m_keeperIcon}};
    // One player can carry both marks, each at its own offset.
    for (const auto& mark : marks) {
        // Unlike the other offsets, 0 also hides a mark.
        if (!mark.marked || mark.offset <= 0.0f)
            continue;
        m_additionalIconQuad.x = x + mark.offset;
        m_additionalIconQuad.y = rowY;
        m_additionalIconQuad.w = float(mark.icon->getWidth());
        m_additionalIconQuad.h = float(mark.icon->getHeight());
        m_additionalIconQuad.alpha = fade;
        draw(m_additionalIconQuad, mark.icon);
    }
    // showPlayerNumbers is a count of rows from the top of the list: 11 numbers items 0 to 10 as 1
    // to 11. The number comes from the item and not the visible row, so it stays put when the list
    // scrolls.
    if (indexOffset >= 0.0f && itemIndex < showPlayerNumbers) {
        // Twelve bytes fit the longest 32-bit value, -2147483648, with its terminator.
        char number[12];
        snprintf(number, sizeof number, "%d", int(itemIndex + 1));
        number[3] = '\0'; // at most three digits
        // Right-aligned text is measured so that its end, not its start, keeps the offset: x 100,
        // frameW 300, text 20 wide and offset 15 give 365, which ends at 385, 15 short of the edge
        // at 400.
        const float left = rightAlign ? x + frameW - measureTextWidthVirtual(fonts, number, font, 1.0f) - indexOffset
                                      : x + indexOffset;
        drawTextVirtualScreen(fonts, left, textTop, number, colour, font, 1.0f, false);
    }
    if (nameOffset >= 0.0f) {
        paFixedString260 shortName;
        // Taken before getShortName fills the string, which relies on the fixed string keeping its
        // text in one place. shortName has to stay in scope until the name is drawn.
        const char* name = shortName.c_str();
        if (playerMenuIsPlaceholder(*player))
            name = Localise("DefaultPlayerNameOverride");
        else
            player->getShortName(&shortName);
        const float left = rightAlign ? x + frameW - measureTextWidthVirtual(fonts, name, font, 1.0f) - nameOffset
                                      : x + nameOffset;
        drawTextVirtualScreen(fonts, left, textTop, name, colour, font, 1.0f, false);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPlayerMenuWidgetClassInfo;

namespace {

using PlayerMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

CPlayerMenuWidget* makePlayerMenu(CTextureDrawAide* aide, PlayerMenuRows rows)
{
    return new CPlayerMenuWidget(aide, int32_t(rows.value));
}

void playerMenuLoadTextures(CPlayerMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* frame,
                            const char* frameEdge, const char* highlightBar, const char* highlightGradient)
{
    const char* method = "CPlayerMenuWidget.loadTextures";
    // The four textures are gathered before adoptTextures runs, so the menu changes its set in one
    // go and not piece by piece.
    CTexture2* a = luaLoadUiTexture(L, engine, frame, method);
    CTexture2* b = luaLoadUiTexture(L, engine, frameEdge, method);
    CTexture2* c = luaLoadUiTexture(L, engine, highlightBar, method);
    menu.adoptTextures(a, b, c, luaLoadUiTexture(L, engine, highlightGradient, method));
}

void playerMenuLoadRoleIcons(CPlayerMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* atlas,
                             const char* highlighted, float iconWidth, double)
{
    const char* method = "CPlayerMenuWidget.loadRoleIcons";
    CTexture2* normal = luaLoadUiTexture(L, engine, atlas, method);
    menu.adoptRoleIcons(normal, luaLoadUiTexture(L, engine, highlighted, method), iconWidth);
}

void playerMenuLoadAdditionalIcons(CPlayerMenuWidget& menu, lua_State* L, CEngineServices* engine,
                                   const char* captain, const char* keeper)
{
    const char* method = "CPlayerMenuWidget.loadAdditionalIcons";
    CTexture2* c = luaLoadUiTexture(L, engine, captain, method);
    menu.adoptAdditionalIcons(c, luaLoadUiTexture(L, engine, keeper, method));
}

// A view of the stored row; it ends when the list changes. Nil outside.
CPlayerMenuItem* playerMenuGetItem(CPlayerMenuWidget& menu, paLuaIndex index)
{
    // The test guards the vector lookup, and the address returned is the stored row itself, so
    // changes made through it show in the list.
    return index.value >= 0 && index.value < menu.itemCount() ? &menu.item(index.value) : nullptr;
}

void playerMenuRemoveItem(CPlayerMenuWidget& menu, lua_State* L, paLuaIndex index)
{
    // removeItem does no checking of its own, so a bad index has to be stopped here.
    if (index.value < 0 || index.value >= menu.itemCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %d is outside 1 to %d", index.value + 1, menu.itemCount()));
    menu.removeItem(index.value);
}

// 1-based; 0 clears the highlight.
void playerMenuScrollTo(CPlayerMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    if (index.value < 0 || index.value > menu.itemCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %f is outside 0 (none) to %d", double(index.value),
                                            menu.itemCount()));
    // Turns 1 into 0, the first row, and 0 into -1, no highlight. The check above has already
    // bounded the value, so the cast loses nothing.
    menu.scrollToHighlightItemIndex(int32_t(index.value - 1));
}

paLuaOptional<int32_t> playerMenuSwappingId(const CPlayerMenuWidget& menu)
{
    // The id -1 means no swap is under way; the second value tells the binding whether there is an
    // id to hand over.
    return {menu.getSwappingId(), menu.getSwappingId() != -1};
}

void playerMenuCompleteSwap(CPlayerMenuWidget& menu, lua_State* L, int32_t playerId)
{
    // completeSwap gives one false for two causes. Ruling out the swapping player first leaves
    // only playerId to blame below. With no swap begun the id is -1, and the error shows that
    // number.
    if (menu.indexOfPlayer(menu.getSwappingId()) < 0)
        luaL_error(L, "completeSwap: the swapping player %d is not in the list", int(menu.getSwappingId()));
    if (!menu.completeSwap(playerId))
        luaL_argerror(L, 2, lua_pushfstring(L, "player %d is not in the list", int(playerId)));
}

paLuaPushed playerMenuBattingOrder(const CPlayerMenuWidget& menu, lua_State* L)
{
    int32_t ids[CPlayerMenuWidget::kBattingOrder];
    // Runs before the table is made, so a list that is too short or has a row without a player
    // ends in an error and never in a partly filled table.
    if (!menu.getBattingOrder(ids))
        luaL_error(L, "getBattingOrder: the first %d items must each hold a player (the list has %d items)",
                   int(CPlayerMenuWidget::kBattingOrder), int(menu.itemCount()));
    lua_createtable(L, CPlayerMenuWidget::kBattingOrder, 0);
    for (int32_t i = 0; i < CPlayerMenuWidget::kBattingOrder; ++i) {
        lua_pushinteger(L, ids[i]);
        // The id is on top of the stack and the table just under it, hence -2. Storing pops the
        // id, and i + 1 makes the array start at 1 as Lua expects.
        lua_rawseti(L, -2, i + 1);
    }
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCPlayerMenuWidget(paLuaTableScope& scope)
{
    using M = CPlayerMenuWidget;
    // The base class and the types used by the factory and the font properties go first.
    // CPlayerMenuItem, which addItem and getItem pass, is not among them; it has a registration
    // function of its own that has to run too.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<M, CMenuWidget>(scope, "CPlayerMenuWidget")
        .handleFactory<&makePlayerMenu>()
        .method("setUtilTexture", &M::setUtilTexture)
        .method("loadTextures", &playerMenuLoadTextures)
        .method("loadRoleIcons", &playerMenuLoadRoleIcons)
        .method("loadAdditionalIcons", &playerMenuLoadAdditionalIcons)
        .method("addItem", &M::addItem)
        .method("getItem", &playerMenuGetItem)
        .method("removeItem", &playerMenuRemoveItem)
        .method("clearItems", &M::clearItems)
        .method("scrollEnsureValid", &M::scrollEnsureValid)
        .method("scrollToHighlightItemIndex", &playerMenuScrollTo)
        .method("scrollUntilPlayerIdSelected", &M::scrollUntilPlayerIdSelected)
        .method("scrollBy", &M::scrollBy)
        .method("scrollPageBy", &M::scrollPageBy)
        .method("getSwappingId", &playerMenuSwappingId)
        .method("beginSwap", &M::beginSwap)
        .method("completeSwap", &playerMenuCompleteSwap)
        .method("cancelSwap", &M::cancelSwap)
        .method("getBattingOrder", &playerMenuBattingOrder)
        .field("frameX", &M::frameX)
        .field("frameY", &M::frameY)
        .field("frameW", &M::frameW)
        .field("frameH", &M::frameH)
        .field("evenRowTintY", &M::evenRowTintY)
        .field("evenRowTintH", &M::evenRowTintH)
        .field("highlightRowY", &M::highlightRowY)
        .field("highlightGradientY", &M::highlightGradientY)
        .field("highlightGradientH", &M::highlightGradientH)
        .field("textY", &M::textY)
        .field("roleIconOffset", &M::roleIconOffset)
        .field("additionalIconCaptainOffset", &M::additionalIconCaptainOffset)
        .field("additionalIconKeeperOffset", &M::additionalIconKeeperOffset)
        .field("indexOffset", &M::indexOffset)
        .field("nameOffset", &M::nameOffset)
        .field("showPlayerNumbers", &M::showPlayerNumbers)
        .field("captainId", &M::captainId)
        .field("wicketKeeperId", &M::wicketKeeperId)
        .field("rightAlign", &M::rightAlign)
        .property("textNormalFont", &M::getTextNormalFont, &M::setTextNormalFont)
        .property("textHighlightedFont", &M::getTextHighlightedFont, &M::setTextHighlightedFont)
        .field("evenRowTint", &M::evenRowTint)
        .field("textNormalColour", &M::textNormalColour)
        .field("textHighlightColour", &M::textHighlightColour)
        .field("swappingColour", &M::swappingColour);
}
