#pragma once
// Whether the machine is online, as the online classes ask it: the network
// connector owns the platform network object and computes the state from it
// (ORDER: the destructor, init, update, deinit, getCurrentState, getNetwork,
// getServiceConnector).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class PANetPlatform;

class CINetworkConnector {
public:
    enum State : int32_t { kOffline = 0, kConnecting = 1, kOnline = 2 };

    virtual ~CINetworkConnector() = default;
    // Makes the platform object (Steam's when useSteam, else the local
    // network's), initialises it with the context and computes the state.
    virtual void init(void* context, void* ignored, bool useSteam) = 0;
    virtual void update(float seconds) = 0;
    // Destroys the platform object.
    virtual void deinit() = 0;
    virtual int32_t getCurrentState() = 0;
    virtual PANetPlatform* getNetwork() = 0;
    // The online service's connector; this platform has none (null).
    virtual void* getServiceConnector() = 0;
};

PA_LUA_CLASS(CINetworkConnector, g_CINetworkConnectorClassInfo);
extern int32_t g_CINetworkConnectorRegistration;
// "CINetworkConnector": init (event manager, game constants, use Steam),
// update, deinit, getCurrentState ("offline", "connecting", "online"),
// getNetwork (a "PANet"), getServiceConnector (nil).
void luaRegisterCINetworkConnector(paLuaTableScope& scope);
