// The service list's rows for the game constants, the network's marshaller
// and the online services, made by init on the main thread.
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"

#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/steam/PANetSteamLobby.h"
#include "engine/panet/sync/CQvSyncClient.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "game/app/program/detail/paAppObjects.h"
#include "game/app/program/detail/paAppRows.h"
#include "game/online/CGameOnlineServices.h"
#include "game/online/CInvitationManager.h"
#include "game/online/CLeaderboardService.h"
#include "game/online/CSystemEventManager.h"
#include "game/online/http/CHTTPRequestHandler.h"
#include "game/online/http/paSharingEncoding.h"
#include "game/online/cloud/CCloudStorageData.h"
#include "game/online/steam/CAchievements.h"
#include "game/online/steam/CRichPresenceController.h"
#include "game/online/matchmaking/CGameMatchmaking.h"
#include "game/online/social/CSocialClient.h"
#include "game/rules/format/CGameConstants.h"
#include "game/rules/format/CMatchType.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include <cstdio>

using appobjects::make;
using appservices::kBoundClass;
using appservices::owned;
using S = paShutdownStep;

namespace {

// The settings a Steam lobby publishes carry a match type from outside: only
// a usable one makes the lobby a search result.
bool steamLobbySettingsUsable(const uint8_t* bytes, int32_t length)
{
    // The match type is filled by copying raw bytes, which C++ allows only for trivially copyable
    // types. A member that broke this would stop the build here.
    static_assert(std::is_trivially_copyable_v<CMatchType>);
    // The length must match exactly, neither shorter nor longer, so the copy below cannot run past
    // the end of the bytes. Missing bytes are refused in the same way.
    if (!bytes || length != int32_t(sizeof(CSessionSettings)))
        return false;
    CMatchType matchType;
    // The two offsets add up to the place of the match type within the settings: if matchingInfo
    // began at byte 16 and matchType 4 bytes into it, the copy would start at byte 20. Copying
    // also avoids reading through a pointer that may not be aligned for the type.
    memcpy(&matchType, bytes + offsetof(CSessionSettings, matchingInfo) + offsetof(CSessionMatchingInfo, matchType),
           sizeof matchType);
    // The published values are judged only by the type's own check. False keeps the lobby out of
    // the search results.
    return matchType.validate();
}

} // namespace

constinit const paAppServiceRow paAppParts::kGameConstants = {
    .initLine = "game constants",
    .make = [](CApplication& app) {
        // The constants are given the options as they are made. The version text row later sets
        // the game id in them, and the network service row reads it.
        app.m_gameConstants = make<CGameConstants>("the game constants", app.m_options);
        return true;
    },
    .shutdownLine = "game constants",
    .step = S::kGameConstants,
    .slot = owned<&CApplication::m_gameConstants, kBoundClass>(),
    .getter = "getGameConstants",
    .key = "gameConstants"};

constinit const paAppServiceRow paAppParts::kMarshaller = {
    .initLine = "marshaller",
    .make = [](CApplication& app) {
        // The network service is given a raw pointer to the marshaller, so this row has to run
        // before that one, and the marshaller has to outlive the service.
        app.m_marshaller = make<CMarshaller>("the marshaller");
        return true;
    },
    .shutdownLine = "marshaller",
    .step = S::kMarshaller,
    .slot = owned<&CApplication::m_marshaller, kBoundClass>(),
    .getter = "getMarshaller",
    .key = "marshaller"};

constinit const paAppServiceRow paAppParts::kLeaderboards = {
    .initLine = "leaderboard service",
    .make = [](CApplication& app) {
        // Also borrowed by the online services made in the network service row, so it must be made
        // earlier than they are.
        app.m_leaderboards = make<CLeaderboardService>("the leaderboard service");
        return true;
    },
    .shutdownLine = "leaderboard service",
    .step = S::kLeaderboards,
    .slot = owned<&CApplication::m_leaderboards, kBoundClass>(),
    .getter = "getLeaderboardService",
    .key = "leaderboardService"};

