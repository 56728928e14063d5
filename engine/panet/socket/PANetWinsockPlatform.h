#pragma once
// The local-network platform object: the network is always there; shutdown
// releases the socket library.
#include "engine/panet/socket/PANetPlatform.h"

class PANetWinsockPlatform : public PANetPlatform {
public:
    bool initialise(void*) override { return true; }
    void shutdown() override;
    int getPlatformType() override { return kTypeLocalNetwork; }
    bool isNetworkAvailable() override { return true; }
    bool isCableConnected() override { return true; }
};
