#include "game/ui/online/CSharingTeamMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/detail/CAuthToken.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/CSharingTasks.h"
#include "game/online/CStringVerification.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The era key when the service gives none.
constexpr int32_t kUnknownEra = 13;

} // namespace

CSharingTeamMenuWidget::CSharingTeamMenuWidget(CTextureDrawAide* aide, int32_t displayCount, CClubManager* clubs)
    : CMenuWidget(displayCount), m_clubs(clubs), m_aide(aide), m_dropShadow(aide)
{
    m_dropShadow.setAutoFadeOnEnabledToggle(-1.0f);
}

CSharingTeamMenuWidget::~CSharingTeamMenuWidget()
{
    if (m_listTask)
        m_listTask->dispose();
}

void CSharingTeamMenuWidget::dispose()
{
    if (m_listTask) {
        m_listTask->dispose();
        m_listTask.reset();
    }
    releaseUiTexture(m_utilTexture);
    releaseUiTexture(m_frameTexture);
    releaseUiTexture(m_frameEdgeTexture);
    releaseUiTexture(m_starsTexture);
    releaseUiTexture(m_starsHighlightTexture);
    releaseUiTexture(m_linkTexture);
    m_items.clear();
    m_dropShadow.dispose();
}

bool CSharingTeamMenuWidget::isLoaded() const
{
    if (!m_frameTexture)
        return false;
    for (CTexture2* texture :
         {m_frameTexture, m_frameEdgeTexture, m_starsTexture, m_starsHighlightTexture, m_linkTexture})
        if (!texture || !texture->isLoaded())
            return false;
    return true;
}

void CSharingTeamMenuWidget::fadeIn(float duration)
{
    CMenuWidget::fadeIn(duration);
    m_dropShadow.fadeIn(duration);
}

void CSharingTeamMenuWidget::fadeOut(float duration)
{
    CMenuWidget::fadeOut(duration);
    m_dropShadow.fadeOut(duration);
}

void CSharingTeamMenuWidget::setUtilTexture(CTexture2* texture)
{
    holdUiTexture(m_utilTexture, texture);
    m_dropShadow.setUtilTexture(texture);
}

void CSharingTeamMenuWidget::setTextures(CTexture2* frame, CTexture2* frameEdge, CTexture2* stars,
                                         CTexture2* starsHighlight, CTexture2* link)
{
    replaceUiTexture(m_frameTexture, frame);
    replaceUiTexture(m_frameEdgeTexture, frameEdge);
    replaceUiTexture(m_starsTexture, stars);
    replaceUiTexture(m_starsHighlightTexture, starsHighlight);
    replaceUiTexture(m_linkTexture, link);
}

bool CSharingTeamMenuWidget::setActiveItem(int32_t start, int32_t highlight)
{
    const bool changed = CMenuWidget::setActiveItem(start, highlight);
    if (changed) {
        if (CScrollBarWidget* bar = scrollBar())
            if (const CSharingTeamMenuItem* first = getItem(start))
                bar->setStartIndex(first->indexInList);
        m_detailTimer = kDetailDelay;
    }
    return changed;
}

void CSharingTeamMenuWidget::setGetListCriteria(CSharingSearchCriteria* criteria, int32_t initialIndex)
{
    m_criteria.reset(criteria);
    m_initialIndex = initialIndex;
}

CSharingTeamMenuItem* CSharingTeamMenuWidget::getItem(int32_t index) const
{
    return index >= 0 && index < itemCount() ? m_items[size_t(index)].get() : nullptr;
}

CSharingTeamMenuItem* CSharingTeamMenuWidget::getActiveItem() const { return getItem(getActiveItemIndex()); }

void CSharingTeamMenuWidget::removeItem(int32_t index)
{
    if (index < 0 || index >= itemCount())
        paFatal("CSharingTeamMenuWidget::removeItem: row %d outside 0 to %d", index, itemCount() - 1);
    // The list no longer refers to it: the row goes with its name check.
    m_items.erase(m_items.begin() + index);
}

void CSharingTeamMenuWidget::updateUserRating(int32_t teamId, float rating)
{
    for (const auto& item : m_items)
        if (item->teamId == teamId)
            item->ratingByUser = rating;
}

