/*
 * Draws a tournament's stages as boxes of club rows and moves a highlight between them. The
 * container's kind picks a table of box positions for update and a table of moves for
 * processDirectionalInput; both work in competition indices, as m_highlightedIndex does. update
 * reads the container afresh through container() and has drawBox draw the boxes, with logos from
 * the slots loadClubLogos filled earlier. Until that call rows show names without logos, and
 * without a util texture there is no box, outline or stripe. The Lua functions at the end turn the
 * scripts' 1-based indices into 0-based ones.
 */
#include "game/ui/competitions/CTournamentWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paLog.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paOutlineFrame.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/competitions/CCompetitionContainer.h"
#include "game/ui/clubs/paClubIcons.h"

namespace {

// Where one competition's box stands: x and y are the top left of its first row, and the
// background starts kMargin further out. The competition is named in the entry because the tables
// run in drawing order, not by index: the first T20 box is competition 1.
struct TournamentBox {
    int32_t competition;
    float x, y;
};
constexpr TournamentBox kTournamentT20Boxes[] = {
    {1, 154.0f, 264.0f}, {0, 154.0f, 530.0f}, {2, 527.0f, 312.0f}, {3, 527.0f, 482.0f}, {4, 900.0f, 414.0f}};
constexpr TournamentBox kTournamentOdiBoxes[] = {{0, 154.0f, 344.0f}, {2, 527.0f, 332.0f}, {1, 900.0f, 344.0f}};

// Per highlighted box: where up or down, left and right lead; -1 stays.
struct TournamentMoves {
    // Entries are found by the highlighted competition's index, not by its place in the box table.
    // From T20 competition 0, at the lower left, up or down leads to 1 above it, right to 3 in the
    // middle column, and left wraps round to 4 at the far right.
    int32_t vertical, left, right;
};
constexpr TournamentMoves kTournamentT20Moves[] = {{1, 4, 3}, {0, 4, 2}, {3, 1, 4}, {2, 0, 4}, {-1, 2, 1}};
constexpr TournamentMoves kTournamentOdiMoves[] = {{-1, 1, 2}, {-1, 2, 0}, {-1, 0, 1}};

// A club icon a key outside 1-64 of [a-z0-9_] shows instead.

} // namespace

// m_hasContainer remembers that a container was given, so container() can later tell "never had
// one" from "had one that ended".
CTournamentWidget::CTournamentWidget(CTextureDrawAide* aide, CCompetitionContainer* container)
    : m_aide(aide), m_container(container), m_hasContainer(container != nullptr)
{
    if (container)
        m_highlightedIndex = container->getCurrentCompetitionIndex();
}

CTournamentWidget::~CTournamentWidget()
{
    // What a script dropped without dispose still goes back.
    dispose();
}

void CTournamentWidget::releaseLogos()
{
    // Runs over all seventeen slots, the fixed logo's included, since m_logoCount covers only the
    // club ids before it.
    for (CTexture2*& logo : m_clubLogos)
        releaseUiTexture(logo);
    m_logoCount = 0;
}

void CTournamentWidget::dispose()
{
    // The destructor runs this again after a script's own dispose, so a second pass must find
    // nothing left to give back.
    releaseUiTexture(m_utilTexture);
    releaseLogos();
}

void CTournamentWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

const CCompetitionContainer* CTournamentWidget::container() const
{
    if (!m_hasContainer)
        return nullptr;
    if (const CCompetitionContainer* tournament = m_container.get())
        return tournament;
    // A Lua error while a Lua state is current. Without one there is no script to report to, so
    // the program stops; control must not pass paFatal, as nothing is returned after it.
    if (lua_State* L = currentLuaState)
        luaWatchedGoneError(L, "CTournamentWidget", "container");
    paFatal("CTournamentWidget used its container after it ended");
}

void CTournamentWidget::loadClubLogos(paTextureManager* textures)
{
    // Goes first, so the old logos are given back even when the missing container or texture
    // manager ends the call just below.
    releaseLogos();
    const CCompetitionContainer* tournament = container();
    if (!tournament || !textures)
        return;
    paFixedString260 path;
    const int32_t clubs = tournament->getValidClubCount();
    // The flag keeps the message to one per widget, however often the logos are loaded again. With
    // 20 clubs, ids 0 to 15 get a slot and the rest do not.
    if (clubs > kLogoSlots && !m_logoOverflowLogged) {
        paLogLine("CTournamentWidget: %d clubs; logos are kept for the first %d", clubs, kLogoSlots);
        m_logoOverflowLogged = true;
    }
    for (int32_t id = 0; id < clubs && id < kLogoSlots; ++id) {
        if (tournament->getIsValidClubId(uint8_t(id))) {
            // A club's key comes from saves and shared teams: it never steers the path.
            char logoPath[160];
            clubIconPath("clubicons_cropped", tournament->getClubIcon(uint8_t(id)).c_str(), logoPath, sizeof logoPath);
            m_clubLogos[id] = textures->load(logoPath);
        }
        // Counts ids passed, not logos loaded: an id that is not valid leaves its slot null but
        // still moves the count on, so the slot number stays equal to the club id.
        m_logoCount = id + 1;
    }
    // The fixed logo sits in slot 16, past what the loop can reach, and its path is built from a
    // constant, so it needs no key check.
    path.format("ui/textures/clubicons_cropped/%s.texture", kExtraLogoIcon);
    m_clubLogos[kLogoSlots] = textures->load(path.c_str());
}

