/*
 * Supplies the team-specific steps of the shared sharing list: the page request, the entry made
 * from each reply row, the link test against the club manager and the row's era and name. Rows are
 * created in makeEntry as CSharingTeamMenuItem, and the later casts in isLinked and drawRowTexts
 * rely on that. Drawing only reads the row, so a name changes from placeholder to final text once
 * its check has set the row's flags.
 */
#include "game/ui/online/CSharingTeamMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/online/requests/CSharingPlayerRequests.h"
#include "game/online/requests/CSharingTeamRequests.h"
#include "game/online/sharing/CSharingTasks.h"

#include <cstdio>

namespace {

// The era key when the service gives none.
constexpr int32_t kUnknownEra = 13;

} // namespace

// The manager is stored without being used here; with a null one the rows just count as not
// linked.
CSharingTeamMenuWidget::CSharingTeamMenuWidget(CTextureDrawAide* aide, int32_t displayCount, CClubManager* clubs)
    : paSharingListMenu(aide, displayCount), m_clubs(clubs)
{
}

CSharingTeamMenuWidget::~CSharingTeamMenuWidget() = default;

CSharingListTask* CSharingTeamMenuWidget::sendPageRequest(CSharingRequests* requests, const CAuthToken* token,
                                                          const char* session, int32_t start, int32_t limit,
                                                          const CSharingSearchCriteria& criteria)
{
    // The task returned from here is later cast to CSharingTeamGetList in makeEntry, so both have
    // to agree on the type.
    return requests->listTeams(token, session, start, limit, criteria, false);
}

std::unique_ptr<paSharingListEntry> CSharingTeamMenuWidget::makeEntry(const CSharingListTask& task, int32_t n)
{
    CSharingTeamListing listing;
    static_cast<const CSharingTeamGetList&>(task).fillItem(n, &listing);
    auto item = std::make_unique<CSharingTeamMenuItem>();
    // The listing is a local that ends with this call, so the row must take over what it needs
    // from it before being returned.
    item->setListing(listing);
    return item;
}

bool CSharingTeamMenuWidget::isLinked(const paSharingListEntry& entry) const
{
    return static_cast<const CSharingTeamMenuItem&>(entry).getTeamIsLinked(m_clubs);
}

void CSharingTeamMenuWidget::drawRowTexts(CFontRenderer* fonts, const paSharingListEntry& entry, float x,
                                          float rowTop, const vec4& colour, CFont* font)
{
    const auto& item = static_cast<const CSharingTeamMenuItem&>(entry);
    char eraKey[32];
    // The era is padded to two digits to match the string keys: era 3 gives "TeamEraAbbr_03", and
    // a negative era falls back to "TeamEraAbbr_13". Even a ten-digit era needs only 23 bytes with
    // the terminator, so the 32-byte buffer is never cut.
    snprintf(eraKey, sizeof eraKey, "TeamEraAbbr_%02d", item.teamEra < 0 ? kUnknownEra : int(item.teamEra));
    // The era is drawn whatever the state of the name check, as it contains no text typed by a
    // user.
    drawTextVirtualScreen(fonts, x + eraX, rowTop + nameY, Localise(eraKey), colour, font, 1.0f, false);
    if (item.nameChecked) {
        // The width runs from the name's left edge to the link icon, less 4: nameX 60 and linkX
        // 320 leave 256. Moving either column in Lua therefore also changes where long names are
        // cut.
        const paString name = trimTextVirtual(fonts, item.getTeamName(), linkX - nameX - 4.0f, font, 1.0f);
        drawTextVirtualScreen(fonts, x + nameX, rowTop + nameY, name.c_str(), colour, font, 1.0f, false);
    } else {
        // The stored name is not drawn before its check has finished, not even in its cut form.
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
    // The count is already within 1 to 1024 when it gets here, as the range type limits what Lua
    // may pass.
    return new CSharingTeamMenuWidget(aide, int32_t(rows.value), clubs);
}

} // namespace

void luaRegisterCSharingTeamMenuWidget(paLuaTableScope& scope)
{
    using A = CSharingTeamMenuWidget;
    // The base class has to be known before the class that names it as base, and the manager,
    // criteria and token types before the members that take them.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CSharingSearchCriteriaRegistration);
    luaRunClassRegistration(scope, g_CAuthTokenRegistration);
    luaBeginClass<A, CMenuWidget>(scope, "CSharingTeamMenuWidget")
        .handleFactory<&makeTeamMenu>()
        .entries(&luaAddSharingListMembers<A>)
        .method("getActiveItem", &A::getActiveItem)
        .field("eraX", &A::eraX)
        .field("totalAvailable", &A::totalAvailable);
}
