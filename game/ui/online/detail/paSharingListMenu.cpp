/*
 * Keeps a scrolling list of search results and draws it. Each updateGetTasks call takes in a
 * finished page, asks for another when the highlight nears an end of the held rows, then moves
 * every row's downloads and checks on. Rows stay ordered by indexInList, their place in the
 * service's full list, which differs from their position in m_entries once the list opens in the
 * middle. update draws the frame and leaves the rows to updateRows, while render draws a single
 * row. The luaSharingList functions turn script arguments, such as rows counted from 1, into what
 * the methods take.
 */
#include "game/ui/online/detail/paSharingListMenu.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/panet/transport/CAuthToken.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "game/online/sharing/CSharingTasks.h"
#include "game/online/CStringVerification.h"
#include "game/ui/online/detail/paSharingDownloads.h"

#include <algorithm>
#include <cmath>

paSharingListMenu::paSharingListMenu(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide), m_dropShadow(aide)
{
    m_dropShadow.setAutoFadeOnEnabledToggle(-1.0f);
}

paSharingListMenu::~paSharingListMenu()
{
    // Covers a menu destroyed without dispose, which would have emptied the pointer. The request
    // is given back here and the pointer's own destructor deletes it.
    if (m_listTask)
        m_listTask->dispose();
}

void paSharingListMenu::dispose()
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
    m_entries.clear();
    m_dropShadow.dispose();
}

// update draws nothing until this is true, and render relies on that: it reads the widths of the
// star sheets and the link icon without testing them for null.
bool paSharingListMenu::isLoaded() const
{
    if (!m_frameTexture)
        return false;
    for (CTexture2* texture :
         {m_frameTexture, m_frameEdgeTexture, m_starsTexture, m_starsHighlightTexture, m_linkTexture})
        if (!texture || !texture->isLoaded())
            return false;
    return true;
}

void paSharingListMenu::fadeIn(float duration)
{
    CMenuWidget::fadeIn(duration);
    m_dropShadow.fadeIn(duration);
}

void paSharingListMenu::fadeOut(float duration)
{
    CMenuWidget::fadeOut(duration);
    m_dropShadow.fadeOut(duration);
}

void paSharingListMenu::setUtilTexture(CTexture2* texture)
{
    holdUiTexture(m_utilTexture, texture);
    m_dropShadow.setUtilTexture(texture);
}

void paSharingListMenu::setTextures(CTexture2* frame, CTexture2* frameEdge, CTexture2* stars,
                                    CTexture2* starsHighlight, CTexture2* link)
{
    replaceUiTexture(m_frameTexture, frame);
    replaceUiTexture(m_frameEdgeTexture, frameEdge);
    replaceUiTexture(m_starsTexture, stars);
    replaceUiTexture(m_starsHighlightTexture, starsHighlight);
    replaceUiTexture(m_linkTexture, link);
}

bool paSharingListMenu::setActiveItem(int32_t start, int32_t highlight)
{
    const bool changed = CMenuWidget::setActiveItem(start, highlight);
    if (changed) {
        if (CScrollBarWidget* bar = scrollBar())
            if (const paSharingListEntry* first = getEntry(start))
                bar->setStartIndex(first->indexInList);
        // Each move restarts the wait, so scrolling quickly past rows does not ask for their
        // records.
        m_detailTimer = kDetailDelay;
    }
    return changed;
}

// Sets the search and the opening index and nothing else: held rows, the total, the error count
// and a page already on its way stay as they are.
void paSharingListMenu::setGetListCriteria(CSharingSearchCriteria* criteria, int32_t initialIndex)
{
    m_criteria.reset(criteria);
    m_initialIndex = initialIndex;
}

paSharingListEntry* paSharingListMenu::getEntry(int32_t index) const
{
    return index >= 0 && index < itemCount() ? m_entries[size_t(index)].get() : nullptr;
}

void paSharingListMenu::removeItem(int32_t index)
{
    if (index < 0 || index >= itemCount())
        paFatal("%s::removeItem: row %d outside 0 to %d", listName(), index, itemCount() - 1);
    // The list no longer refers to it: the entry goes with its name check.
    m_entries.erase(m_entries.begin() + index);
}

