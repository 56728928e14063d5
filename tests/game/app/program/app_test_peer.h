#pragma once
// What tests read of an application that the program itself never asks for:
// the init thread's progress and the parts it holds. A friend of
// CApplication, so that these stay out of its public interface.
#include "engine/core/containers/paGrowArray.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paInitContext.h"
#include "game/online/steam/CAchievements.h"
#include "game/online/steam/CRichPresenceController.h"

class CApplicationTestPeer {
public:
    explicit CApplicationTestPeer(CApplication& app) : m_app(app) {}

    // The application made last and not yet destroyed.
    static CApplication* getInstance() { return CApplication::s_instance; }

    // "initforceexit" read by atoi; -1 when absent.
    int32_t getInitStage() const { return m_app.m_initStage; }
    bool isInitThreadRunning() const { return m_app.m_initThread != nullptr; }
    // What the init thread is handed; the thread frees it when it ends.
    paInitContext* getInitContext() const { return m_app.m_initContext.get(); }
    CGameEngine* getEngine() const { return &m_app.m_engine; }
    CTexturePack* getGlobalTextures() const { return m_app.m_globalTextures.get(); }
    CLuaGcTask* getGcTask() const { return m_app.m_gcTask.get(); }
    const paGrowArray<CMemPack*>& getMemPacks() const { return m_app.m_memPacks; }
    const CDisplayInfo* getDisplayMode() const { return m_app.m_displayMode.get(); }
    CRendertargetPool* getRenderTargetPool() const { return m_app.m_renderTargets.get(); }
    CScreenshotService* getScreenshotService() const { return m_app.m_screenshots.get(); }
    CAssetLoadMonitor* getLoadMonitor() const { return m_app.m_loadMonitor.get(); }
    paFileSystem* getMainFileSystem() const { return m_app.m_mainFileSystem; }
    CMemPack* getLuaPack() const { return m_app.m_luaPack; }
    CSoundManager* getSoundSystem() const { return m_app.m_sound.get(); }
    paLegalScreens* getLegalScreens() const { return m_app.m_legalScreens.get(); }
    uint32_t getStorageFlags() const { return m_app.m_storageFlags; }
    const paString& getVersionLine() const { return m_app.m_versionLine; }
    paLuaHost* getScriptHost() const { return m_app.m_scriptHost.get(); }

    // Replaces the proxy control manager's initialisation (before init).
    void setProxyInit(bool (*init)(CProxyControlManager& proxy)) { m_app.m_initProxy = init; }

    CLuaAchievementService* getAchievements() const { return m_app.m_achievements.get(); }
    CSteamAchievements* getSteamAchievements() const { return m_app.m_steamAchievements.get(); }
    CRichPresenceController* getRichPresence() const { return m_app.m_richPresence.get(); }
    CNetworkService* getNetworkService() const { return m_app.m_networkService.get(); }
    CBandwidthMonitor* getBandwidthMonitor() const { return m_app.m_bandwidthMonitor.get(); }

private:
    CApplication& m_app;
};
