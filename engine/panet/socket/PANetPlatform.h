#pragma once
// The platform network object the network connector owns: whether the
// machine can reach the network it plays over. Two variants: the local
// network (PANetWinsockPlatform, type 0) and Steam (PANetSteamPlatform,
// type 5). Main thread only.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>

class PANetPlatform {
public:
    enum : int { kTypeLocalNetwork = 0, kTypeSteam = 5 };

    // Releases the socket library (an unmatched release is harmless).
    virtual ~PANetPlatform();
    // The argument is not read.
    virtual bool initialise(void* argument) = 0;
    virtual void shutdown() = 0;
    virtual int getPlatformType() = 0;
    virtual bool isNetworkAvailable() = 0;
    virtual bool isCableConnected() = 0;

    // From the global heap; a failed allocation is the fatal stop.
    static void* operator new(size_t size);
    static void operator delete(void* block);
};

// The object for a platform type: Steam for 5, the local network for 0, null
// for any other. The caller deletes it.
PANetPlatform* createPlatformNetwork(int type);

PA_LUA_CLASS(PANetPlatform, g_PANetClassInfo);
extern int32_t g_PANetRegistration;
// "PANet": isNetworkAvailable, isCableConnected, and the static
// getDisconnectionSimulation / setDisconnectionSimulation (a process-wide
// flag, false at start, that nothing else reads).
void luaRegisterPANet(paLuaTableScope& scope);