void paSharingListMenu::updateUserRating(int32_t sharedId, float rating)
{
    for (const auto& entry : m_entries)
        if (entry->sharedId() == sharedId)
            entry->ratingByUser = rating;
}

void paSharingListMenu::requestPage(const CAuthToken* token, const char* session)
{
    CSharingSearchCriteria* criteria = m_criteria.get();
    // One page is under way at a time. The equality test is enough because each failure adds one
    // and no request is made once the count is reached.
    if (!criteria || m_listTask || m_errorCount == kMaxErrors)
        return;
    int32_t start = 0, limit = kPageSize;
    if (m_entries.empty()) {
        // Puts the wanted index near the middle of the first page: 50 gives start 39 and so places
        // 39 to 60, while anything below 11 starts at 0.
        start = std::max(m_initialIndex - kPageSize / 2, 0);
    } else {
        if (itemCount() >= totalAvailable)
            return;
        const int32_t active = getActiveItemIndex();
        // A list opened at 0 has nothing before its first row, so this branch is for lists opened
        // further down.
        if (m_initialIndex > 0 && active < 10) {
            const int32_t first = m_entries.front()->indexInList;
            if (first <= 0)
                return;
            start = std::max(first - kPageSize, 0);
            // The page stops just before the first held row, so no place is fetched twice: first
            // 39 gives start 17 and limit 22, then first 17 gives start 0 and limit 17.
            limit = first - start;
        } else if (itemCount() - active <= 10) {
            // With places 39 to 60 held, this is reached from row 12 of the 22 on and asks from
            // place 61.
            start = m_entries.back()->indexInList + 1;
        } else {
            return;
        }
    }
    // Kept for takePage, which numbers the reply's entries from it. It cannot change before then,
    // as no other request starts while m_listTask is set.
    m_requestStart = start;
    CSharingListTask* task =
        m_requests ? sendPageRequest(m_requests, token, session, start, limit, *criteria) : nullptr;
    if (!task) {
        // No service to ask: the request fails at once.
        ++m_errorCount;
        return;
    }
    m_listTask.reset(task);
}