constinit const paAppServiceRow paAppParts::kNetworkService = {
    .initLine = "network service",
    .make = [](CApplication& app) {
        // "qvsync" containing "B" (case-sensitive) shows what the network
        // sends on the sync server's bandwidth display.
        const char* sync = app.m_options->getOption("qvsync");
        // Only a capital B counts: "fileserve" gives no monitor, "fileserveB" gives both the
        // remote files and the monitor. Without a monitor the holder stays empty and the network
        // service is given null.
        if (sync && strchr(sync, 'B') && app.m_syncClient)
            app.m_bandwidthMonitor = make<CBandwidthMonitor>("the bandwidth monitor",
                                                             app.m_syncClient->getBandwidthSink());
        // The session controller's network keeps fixed-capacity arrays when
        // the option "universes" is given.
        app.m_networkService = make<CNetworkService>(
            "the network service", app.m_marshaller.get(), app.m_gameConstants->getGameId(),
            app.m_options->hasOption("universes"), app.m_bandwidthMonitor.get());
        // Installed before matchmaking is made below, so the check is already in place when the
        // first lobby search can start.
        setSteamSettingsCheck(&steamLobbySettingsUsable);
        if (app.m_networkService) {
            // Matchmaking and the online services are built on the service's own connectors, so
            // they can be made only once the service exists, and are then handed to it.
            app.m_networkService->setMatchmaking(
                new CGameMatchmaking(app.m_networkService->getSessionConnector()));
            CNetworkService& service = *app.m_networkService;
            // The leaderboards go in as a pointer and the game constants as a reference. Both must
            // be alive here and for as long as the online services use them.
            service.setOnline(new CGameOnlineServices(service.getNetworkConnector(), service.getSessionConnector(),
                                                      app.m_leaderboards.get(), *app.m_gameConstants,
                                                      app.m_events));
        }
        return true;
    },
    .shutdownLine = "network service",
    .step = S::kNetworkService,
    .slot = owned<&CApplication::m_networkService, kBoundClass>(),
    .getter = "getNetworkService",
    .key = "networkService"};

constinit const paAppServiceRow paAppParts::kInvitations = {
    .initLine = "invitation manager",
    .make = [](CApplication& app) {
        app.m_invitations = make<CInvitationManager>("the invitation manager");
        // getOption gives null when the game was not started from a lobby invitation, and that
        // null is passed straight on.
        if (app.m_invitations && app.m_options)
            app.m_invitations->readStartOptions(app.m_options->getOption("connect_lobby"));
        // Comes last on purpose: the event manager is told that things are ready only when the
        // invitation manager exists and has read the start options. There may be no event manager,
        // hence the check.
        if (app.m_events)
            app.m_events->markReady();
        return true;
    },
    .shutdownLine = "invitation manager",
    .step = S::kInvitations,
    .slot = owned<&CApplication::m_invitations, kBoundClass>(),
    .getter = "getInvitationManager",
    .key = "invitationManager"};

constinit const paAppServiceRow paAppParts::kHttpHandler = {
    .initLine = "HTTP request handler",
    .make = [](CApplication& app) {
        // The service URL is chosen before anything can post.
        const char* url = app.m_options->getOption("httpUrl");
        // The built-in address is used both when the option is absent and when setServiceUrl
        // refuses the one given.
        if (!url || !xhttp::setServiceUrl(url))
            xhttp::setServiceUrl(xhttp::kBuiltInServiceUrl);
        // Holds 256 characters and the terminator; snprintf cuts a longer name. Without
        // "httpName", version text "1.2" gives "win32-1.2", so the version text must have been
        // read before this row runs.
        char name[257];
        if (const char* option = app.m_options->getOption("httpName"))
            snprintf(name, sizeof name, "%s", option);
        else
            snprintf(name, sizeof name, "%s-%s", "win32", app.m_versionText.c_str());
        app.m_httpHandler = make<CHTTPRequestHandler>("the HTTP request handler");
        // Without a transport every post fails on its own; start-up goes on.
        if (!app.m_httpHandler->init(name))
            paLogLine("HTTP request handler: no transport; sharing calls will fail");
        // The handler exists even without a transport, so the social clients below always get an
        // object to work with.
        return true;
    },
    .shutdownLine = "HTTP request handler",
    .step = S::kHttpHandler,
    .slot = owned<&CApplication::m_httpHandler, kBoundClass>(),
    .getter = "getHttpRequestHandlerService",
    .key = "httpRequestHandlerService"};