void CSharingTeamMenuWidget::requestPage(const CAuthToken* token, const char* session)
{
    CSharingSearchCriteria* criteria = m_criteria.get();
    if (!criteria || m_listTask || m_errorCount == kMaxErrors)
        return;
    int32_t start = 0, limit = kPageSize;
    if (m_items.empty()) {
        start = std::max(m_initialIndex - kPageSize / 2, 0);
    } else {
        if (itemCount() >= totalAvailable)
            return;
        const int32_t active = getActiveItemIndex();
        if (m_initialIndex > 0 && active < 10) {
            const int32_t first = m_items.front()->indexInList;
            if (first <= 0)
                return;
            start = std::max(first - kPageSize, 0);
            limit = first - start;
        } else if (itemCount() - active <= 10) {
            start = m_items.back()->indexInList + 1;
        } else {
            return;
        }
    }
    m_requestStart = start;
    CSharingTeamGetList* task =
        m_requests ? m_requests->listTeams(token, session, start, limit, *criteria, false) : nullptr;
    if (!task) {
        // No service to ask: the request fails at once.
        ++m_errorCount;
        return;
    }
    m_listTask.reset(task);
}

bool CSharingTeamMenuWidget::takePage()
{
    if (!m_listTask || !m_listTask->isComplete())
        return false;
    bool changed = false;
    if (m_listTask->wasSuccessful() && m_listTask->parseResultBuffer()) {
        m_errorCount = 0;
        totalAvailable = std::max(m_listTask->getTotalNumberMatchingCriteria(), 0);
        const bool first = m_items.empty();
        const CSharingTeamMenuItem* active = getActiveItem();
        const int32_t keep = first ? m_initialIndex : active ? active->indexInList : m_items.front()->indexInList;
        if (first && totalAvailable == 0)
            m_criteria.reset(nullptr);
        const int32_t gotten = std::max(m_listTask->getNumberGotten(), 0);
        // An empty page before the claimed total ends paging.
        if (gotten == 0 && itemCount() < totalAvailable)
            totalAvailable = itemCount();
        for (int32_t n = 0; n < gotten; ++n) {
            CSharingTeamListing listing;
            m_listTask->fillItem(n, &listing);
            auto item = std::make_unique<CSharingTeamMenuItem>();
            item->setListing(listing);
            item->indexInList = m_requestStart + n;
            m_items.push_back(std::move(item));
        }
        std::stable_sort(m_items.begin(), m_items.end(),
                         [](const auto& a, const auto& b) { return a->indexInList < b->indexInList; });
        if (CScrollBarWidget* bar = scrollBar())
            bar->setRange(totalAvailable, getDisplayCount());
        for (int32_t i = 0; i < itemCount(); ++i) {
            if (m_items[size_t(i)]->indexInList != keep)
                continue;
            const int32_t h = getHighlightIndex();
            if (h > 0 && i > h)
                setActiveItem(i - h, h);
            else
                setActiveItem(i, 0);
            break;
        }
        clampSelection(itemCount());
        changed = true;
    } else {
        ++m_errorCount;
    }
    m_listTask->dispose();
    m_listTask.reset();
    return changed;
}

void CSharingTeamMenuWidget::runNameChecks(const CAuthToken* token, float dt)
{
    int32_t running = 0;
    for (const auto& item : m_items) {
        if (item->nameChecked)
            continue;
        if (!item->nameCheck) {
            if (running >= kMaxRunningChecks)
                continue;
            // Without a service, the platform's own check.
            item->nameCheck.reset(m_requests ? m_requests->verifyStrings(token) : new CStringVerification(token));
            item->nameCheck->addString(item->teamName);
            item->nameCheck->beginValidation();
        }
        item->nameCheck->update(dt);
        const int32_t state = item->nameCheck->state();
        if (CStringVerification::isFinal(state)) {
            item->nameChecked = 1;
            item->nameAccepted =
                state == CStringVerification::kPassed && item->nameCheck->invalidStrings().empty() ? 1 : 0;
            item->nameCheck.reset();
        } else {
            ++running;
        }
    }
}

std::pair<bool, bool> CSharingTeamMenuWidget::updateGetTasks(CEngineServices*, const CAuthToken* token,
                                                             const char* session, float dt)
{
    const bool changed = takePage();
    requestPage(token, session);
    runNameChecks(token, dt);
    m_detailTimer -= dt;
    // Team and captain downloads need the club record, which is not built
    // here yet: nothing is downloaded.
    return {changed, false};
}