bool paSharingListMenu::takePage()
{
    if (!m_listTask || !m_listTask->isComplete())
        return false;
    bool changed = false;
    if (m_listTask->wasSuccessful() && m_listTask->parseResultBuffer()) {
        // A good page clears the count, so only failures in a row add up to the limit.
        m_errorCount = 0;
        totalAvailable = std::max(m_listTask->getTotalNumberMatchingCriteria(), 0);
        const bool first = m_entries.empty();
        const paSharingListEntry* active = getActiveEntry();
        // Remembers the active row by its place in the full list, because its position in
        // m_entries shifts when a page is added before it.
        const int32_t keep = first ? m_initialIndex : active ? active->indexInList : m_entries.front()->indexInList;
        // A search that matches nothing is dropped, otherwise the still empty list would ask for
        // its first page again on the next update.
        if (first && totalAvailable == 0)
            m_criteria.reset(nullptr);
        const int32_t gotten = std::max(m_listTask->getNumberGotten(), 0);
        // An empty page before the claimed total ends paging.
        if (gotten == 0 && itemCount() < totalAvailable)
            totalAvailable = itemCount();
        for (int32_t n = 0; n < gotten; ++n) {
            std::unique_ptr<paSharingListEntry> entry = makeEntry(*m_listTask, n);
            entry->indexInList = m_requestStart + n;
            m_entries.push_back(std::move(entry));
        }
        // New entries were appended, so a page from before the first held row has to be moved to
        // the front.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const auto& a, const auto& b) { return a->indexInList < b->indexInList; });
        if (CScrollBarWidget* bar = scrollBar())
            bar->setRange(totalAvailable, getDisplayCount());
        for (int32_t i = 0; i < itemCount(); ++i) {
            if (m_entries[size_t(i)]->indexInList != keep)
                continue;
            // Keeps the same entry highlighted on the same display row. If it was at position 2
            // with highlight 2 and 22 rows arrive before it, it is now at 24 and the view starts
            // at 22. Too near the top for that, it becomes the first row shown.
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
    // m_listTask has the plain deleter, unlike paSharingTaskPtr, so the request must be given back
    // by hand before the reset.
    m_listTask->dispose();
    m_listTask.reset();
    return changed;
}

void paSharingListMenu::takeBatch(std::vector<std::unique_ptr<paSharingListEntry>> batch,
                                  bool (*before)(const paSharingListEntry& a, const paSharingListEntry& b))
{
    for (auto& entry : batch)
        m_entries.push_back(std::move(entry));
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [before](const auto& a, const auto& b) { return before(*a, *b); });
    // Must precede setActiveItem, which reads the first row's indexInList to place the scroll bar.
    for (int32_t i = 0; i < itemCount(); ++i)
        m_entries[size_t(i)]->indexInList = i;
    setActiveItem(0, 0);
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
}

bool paSharingListMenu::isDownloadingSomething() const
{
    if (m_listTask)
        return true;
    for (const auto& entry : m_entries)
        if (entry->holdsOrFetchesRecord())
            return true;
    return false;
}

std::pair<bool, bool> paSharingListMenu::updateGetTasks(CEngineServices*, const CAuthToken* token,
                                                        const char* session, float dt)
{
    // Taking a page before asking lets the next request go out in the same call, since requestPage
    // returns while m_listTask is set.
    const bool changed = takePage();
    requestPage(token, session);
    // Made anew for each update, so its count of running checks starts at zero and is built up
    // again as the rows are stepped.
    paSharingCall call;
    call.requests = m_requests;
    call.token = token;
    call.session = session;
    call.dt = dt;
    bool downloaded = false;
    for (const auto& entry : m_entries) {
        // Downloads come first so that a record that has just arrived can have its check started
        // in this same update.
        if (entry->takeDownloads())
            downloaded = true;
        entry->runChecks(call);
    }
    m_detailTimer -= dt;
    // The timer is not restarted here, so once it has run out the requests are repeated on every
    // call until the selection changes. Rows must therefore ignore a request for what they hold or
    // await.
    if (m_detailTimer <= 0.0f) {
        const int32_t active = getActiveItemIndex();
        // The active row asks first. Neighbours beyond either end of the list come back null from
        // getEntry and are skipped.
        for (int32_t index : {active, active + 1, active + 2, active - 1})
            if (paSharingListEntry* entry = getEntry(index))
                entry->requestDetails(call);
    }
    return {changed, downloaded};
}

void paSharingListMenu::drawQuad(CTexture2* texture, CUIQuad& quad)
{
    // The util texture can still be null here, as isLoaded does not look at it; its bars are then
    // left out.
    if (texture)
        m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

void paSharingListMenu::update(CEngineServices* engine, float dt)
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
    // The edge reuses the frame's quad, with the same corner, height and fade, but at its
    // texture's own width.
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

void paSharingListMenu::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                               bool highlighted, float)
{
    const paSharingListEntry* entry = getEntry(itemIndex);
    if (!entry)
        return;
    const float fade = m_fader.value;
    const float rowTop = y + float(row) * rowHeight;
    // The tint goes by the entry's index, not the display row, so the stripes move with the
    // entries when the list scrolls by one.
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

    // The sheet's thirds: empty, the average's fill, the user's fill.
    CTexture2* sheet = highlighted ? m_starsHighlightTexture : m_starsTexture;
    const float cell = float(sheet->getWidth()) / 3.0f;
    m_starQuad.x = x + starsX;
    m_starQuad.y = rowTop + starsY;
    m_starQuad.h = float(sheet->getHeight());
    m_starQuad.alpha = fade;
    // Draws the left `part` of one third of the sheet, narrowing the quad and the texture width
    // alike so that the star is cut off, not squeezed.
    auto drawStarCell = [&](float uLeft, float part) {
        m_starQuad.w = part * cell;
        const float uv[4] = {uLeft, 0.0f, part / 3.0f, 1.0f};
        std::copy(uv, uv + 4, m_starQuad.uvRect);
        drawQuad(sheet, m_starQuad);
    };
    // An average of 3.5 fills stars 0 to 2 whole, gives star 3 a part of 0.5 (half a cell wide, a
    // sixth of the sheet) and leaves star 4 empty. A rating of -1 exceeds no star, so no fill is
    // drawn for it.
    for (int32_t k = 0; k < 5; ++k) {
        const float star = float(k);
        if (entry->ratingByUser > star)
            drawStarCell(2.0f / 3.0f, std::min(entry->ratingByUser - star, 1.0f));
        drawStarCell(0.0f, 1.0f);
        if (entry->ratingAverage > star)
            drawStarCell(1.0f / 3.0f, std::min(entry->ratingAverage - star, 1.0f));
        m_starQuad.x += starsXInc;
    }

    if (isLinked(*entry)) {
        CUIQuad link;
        link.x = x + linkX;
        link.y = rowTop + linkY;
        // The icon's sheet holds the normal picture in its left half and the highlighted one in
        // its right. Rounding down keeps the width whole: 33 gives 16.
        link.w = std::floor(float(m_linkTexture->getWidth()) / 2.0f);
        link.h = float(m_linkTexture->getHeight());
        link.alpha = fade;
        link.uvRect[0] = highlighted ? 0.5f : 0.0f;
        link.uvRect[2] = 0.5f;
        drawQuad(m_linkTexture, link);
    }

    const vec4 colour = colourWithAlpha(highlighted ? nameHighlightColour : nameNormalColour, fade);
    drawRowTexts(fontRendererOf(engine), *entry, x, rowTop, colour, nameFont.use(listName(), "nameFont"));
}

// ---- Lua ------------------------------------------------------------------------

void luaSharingListLoadTextures(paSharingListMenu& menu, lua_State* L, CEngineServices* engine, const char* frame,
                                const char* frameEdge, const char* stars, const char* starsHighlight,
                                const char* link)
{
    const char* const method = menu.listName();
    CTexture2* frameTexture = luaLoadUiTexture(L, engine, frame, method);
    CTexture2* edgeTexture = luaLoadUiTexture(L, engine, frameEdge, method);
    CTexture2* starsTexture = luaLoadUiTexture(L, engine, stars, method);
    CTexture2* highlightTexture = luaLoadUiTexture(L, engine, starsHighlight, method);
    // The menu's present textures are replaced only after all five loads have returned.
    menu.setTextures(frameTexture, edgeTexture, starsTexture, highlightTexture,
                     luaLoadUiTexture(L, engine, link, method));
}

void luaSharingListRemoveItem(paSharingListMenu& menu, lua_State* L, paLuaInteger index)
{
    // Scripts count rows from 1: with 22 rows, 1 to 22 pass and become 0 to 21. luaL_error does
    // not return, so a bad row from a script raises a Lua error and never reaches the fatal check
    // in removeItem.
    if (index.value < 1 || index.value > menu.itemCount())
        luaL_error(L, "%s.removeItem: row %d is outside 1 to %d", menu.listName(), int(index.value),
                   int(menu.itemCount()));
    menu.removeItem(int32_t(index.value) - 1);
}

void luaSharingListSetCriteria(paSharingListMenu& menu, CSharingSearchCriteria* criteria, int32_t initialIndex)
{
    // A negative index opens the list at the top, as 0 does.
    menu.setGetListCriteria(criteria, std::max(initialIndex, 0));
}

std::tuple<bool, bool> luaSharingListUpdateGetTasks(paSharingListMenu& menu, CEngineServices* engine,
                                                    paLuaOptional<CAuthToken*> token,
                                                    paLuaOptional<const char*> session, float dt)
{
    // A token or session the script leaves out is passed on as null.
    const auto [changed, downloaded] = menu.updateGetTasks(engine, token.present ? token.value : nullptr,
                                                           session.present ? session.value : nullptr, dt);
    return {changed, downloaded};
}