CTexture2* CTournamentWidget::logoOf(int32_t clubId) const
{
    // Club ids come first, and m_logoCount is at most 16, so id 16 falls through to the fixed
    // logo. With 8 clubs loaded, id 9 gives null, as does a negative id.
    if (clubId >= 0 && clubId < m_logoCount)
        return m_clubLogos[clubId];
    return clubId == kLogoSlots ? m_clubLogos[kLogoSlots] : nullptr;
}

bool CTournamentWidget::processDirectionalInput(bool up, bool down, bool left, bool right)
{
    const CCompetitionContainer* tournament = container();
    if (!tournament)
        return false;
    const TournamentMoves* moves = nullptr;
    int32_t count = 0;
    if (tournament->getCompType() == CompTournamentT20) {
        moves = kTournamentT20Moves;
        count = 5;
    } else if (tournament->getCompType() == CompTournamentODI) {
        moves = kTournamentOdiMoves;
        count = 3;
    }
    // Guards the table lookup: a kind without a layout has no moves, and the highlight may hold an
    // index the layout does not cover.
    if (!moves || m_highlightedIndex < 0 || m_highlightedIndex >= count)
        return false;
    const TournamentMoves& from = moves[m_highlightedIndex];
    // Up and down share one target, and they win over left, which wins over right. In the ODI
    // layout vertical is -1 throughout, so holding up together with left moves nothing.
    const int32_t to = up || down ? from.vertical : left ? from.left : right ? from.right : -1;
    if (to < 0 || to == m_highlightedIndex)
        return false;
    m_highlightedIndex = to;
    return true;
}

void CTournamentWidget::highlightCompetitionIndex(int32_t index)
{
    const CCompetitionContainer* tournament = container();
    if (!tournament)
        return;
    m_highlightedIndex = index >= 0 && index < tournament->getCompetitionCount()
                             ? index
                             : tournament->getCurrentCompetitionIndex();
}

void CTournamentWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !m_aide)
        return;
    // The base update runs even when there is no container to draw.
    CWidget::update(engine, dt);
    const CCompetitionContainer* tournament = container();
    if (!tournament)
        return;
    const TournamentBox* boxes = nullptr;
    int32_t count = 0;
    if (tournament->getCompType() == CompTournamentT20) {
        boxes = kTournamentT20Boxes;
        count = 5;
    } else if (tournament->getCompType() == CompTournamentODI) {
        boxes = kTournamentOdiBoxes;
        count = 3;
    }
    // A kind other than T20 or ODI leaves count at 0, so the loop never touches the null table.
    CFontRenderer* fonts = fontRendererOf(engine);
    for (int32_t i = 0; i < count; ++i)
        // A container with fewer stages than its kind has shows those it has.
        if (boxes[i].competition < tournament->getCompetitionCount())
            drawBox(fonts, *tournament, boxes[i].competition, boxes[i].x, boxes[i].y);
}