constinit const paAppServiceRow paAppParts::kFacebook = {
    .initLine = "Facebook client",
    .make = [](CApplication& app) {
        // Borrows the HTTP handler, which must be made first and go later. This client shares its
        // shutdown step with the Twitter client.
        app.m_facebook = make<CFacebookController>("the Facebook client", app.m_httpHandler.get());
        return true;
    },
    .shutdownLine = "Facebook client",
    .step = S::kSocialClients,
    .slot = owned<&CApplication::m_facebook, kBoundClass>(),
    .getter = "getFacebookController",
    .key = "facebookController"};

constinit const paAppServiceRow paAppParts::kTwitter = {
    .initLine = "Twitter client",
    .make = [](CApplication& app) {
        // Uses the same HTTP handler as the Facebook client; the two do not depend on each other.
        app.m_twitter = make<CTwitterController>("the Twitter client", app.m_httpHandler.get());
        return true;
    },
    .shutdownLine = "Twitter client",
    .step = S::kSocialClients,
    .slot = owned<&CApplication::m_twitter, kBoundClass>(),
    .getter = "getTwitterController",
    .key = "twitterController"};

// Its configuration comes later, from the scripts' init.
constinit const paAppServiceRow paAppParts::kRichPresence = {
    .initLine = "rich presence controller",
    .make = [](CApplication& app) {
        app.m_richPresence = make<CRichPresenceController>("the rich presence controller");
        return true;
    },
    .shutdownLine = "rich presence controller",
    .step = S::kRichPresence,
    .slot = owned<&CApplication::m_richPresence, kBoundClass>(),
    .getter = "getRichPresenceController",
    .key = "richPresenceController"};

// "nosignin": no Steam stats call is ever made. "noonline": neither the
// achievements nor the rich presence are updated in the frame.
constinit const paAppServiceRow paAppParts::kSteamAchievements = {
    .initLine = "Steam achievements",
    .make = [](CApplication& app) {
        // Read once here and kept in the application, so the frame code need not search the
        // options each time.
        app.m_noOnline = app.m_options->hasOption("noonline");
        app.m_steamAchievements = make<CSteamAchievements>("the Steam achievements");
        // "nosignin" is passed on instead of skipping the object, so the achievement service below
        // can still be given a valid pointer.
        app.m_steamAchievements->start(app.m_options->hasOption("nosignin"));
        return true;
    },
    .shutdownLine = "Steam achievements",
    .step = S::kSteamAchievements,
    .slot = owned<&CApplication::m_steamAchievements>()};

constinit const paAppServiceRow paAppParts::kCloudStorage = {
    .initLine = "cloud storage service",
    .make = [](CApplication& app) {
        app.m_cloudStorage = make<CCloudStorageService>("the cloud storage service");
        return true;
    },
    .shutdownLine = "cloud storage service",
    .step = S::kCloudStorage,
    .slot = owned<&CApplication::m_cloudStorage, kBoundClass>(),
    .getter = "getCloudStorageService",
    .key = "cloudStorageService"};

constinit const paAppServiceRow paAppParts::kAchievementService = {
    .initLine = "achievement service",
    .make = [](CApplication& app) {
        // The part scripts can reach, laid over the Steam achievements made earlier. It asks for
        // "nosignin" itself, from the same options, so the two objects agree on whether Steam may
        // be called.
        app.m_achievements = make<CLuaAchievementService>("the achievement service", app.m_steamAchievements.get(),
                                                          app.m_options->hasOption("nosignin"));
        return true;
    },
    .shutdownLine = "achievement service",
    .step = S::kAchievementService,
    .slot = owned<&CApplication::m_achievements, kBoundClass>(),
    .getter = "getAchievementService",
    .key = "achievementService"};
