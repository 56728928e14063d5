#pragma once
// The list of every loader of the program, in registration order: it answers
// how much loading is pending and stops every loader at shutdown.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"

class CAssetLoadMonitor {
public:
    CAssetLoadMonitor();

    void registerSource(paLoadSource* source);
    // Removes the first equal pointer.
    void unregisterSource(paLoadSource* source);
    // stop of every loader in registration order.
    void stopAll();

    int32_t getPendingLoadCount();
    // Asks the loaders in order and stops at the first with pending work.
    bool pendingLoads();
    void printPendingLoads();

    int32_t getSourceCount() const { return m_sources.getCount(); }
    paLoadSource* getSource(int32_t index) const { return m_sources[index]; }

private:
    paGrowArray<paLoadSource*> m_sources;
};
PA_LUA_CLASS(CAssetLoadMonitor, g_CAssetLoadMonitorClassInfo);

extern int32_t g_CAssetLoadMonitorRegistration;
void luaRegisterCAssetLoadMonitor(paLuaTableScope& scope);
