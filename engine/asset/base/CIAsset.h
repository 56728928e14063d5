#pragma once
// What every notifiable asset offers: whether it has loaded, and its name.
// Assets (the asset manager's, memory packs, blob objects) report their load
// to the asset notifier, which runs the callbacks attached to them.
#include "engine/luabind/paLuaClassInfo.h"

class CIAsset {
public:
    virtual bool isLoaded() = 0;
    virtual const char* getName() = 0;

protected:
    ~CIAsset() = default;
};
PA_LUA_CLASS(CIAsset, g_CIAssetClassInfo);

extern int32_t g_CIAssetRegistration;
void luaRegisterCIAsset(paLuaTableScope& scope);

// The interface every loader offers to the asset load monitor.
class paLoadSource {
public:
    virtual int32_t getPendingCount() = 0;
    // Lists pending work (every loader of the engine lists nothing).
    virtual void printPending() = 0;
    // Ends pending work, at shutdown.
    virtual void stop() = 0;
    virtual const char* getName() = 0;
    virtual ~paLoadSource() = default;
};