void CSharingTeamMenuWidget::drawQuad(CTexture2* texture, CUIQuad& quad)
{
    if (texture)
        m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

void CSharingTeamMenuWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    const float left = getX() + frameX, top = getY() + frameY;
    m_frameQuad.x = left;
    m_frameQuad.y = top;
    m_frameQuad.w = frameW;
    m_frameQuad.h = frameH;
    m_frameQuad.alpha = fade;
    drawQuad(m_frameTexture, m_frameQuad);
    m_frameQuad.w = float(m_frameEdgeTexture->getWidth());
    drawQuad(m_frameEdgeTexture, m_frameQuad);
    m_dropShadow.setEnabled(true);
    m_dropShadow.setX(left);
    m_dropShadow.setY(top);
    m_dropShadow.w = frameW;
    m_dropShadow.h = frameH;
    m_dropShadow.update(engine, dt);
    m_leftAreaQuad.x = left;
    m_leftAreaQuad.y = top;
    m_leftAreaQuad.w = leftAreaW;
    m_leftAreaQuad.h = frameH;
    copyColour(leftAreaColour, m_leftAreaQuad.white);
    m_leftAreaQuad.alpha = fade;
    drawQuad(m_utilTexture, m_leftAreaQuad);
    updateRows(engine, dt, getX(), getY());
}

void CSharingTeamMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                                    bool highlighted, float)
{
    const CSharingTeamMenuItem* item = getItem(itemIndex);
    if (!item)
        return;
    const float fade = m_fader.value;
    const float rowTop = y + float(row) * rowHeight;
    if (highlighted || itemIndex % 2 == 1) {
        CUIQuad& bar = highlighted ? m_highlightQuad : m_tintQuad;
        bar.x = x + frameX;
        bar.y = rowTop + evenRowTintY;
        bar.w = frameW;
        bar.h = evenRowTintH;
        copyColour(highlighted ? highlightRowColour : evenRowTint, bar.white);
        bar.alpha = fade;
        drawQuad(m_utilTexture, bar);
    }

    CTexture2* sheet = highlighted ? m_starsHighlightTexture : m_starsTexture;
    const float cell = float(sheet->getWidth()) / 3.0f;
    m_starQuad.x = x + starsX;
    m_starQuad.y = rowTop + starsY;
    m_starQuad.h = float(sheet->getHeight());
    m_starQuad.alpha = fade;
    auto drawStarCell = [&](float uLeft, float part) {
        m_starQuad.w = part * cell;
        const float uv[4] = {uLeft, 0.0f, part / 3.0f, 1.0f};
        std::copy(uv, uv + 4, m_starQuad.uvRect);
        drawQuad(sheet, m_starQuad);
    };
    for (int32_t k = 0; k < 5; ++k) {
        const float star = float(k);
        if (item->ratingByUser > star)
            drawStarCell(2.0f / 3.0f, std::min(item->ratingByUser - star, 1.0f));
        drawStarCell(0.0f, 1.0f);
        if (item->ratingAverage > star)
            drawStarCell(1.0f / 3.0f, std::min(item->ratingAverage - star, 1.0f));
        m_starQuad.x += starsXInc;
    }

    const vec4 colour = colourWithAlpha(highlighted ? nameHighlightColour : nameNormalColour, fade);
    CFont* font = nameFont.use("CSharingTeamMenuWidget.update", "nameFont");
    CFontRenderer* fonts = fontRendererOf(engine);
    char eraKey[32];
    snprintf(eraKey, sizeof eraKey, "TeamEraAbbr_%02d", item->teamEra < 0 ? kUnknownEra : int(item->teamEra));
    drawTextVirtualScreen(fonts, x + eraX, rowTop + nameY, Localise(eraKey), colour, font, 1.0f, false);

    if (item->getTeamIsLinked(m_clubs)) {
        CUIQuad link;
        link.x = x + linkX;
        link.y = rowTop + linkY;
        link.w = std::floor(float(m_linkTexture->getWidth()) / 2.0f);
        link.h = float(m_linkTexture->getHeight());
        link.alpha = fade;
        link.uvRect[0] = highlighted ? 0.5f : 0.0f;
        link.uvRect[2] = 0.5f;
        drawQuad(m_linkTexture, link);
    }

    if (item->nameChecked) {
        const paString name = trimTextVirtual(fonts, item->getTeamName(), linkX - nameX - 4.0f, font, 1.0f);
        drawTextVirtualScreen(fonts, x + nameX, rowTop + nameY, name.c_str(), colour, font, 1.0f, false);
    } else {
        drawTextVirtualScreen(fonts, x + nameX, rowTop + nameY, Localise("CensorshipPending"), colour, font, 1.0f,
                              false);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSharingTeamMenuWidgetClassInfo;

namespace {

using TeamRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

CSharingTeamMenuWidget* makeTeamMenu(CTextureDrawAide* aide, TeamRows rows, CClubManager* clubs)
{
    return new CSharingTeamMenuWidget(aide, int32_t(rows.value), clubs);
}

void teamMenuLoadTextures(CSharingTeamMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* frame,
                          const char* frameEdge, const char* stars, const char* starsHighlight, const char* link)
{
    const char* const method = "CSharingTeamMenuWidget.loadTextures";
    CTexture2* frameTexture = luaLoadUiTexture(L, engine, frame, method);
    CTexture2* edgeTexture = luaLoadUiTexture(L, engine, frameEdge, method);
    CTexture2* starsTexture = luaLoadUiTexture(L, engine, stars, method);
    CTexture2* highlightTexture = luaLoadUiTexture(L, engine, starsHighlight, method);
    menu.setTextures(frameTexture, edgeTexture, starsTexture, highlightTexture,
                     luaLoadUiTexture(L, engine, link, method));
}

void teamMenuRemoveItem(CSharingTeamMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > menu.itemCount())
        luaL_error(L, "CSharingTeamMenuWidget.removeItem: row %d is outside 1 to %d", int(index.value),
                   int(menu.itemCount()));
    menu.removeItem(int32_t(index.value) - 1);
}

void teamMenuSetCriteria(CSharingTeamMenuWidget& menu, CSharingSearchCriteria* criteria, int32_t initialIndex)
{
    menu.setGetListCriteria(criteria, std::max(initialIndex, 0));
}

std::tuple<bool, bool> teamMenuUpdateGetTasks(CSharingTeamMenuWidget& menu, CEngineServices* engine,
                                              paLuaOptional<CAuthToken*> token, paLuaOptional<const char*> session,
                                              float dt)
{
    const auto [changed, captain] = menu.updateGetTasks(engine, token.present ? token.value : nullptr,
                                                        session.present ? session.value : nullptr, dt);
    return {changed, captain};
}

} // namespace

void luaRegisterCSharingTeamMenuWidget(paLuaTableScope& scope)
{
    using A = CSharingTeamMenuWidget;
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CSharingSearchCriteriaRegistration);
    luaRunClassRegistration(scope, g_CAuthTokenRegistration);
    luaBeginClass<A, CMenuWidget>(scope, "CSharingTeamMenuWidget")
        .handleFactory<&makeTeamMenu>()
        .method("loadTextures", &teamMenuLoadTextures)
        .method("setUtilTexture", &A::setUtilTexture)
        .method("getActiveItem", &A::getActiveItem)
        .method("removeItem", &teamMenuRemoveItem)
        .method("scrollBy", &A::scrollBy)
        .method("scrollPageBy", &A::scrollPage)
        .method("scrollEnsureValid", &A::scrollEnsureValid)
        .method("setGetListCriteria", &teamMenuSetCriteria)
        .method("updateGetTasks", &teamMenuUpdateGetTasks)
        .method("updateUserRating", &A::updateUserRating)
        .method("isDownloadingSomething", &A::isDownloadingSomething)
        .method("havingConnectivityProblems", &A::havingConnectivityProblems)
        .field("frameX", &A::frameX)
        .field("frameY", &A::frameY)
        .field("frameW", &A::frameW)
        .field("frameH", &A::frameH)
        .field("evenRowTintY", &A::evenRowTintY)
        .field("evenRowTintH", &A::evenRowTintH)
        .field("leftAreaW", &A::leftAreaW)
        .field("starsX", &A::starsX)
        .field("starsY", &A::starsY)
        .field("starsXInc", &A::starsXInc)
        .field("nameX", &A::nameX)
        .field("nameY", &A::nameY)
        .field("linkX", &A::linkX)
        .field("linkY", &A::linkY)
        .field("eraX", &A::eraX)
        .field("evenRowTint", &A::evenRowTint)
        .field("highlightRowColour", &A::highlightRowColour)
        .field("leftAreaColour", &A::leftAreaColour)
        .field("nameNormalColour", &A::nameNormalColour)
        .field("nameHighlightColour", &A::nameHighlightColour)
        .property("nameFont", &luaWidgetFontOf<A, &A::nameFont>, &luaSetWidgetFont<A, &A::nameFont>)
        .field("totalAvailable", &A::totalAvailable);
}
