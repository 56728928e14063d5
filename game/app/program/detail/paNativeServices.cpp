// The native services table: a getter per application service in the global
// table `native`, and the same services by name in the engine's map.
#include "engine/asset/CAssetLoadMonitor.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/paAssetNotifier.h"
#include "engine/asset/paMemFileSystem.h"
#include "engine/asset/paTypedBlobManagers.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaHost.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/transport/CNetworkService.h"
#include "engine/render/CAppGpuTaskService.h"
#include "engine/render/CFontRenderer.h"
#include "engine/render/CGraphicsSettings.h"
#include "engine/render/CRenderInterface.h"
#include "engine/render/CRendertargetPool.h"
#include "engine/render/CTextManager.h"
#include "engine/render/CTextureManager.h"
#include "engine/render/paWindow.h"
#include "engine/sound/CFMODSystem.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/input/CInputControlManager.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/app/input/CParty.h"
#include "game/app/program/detail/paNativeServices.h"
#include "game/online/CInvitationManager.h"
#include "game/online/CLeaderboardService.h"
#include "game/online/CSystemEventManager.h"
#include "game/rules/CGameConstants.h"

#include <lua.hpp>

namespace {

using paPushServiceFn = int (*)(lua_State* L, void* service);

template <class T>
int pushService(lua_State* L, void* service)
{
    return luaPushValue(L, static_cast<T*>(service));
}

// One service: its getter in `native` (null: only in the map), its key in
// the engine's map, the service (null when absent) and how it crosses to Lua.
struct paServiceRow {
    const char* getter;
    const char* key;
    void* service;
    paPushServiceFn push;
};

template <class T>
paServiceRow row(const char* getter, const char* key, T* service)
{
    return paServiceRow{getter, key, service, &pushService<T>};
}

// A service whose subsystem is not built yet: absent, so its getter returns
// nil and its key holds null until the subsystem fills the row.
paServiceRow notBuilt(const char* getter, const char* key)
{
    return paServiceRow{getter, key, nullptr, nullptr};
}

// A service native code finds in the map whose class is not bound to Lua
// yet: its getter returns nil.
paServiceRow unbound(const char* getter, const char* key, void* service)
{
    return paServiceRow{getter, key, service, nullptr};
}

} // namespace

CGameEngine* CApplication::registerNativeServices(paLuaHost* host, paFileSystem* mainFileSystem)
{
    // ORDER: the order in which scripts see the services added.
    const paServiceRow rows[] = {
        row("getTextManager", "textManager", m_textManager),
        row("getFrameTimer", "frameTimer", &m_frameTimer),
        row("getLuaGcTask", "kuLuaGcTask", m_gcTask),
        notBuilt("getCloudStorageTitleData", "cloudStorageTitleData"), // never made
        notBuilt("getFacebookController", "facebookController"),
        notBuilt("getTwitterController", "twitterController"),
        row("getKeyboard", "keyboard", &m_keyboard),
        row("getInvitationManager", "invitationManager", m_invitations),
        notBuilt("getHttpRequestHandlerService", "httpRequestHandlerService"),
        notBuilt("getCloudStorageService", "cloudStorageService"),
        row("getLeaderboardService", "leaderboardService", m_leaderboards),
        notBuilt("getRichPresenceController", "richPresenceController"),
        row("getAssetLoadMonitor", "assetLoadMonitor", m_loadMonitor),
        row("getAssetNotifier", "assetNotifier", m_notifier),
        row("getAssetManager", "assetManager", m_assetManager),
        unbound("getControlManager", "controlManager", m_controlManager),
        notBuilt("getProxyControlManager", "proxyControlManager"),
        row("getRenderInterface", "renderInterface", m_renderer),
        row("getWindow", "window", m_window),
        row("getSoundManager", "soundManager", m_sound),
        row("getSoundManagerProxy", "soundManagerProxy", m_soundProxy),
        row("getTextureManager", "textureManager", m_textureManager),
        row("getRendertargetPool", "rendertargetPool", m_renderTargets),
        notBuilt("getAchievementService", "achievementService"),
        row("getBlobManager", "blobManager", m_blobManager),
        row("getCommentaryManager", "commentaryManager", m_commentaryManager),
        row("getAnimationManager", "animationManager", m_animationManager),
        row("getMotionSetManager", "motionSetManager", m_motionSetManager),
        row("getAnimUnitManager", "animUnitManager", m_animUnitManager),
        row("getHeadMorphManager", "headMorphManager", m_headMorphManager),
        row("getCollisionBlobLoader", "collisionBlobLoader", m_collisionBlobLoader),
        row("getJobManager", "jobSystem", m_jobManager),
        row("getFileSystem", "file", mainFileSystem),
        row("getMarshaller", "marshaller", m_marshaller),
        row("getNetworkService", "networkService", m_networkService),
        notBuilt("getSubSignInManager", "subSignInManager"),
        notBuilt("getScreenshotService", "screenshotService"),
        row("getSystemEventManager", "systemEventManager", m_events),
        notBuilt("getDebugCommandHandler", "debugCommandHandler"), // developer sync: not in this build
        row("getFontRenderer", "fontRenderer", m_fontRenderer),
        row("getAllocationCounter", "allocationCounter", &m_allocationCounter),
        row("getMemoryTracer", "memoryTracer", &m_memoryTracer),
        row("getGpuTaskService", "gpuTaskService", m_gpuTasks),
        notBuilt("getSystemUIListener", "systemUIListener"),
        notBuilt("getBandwidthMonitor", "bandwidthMonitor"), // developer sync: not in this build
        notBuilt("getTextureSwapService", "textureSwapService"),
        row("getResolutionChangeNotifier", "resolutionChangeNotifier",
            static_cast<CResolutionChangeNotifier*>(this)),
        row("getGraphicsSettings", "graphicsSettings", m_graphicsSettings),
        row("getGameConstants", "gameConstants", m_gameConstants),
        unbound("getParty", "party", m_party),
        notBuilt("getUIRenderAide", "uiRenderAide"),
        notBuilt("getQvsync", "qvsync"), // developer sync: not in this build
        row("getMemFileSystem", "memFileSystem", m_memFileSystem),
    };

    lua_State* L = host->getState();
    paLuaCurrentState current(L);
    lua_getglobal(L, "native");
    if (!lua_istable(L, -1))
        paFatal("registerNativeServices: the global table \"native\" does not exist yet");
    for (const paServiceRow& service : rows) {
        if (service.service && service.push)
            service.push(L, service.service);
        else
            lua_pushnil(L);
        lua_pushcclosure(L, paLuaDetail::returnUpvalue, 1);
        lua_setfield(L, -2, service.getter);
        m_engine.setService(service.key, service.service);
    }
    lua_pop(L, 1);

    // Native code finds these by type as well as by name.
    m_engine.setService<paFileSystem>(mainFileSystem);
    m_engine.setService<paMemFileSystem>(m_memFileSystem);
    m_engine.setService<paLuaHost>(host);
    m_engine.setService("tilde", nullptr); // the remote Lua debugger host arrives with the init thread
    return &m_engine;
}

int luaPushFileSystem(lua_State* L, paFileSystem* files)
{
    return luaPushValue(L, files);
}

int luaPushGraphicsSettings(lua_State* L, CGraphicsSettings* settings)
{
    return luaPushValue(L, settings);
}
