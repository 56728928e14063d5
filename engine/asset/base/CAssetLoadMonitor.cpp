/*
 * Keeps a list of loaders and answers questions about pending work by asking each in turn, storing
 * no counts of its own. The list holds plain pointers it does not own, so a loader must be
 * unregistered before it is destroyed.
 */
#include "engine/asset/base/CAssetLoadMonitor.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

CAssetLoadMonitor::CAssetLoadMonitor() : m_sources(4, 16) {}

void CAssetLoadMonitor::registerSource(paLoadSource* source)
{
    // A null cell means the list could not grow, which is treated as fatal rather than leaving a
    // loader unlisted.
    paLoadSource** cell = m_sources.pushBack();
    if (!cell)
        paFatal("the asset load monitor cannot grow its list");
    *cell = source;
}

void CAssetLoadMonitor::unregisterSource(paLoadSource* source)
{
    for (int32_t i = 0; i < m_sources.getCount(); ++i)
        if (m_sources[i] == source) {
            m_sources.removeAt(i);
            // Stops after one removal: a loader registered twice stays listed once, and the loop
            // does not go on over the shifted elements.
            return;
        }
}

void CAssetLoadMonitor::stopAll()
{
    // Stopped loaders stay in the list. The loop walks the list itself, so stop must not register
    // or unregister loaders.
    for (paLoadSource* source : m_sources)
        source->stop();
}

int32_t CAssetLoadMonitor::getPendingLoadCount()
{
    int32_t total = 0;
    // Pending counts of 0, 3 and 2 give 5 here, while pendingLoads would return true at the second
    // loader without asking the third.
    for (paLoadSource* source : m_sources)
        total += source->getPendingCount();
    return total;
}

bool CAssetLoadMonitor::pendingLoads()
{
    for (paLoadSource* source : m_sources)
        if (source->getPendingCount() > 0)
            return true;
    return false;
}

void CAssetLoadMonitor::printPendingLoads()
{
    for (paLoadSource* source : m_sources)
        if (source->getPendingCount() > 0)
            source->printPending();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAssetLoadMonitorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAssetLoadMonitor, g_CAssetLoadMonitorRegistration);

void luaRegisterCAssetLoadMonitor(paLuaTableScope& scope)
{
    luaBeginClass<CAssetLoadMonitor>(scope, "CAssetLoadMonitor")
        .method("getPendingLoadCount", &CAssetLoadMonitor::getPendingLoadCount)
        .method("pendingLoads", &CAssetLoadMonitor::pendingLoads)
        .method("printPendingLoads", &CAssetLoadMonitor::printPendingLoads);
}