// Draws one box from back to front: background, outline, then for each row its stripe, logo and
// name. One quad serves every image, so each draw must set whatever an earlier one changed.
void CTournamentWidget::drawBox(CFontRenderer* fonts, const CCompetitionContainer& tournament, int32_t index,
                                float bx, float by)
{
    const CCompetition& competition = tournament.getCompetition(index);
    // The box has a row for each slot, filled or not, so its height does not change as clubs come
    // in. Four slots give 4 * 25 + 2 = 102; starting 2 above by, the box ends at by + 100, the
    // bottom of the fourth row.
    const int32_t rows = competition.getClubSlotCount();
    const int32_t listed = competition.getRealClubCount();
    const float a = m_fader.value;
    CUIShader* shader = m_aide->cellShader();
    CUIQuad quad;
    quad.alpha = a;
    const float boxX = bx - kMargin, boxY = by - kMargin, boxH = float(rows) * kRowHeight + kMargin;
    // Boxes, outlines and stripes are cut from the util texture: none without it.
    if (m_utilTexture) {
        quad.x = boxX;
        quad.y = boxY;
        quad.w = kBoxWidth;
        quad.h = boxH;
        copyColour(backgroundColour, quad.white);
        m_aide->drawImageCell(m_utilTexture, shader, quad);
        // The outline colour is chosen before the fade: the highlighted box takes the script's
        // colour, the others solid black, and colourWithAlpha then fades either with the widget.
        const vec4 outline = index == m_highlightedIndex ? highlightedDropShadowColour : vec4{0.0f, 0.0f, 0.0f, 1.0f};
        drawOutlineFrame(m_aide, m_utilTexture, colourWithAlpha(outline, a), boxX, boxY, kBoxWidth, boxH);
    }
    CFont* font = nameFont.use("CTournamentWidget.update", "nameFont");
    for (int32_t k = 0; k < rows; ++k) {
        const float ry = by + kRowHeight * float(k);
        if (k % 2 == 1 && m_utilTexture) {
            quad.x = boxX;
            quad.y = ry;
            quad.w = kBoxWidth;
            quad.h = kRowHeight;
            // Alpha and colour are set again for each stripe because the row before may have left
            // the quad white and dimmed by an eliminated club's logo.
            quad.alpha = a;
            copyColour(oddRowColour, quad.white);
            m_aide->drawImageCell(m_utilTexture, shader, quad);
        }
        // Stays "?" for a slot with no club yet and for an id the tournament does not know.
        paString name = paString::fromCString("?");
        vec4 colour = nameColourQualified;
        const uint8_t id = k < listed ? competition.getClubIdByIndex(k) : CCompetition::BYE_CLUB_ID;
        // The test on k comes first, so the bye id standing in for an open slot is never looked
        // up.
        if (k < listed && tournament.getIsValidClubId(id)) {
            name = trimTextVirtual(fonts, tournament.getClubName(id), kNameWidth, font, 1.0f);
            // Asked for this box's competition, so a club can be dimmed in one stage and bright in
            // another.
            const bool eliminated = tournament.isClubKnockedOut(index, id);
            colour = eliminated ? nameColourEliminated : nameColourQualified;
            CTexture2* logo = logoOf(id);
            // The logo is drawn at its texture's own size, so one that is not loaded is skipped;
            // as this is checked on each draw, it appears once it is ready.
            if (logo && logo->isLoaded()) {
                quad.x = bx;
                quad.y = ry;
                quad.w = float(logo->getWidth());
                quad.h = float(logo->getHeight());
                // The dimming multiplies the widget's fade: at a fade of 0.5 an eliminated logo is
                // drawn at 0.2.
                quad.alpha = eliminated ? a * kEliminatedLogoAlpha : a;
                copyColour(vec4{1.0f, 1.0f, 1.0f, 1.0f}, quad.white);
                m_aide->drawImageCell(logo, shader, quad);
            }
        }
        drawTextVirtualScreen(fonts, bx + kNameColumn, ry + kNameTop, name.c_str(), colourWithAlpha(colour, a), font,
                              1.0f, false);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTournamentWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTournamentWidget, g_CTournamentWidgetRegistration);

namespace {

using Tournament = CTournamentWidget;

Tournament* makeTournament(CTextureDrawAide* aide, paLuaOptional<CCompetitionContainer*> container)
{
    return new Tournament(aide, container.present ? container.value : nullptr);
}

void tournamentLoadClubLogos(Tournament& widget, lua_State* L, CEngineServices* engine)
{
    // A missing service is an error here, before the widget is touched; passing null on would drop
    // the logos it holds and load none.
    paTextureManager* textures = uiTextureManager(engine);
    if (!textures)
        luaL_error(L, "CTournamentWidget.loadClubLogos: the engine has no textureManager service");
    widget.loadClubLogos(textures);
}

int32_t tournamentHighlighted(const Tournament& widget) { return widget.getHighlightedIndex() + 1; }

void tournamentHighlight(Tournament& widget, paLuaInteger index)
{
    // Out of range (0 included) picks the first competition not complete.
    const bool inRange = index.value >= 1 && index.value <= INT32_MAX;
    // The range is tested on the script's integer before the cast. Otherwise 4294967297 would wrap
    // to 0 and pick the first competition.
    widget.highlightCompetitionIndex(inRange ? int32_t(index.value - 1) : -1);
}

} // namespace

void luaRegisterCTournamentWidget(paLuaTableScope& scope)
{
    // The base class and the types used in the signatures and properties below are registered
    // before this class is begun.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaRunClassRegistration(scope, g_CCompetitionContainerRegistration);
    luaBeginClass<Tournament, CWidget>(scope, "CTournamentWidget")
        .handleFactory<&makeTournament>()
        .method("setUtilTexture", &Tournament::setUtilTexture)
        .method("loadClubLogos", &tournamentLoadClubLogos)
        .method("getHighlightedCompetitionIndex", &tournamentHighlighted)
        .method("processDirectionalInput", &Tournament::processDirectionalInput)
        .method("highlightCompetitionIndex", &tournamentHighlight)
        .field("highlightedDropShadowColour", &Tournament::highlightedDropShadowColour)
        .property("stageFont", &luaWidgetFontOf<Tournament, &Tournament::stageFont>,
                  &luaSetWidgetFont<Tournament, &Tournament::stageFont>)
        .field("stageColour", &Tournament::stageColour)
        .field("nameColourQualified", &Tournament::nameColourQualified)
        .field("nameColourEliminated", &Tournament::nameColourEliminated)
        .property("nameFont", &luaWidgetFontOf<Tournament, &Tournament::nameFont>,
                  &luaSetWidgetFont<Tournament, &Tournament::nameFont>)
        .field("backgroundColour", &Tournament::backgroundColour)
        .field("oddRowColour", &Tournament::oddRowColour);
}
